/*
 * Copies the object entries of `file_changes`, in their order, into its own array, then adds one
 * collapsed FileChangeItem per entry, stacked 4 pixels apart. An input that is not an array gives
 * an empty card.
 */
#include "ui/components/cards/file_changes_card.h"

#include "ui/components/cards/file_change_item.h"

#include <QVBoxLayout>

FileChangesCard::FileChangesCard(const Json& file_changes, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FileChangesCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#FileChangesCard { background: transparent; border: none; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    if (file_changes.is_array()) {
        for (const Json& change : file_changes) {
            if (change.is_object()) {
                file_changes_.push_back(change);
            }
        }
    }
    // Items are built from the filtered copy, so items_[i] shows file_changes_[i].
    for (const Json& change : file_changes_) {
        auto* item = new FileChangeItem(change, this);
        layout->addWidget(item);
        items_ << item;
    }
}
