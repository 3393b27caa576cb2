/*
 * Builds one collapsible row for a changed file: a header of chevron, path and counts above a
 * CardTextView with the diff HTML, which starts hidden. set_expanded keeps expanded_, the
 * chevron's glyph and the diff's visibility in step, and toggle flips it. A left press that
 * reaches the frame toggles the row; other buttons go to QFrame. The diff HTML is built once, from
 * the record kept in change_, when the item is made.
 */
#include "ui/components/cards/file_change_item.h"

#include "ui/components/cards/card_text_view.h"
#include "ui/components/cards/file_change_html.h"
#include "ui/components/transcript/transcript_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// The opened diff grows with its document from 72 up to 420 pixels and scrolls what lies beyond.
constexpr int kDiffHeightCap = 420;
constexpr int kDiffHeightFloor = 72;

// The hover background across the whole item, together with the pointing cursor, shows that the
// row can be clicked.
const QString kItemStyle = QStringLiteral(
    "#FileChangeItem { background: transparent; border: none; border-radius: 0px; }"
    "#FileChangeItem:hover { background: #1A1C20; }"
    "#FileChangeItem QLabel { background: transparent; border: none; }");
const QString kChevronStyle = QStringLiteral("color: #7F8792; font-size: 11px; font-weight: 700;");
const QString kPathStyle = QStringLiteral("color: #DDE3EC; font-size: 12px; font-weight: 500;");
const QString kCountsStyle = QStringLiteral("font-size: 11.5px; font-weight: 600;");
QString diff_style()
{
    return QStringLiteral("background: #101215; color: #D6DCE5; border: none; padding: 8px 0;"
                          " font-family: %1; font-size: 10.5px;")
        .arg(transcript_monospace_css());
}

QString chevron_text(bool expanded)
{
    return expanded ? QStringLiteral("v") : QStringLiteral(">");
}

}  // namespace

FileChangeItem::FileChangeItem(const Json& change, QWidget* parent, bool expanded)
    : QFrame(parent), change_(change)
{
    setObjectName(QStringLiteral("FileChangeItem"));
    // Without WA_StyledBackground the style sheet's background would not be painted on this frame,
    // and WA_Hover makes the :hover rule follow the pointer.
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(kItemStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 6, 12, 6);
    header->setSpacing(8);
    chevron_ = new QLabel(chevron_text(false), this);
    chevron_->setTextFormat(Qt::PlainText);
    chevron_->setFixedWidth(10);
    chevron_->setStyleSheet(kChevronStyle);
    // Paths come from the project or the server: plain text, never markup.
    path_label_ = new QLabel(file_change_path_text(change_), this);
    path_label_->setTextFormat(Qt::PlainText);
    path_label_->setWordWrap(true);
    path_label_->setStyleSheet(kPathStyle);
    // Rich text on purpose: the counts carry coloured spans, and file_change_counts_html escapes
    // the status it takes from the record.
    counts_label_ = new QLabel(file_change_counts_html(change_), this);
    counts_label_->setTextFormat(Qt::RichText);
    counts_label_->setStyleSheet(kCountsStyle);
    header->addWidget(chevron_);
    // Stretch 1 hands the spare width to the path, which keeps the counts at the right edge; long
    // paths wrap instead.
    header->addWidget(path_label_, 1);
    header->addWidget(counts_label_);
    layout->addLayout(header);

    details_ = new CardTextView(this, kDiffHeightCap, kDiffHeightFloor);
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    details_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    details_->setStyleSheet(diff_style());
    // The HTML is set while the view is still hidden; its height is worked out again when the item
    // opens.
    details_->set_card_html(file_change_diff_html(change_));
    details_->setVisible(false);
    layout->addWidget(details_);

    // Going through set_expanded keeps the chevron and the diff's height in step with the initial
    // state.
    if (expanded) {
        set_expanded(true);
    }
}

void FileChangeItem::set_expanded(bool expanded)
{
    expanded_ = expanded;
    chevron_->setText(chevron_text(expanded));
    details_->setVisible(expanded);
    if (expanded) {
        // Recomputes the height from the document at the width the view has now, since it was
        // hidden until this point.
        details_->sync_height();
    }
}

void FileChangeItem::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from going on to the parent widgets.
    if (event->button() == Qt::LeftButton) {
        toggle();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}
