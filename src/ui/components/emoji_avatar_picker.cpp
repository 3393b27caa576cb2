/*
 * Builds the avatar chooser: a fixed-size round button with a LetterCircle child that previews the
 * current emoji or fallback letter, and a pop-up menu holding a "Random avatar" button above a
 * scrollable grid of every entry from available_avatars(). The menu is built once in the
 * constructor and reused, and show_menu re-positions it on each click. Every choice, from the grid
 * or the random button, goes through pick(), which stores it via set_avatar, refreshes the
 * preview, closes the menu and emits avatarChanged. set_avatar on its own never emits, so callers
 * can load a stored avatar without triggering the signal.
 */
#include "ui/components/emoji_avatar_picker.h"

#include "services/ui/styles_service.h"
#include "ui/components/letter_circle.h"
#include "utils/translation.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <initializer_list>

namespace {

// The button and its preview share this diameter, so the circle fills the button exactly.
constexpr int kPickerSize = 40;
constexpr int kGridColumns = 8;
constexpr int kEmojiButtonSize = 36;
constexpr int kEmojiPointSize = 18;
// The grid is shorter than its content: 72 entries in 8 columns make 9 rows, 9 * 36 + 8 * 3 = 348
// px, so the vertical scroll bar appears.
constexpr int kGridHeight = 284;
// Room for one full row: 8 buttons of 36 px plus 7 gaps of 3 px is 309 px, plus the panel's 6 px
// margins on each side is 321 px.
constexpr int kPanelMinWidth = 328;
// Vertical gap in pixels between the button's bottom edge and the menu's top.
constexpr int kMenuGap = 6;

// Each code point is converted on its own and appended, so a multi-code-point sequence becomes one
// string; fromUcs4 turns code points above 0xFFFF into surrogate pairs.
QString emoji(std::initializer_list<char32_t> code_points)
{
    QString text;
    for (char32_t code : code_points) {
        text += QString::fromUcs4(&code, 1);
    }
    return text;
}

// Removes the tool button's frame, background and menu arrow so only the round preview is visible.
const char* const kPickerSheet =
    "QToolButton#EmojiAvatarPicker { border: none; background: transparent; padding: 0; }"
    "QToolButton#EmojiAvatarPicker::menu-indicator { image: none; width: 0; }";
const char* const kMenuSheet =
    "QMenu#EmojiAvatarMenu { background: #202020; border: 1px solid #454545; border-radius: 10px; padding: 6px; }";
const char* const kRandomSheet =
    "QPushButton { min-height: 30px; border: 1px solid #454545; border-radius: 6px; background: #292929;"
    " color: #F2F2F2; padding: 0 10px; }"
    "QPushButton:hover { background: #363636; }";
const char* const kScrollSheet = "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }";
const char* const kEmojiSheet =
    "QPushButton { border: 1px solid transparent; border-radius: 6px; background: transparent;"
    " color: #F2F2F2; padding: 0; }"
    "QPushButton:hover { border-color: #5C4FC7; background: #343434; }";

}  // namespace

const QStringList& available_avatars()
{
    // A function-local static: built on the first call and shared afterwards. List order is grid
    // order, since build_menu places entry i at row i / 8, column i % 8.
    static const QStringList avatars{
        emoji({0x1F9D9, 0x200D, 0x2642, 0xFE0F}), emoji({0x1F9D9, 0x200D, 0x2640, 0xFE0F}),
        emoji({0x1F9D1, 0x200D, 0x1F4BB}), emoji({0x1F469, 0x200D, 0x1F4BB}), emoji({0x1F468, 0x200D, 0x1F4BB}),
        emoji({0x1F9D1, 0x200D, 0x1F680}), emoji({0x1F469, 0x200D, 0x1F680}), emoji({0x1F468, 0x200D, 0x1F680}),
        emoji({0x1F977}), emoji({0x1F9B8}), emoji({0x1F9B9}), emoji({0x1F9DD}),
        emoji({0x1F9DB}), emoji({0x1F9DF}), emoji({0x1F9DE}), emoji({0x1F9DA}),
        emoji({0x1F916}), emoji({0x1F47D}), emoji({0x1F47B}), emoji({0x1F480}),
        emoji({0x1F383}), emoji({0x1F63A}), emoji({0x1F60E}), emoji({0x1F913}),
        emoji({0x1F9D0}), emoji({0x1F973}), emoji({0x1F920}), emoji({0x1F978}),
        emoji({0x1F929}), emoji({0x1F607}), emoji({0x1F642}), emoji({0x1F60F}),
        emoji({0x1F409}), emoji({0x1F984}), emoji({0x1F98A}), emoji({0x1F43A}),
        emoji({0x1F981}), emoji({0x1F42F}), emoji({0x1F43C}), emoji({0x1F43B}),
        emoji({0x1F428}), emoji({0x1F438}), emoji({0x1F435}), emoji({0x1F989}),
        emoji({0x1F985}), emoji({0x1F427}), emoji({0x1F98B}), emoji({0x1F419}),
        emoji({0x1F525}), emoji({0x26A1}), emoji({0x1F319}), emoji({0x2600, 0xFE0F}),
        emoji({0x1F308}), emoji({0x2B50}), emoji({0x1F4AB}), emoji({0x2744, 0xFE0F}),
        emoji({0x1F340}), emoji({0x1F335}), emoji({0x1F344}), emoji({0x1F33B}),
        emoji({0x1F48E}), emoji({0x1F52E}), emoji({0x1F3AF}), emoji({0x1F3A8}),
        emoji({0x1F3B8}), emoji({0x1F3AE}), emoji({0x1F680}), emoji({0x1F6F8}),
        emoji({0x1F3F0}), emoji({0x1F5FF}), emoji({0x1F9E0}), emoji({0x1F4A1}),
    };
    return avatars;
}

