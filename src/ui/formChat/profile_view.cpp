/*
 * Builds a fixed-height account strip. A letter avatar and the e-mail sit on top, the balance with
 * a currency glyph below, and a top-up button at the right edge. The profile is fetched through
 * fetch_ once the event loop turns after construction, then on every refresh_timer_ tick, one
 * request at a time guarded by loading_. Each object answer goes through set_profile_data, which
 * updates the e-mail, avatar and balance. Clicks arrive through the event filter: the avatar and
 * e-mail ask for the account, while the glyph and balance ask for a top-up only while top-up is
 * enabled.
 */
#include "ui/formChat/profile_view.h"

#include "api/account_endpoints.h"
#include "models/config/app_config_model.h"
#include "services/ui/theme_icon_provider.h"
#include "ui/components/letter_circle.h"
#include "ui/components/text_styles.h"
#include "ui/components/transcript/avatar_slot.h"
#include "ui/components/theme_svg_icon.h"
#include "ui/formChat/elided_label.h"
#include "utils/async/spawn.h"
#include "utils/glyph_format.h"
#include "utils/translation.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kHeight = 64;
constexpr int kAvatarSize = 40;
const char* const kAvatarColor = "#6157D9";
// Shown while the balance is unknown, including before the first answer.
const char* const kNoBalance = "—";

// Empty string when the key is missing or not a string, e.g. {"email": 5} gives an empty e-mail.
QString profile_text(const Json& profile, const char* key)
{
    const auto it = profile.find(key);
    return it != profile.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
} // namespace

// Null means unknown and gives nullopt; every other value gives a number. Numbers pass as they
// are, and strings are trimmed and parsed. Anything else, unparsable, non-finite or negative
// becomes 0. For example " 12.5 " gives 12.5, "-3" gives 0, "abc" gives 0 and true gives 0.
std::optional<double> profile_balance_from(const Json& value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    double number = 0.0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) {
            number = 0.0;
        }
    }
    // Catches NaN and infinity from either branch before the sign check.
    if (!std::isfinite(number) || number < 0) {
        return 0.0;
    }
    return number;
}

QString profile_balance_text(const std::optional<double>& balance)
{
    if (!balance) {
        return QString::fromUtf8(kNoBalance);
    }
    // Rounded down before formatting, so 12.9 shows as 12.
    return format_whole_glyphs(std::floor(*balance));
}

