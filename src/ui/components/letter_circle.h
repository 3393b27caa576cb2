#pragma once
// A round avatar: an emoji on a light disc, else the first letter of a name
// on a disc whose hue comes from that letter.
#include <QColor>
#include <QWidget>

#include <optional>

inline constexpr int USER_AVATAR_DIAMETER = 40;

class LetterCircle : public QWidget {
public:
    explicit LetterCircle(const QString& text = {}, int diameter = USER_AVATAR_DIAMETER, QWidget* parent = nullptr,
                          std::optional<QColor> background_color = std::nullopt, const QString& avatar = {});

    void set_text(const QString& text);
    // The avatar (trimmed; empty for none) and, when given, the text.
    void set_avatar(const QString& avatar, const std::optional<QString>& text = std::nullopt);

    QString text() const { return text_; }
    QString avatar() const { return avatar_; }

    // The background colour, else hue = character code of the upper-cased
    // letter ("0" when empty) modulo 360, saturation 200, value 255.
    QColor get_color_from_letter(const QString& letter) const;
    // White on dark discs, the dark avatar pen on light ones.
    static QColor letter_color(const QColor& disc);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int diameter_;
    std::optional<QColor> background_color_;
    QString avatar_;
};
