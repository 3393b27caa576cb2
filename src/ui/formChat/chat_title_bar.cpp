/*
 * Lays out the chat window's title row: on macOS the round buttons, then a fixed spacer, the
 * project bar that callers fill through project_bar_layout, a stretch, the optional environment
 * label and, off macOS, three icon buttons. Every window button acts on window(), the top-level
 * widget holding the bar. set_left_spacer turns a requested width into a spacer size through
 * title_spacer_width and lays the row out again only when that size changes.
 */
#include "ui/formChat/chat_title_bar.h"

#include "api/api_server_profiles.h"
#include "services/settings_manager.h"
#include "services/ui/styles_service.h"
#include "ui/common/mac_buttons_container.h"
#include "ui/common/mac_window_button.h"
#include "ui/components/button_factory.h"
#include "ui/components/theme_icon_button.h"
#include "ui/formChat/chat_layout_math.h"
#include "utils/config.h"
#include "utils/platform.h"
#include "utils/translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QSpacerItem>
#include <QUrl>

namespace {
constexpr int kMinimumHeight = 40;
constexpr int kStartSpacerMac = 108;
constexpr int kStartSpacer = 190;
// Three 12 px round buttons on macOS.
constexpr int kRoundButtonsWidth = 3 * 12;

const char* const kEnvLabelStyle =
    "QLabel#EnvLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #233, stop:1 #477); "
    "color: #fff; border-radius: 7px; padding: 3px 10px; font-size:12px; margin-right:8px; "
    "font-weight: bold; }";

// An unparsable URL, or one without user info, is returned as given.
QString without_user_info(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.userInfo().isEmpty()) {
        return url;
    }
    return parsed.adjusted(QUrl::RemoveUserInfo).toString();
}
} // namespace

QString environment_label_text(const QString& app_env, const QString& api_base_url,
                               const std::optional<QString>& settings_profile)
{
    // The production test ignores case and surrounding spaces, so " Prod " hides the label. The
    // text below still uses app_env as given, only upper-cased.
    const QString env = app_env.trimmed().toLower();
    if (env == QLatin1String("production") || env == QLatin1String("prod")) {
        return {};
    }
    // The profile and the URL are resolved from the same three inputs.
    const QString profile = resolve_api_server_profile(app_env, api_base_url, settings_profile);
    const QString url = resolve_api_base_url(app_env, api_base_url, settings_profile);
    return app_env.toUpper() + QStringLiteral(" / ") + _(api_server_profile_label(profile)) + QStringLiteral(" | ") +
           without_user_info(url);
}

ChatTitleBar::ChatTitleBar(QWidget* parent, std::optional<bool> macos)
    : QWidget(parent), macos_(macos.value_or(is_macos()))
{
    setObjectName(QStringLiteral("Title"));
    setAttribute(Qt::WA_StyledBackground, true);
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    title_layout_ = new QHBoxLayout(this);
    title_layout_->setContentsMargins(0, 0, 10, 0);

    if (macos_) {
        add_round_buttons();
    }
    // On macOS the spacer starts at 108 because the round buttons were already added before it;
    // elsewhere it starts at 190.
    left_spacer_width_ = macos_ ? kStartSpacerMac : kStartSpacer;
    title_left_spacer_ = new QSpacerItem(left_spacer_width_, 1, QSizePolicy::Fixed, QSizePolicy::Fixed);
    title_layout_->addSpacerItem(title_left_spacer_);

    project_bar_ = new QWidget(this);
    project_bar_->setObjectName(QStringLiteral("ProjectBar"));
    project_bar_layout_ = new QHBoxLayout(project_bar_);
    project_bar_layout_->setContentsMargins(0, 0, 0, 0);
    project_bar_layout_->setSpacing(4);
    title_layout_->addWidget(project_bar_);
    title_layout_->addStretch(1);

    const Config& config = initialize_config();
    // The label exists only when the config allows it. refresh_environment_label checks for null,
    // so later calls without a label do nothing.
    if (!config.hides_environment_label()) {
        env_label_ = new QLabel(this);
        env_label_->setObjectName(QStringLiteral("EnvLabel"));
        // Plain text shows the environment and URL literally, never as rich text.
        env_label_->setTextFormat(Qt::PlainText);
        StylesService::setThemedStyleSheet(env_label_, QString::fromLatin1(kEnvLabelStyle));
        title_layout_->addWidget(env_label_);
        refresh_environment_label();
    }

    if (!macos_) {
        minimize_button_ = create_minimize_button(this, [this] { minimize_window(); });
        fullscreen_button_ = create_fullscreen_button(this, [this] { toggle_fullscreen(); });
        close_button_ = create_close_button(this, [this] { close_window(); });
        title_layout_->addWidget(minimize_button_);
        title_layout_->addWidget(fullscreen_button_);
        title_layout_->addWidget(close_button_);
    }
}

void ChatTitleBar::add_round_buttons()
{
    buttons_container_ = new MacButtonsContainer(this);
    // The buttons ask the bar whether its window is active; the bar always
    // sits in the chat window by the time anything is painted.
    close_btn_ = new MacWindowButton(QStringLiteral("#FF5F57"), QStringLiteral("\u00D7"), this,
                                     [this] { close_window(); }, buttons_container_);
    min_btn_ = new MacWindowButton(QStringLiteral("#FFBD2E"), QStringLiteral("\u2013"), this,
                                   [this] { minimize_window(); }, buttons_container_);
    max_btn_ = new MacWindowButton(QStringLiteral("#28C840"), QStringLiteral("\u2194"), this,
                                   [this] { toggle_fullscreen(); }, buttons_container_);
    // The buttons appear left to right as close, minimise, maximise.
    for (MacWindowButton* button : {close_btn_, min_btn_, max_btn_}) {
        buttons_container_->buttons_layout()->addWidget(button);
    }
    title_layout_->addWidget(buttons_container_);
}

void ChatTitleBar::set_left_spacer(int width)
{
    // Equal widths return early, so repeated calls with an unchanged pane width cost no relayout,
    // and spacer_relayouts_ counts only real changes. invalidate and activate apply the new size
    // at once, and updateGeometry tells the parent layout.
    const int spacer = title_spacer_width(width, macos_, kRoundButtonsWidth);
    if (spacer == left_spacer_width_) {
        return;
    }
    left_spacer_width_ = spacer;
    title_left_spacer_->changeSize(spacer, 1, QSizePolicy::Fixed, QSizePolicy::Fixed);
    title_layout_->invalidate();
    title_layout_->activate();
    updateGeometry();
    ++spacer_relayouts_;
}

void ChatTitleBar::refresh_environment_label()
{
    if (!env_label_) {
        return;
    }
    const Config& config = initialize_config();
    // An empty stored profile is passed on as no profile.
    const QString stored = SettingsManager::instance().app_settings.api_server_profile();
    env_label_->setText(environment_label_text(config.app_env, config.api_base_url,
                                               stored.isEmpty() ? std::nullopt : std::optional<QString>(stored)));
}

void ChatTitleBar::minimize_window()
{
    window()->showMinimized();
}

void ChatTitleBar::toggle_fullscreen()
{
    QWidget* top = window();
    // The frameless base window knows how to maximise on each platform.
    if (top->metaObject()->indexOfMethod("toggle_maximized()") >= 0) {
        QMetaObject::invokeMethod(top, "toggle_maximized");
    } else {
        top->showMaximized();
    }
}

void ChatTitleBar::close_window()
{
    window()->close();
}
