#include "ui/components/letter_circle.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kAvatarDisc("#F2F2F2");
const QColor kAvatarPen("#272727");
constexpr double kEmojiScale = 0.62;
constexpr double kLetterScale = 0.5;
constexpr int kEmojiDrop = 2;

}  // namespace

LetterCircle::LetterCircle(const QString& text, int diameter, QWidget* parent, std::optional<QColor> background_color,
                           const QString& avatar)
    : QWidget(parent),
      text_(text),
      diameter_(diameter),
      background_color_(std::move(background_color)),
      avatar_(avatar.trimmed())
{
    setFixedSize(diameter_, diameter_);
}

void LetterCircle::set_text(const QString& text)
{
    text_ = text;
    update();
}

void LetterCircle::set_avatar(const QString& avatar, const std::optional<QString>& text)
{
    avatar_ = avatar.trimmed();
    if (text) {
        text_ = *text;
    }
    update();
}

QColor LetterCircle::get_color_from_letter(const QString& letter) const
{
    if (background_color_) {
        return *background_color_;
    }
    const QString upper = (letter.isEmpty() ? QStringLiteral("0") : letter).toUpper();
    // A letter whose upper case is longer (ß -> SS) takes its first code point.
    const QList<uint> code_points = upper.toUcs4();
    const uint code = code_points.isEmpty() ? u'0' : code_points.first();
    return QColor::fromHsv(static_cast<int>(code % 360), 200, 255);
}

void LetterCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The first character as the user sees it (a surrogate pair counts once).
    const QString letter = text_.isEmpty() ? QString() : QString::fromUcs4(&text_.toUcs4().constFirst(), 1);
    const bool has_avatar = !avatar_.isEmpty();

    painter.setPen(Qt::NoPen);
    painter.setBrush(has_avatar ? kAvatarDisc : get_color_from_letter(letter));
    painter.drawEllipse(rect());

    painter.setPen(has_avatar ? kAvatarPen : QColor(Qt::white));
    QFont font = has_avatar ? QFont(QStringLiteral("Segoe UI Emoji")) : QFont(QStringLiteral("Arial"));
    font.setPointSize(static_cast<int>(diameter_ * (has_avatar ? kEmojiScale : kLetterScale)));
    font.setBold(!has_avatar);
    painter.setFont(font);

    QRect text_rect = rect();
    if (has_avatar) {
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        painter.setClipPath(circle);
        text_rect.translate(0, kEmojiDrop);
    }
    painter.drawText(text_rect, Qt::AlignCenter, has_avatar ? avatar_ : letter.toUpper());
}
