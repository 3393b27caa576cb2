/*
 * Places a FileChangesCard in a row with the system lines' indents and fixes the card's width to
 * the row's width less those indents, never below 260, both at construction and on each resize.
 */
#include "ui/components/cards/file_changes_row_widget.h"

#include "ui/components/transcript/transcript_layout.h"
#include "ui/components/cards/file_changes_card.h"

#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMinimumCardWidth = 260;

}  // namespace

FileChangesRowWidget::FileChangesRowWidget(const Json& file_changes, QWidget* parent, const QString& /*sent_at*/)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(INFO_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);
    layout->setSpacing(0);
    card_ = new FileChangesCard(file_changes, this);
    layout->addWidget(card_);
    update_bubble_width();
}

void FileChangesRowWidget::update_bubble_width()
{
    // A 600-wide row gives 600 - 69 - 10 = 521; a 300-wide row would give 221 and is raised to
    // 260.
    const int width = std::max(kMinimumCardWidth, this->width() - INFO_LEFT_MARGIN - INFO_RIGHT_MARGIN);
    // The width is fixed again only when it has changed, so a refresh at the same width asks for
    // no new layout.
    if (card_->width() != width || card_->minimumWidth() != width) {
        card_->setFixedWidth(width);
    }
}

void FileChangesRowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_bubble_width();
}
