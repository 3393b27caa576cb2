/*
 * Builds a terminal card as a header, a CardTextView holding the output, and an input panel that
 * starts hidden. The runner drives the card through append_output, set_status, set_input_state and
 * finalize. Whether the panel is hidden is the only waiting state: is_waiting reads it, and
 * apply_panel_styles derives every waiting and highlight style from it and from the field's focus.
 * Event filters on the panel's parts send clicks to the field and restyle the panel on focus
 * changes. focus_before_input_ records the focus when a wait starts, and that focus is restored
 * when the wait ends, but only if the field held it.
 */
#include "ui/components/cards/terminal_widget.h"

#include "ui/components/cards/card_text_view.h"
#include "ui/components/transcript/transcript_layout.h"
#include "utils/translation.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>


namespace {

// Passed to CardTextView as its upper and lower height limits for the output area.
constexpr int kOutputHeightCap = 420;
constexpr int kOutputHeightFloor = 180;

const QString kCardStyle = QStringLiteral(
    "#TerminalCard { background: transparent; border: 1px solid #2B2B2B; border-radius: 12px; }");
const QString kHeaderStyle = QStringLiteral(
    "#TerminalHeader { background: #171819; border: none; border-bottom: 1px solid #262626;"
    " border-top-left-radius: 12px; border-top-right-radius: 12px; }"
    "QLabel { border: none; background: transparent; padding: 0; margin: 0; }");
const QString kTitleStyle = QStringLiteral("color: #D7D7D7; font-size: 11px; font-weight: 600;");
const QString kStatusStyle = QStringLiteral("color: #9B9B9B; font-size: 10.5px; font-weight: 500;");
// A function rather than a constant, so the monospace family is read again on each call to
// apply_panel_styles.
QString body_style()
{
    return QStringLiteral("background: transparent; color: #D2D6DB; border: none; padding: 12px 13px;"
                          " font-family: %1; font-size: 11.5px;")
        .arg(transcript_monospace_css());
}
// Rounded while the body is the card's bottom part; while waiting, the square variant lets the
// input panel below carry the rounded corners.
const QString kBodyWrapRounded = QStringLiteral(
    "#TerminalBodyWrap { background: #0E0F10; border: none;"
    " border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }");
const QString kBodyWrapSquare = QStringLiteral(
    "#TerminalBodyWrap { background: #0E0F10; border: none;"
    " border-bottom-left-radius: 0px; border-bottom-right-radius: 0px; }");
const QString kInputPanelStyle = QStringLiteral(
    "#TerminalInputPanel { background: #121314; border: none; border-top: 1px solid #262626;"
    " border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }");
// The line is drawn in the accent colour while the program waits and the
// field has no focus, so a prompt the user clicked away from stays in sight.
const QString kInputLineStyle = QStringLiteral(
    "#TerminalInputLine { background: transparent; border: none; border-bottom: 1px solid #4a4a4a; }");
const QString kInputLineHighlightStyle = QStringLiteral(
    "#TerminalInputLine { background: transparent; border: none; border-bottom: 1px solid #8B65FF; }");
// %1 is filled with the monospace CSS family when apply_panel_styles sets the style.
const QString kMarkerStyle = QStringLiteral(
    "color: #bdbdbd; font-family: %1; font-size: 15px; border: none; background: transparent;");
const QString kMarkerHighlightStyle = QStringLiteral(
    "color: #8B65FF; font-family: %1; font-size: 15px; border: none; background: transparent;");
const QString kInputStyle = QStringLiteral(
    "QLineEdit { background: transparent; color: white; border: none; padding: 7px 2px 6px; font-size: 13px; }"
    "QLineEdit:focus { border: none; outline: none; }");

// A text box holding what the user is writing (the composer with a draft,
// another card's field): the keyboard stays there.
bool is_being_typed_in(const QWidget* widget)
{
    // A read-only or empty box does not count. A null widget fails every qobject_cast and yields
    // false.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly() && !line->text().isEmpty();
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
        return !edit->isReadOnly() && !edit->document()->isEmpty();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly() && !plain->document()->isEmpty();
    }
    return false;
}

}  // namespace

