#pragma once
// The avatar chooser: a round preview button that opens a grid of emoji and
// a "Random avatar" button. The chosen emoji text is what the account stores.
#include <QStringList>
#include <QToolButton>

class LetterCircle;
class QMenu;

// The 72 emoji offered as avatars, in grid order (8 per row).
const QStringList& available_avatars();

class EmojiAvatarPicker : public QToolButton {
    Q_OBJECT
public:
    explicit EmojiAvatarPicker(QWidget* parent = nullptr);

    // Trimmed; empty for none. A given fallback becomes its first character
    // upper-cased, "U" when blank. Emits nothing.
    void set_avatar(const QString& avatar, const std::optional<QString>& fallback = std::nullopt);
    QString avatar() const { return avatar_; }
    QString fallback() const { return fallback_; }
    QMenu* menu_widget() const { return menu_; }

    // Picks uniformly from a strong random source among the emoji other than
    // the current avatar.
    QString random_avatar() const;

signals:
    void avatarChanged(const QString& avatar);

private:
    void build_menu();
    void pick(const QString& emoji);
    void show_menu();
    void update_preview();

    LetterCircle* preview_;
    QMenu* menu_ = nullptr;
    QString avatar_;
    QString fallback_ = QStringLiteral("U");
};
