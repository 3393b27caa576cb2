#include "ui/formChat/queued_messages_panel.h"

#include "ui/components/button_factory.h"
#include "ui/components/theme_icon_button.h"
#include "ui/utils/fitted_tooltip.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kScrollMaxHeight = 148;
constexpr int kRemoveButtonSize = 20;
constexpr int kCutChars = 117;

}  // namespace

QueuedMessagesPanel::QueuedMessagesPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("QueuedMessagesPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 6);
    layout->setSpacing(6);

    auto* title = new QLabel(_("Queued messages"), this);
    title->setObjectName(QStringLiteral("QueuedMessagesTitle"));
    layout->addWidget(title);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows_ = new QWidget(scroll_);
    rows_layout_ = new QVBoxLayout(rows_);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(4);
    rows_layout_->addStretch(1);
    scroll_->setWidget(rows_);
    layout->addWidget(scroll_);
    hide();
}

QString QueuedMessagesPanel::row_text(const QString& message, int image_count)
{
    const QString text = message.trimmed();
    QString label;
    if (text.isEmpty()) {
        label = image_count == 1 ? _("Image attachment")
                                 : format_named(_("Image attachments: {count}"),
                                                {{QStringLiteral("count"), QString::number(image_count)}});
    } else if (image_count > 0) {
        label = format_named(_n("{message} (+{count} image)", "{message} (+{count} images)", image_count),
                             {{QStringLiteral("message"), text}, {QStringLiteral("count"), QString::number(image_count)}});
    } else {
        label = text;
    }
    if (label.size() > kMaxLabelChars) {
        label = label.left(kCutChars) + QStringLiteral("...");
    }
    return label;
}

int QueuedMessagesPanel::row_count() const
{
    return rows_layout_->count() - 1;
}

void QueuedMessagesPanel::set_messages(const QList<QueuedMessageSummary>& messages,
                                       std::function<void(qint64)> remove)
{
    // Every item but the final stretch.
    while (rows_layout_->count() > 1) {
        QLayoutItem* item = rows_layout_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (messages.isEmpty()) {
        hide();
        return;
    }
    for (const QueuedMessageSummary& queued : messages) {
        auto* row = new QWidget(rows_);
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(8);
        auto* label = new QLabel(row_text(queued.message, queued.image_count), row);
        label->setObjectName(QStringLiteral("QueuedMessageLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setToolTip(fitted_tooltip(queued.message.trimmed(), label));
        row_layout->addWidget(label, 1);
        const qint64 queue_id = queued.queue_id;
        auto* button = create_icon_button(
            QStringLiteral("assets/icons/close.svg"), QStringLiteral("QueuedMessageRemoveButton"),
            [remove, queue_id] {
                if (remove) {
                    remove(queue_id);
                }
            },
            kRemoveButtonSize, std::nullopt, _("Remove"), row);
        row_layout->addWidget(button);
        rows_layout_->insertWidget(rows_layout_->count() - 1, row);
        // At once, not on the next turn of the event loop as a new child of
        // a shown widget would: the height below must count it.
        row->show();
    }
    show();
    fit_scroll_height();
}

// The rows sit inside the scroll area's viewport, which is no layout of the
// panel's, and a scroll area keeps the size hint of the rows it held first:
// left to itself the panel kept an earlier height and the newest rows hid
// below the scroll area's edge. The scroll area is given the rows' own
// height at its current width, up to its limit.
void QueuedMessagesPanel::fit_scroll_height()
{
    rows_layout_->activate();
    const int width = scroll_->viewport()->width();
    const int rows_height = rows_layout_->hasHeightForWidth() ? rows_layout_->totalHeightForWidth(width)
                                                              : rows_layout_->totalSizeHint().height();
    scroll_->setFixedHeight(std::min(kScrollMaxHeight, rows_height));
}

void QueuedMessagesPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (isVisible()) {
        fit_scroll_height();
    }
}
