#include "ui/formChat/project_list_widget.h"

#include "ui/utils/fitted_tooltip.h"
#include "utils/translation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace {
constexpr int kButtonWidth = 26;
constexpr int kButtonHeight = 24;
constexpr int kButtonInset = 7;
// Between a hovered row's name and its action button.
constexpr int kTextGap = 4;
// Moving from a row onto its button leaves the list for a moment; the
// decision waits so the button does not vanish under the pointer.
constexpr int kLeaveDelayMs = 80;

// The same in every theme, so it is set directly and not themed.
const char* const kButtonStyle =
    "QToolButton#ProjectItemMenuButton { background: rgba(32, 32, 32, 0.86); color: #C7CDD7; "
    "border: 1px solid rgba(255,255,255,0.06); border-radius: 7px; font-size: 16px; font-weight: 700; "
    "padding: 0px 0px 2px 0px; }\n"
    "QToolButton#ProjectItemMenuButton:hover { background: rgba(47, 47, 47, 0.95); color: #FFFFFF; "
    "border-color: rgba(255,255,255,0.12); }";
// Rows as wide as the viewport, so a long project name is cut with an
// ellipsis instead of widening every row behind a horizontal scroll bar; the
// whole label is then the row's tool tip.
class ElidingRowDelegate : public QStyledItemDelegate {
public:
    explicit ElidingRowDelegate(ProjectListWidget* view) : QStyledItemDelegate(view), view_(view) {}

    // The row under the pointer carries the action button over its end: its
    // name is cut before the button rather than running on underneath it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        const QWidget* widget = shown.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QToolButton* button = view_->menu_button();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, widget);
        if (index.row() == view_->hover_row() && button->isVisible() && button->geometry().intersects(text)) {
            const QRect covered = button->geometry();
            const int room = view_->layoutDirection() == Qt::RightToLeft ? text.right() - covered.right() - kTextGap
                                                                         : covered.left() - kTextGap - text.left();
            shown.text = shown.fontMetrics.elidedText(shown.text, view_->textElideMode(), std::max(0, room));
        }
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        hint.setWidth(std::min(hint.width(), view_->viewport()->width()));
        return hint;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid()) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (QStyledItemDelegate::sizeHint(option, index).width() > option.rect.width()) {
            QToolTip::showText(event->globalPos(), fitted_tooltip(text, view), view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
        }
        return true;
    }

private:
    ProjectListWidget* view_;
};
} // namespace

ProjectListWidget::ProjectListWidget(QWidget* parent) : QListWidget(parent)
{
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cut in the middle: the unread and busy marks at the label's end stay.
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
    // Rows are laid out again on every resize, to the new viewport width.
    setResizeMode(QListView::Adjust);
    setItemDelegate(new ElidingRowDelegate(this));

    menu_button_ = new QToolButton(viewport());
    menu_button_->setObjectName(QStringLiteral("ProjectItemMenuButton"));
    menu_button_->setText(QStringLiteral("⋯"));
    menu_button_->setToolTip(_("Project actions"));
    menu_button_->setCursor(Qt::PointingHandCursor);
    menu_button_->setFixedSize(kButtonWidth, kButtonHeight);
    menu_button_->setAutoRaise(true);
    menu_button_->setStyleSheet(QString::fromLatin1(kButtonStyle));
    menu_button_->hide();
    connect(menu_button_, &QToolButton::clicked, this, [this] {
        if (hover_row_ < 0) {
            return;
        }
        place_menu_button();
        emit projectMenuRequested(menu_button_->geometry().center());
    });

    leave_timer_ = new QTimer(this);
    leave_timer_->setSingleShot(true);
    leave_timer_->setInterval(kLeaveDelayMs);
    connect(leave_timer_, &QTimer::timeout, this, &ProjectListWidget::settle_after_leave);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ProjectListWidget::place_menu_button);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ProjectListWidget::place_menu_button);
}

void ProjectListWidget::set_hover_point(const QPoint& viewport_point)
{
    const QModelIndex index = indexAt(viewport_point);
    const int row = index.isValid() ? index.row() : -1;
    if (row != hover_row_) {
        // The names of the old and the new row make room for the button anew.
        hover_row_ = row;
        viewport()->update();
    }
    place_menu_button();
}

void ProjectListWidget::place_menu_button()
{
    const QListWidgetItem* row = hover_row_ >= 0 ? item(hover_row_) : nullptr;
    const QRect rect = row ? visualItemRect(row) : QRect();
    const QRect view = viewport()->rect();
    if (!row || rect.isEmpty() || rect.bottom() < view.top() || rect.top() > view.bottom()) {
        menu_button_->hide();
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? rect.left() + kButtonInset : rect.right() + 1 - kButtonInset - kButtonWidth;
    const int y = std::max(rect.top(), rect.top() + (rect.height() - kButtonHeight) / 2);
    menu_button_->move(std::max(0, x), std::max(0, y));
    menu_button_->show();
    menu_button_->raise();
}

bool ProjectListWidget::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        leave_timer_->stop();
        set_hover_point(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
        leave_timer_->start();
        break;
    default:
        break;
    }
    return QListWidget::viewportEvent(event);
}

void ProjectListWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    place_menu_button();
}

void ProjectListWidget::scrollContentsBy(int dx, int dy)
{
    QListWidget::scrollContentsBy(dx, dy);
    place_menu_button();
}

void ProjectListWidget::settle_after_leave()
{
    const QPoint global = QCursor::pos();
    const bool over_list = viewport()->rect().contains(viewport()->mapFromGlobal(global));
    const bool over_button = menu_button_->isVisible() && menu_button_->rect().contains(menu_button_->mapFromGlobal(global));
    if (over_list || over_button) {
        set_hover_point(viewport()->mapFromGlobal(global));
        return;
    }
    hover_row_ = -1;
    menu_button_->hide();
    viewport()->update();
}