EmojiAvatarPicker::EmojiAvatarPicker(QWidget* parent)
    : QToolButton(parent), preview_(new LetterCircle(QString(), kPickerSize, this))
{
    // The object name is what kPickerSheet's selectors match.
    setObjectName(QStringLiteral("EmojiAvatarPicker"));
    setFixedSize(kPickerSize, kPickerSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(_("Choose avatar"));
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kPickerSheet));
    // Lets clicks on the preview fall through to the button so that clicked, and therefore
    // show_menu, fires.
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    preview_->move(0, 0);
    // menu_ must exist before show_menu can be connected and run. update_preview then paints the
    // initial state: empty avatar and fallback "U".
    build_menu();
    connect(this, &QToolButton::clicked, this, &EmojiAvatarPicker::show_menu);
    update_preview();
}

void EmojiAvatarPicker::build_menu()
{
    // Parented to the picker so it is deleted with it. It is opened only by show_menu, never
    // attached with setMenu.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("EmojiAvatarMenu"));
    StylesService::setThemedStyleSheet(menu_, QString::fromLatin1(kMenuSheet));

    auto* panel = new QWidget(menu_);
    panel->setMinimumWidth(kPanelMinWidth);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);

    auto* random = new QPushButton(_("Random avatar"), panel);
    random->setCursor(Qt::PointingHandCursor);
    StylesService::setThemedStyleSheet(random, QString::fromLatin1(kRandomSheet));
    // Routed through pick so the random choice closes the menu and emits exactly like a grid
    // click.
    connect(random, &QPushButton::clicked, this, [this] { pick(random_avatar()); });
    layout->addWidget(random);

    auto* scroll = new QScrollArea(panel);
    scroll->setFixedHeight(kGridHeight);
    // Resizable so the grid host follows the viewport's width. Horizontal scrolling is off because
    // the panel width fits all eight columns.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StylesService::setThemedStyleSheet(scroll, QString::fromLatin1(kScrollSheet));
    auto* grid_host = new QWidget(scroll);
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    QFont emoji_font(QStringLiteral("Segoe UI Emoji"));
    emoji_font.setPointSize(kEmojiPointSize);
    const QStringList& avatars = available_avatars();
    for (int i = 0; i < avatars.size(); ++i) {
        const QString& item = avatars[i];
        auto* button = new QPushButton(item, grid_host);
        button->setFixedSize(kEmojiButtonSize, kEmojiButtonSize);
        button->setFont(emoji_font);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(item);
        StylesService::setThemedStyleSheet(button, QString::fromLatin1(kEmojiSheet));
        // item is captured by value, so each button's lambda keeps its own copy of its emoji
        // string.
        connect(button, &QPushButton::clicked, this, [this, item] { pick(item); });
        // Row and column from the index: i = 17 gives row 2, column 1.
        grid->addWidget(button, i / kGridColumns, i % kGridColumns);
    }
    scroll->setWidget(grid_host);
    layout->addWidget(scroll);

    // The whole panel becomes the menu's single entry, so the menu shows these widgets rather than
    // text actions.
    auto* action = new QWidgetAction(menu_);
    action->setDefaultWidget(panel);
    menu_->addAction(action);
}

void EmojiAvatarPicker::set_avatar(const QString& avatar, const std::optional<QString>& fallback)
{
    // fallback_ changes only when a fallback is passed. pick passes none, so choosing an emoji
    // keeps the earlier letter. Example: " anna" gives "A", and "   " gives "U".
    avatar_ = avatar.trimmed();
    if (fallback) {
        const QString trimmed = fallback->trimmed();
        fallback_ = trimmed.isEmpty() ? QStringLiteral("U") : trimmed.left(1).toUpper();
    }
    update_preview();
}

QString EmojiAvatarPicker::random_avatar() const
{
    // The current avatar is excluded so Random always produces a different one. When avatar_ is
    // empty or not in the list, all 72 entries remain. bounded(n) yields 0..n-1.
    QStringList choices;
    for (const QString& item : available_avatars()) {
        if (item != avatar_) {
            choices.append(item);
        }
    }
    const auto index = QRandomGenerator::system()->bounded(static_cast<quint32>(choices.size()));
    return choices.at(static_cast<qsizetype>(index));
}

void EmojiAvatarPicker::pick(const QString& emoji_text)
{
    set_avatar(emoji_text);
    // The menu closes before the signal, so the pop-up is gone by the time listeners react.
    menu_->close();
    emit avatarChanged(emoji_text);
}

void EmojiAvatarPicker::show_menu()
{
    const QSize menu_size = menu_->sizeHint();
    // Left to right, the menu's right edge lines up with the button's: a 40 px button and a 340 px
    // menu give x = -300, so the menu extends leftwards. Right to left, the left edges line up.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - menu_size.width();
    menu_->popup(mapToGlobal(QPoint(x, height() + kMenuGap)));
}

void EmojiAvatarPicker::update_preview()
{
    // The accessible name is the emoji when one is set, otherwise the fallback letter.
    preview_->set_avatar(avatar_, fallback_);
    setAccessibleName(avatar_.isEmpty() ? fallback_ : avatar_);
}
