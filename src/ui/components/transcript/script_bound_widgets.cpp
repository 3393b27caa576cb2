/*
 * Builds three transcript entries whose text reveals a hidden script block: an info line and an
 * assistant message row, which share hover and click handling through ScriptToggleText, and a
 * plain labelled disclosure. Each entry owns a flat QPushButton. In the line and the row, a
 * rich-text view sits inside that button, and event filters on the button, the view and its
 * viewport route enter, leave and left clicks to the shared handler. Toggling flips expanded_ and
 * shows or hides the code view. The line and the disclosure refit the script to their own width on
 * toggle and on every resize, while the row calls _update_bubble_width instead. A change of hover
 * state recolours the text through apply_text_style.
 */
#include "ui/components/transcript/script_bound_widgets.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/bubble_widget.h"
#include "ui/components/transcript/html_message_view.h"
#include "ui/components/transcript/system_message_widget.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Lower bound, in pixels, for the width cap given to a shown script: a line whose width less its
// margins comes to 200 still gives the script 320.
constexpr int kMinCodeAvailable = 320;

// The button paints nothing of its own, so only the text view placed inside it shows.
const QString kInvisibleButton = QStringLiteral(
    "QPushButton { background: transparent; border: none; padding: 0; text-align: left; }");

// with_size adds the info line's 11.5px font size; the row passes false and the rule carries no
// size.
QString text_view_sheet(const QString& color, bool with_size)
{
    return QStringLiteral("QTextBrowser { background: transparent; color: %1; border: none; padding: 0; "
                          "margin: 0;%2 }")
        .arg(color, with_size ? QStringLiteral(" font-size: 11.5px;") : QString());
}

QPushButton* make_toggle_button(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    StylesService::setThemedStyleSheet(button, kInvisibleButton);
    // make_toggle_text calls toggle->layout()->addWidget, so the button needs this zero-margin
    // layout before any text view is added to it.
    auto* layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return button;
}

// The clickable text inside a toggle button; a click or hover on any of its
// parts reaches `filter`.
HtmlMessageView* make_toggle_text(QPushButton* toggle, QObject* filter)
{
    auto* view = new HtmlMessageView(toggle);
    view->setCursor(Qt::PointingHandCursor);
    view->viewport()->setCursor(Qt::PointingHandCursor);
    toggle->layout()->addWidget(view);
    // The button, the view and the view's viewport each receive their own enter, leave and mouse
    // events, so the filter is installed on all three.
    for (QObject* watched : {static_cast<QObject*>(toggle), static_cast<QObject*>(view),
                             static_cast<QObject*>(view->viewport())}) {
        watched->installEventFilter(filter);
    }
    return view;
}

bool pointer_inside(QWidget* widget)
{
    // Reads the live cursor position rather than any event, so the answer holds after a pointer
    // move between the button and its text has fully settled; a null or hidden widget never counts
    // as hovered.
    return widget != nullptr && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
}

QWidget* make_code_row(QWidget* parent, ScriptCodeView*& code_view, const QString& code)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // code_view is an out-parameter that is set to the new view; the view starts hidden and is
    // left-aligned before a stretch, so a narrow script is not widened to the row's width.
    code_view = new ScriptCodeView(row);
    code_view->setHtml(_script_block_html(code));
    code_view->hide();
    layout->addWidget(code_view, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return row;
}

// An info line's script may take the line's width less its margins, and
// never less than kMinCodeAvailable.
void fit_code_to_line(ScriptCodeView* code_view, int line_width)
{
    code_view->apply_width_cap(std::max(kMinCodeAvailable, line_width - INFO_LEFT_MARGIN - INFO_RIGHT_MARGIN));
}

// Shows or hides a script; one that shows is fitted to the line at once.
void show_code(ScriptCodeView* code_view, bool shown, int line_width)
{
    code_view->setVisible(shown);
    if (shown) {
        fit_code_to_line(code_view, line_width);
    }
}

} // namespace

bool ScriptToggleText::handle_toggle_event(QObject* owner, QObject* watched, QEvent* event)
{
    if (toggle_ == nullptr || text_view_ == nullptr) {
        return false;
    }
    // Events on unrelated objects pass through untouched; only the toggle button and the text view
    // with its viewport are handled here.
    const bool on_text = watched == text_view_ || watched == text_view_->viewport();
    if (watched != toggle_ && !on_text) {
        return false;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        // The recheck is deferred to the next event-loop turn so it sees the cursor after both the
        // Leave on one part and the Enter on the other; the call is tied to owner, and the guard
        // skips it if owner is already gone.
        QPointer<QObject> guard = owner;
        QTimer::singleShot(0, owner, [this, guard] {
            if (guard) {
                reevaluate_hover();
            }
        });
        // Enter and Leave are never consumed, so the watched widgets still get them.
        return false;
    }
    // Other events on the button itself are left to it, so a click on its own area emits clicked,
    // which both owners connect to toggle().
    if (!on_text) {
        return false;
    }
    const auto type = event->type();
    // Only left press, release and double-click are claimed; right clicks, the wheel and other
    // buttons still reach the browser.
    const bool left = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick) &&
                      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (!left) {
        return false;
    }
    // The browser follows links on release: the whole left click belongs to
    // the toggle, so neither half reaches it.
    if (type == QEvent::MouseButtonPress) {
        // Qt delivers a double-click as press, release, double-click, release, so it toggles
        // exactly once here, and the swallowed double-click event does not toggle back.
        toggle();
    }
    return true;
}

