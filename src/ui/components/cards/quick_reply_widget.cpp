/*
 * Builds a wrapping row of buttons, one for each non-blank reply, each styled by the kind
 * quick_reply_kind finds for its text. buttons_ and replies_ are filled together, so index i of
 * one always belongs to index i of the other. On a width change, resizeEvent passes every button
 * its original reply and the usable line width through fit_button_label. sizeHint then asks the
 * FlowLayout for the height that width needs, so the row grows as labels wrap. The first click
 * disables every button and emits its reply once.
 */
#include "ui/components/cards/quick_reply_widget.h"

#include "ui/components/button_label.h"
#include "ui/components/flow_layout.h"
#include "ui/components/transcript/transcript_layout.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QSet>

namespace {

constexpr int kButtonSpacing = 10;

const QString kConfirmStyle = QStringLiteral(
    "QPushButton { background: #6127D6; color: white; border: 1px solid #7541DE; border-radius: 9px;"
    " padding: 8px 13px; font-size: 12px; font-weight: 600; }"
    "QPushButton:hover { background: #7135E6; }"
    "QPushButton:disabled { background: #34303C; color: #8D8796; border: 1px solid #403A49; }");

const QString kCancelStyle = QStringLiteral(
    "QPushButton { background: transparent; color: #D4D4D4; border: 1px solid #444; border-radius: 9px;"
    " padding: 8px 13px; font-size: 12px; }"
    "QPushButton:hover { background: #2C2C2C; color: white; }"
    "QPushButton:disabled { color: #777; border: 1px solid #333; }");

const QString kNeutralStyle = QStringLiteral(
    "QPushButton { background: #242424; color: white; border: 1px solid #363636; border-radius: 9px;"
    " padding: 8px 12px; font-size: 12px; }"
    "QPushButton:hover { background: #33245A; border: 1px solid #6127D6; }"
    "QPushButton:disabled { color: #777; border: 1px solid #303030; }");

// Neutral breaks out of the switch to the final return, so every kind, including a value outside
// the enum, gets a reference to a constant that lives as long as the program.
const QString& style_for(QuickReplyKind kind)
{
    switch (kind) {
    case QuickReplyKind::Confirm:
        return kConfirmStyle;
    case QuickReplyKind::Cancel:
        return kCancelStyle;
    case QuickReplyKind::Neutral:
        break;
    }
    return kNeutralStyle;
}

}  // namespace

QuickReplyKind quick_reply_kind(const QString& reply)
{
    static const QSet<QString> confirm_words = {
        QStringLiteral("yes"), QStringLiteral("confirm"), QStringLiteral("да"), QStringLiteral("подтвердить"),
        QStringLiteral("подтверждаю")};
    static const QSet<QString> cancel_words = {QStringLiteral("no"), QStringLiteral("cancel"),
                                               QStringLiteral("нет"), QStringLiteral("отмена"),
                                               QStringLiteral("отменить")};
    // Only a whole-text match counts: " Yes " folds to "yes" and confirms, while "yes, please"
    // stays neutral. Case folding also covers Cyrillic capitals, so "ДА" matches "да".
    const QString word = reply.trimmed().toCaseFolded();
    if (confirm_words.contains(word)) {
        return QuickReplyKind::Confirm;
    }
    if (cancel_words.contains(word)) {
        return QuickReplyKind::Cancel;
    }
    return QuickReplyKind::Neutral;
}

QuickReplyWidget::QuickReplyWidget(const QStringList& replies, QWidget* parent) : QWidget(parent)
{
    // Buttons wrap onto further lines where the chat is narrow, and a reply
    // longer than a whole line breaks between words: no label loses a word.
    row_ = new FlowLayout(this, kButtonSpacing, kButtonSpacing);
    row_->setContentsMargins(QUICK_REPLY_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);

    for (const QString& reply : replies) {
        // A blank reply gets no button and no entry in replies_, which keeps the two lists the
        // same length and aligned.
        if (reply.trimmed().isEmpty()) {
            continue;
        }
        auto* button = new QPushButton(literal_button_text(reply), this);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(style_for(quick_reply_kind(reply)));
        // The lambda captures the reply by value, so the signal carries the text as passed in, not
        // the button's label, which may have been rewrapped.
        connect(button, &QPushButton::clicked, this, [this, reply] { on_clicked(reply); });
        row_->addWidget(button);
        buttons_ << button;
        replies_ << reply;
    }
}

QSize QuickReplyWidget::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // Before the widget has a width it keeps the base hint instead of asking the flow layout for a
    // height at zero width.
    if (width() > 0) {
        hint.setHeight(row_->totalHeightForWidth(width()));
    }
    return hint;
}

void QuickReplyWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A change in height alone cannot change how labels wrap, so the labels are refitted only when
    // the width changes.
    if (event->size().width() == event->oldSize().width()) {
        return;
    }
    const QMargins margins = row_->contentsMargins();
    // For example, with left and right margins of 40 and 20, a 400 px wide widget gives each label
    // a 340 px line.
    const int line = event->size().width() - margins.left() - margins.right();
    for (qsizetype i = 0; i < buttons_.size(); ++i) {
        fit_button_label(buttons_[i], replies_[i], line);
    }
    // Relabelling can change how many lines the buttons need, so the parent layout is told to
    // query sizeHint again.
    updateGeometry();
}

void QuickReplyWidget::on_clicked(const QString& reply)
{
    // handled_ is never reset, so a click that arrives after the first one sends nothing.
    if (handled_) {
        return;
    }
    handled_ = true;
    for (QPushButton* button : std::as_const(buttons_)) {
        button->setEnabled(false);
    }
    emit quickReplyClicked(reply);
}