TerminalWidget::TerminalWidget(const QString& terminal_id, const QString& title, const QString& status,
                               QWidget* parent)
    : QFrame(parent), terminal_id_(terminal_id)
{
    setObjectName(QStringLiteral("TerminalCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(kCardStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_header(title.isEmpty() ? _(QStringLiteral("Terminal")) : title,
                                   status.isEmpty() ? _(QStringLiteral("Running")) : status));
    layout->addWidget(build_body());
    layout->addWidget(build_input_panel());
    // Starts in the non-waiting look: rounded body bottom and a grey marker, with the panel
    // hidden.
    apply_panel_styles(false);
}

QWidget* TerminalWidget::build_header(const QString& title, const QString& status)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("TerminalHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(kHeaderStyle);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 9, 12, 9);

    // Titles and statuses come from the tool runner; they are shown as text.
    title_label_ = new QLabel(title, header);
    // Plain text keeps markup in a title from being rendered as rich text.
    title_label_->setTextFormat(Qt::PlainText);
    title_label_->setStyleSheet(kTitleStyle);
    status_label_ = new QLabel(status, header);
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setStyleSheet(kStatusStyle);
    layout->addWidget(title_label_);
    layout->addStretch(1);
    layout->addWidget(status_label_);
    return header;
}

QWidget* TerminalWidget::build_body()
{
    body_wrap_ = new QWidget(this);
    body_wrap_->setObjectName(QStringLiteral("TerminalBodyWrap"));
    body_wrap_->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(body_wrap_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    body_ = new CardTextView(body_wrap_, kOutputHeightCap, kOutputHeightFloor);
    body_->setAcceptRichText(false);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body_->setAttribute(Qt::WA_StyledBackground, true);
    QFont font = transcript_monospace_font(11);
    // Setting the point size again fixes the document font at 11 pt, whatever size the helper's
    // font comes with.
    font.setPointSize(11);
    body_->document()->setDefaultFont(font);
    layout->addWidget(body_);
    return body_wrap_;
}

QWidget* TerminalWidget::build_input_panel()
{
    input_panel_ = new QWidget(this);
    input_panel_->setObjectName(QStringLiteral("TerminalInputPanel"));
    input_panel_->setAttribute(Qt::WA_StyledBackground, true);
    input_panel_->setStyleSheet(kInputPanelStyle);
    input_panel_->setCursor(Qt::IBeamCursor);
    auto* layout = new QHBoxLayout(input_panel_);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);

    input_marker_ = new QLabel(QStringLiteral(">"), input_panel_);
    input_marker_->setTextFormat(Qt::PlainText);
    layout->addWidget(input_marker_);

    input_line_ = new QWidget(input_panel_);
    input_line_->setObjectName(QStringLiteral("TerminalInputLine"));
    input_line_->setAttribute(Qt::WA_StyledBackground, true);
    auto* line_layout = new QHBoxLayout(input_line_);
    line_layout->setContentsMargins(0, 0, 0, 0);
    input_ = new QLineEdit(input_line_);
    input_->setFrame(false);
    input_->setPlaceholderText({});
    input_->setStyleSheet(kInputStyle);
    line_layout->addWidget(input_);
    layout->addWidget(input_line_, 1);

    // Return submits. The field is cleared only when submit_input actually sends the line.
    connect(input_, &QLineEdit::returnPressed, this, &TerminalWidget::submit_input);
    // A click anywhere on the panel puts the caret into the field.
    input_panel_->installEventFilter(this);
    // One filter serves four widgets; eventFilter tells input_ apart from the others by the
    // watched pointer.
    input_marker_->installEventFilter(this);
    input_line_->installEventFilter(this);
    input_->installEventFilter(this);
    input_panel_->hide();
    return input_panel_;
}

void TerminalWidget::apply_panel_styles(bool waiting)
{
    body_->setStyleSheet(body_style());
    body_wrap_->setStyleSheet(waiting ? kBodyWrapSquare : kBodyWrapRounded);
    // Example: while waiting, the user clicks into the composer, so the line and marker turn
    // accent purple. Clicking back into the field sends FocusIn, eventFilter calls this again, and
    // the grey look returns.
    const bool highlighted = waiting && !input_->hasFocus();
    input_line_->setStyleSheet(highlighted ? kInputLineHighlightStyle : kInputLineStyle);
    input_marker_->setStyleSheet((highlighted ? kMarkerHighlightStyle : kMarkerStyle).arg(transcript_monospace_css()));
}

