/*
 * Supplies the role helpers used by transcript lines and the plain system line widget. A role is
 * compact when one of its space-separated tokens is "tool" or "progress"; exactly "Error" is red
 * and every other role grey. The widget fixes its text view to the line width less the side
 * margins and resyncs on resize, on show, and once on the first event-loop turn after
 * construction, each time also recomputing the view's height.
 */
#include "ui/components/transcript/system_message_widget.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/html_message_view.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

bool is_compact_status_role(const QString& role)
{
    // Whole tokens only: "tool call" is compact, "toolbox" is not.
    const QStringList tokens = role.split(u' ', Qt::SkipEmptyParts);
    return tokens.contains(QStringLiteral("tool")) || tokens.contains(QStringLiteral("progress"));
}

QString system_line_color(const QString& role)
{
    // The comparison is exact and case-sensitive, so "error" is grey.
    return role == QStringLiteral("Error") ? QStringLiteral("#FF5151") : QStringLiteral("#959595");
}

QString _script_disclosure_hover_color(const QString& base_color)
{
    // Known base colours map to lighter hover shades, and any other colour falls back to
    // "#d5dbe3".
    if (base_color == QStringLiteral("#959595")) {
        return QStringLiteral("#c4c9d1");
    }
    if (base_color == QStringLiteral("#FF5151")) {
        return QStringLiteral("#ff8c8c");
    }
    if (base_color == QStringLiteral("#3fb950")) {
        return QStringLiteral("#77dc87");
    }
    if (base_color == QStringLiteral("#eef2f7")) {
        return QStringLiteral("#ffffff");
    }
    return QStringLiteral("#d5dbe3");
}

SystemMessageWidget::SystemMessageWidget(const QString& role, const QString& html_content, QWidget* parent)
    : QWidget(parent), role_(role), view_(new HtmlMessageView(this)), compact_(is_compact_status_role(role))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(INFO_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);
    layout->setSpacing(0);
    const QString color = system_line_color(role_);
    view_->set_compact_body_spacing(compact_);
    view_->set_body_style(color, SYSTEM_LINE_FONT_SIZE);
    view_->setHtml(html_content);
    StylesService::setThemedStyleSheet(
        view_, QStringLiteral("QTextBrowser { background: transparent; color: %1; border: none; padding: 0; "
                              "margin: 0; font-size: 11.5px; }")
                   .arg(color));
    layout->addWidget(view_);
    QPointer<SystemMessageWidget> self = this;
    // The deferred sync runs once, after the layout has had a chance to size the line; the guard
    // skips it if the widget is already gone.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->_sync_view_width();
        }
    });
}

void SystemMessageWidget::_sync_view_width()
{
    // Clamped at 1, so a line that has not been laid out yet, for example one of width 0, never
    // asks for a zero or negative width.
    const int target = std::max(1, width() - INFO_LEFT_MARGIN - INFO_RIGHT_MARGIN);
    // setFixedWidth is skipped when both the width and the minimum already match, which avoids a
    // needless resize; the height is synced on every call.
    if (view_->width() != target || view_->minimumWidth() != target) {
        view_->setFixedWidth(target);
    }
    view_->_sync_height();
}

void SystemMessageWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _sync_view_width();
}

void SystemMessageWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _sync_view_width();
}
