/*
 * Paints a fixed-size circle showing one of two things. With an avatar, it draws the emoji on a
 * light disc, clipped to the circle. Otherwise it draws the upper-cased first character of text_
 * on a disc coloured from that character, with the pen chosen from the disc's luminance. The
 * setters only store values and call update(), so every choice is made at paint time.
 */
#include "ui/components/letter_circle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kAvatarDisc("#F2F2F2");
const QColor kAvatarPen("#272727");
// Discs brighter than this take the dark pen: white on the bright yellows and
// greens that Latin letters map to cannot be read.
constexpr double kLightDiscLuminance = 0.45;
// Font point sizes as fractions of the diameter, truncated: a 40 px circle gives 24 pt for an
// emoji (24.8 truncated) and 20 pt for a letter.
constexpr double kEmojiScale = 0.62;
constexpr double kLetterScale = 0.5;
// Pixels the emoji is shifted down inside the circle.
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
    // A fixed size, so layouts cannot stretch the circle into an ellipse.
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
    // An empty letter is treated as "0". Example: "a" becomes "A", code 65, so the hue is 65.
    const QString upper = (letter.isEmpty() ? QStringLiteral("0") : letter).toUpper();
    // A letter whose upper case is longer (ß -> SS) takes its first code point.
    const QList<uint> code_points = upper.toUcs4();
    const uint code = code_points.isEmpty() ? u'0' : code_points.first();
    return QColor::fromHsv(static_cast<int>(code % 360), 200, 255);
}

QColor LetterCircle::letter_color(const QColor& disc)
{
    const auto linear = [](double channel) {
        // Converts each sRGB channel to linear light, then weights the channels into relative
        // luminance as defined for sRGB.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double luminance =
        0.2126 * linear(disc.redF()) + 0.7152 * linear(disc.greenF()) + 0.0722 * linear(disc.blueF());
    return luminance > kLightDiscLuminance ? kAvatarPen : QColor(Qt::white);
}

void LetterCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The first character as the user sees it (a surrogate pair counts once).
    const QString letter = text_.isEmpty() ? QString() : QString::fromUcs4(&text_.toUcs4().constFirst(), 1);
    const bool has_avatar = !avatar_.isEmpty();

    const QColor disc = has_avatar ? kAvatarDisc : get_color_from_letter(letter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(rect());

    painter.setPen(has_avatar ? kAvatarPen : letter_color(disc));
    QFont font = has_avatar ? QFont(QStringLiteral("Segoe UI Emoji")) : QFont(QStringLiteral("Arial"));
    font.setPointSize(static_cast<int>(diameter_ * (has_avatar ? kEmojiScale : kLetterScale)));
    font.setBold(!has_avatar);
    painter.setFont(font);

    QRect text_rect = rect();
    if (has_avatar) {
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        // Clipping keeps an emoji glyph larger than the disc from spilling outside the circle.
        painter.setClipPath(circle);
        text_rect.translate(0, kEmojiDrop);
    }
    painter.drawText(text_rect, Qt::AlignCenter, has_avatar ? avatar_ : letter.toUpper());
}