void TerminalWidget::append_output(const QString& chunk)
{
    // A fresh cursor at the end ignores wherever the user clicked in the output, so chunks always
    // arrive in order at the bottom.
    QTextCursor cursor(body_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(chunk);
    // Moving the view's cursor to the end drops any selection the user made in the output.
    body_->setTextCursor(cursor);
    body_->ensureCursorVisible();
    // The cursor line alone leaves the document's bottom margin hidden.
    QScrollBar* bar = body_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TerminalWidget::set_status(const QString& status)
{
    status_label_->setText(status);
}

void TerminalWidget::finalize(const QString& status)
{
    set_status(status);
    // Passing false hides the panel and hands the focus back as set_input_state describes.
    set_input_state(false);
}

void TerminalWidget::set_input_state(bool waiting, const QString& /*prompt_text*/, bool secret)
{
    if (waiting) {
        // The runner repeats the state with every output chunk while the
        // prompt stands; only the start of a wait moves the focus, so a user
        // who clicked away keeps their place.
        const bool starts_waiting = !is_waiting();
        // Set on every call, so a change of the secret flag during a wait takes effect on the next
        // repeat.
        input_->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
        input_->setPlaceholderText({});
        input_panel_->show();
        if (starts_waiting) {
            // May be null. The QPointer turns null if that widget is deleted before the wait ends.
            focus_before_input_ = window()->focusWidget();
            // Keys meant for a box the user is writing in must not end up on
            // the program's input: the line then waits, highlighted.
            if (!is_being_typed_in(focus_before_input_)) {
                input_->setFocus(Qt::OtherFocusReason);
            }
        }
        apply_panel_styles(true);
        input_panel_->adjustSize();
        // Resizes the card so that the panel it just showed is not clipped.
        adjustSize();
        return;
    }
    // Focus in a hidden field would swallow the user's typing.
    const bool had_focus = input_->hasFocus() || window()->focusWidget() == input_;
    input_panel_->hide();
    apply_panel_styles(false);
    input_->clear();
    input_->setEchoMode(QLineEdit::Normal);
    input_->setPlaceholderText({});
    // Clearing the stored widget means the next wait records a fresh one.
    const QPointer<QWidget> previous = std::exchange(focus_before_input_, nullptr);
    // If the focus was already elsewhere, the user has moved on and keeps it.
    if (!had_focus) {
        return;
    }
    // The earlier widget gets the focus back only if it still exists and can take it; otherwise
    // the focus is simply dropped from the hidden field.
    if (previous && previous != input_ && previous->isVisible() && previous->isEnabled()) {
        previous->setFocus(Qt::OtherFocusReason);
    } else {
        input_->clearFocus();
    }
}

bool TerminalWidget::is_waiting() const
{
    // isHidden, not isVisible, so the card still counts as waiting while it is off screen or its
    // window is hidden.
    return !input_panel_->isHidden();
}

QString TerminalWidget::output_text() const
{
    return body_->toPlainText();
}

bool TerminalWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Presses on the field itself are left to the line edit; any other filtered press focuses
        // the field, but only while a prompt stands.
        if (watched != input_ && is_waiting()) {
            input_->setFocus(Qt::MouseFocusReason);
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == input_) {
            apply_panel_styles(is_waiting());
        }
        break;
    default:
        break;
    }
    // No event is consumed here, so the watched widgets still get every click and focus event.
    return QFrame::eventFilter(watched, event);
}

void TerminalWidget::submit_input()
{
    // Sent as typed: blanks around a password or a path belong to it. Only
    // a line of nothing but blanks is held back.
    const QString text = input_->text();
    // For example, "   " is held back and stays in the field, while " pass " is sent with its
    // spaces.
    if (text.trimmed().isEmpty()) {
        return;
    }
    emit inputSubmitted(terminal_id_, text);
    input_->clear();
}
