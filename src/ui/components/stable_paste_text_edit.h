#pragma once
// The program's editable text boxes, pasting from a copy of what they are
// given.
//
// An X11 selection lists no formats once its owner has gone or has not
// answered in time, and that can happen between any two reads of a paste (a
// long text comes in several transfers). Qt's own insert (every paste goes
// through it: the keys, the context menu, the middle button, a drop) takes
// the first listed format without checking that there is one, and dies on
// the empty list. These boxes read what they need once and let Qt insert
// that copy, which holds still: a paste inserts the whole text or nothing.
// Line edits read the text alone and need no such care.
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <memory>
#include <type_traits>

// What a paste into a text box can use, read once from `source`: the text,
// and the HTML too for a box that takes rich text; null when there is
// neither (the selection went, or it never held text).
std::unique_ptr<QMimeData> stable_paste_copy(const QMimeData& source, bool rich_text);

template <class Edit>
class StablePasteTextEdit : public Edit {
    static_assert(std::is_base_of_v<QPlainTextEdit, Edit> || std::is_base_of_v<QTextEdit, Edit>);

public:
    using Edit::Edit;

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        if (source == nullptr) {
            return;
        }
        bool rich_text = false;
        if constexpr (std::is_base_of_v<QTextEdit, Edit>) {
            rich_text = this->acceptRichText();
        }
        if (const std::unique_ptr<QMimeData> copy = stable_paste_copy(*source, rich_text)) {
            Edit::insertFromMimeData(copy.get());
        }
    }
};

using PlainTextField = StablePasteTextEdit<QPlainTextEdit>;
using RichTextField = StablePasteTextEdit<QTextEdit>;
