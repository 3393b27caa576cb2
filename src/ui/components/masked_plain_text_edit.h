#pragma once
// A multi-line editor for a secret such as a private key: what is typed or
// pasted stays in the document, but every character is drawn as a bullet,
// and nothing can be copied or dragged out of it. A fixed-pitch font keeps
// the bullets under the real text cursor.
#include "ui/components/stable_paste_text_edit.h"

class MaskedPlainTextEdit : public PlainTextField {
public:
    static constexpr QChar kMaskCharacter = QChar(0x2022);

    explicit MaskedPlainTextEdit(QWidget* parent = nullptr);

    // What the editor shows: each line's characters as bullets.
    QString masked_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
};
