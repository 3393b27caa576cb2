#include "ui/components/cards/quick_reply_widget.h"

#include "ui/components/transcript/transcript_layout.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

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

// A button label is read for '&' mnemonics; doubling shows the character.
QString literal_button_text(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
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
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(QUICK_REPLY_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kButtonSpacing);
    outer->addLayout(row);

    for (const QString& reply : replies) {
        if (reply.trimmed().isEmpty()) {
            continue;
        }
        auto* button = new QPushButton(literal_button_text(reply), this);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(style_for(quick_reply_kind(reply)));
        connect(button, &QPushButton::clicked, this, [this, reply] { on_clicked(reply); });
        row->addWidget(button);
        buttons_ << button;
    }
    if (!buttons_.isEmpty()) {
        row->addStretch(1);
    }
}

void QuickReplyWidget::on_clicked(const QString& reply)
{
    if (handled_) {
        return;
    }
    handled_ = true;
    for (QPushButton* button : std::as_const(buttons_)) {
        button->setEnabled(false);
    }
    emit quickReplyClicked(reply);
}
