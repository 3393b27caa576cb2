/*
 * Builds the paste copy: HTML only for rich-text boxes, plain text whenever present; an empty copy
 * becomes null, so nothing is inserted.
 */
#include "ui/components/stable_paste_text_edit.h"

std::unique_ptr<QMimeData> stable_paste_copy(const QMimeData& source, bool rich_text)
{
    auto copy = std::make_unique<QMimeData>();
    if (rich_text) {
        const QString html = source.html();
        if (!html.isEmpty()) {
            copy->setHtml(html);
        }
    }
    const QString text = source.text();
    if (!text.isEmpty()) {
        copy->setText(text);
    }
    if (copy->formats().isEmpty()) {
        return nullptr;
    }
    return copy;
}
