/*
 * Paints a small round window button by hand and runs its action on a left press. paintEvent draws
 * a shadow disc, then a fill disc from fill_color, then the symbol only while the container
 * reports hover. The button's own enter and leave events only repaint it. The window and the
 * container are held by QPointer, so either may be destroyed first.
 */
#include "ui/common/mac_window_button.h"

#include "ui/common/mac_buttons_container.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kInactiveFill(QStringLiteral("#D0D0D0"));
const QColor kShadow(0, 0, 0, 50);
const QColor kOutline(0, 0, 0, 30);
constexpr qreal kOutlineWidth = 0.5;
constexpr qreal kSymbolPenWidth = 1.1;
constexpr int kSymbolPointSize = 9;

} // namespace

MacWindowButton::MacWindowButton(const QString& color, const QString& symbol, QWidget* parent_window,
                                 std::function<void()> action, MacButtonsContainer* container)
    : base_color_(color),
      symbol_(symbol),
      parent_window_(parent_window),
      action_(std::move(action)),
      container_(container)
{
    setFixedSize(kButtonSize, kButtonSize);
}

QColor MacWindowButton::fill_color() const
{
    // Compares the top-level window of parent_window_ with the active window; a destroyed parent
    // leaves the button grey.
    const bool active = parent_window_ && parent_window_->window() == QApplication::activeWindow();
    return active ? base_color_ : kInactiveFill;
}

bool MacWindowButton::shows_symbol() const
{
    return container_ && container_->is_hovered();
}

void MacWindowButton::enterEvent(QEnterEvent* event)
{
    update();
    QWidget::enterEvent(event);
}

void MacWindowButton::leaveEvent(QEvent* event)
{
    update();
    QWidget::leaveEvent(event);
}

// Every button is accepted so the press never reaches parent widgets, but only the left button
// runs the action.
void MacWindowButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && action_) {
        action_();
    }
    event->accept();
}

void MacWindowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    // The shadow disc is inset 1 px and drawn first, so the fill disc painted next lies over it.
    painter.drawEllipse(QRectF(1, 1, kButtonSize - 2, kButtonSize - 2));

    QPen outline(kOutline);
    outline.setWidthF(kOutlineWidth);
    painter.setPen(outline);
    painter.setBrush(fill_color());
    painter.drawEllipse(QRectF(0, 0, kButtonSize, kButtonSize));

    if (shows_symbol()) {
        QPen pen(Qt::black);
        pen.setWidthF(kSymbolPenWidth);
        painter.setPen(pen);
        QFont font(QStringLiteral("Helvetica"), kSymbolPointSize, QFont::Normal);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, symbol_);
    }
}