void ScriptToggleText::reevaluate_hover()
{
    if (toggle_ == nullptr || text_view_ == nullptr) {
        return;
    }
    const bool hovered = pointer_inside(toggle_) || pointer_inside(text_view_) || pointer_inside(text_view_->viewport());
    // The style sheets are only rewritten when the hover state actually changes.
    if (hovered != hovered_) {
        hovered_ = hovered;
        apply_text_style();
    }
}

ScriptBoundInfoWidget::ScriptBoundInfoWidget(const QString& role, const QString& html_content, const QString& code,
                                             QWidget* parent)
    : QWidget(parent),
      role_(role),
      compact_(is_compact_status_role(role)),
      base_color_(system_line_color(role)),
      hover_color_(_script_disclosure_hover_color(base_color_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(INFO_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);
    // Compact roles, whose role contains "tool" or "progress", get spacing 2 instead of 4 and
    // compact body spacing in the text.
    layout->setSpacing(compact_ ? 2 : 4);

    toggle_ = make_toggle_button(this);
    text_view_ = make_toggle_text(toggle_, this);
    text_view_->set_compact_body_spacing(compact_);
    text_view_->set_body_style(base_color_, SYSTEM_LINE_FONT_SIZE);
    text_view_->setHtml(html_content);
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle(); });
    layout->addWidget(toggle_);

    code_row_ = make_code_row(this, code_view_, code);
    layout->addWidget(code_row_);
    // Sets the initial, unhovered colour; this needs text_view_, so it must run after
    // make_toggle_text.
    apply_text_style();
}

QString ScriptBoundInfoWidget::current_color() const
{
    // For example, base "#959595" shows as "#c4c9d1" while hovered.
    return hovered_ ? hover_color_ : base_color_;
}

void ScriptBoundInfoWidget::apply_text_style()
{
    const QString color = current_color();
    text_view_->set_body_style(color, SYSTEM_LINE_FONT_SIZE);
    // The colour is applied both as the document body style and in the widget sheet.
    StylesService::setThemedStyleSheet(text_view_, text_view_sheet(color, true));
}

void ScriptBoundInfoWidget::toggle()
{
    expanded_ = !expanded_;
    // width() is the whole line; fit_code_to_line takes off the side margins.
    show_code(code_view_, expanded_, width());
}

void ScriptBoundInfoWidget::_update_code_width()
{
    fit_code_to_line(code_view_, width());
}

bool ScriptBoundInfoWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (handle_toggle_event(this, watched, event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptBoundInfoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Runs after the base resize so width() already reads the new size.
    _update_code_width();
}

ScriptBoundMessageRowWidget::ScriptBoundMessageRowWidget(const QString& role, bool show_avatar,
                                                         const QString& html_content, const QString& script_code,
                                                         QWidget* parent, const QString& sent_at,
                                                         const QString& llm_mode)
    : MessageRowWidget(role, show_avatar, parent, kDefaultMaxRatio, sent_at, llm_mode)
{
    // The toggle and, below it, the hidden code view both go into the bubble's content layout.
    toggle_ = make_toggle_button(bubble());
    text_view_ = make_toggle_text(toggle_, this);
    text_view_->setHtml(html_content);
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle(); });
    bubble()->content_layout()->addWidget(toggle_);

    code_view_ = new ScriptCodeView(bubble());
    code_view_->setHtml(_script_block_html(script_code));
    code_view_->hide();
    bubble()->content_layout()->addWidget(code_view_);

    attach_content_view(text_view_);
    apply_text_style();
}

void ScriptBoundMessageRowWidget::apply_text_style()
{
    // Uses the class's fixed colour pair rather than a role colour.
    const QString color = hovered_ ? kHoverColor : kBaseColor;
    // The document's own body colour wins over the widget sheet in rich
    // text, so the hover colour is set there too, or it would never show.
    text_view_->set_body_style(color);
    StylesService::setThemedStyleSheet(text_view_, text_view_sheet(color, false));
}

void ScriptBoundMessageRowWidget::toggle()
{
    expanded_ = !expanded_;
    code_view_->setVisible(expanded_);
    // The row does not cap the script itself; the bubble width is recomputed after the code view's
    // visibility changes.
    _update_bubble_width();
}

bool ScriptBoundMessageRowWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (handle_toggle_event(this, watched, event)) {
        return true;
    }
    return MessageRowWidget::eventFilter(watched, event);
}

ShellScriptDisclosureWidget::ShellScriptDisclosureWidget(const QString& label, const QString& code, QWidget* parent)
    : QWidget(parent), toggle_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(INFO_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);
    layout->setSpacing(4);
    toggle_->setFlat(true);
    toggle_->setText(label);
    toggle_->setCursor(Qt::PointingHandCursor);
    StylesService::setThemedStyleSheet(
        toggle_, QStringLiteral("QPushButton { color: #9e9e9e; background: transparent; border: none; padding: 0; "
                                "font-size: 12px; text-align: left; }\n"
                                "QPushButton:hover { color: #d5dbe3; }"));
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle(); });
    layout->addWidget(toggle_);
    code_row_ = make_code_row(this, code_view_, code);
    layout->addWidget(code_row_);
}

void ShellScriptDisclosureWidget::toggle()
{
    expanded_ = !expanded_;
    show_code(code_view_, expanded_, width());
}

void ShellScriptDisclosureWidget::_update_code_width()
{
    fit_code_to_line(code_view_, width());
}

void ShellScriptDisclosureWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _update_code_width();
}
