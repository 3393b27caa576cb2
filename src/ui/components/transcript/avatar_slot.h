#pragma once
// The avatar column of a transcript row: the signed-in user's letter or
// emoji circle, or the assistant's round logo. User circles follow profile
// changes through refresh_all_user_avatars().
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class LetterCircle;

class AvatarSlot : public QWidget {
public:
    static inline const QString kUserCircleColor = QStringLiteral("#2A814F");

    AvatarSlot(const QString& role, bool show_avatar, QWidget* parent = nullptr);
    ~AvatarSlot() override;

    QString role() const { return role_; }
    LetterCircle* user_circle() const { return user_circle_; }

    void refresh_user_avatar();
    // Every live user circle re-reads the profile's e-mail and avatar.
    static void refresh_all_user_avatars();
    static int registered_user_slot_count();

private:
    QString role_;
    LetterCircle* user_circle_ = nullptr;
};

// A size x size picture: transparent for "user", else the assistant avatar
// clipped to a circle (the asset file, else the built-in logo).
QPixmap _avatar_pixmap(const QString& role, int size = 40);
// The built-in logo's SVG text.
QString _ostrel_svg();