// An empty fetch falls back to profile(), the account endpoint call.
ProfileView::ProfileView(QWidget* parent, ProfileFetch fetch)
    : QWidget(parent), fetch_(fetch ? std::move(fetch) : ProfileFetch([] { return profile(); }))
{
    setObjectName(QStringLiteral("ProfileView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(kHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 8, 6);
    layout->setSpacing(8);

    // The saved e-mail fills the strip before the first fetch answers.
    const QString email = AppConfigModel::load()->email;
    avatar_ = new LetterCircle(email, kAvatarSize, this, QColor(QString::fromLatin1(kAvatarColor)));
    layout->addWidget(avatar_);

    auto* column = new QWidget(this);
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    email_label_ = new ElidedLabel(TextStyles::body13.merged({.weight = QFont::DemiBold}),
                                   QString::fromLatin1(AppColors::type_dark), column);
    email_label_->setObjectName(QStringLiteral("ProfileEmailLabel"));
    email_label_->set_full_text(email);
    column_layout->addWidget(email_label_);

    auto* balance_row = new QHBoxLayout();
    balance_row->setContentsMargins(0, 0, 0, 0);
    balance_row->setSpacing(3);
    balance_row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    icon_slot_ = new QWidget(column);
    icon_slot_->setFixedSize(13, 17);
    // The glyph icon sits 3 px to the left inside its slot, so its blank
    // left edge is cut off. It is the currency's mark with its own accent
    // square: themed, its white letter would turn dark grey on the purple.
    auto* glyph_icon = new ThemeSvgIcon(QStringLiteral("assets/icons/ostrels.svg"), 17, icon_slot_, false);
    // 16 px wide moved 3 px left leaves 13 px inside the 13 px slot, so the glyph's right edge
    // meets the slot's.
    glyph_icon->setFixedSize(16, 17);
    glyph_icon->move(-3, 0);
    // Clicks on the glyph fall through to icon_slot_, where the event filter catches them.
    glyph_icon->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    balance_row->addWidget(icon_slot_);
    balance_label_ = new ElidedLabel(TextStyles::body12, QString::fromLatin1(AppColors::grey_dark_500), column);
    balance_label_->setObjectName(QStringLiteral("ProfileBalanceLabel"));
    balance_label_->set_full_text(profile_balance_text(std::nullopt));
    // The stretch lets the balance take the rest of the row and be elided there.
    balance_row->addWidget(balance_label_, 1);
    column_layout->addLayout(balance_row);
    layout->addWidget(column, 1);

    topup_button_ = new QToolButton(this);
    topup_button_->setObjectName(QStringLiteral("ProfileTopUpButton"));
    topup_button_->setFixedSize(28, 28);
    topup_button_->setIcon(ThemeIconProvider::tintedPixmap(QStringLiteral("assets/icons/add.svg"),
                                                           QStringLiteral("#FFFFFF"), 18));
    topup_button_->setIconSize(QSize(18, 18));
    topup_button_->setToolTip(_("Top up"));
    topup_button_->setAccessibleName(_("Top up"));
    topup_button_->setCursor(Qt::PointingHandCursor);
    topup_button_->hide();
    // The button emits topUpRequested with no gate of its own; it is shown only when
    // update_topup_button allows.
    connect(topup_button_, &QToolButton::clicked, this, &ProfileView::topUpRequested);
    layout->addWidget(topup_button_);

    // Same cursor, hint and filter on both, so either one opens the account.
    for (QWidget* target : {static_cast<QWidget*>(avatar_), static_cast<QWidget*>(email_label_)}) {
        target->setCursor(Qt::PointingHandCursor);
        target->setToolTip(_("Account"));
        target->installEventFilter(this);
    }
    // The e-mail label's tooltip is its full text when cut; the account hint
    // stays on the avatar.
    email_label_->setToolTip({});
    // The filter is always installed on these two; set_topup_enabled decides whether their clicks
    // count.
    icon_slot_->installEventFilter(this);
    balance_label_->installEventFilter(this);
    // Starts disabled, so the balance is not clickable and the button stays hidden until a caller
    // enables top-up.
    set_topup_enabled(false);

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setInterval(kRefreshIntervalMs);
    connect(refresh_timer_, &QTimer::timeout, this, &ProfileView::refresh_profile);
    refresh_timer_->start();
    // Zero-delay shot, so the first fetch starts after the constructor has returned rather than
    // inside it.
    QTimer::singleShot(0, this, &ProfileView::refresh_profile);
}

void ProfileView::set_topup_enabled(bool enabled)
{
    topup_enabled_ = enabled;
    for (QWidget* target : {icon_slot_, static_cast<QWidget*>(balance_label_)}) {
        target->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    icon_slot_->setToolTip(enabled ? _("Top up") : QString());
    update_topup_button();
}

// Non-objects are ignored. A missing or empty e-mail keeps the one already shown, and the avatar
// is redrawn with that e-mail.
void ProfileView::set_profile_data(const Json& profile)
{
    if (!profile.is_object()) {
        return;
    }
    QString email = profile_text(profile, "email");
    if (email.isEmpty()) {
        email = email_label_->full_text();
    }
    email_label_->set_full_text(email);
    avatar_->set_avatar(profile_text(profile, "avatar"), email);
    AvatarSlot::refresh_all_user_avatars();

    // An answer that leaves the balance out says nothing about it: the last
    // known balance stays.
    if (const auto balance = profile.find("glyph_balance"); balance != profile.end()) {
        balance_ = profile_balance_from(*balance);
    }
    balance_label_->set_full_text(profile_balance_text(balance_));
    update_topup_button();
}

void ProfileView::refresh_profile()
{
    // Skips spawning while a fetch is in flight; the coroutine checks again because it may start
    // later.
    if (loading_) {
        return;
    }
    spawn(this, [this]() { return refresh_in_background(); }, QStringLiteral("Refreshing the profile"));
}

QCoro::Task<> ProfileView::refresh_in_background()
{
    if (loading_) {
        co_return;
    }
    loading_ = true;
    // The view may be destroyed during the await; alive then turns null and no member is touched
    // after it.
    QPointer<ProfileView> alive(this);
    Json answer;
    try {
        answer = co_await fetch_();
    } catch (const std::exception& error) {
        // The strip keeps what it shows; the next tick tries again.
        log_info(QStringLiteral("Profile refresh failed: %1").arg(QString::fromUtf8(error.what())));
    }
    // After a failed fetch answer is still null, so control reaches here with nothing to apply.
    if (!alive) {
        co_return;
    }
    // Cleared on success and on failure alike, so the next tick can fetch again.
    loading_ = false;
    if (answer.is_object()) {
        set_profile_data(answer);
    }
}

void ProfileView::update_topup_button()
{
    // Needs all three: top-up enabled, a known balance, and that balance below kTopUpThreshold; an
    // unknown balance hides it.
    topup_button_->setVisible(topup_enabled_ && balance_ && *balance_ < kTopUpThreshold);
}

bool ProfileView::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release counts; presses and other buttons go on to the base filter.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == avatar_ || watched == email_label_) {
            emit accountRequested();
            // Returning true consumes the release so the label or avatar never sees it.
            return true;
        }
        // While top-up is disabled these clicks fall through to the base class instead.
        if ((watched == icon_slot_ || watched == balance_label_) && topup_enabled_) {
            emit topUpRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
