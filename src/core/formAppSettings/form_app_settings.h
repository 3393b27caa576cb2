#pragma once
// The application settings dialog: every General change is saved to
// app_settings.json and applied at once; the Account page shows the profile
// and links Telegram; the Top up page opens the provider's checkout in the
// browser and polls the payment until it is final; the Integrations page
// manages the account's service connections.
//
// The chat window builds one per opening and releases it when it closes;
// closing stops the profile refresh. The payment poll is the chat window's
// and goes on after the close.
#include "models/glyph_topup.h"
#include "ui/formAppSettings/ui_form_app_settings.h"
#include "utils/json.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class DefaultButton;
class QTimer;
class TopupStatusPoll;
class QUrl;

// Whether a link from the server may be opened in the browser: checkout
// pages only over https, the Telegram deep link over https or Telegram's own
// tg: scheme. Returns the refusal text, empty when the link may be opened.
QString checkout_link_refusal(const QUrl& url);
QString telegram_link_refusal(const QUrl& url);

// The integration dialogs the Integrations page opens, each run modally;
// tests replace them.
struct IntegrationDialogCalls {
    // Adds (no id) or edits a connection; the stored record when saved.
    std::function<std::optional<Json>(QWidget*, std::optional<QString> key, std::optional<QString> id)> connection;
    std::function<void(QWidget*, const Json& connection)> scenarios;
    // Adds a connection to a project; true when something was saved.
    std::function<bool(QWidget*, const QString& project_id, std::optional<QString> connection_id)> project_link;

    static IntegrationDialogCalls live();
};

class FormAppSettings : public UIFormAppSettings {
    Q_OBJECT
public:
    static constexpr int kProfileRefreshMs = 15000;
    static constexpr int kTopupStatusMs = 3000;
    static constexpr std::chrono::minutes kTopupPollLimit{30};

    // `topup_poll` is the signed-in window's payment poll; without one the
    // dialog polls on a poll of its own.
    explicit FormAppSettings(QWidget* parent = nullptr, TopupStatusPoll* topup_poll = nullptr);

    // The dialogs every settings dialog opens from now on; empty restores
    // the real ones.
    static void set_integration_dialogs(std::optional<IntegrationDialogCalls> calls);
    ~FormAppSettings() override;

    // General.
    void load_settings();
    void save_settings();

    // Account.
    QCoro::Task<> load_profile();
    QCoro::Task<> load_telegram_status();
    void copy_telegram_code();
    void open_telegram_link();

    // Top up.
    QCoro::Task<> load_payment_feature_and_options();
    QCoro::Task<> load_topup_options();
    QCoro::Task<> refresh_topup_status();
    void set_topup_feature_enabled(bool enabled);
    bool topup_feature_enabled() const { return topup_feature_enabled_; }
    const std::optional<CustomTopupProvider>& custom_topup_provider() const { return custom_topup_provider_; }
    QString active_topup_id() const;

    // Integrations.
    QCoro::Task<> load_integrations();
    QCoro::Task<> load_integrations_catalog();
    const Json& integration_catalog() const { return mcp_catalog_; }
    const Json& integration_connections() const { return mcp_connections_; }
    const std::optional<Json>& selected_integration() const { return selected_integration_record_; }
    void add_integration_connection(const Json& item);
    void edit_selected_integration_connection();
    void open_selected_integration_scenarios();
    QCoro::Task<> delete_selected_integration_connection();

    QTimer* profile_refresh_timer() const { return profile_refresh_timer_; }
    QTimer* topup_status_timer() const;
    // Tests shorten the poll's time limit.
    void set_topup_poll_limit(std::chrono::milliseconds limit);
    // False once the dialog has been closed.
    bool is_open() const { return open_; }

signals:
    // A profile reply arrived (balance, avatar); the chat window's strip
    // shows it.
    void profileLoaded(const Json& profile);

protected:
    void done(int result) override;

private:
    void connect_general();
    void connect_save_triggers();
    void _notify_api_server_changed();
    // Signs the account of the server left behind out, as the Logout
    // button does, and only then stores `profile`: what that account still
    // runs or has on its way ends first, so nothing of it reaches the next
    // server.
    QCoro::Task<> move_to_api_server(QString profile);
    void _defer_info_dialog(const QString& title, const QString& text);
    void _defer_warn_dialog(const QString& title, const QString& text);

    void connect_account();
    void set_profile_data(const Json& profile);
    void set_telegram_status(bool linked, const QString& username, const QString& code,
                             const QString& project_name, const QString& deep_link);
    QString _resolve_telegram_project_name(const QString& project_id) const;
    void load_profile_wrapper();
    QCoro::Task<> update_avatar(QString avatar);
    void _notify_avatar_changed(const Json& reply);
    QCoro::Task<> activate_promo();
    QCoro::Task<> start_telegram_link();
    QCoro::Task<> unlink_telegram();
    // Opens the bot's link; a link no browser opened is handed to the user.
    QCoro::Task<> open_telegram_url(QUrl url);
    QCoro::Task<> logout();

    void connect_topup();
    void _on_app_features_updated(const QMap<QString, bool>& flags);
    void _set_topup_placeholder(const QString& text);
    void _populate_topup_packages(const Json& reply);
    void _populate_topup_purchases(const Json& reply);
    QCoro::Task<> start_topup();
    QCoro::Task<> start_custom_topup();
    // Asks for a checkout session and opens it; `button` is busy meanwhile.
    QCoro::Task<> create_checkout(DefaultButton* button, QString provider, QString package_code,
                                  std::optional<qint64> glyph_amount);
    // Opens the checkout of a create reply and starts the status poll; a
    // link no browser opened is handed to the user.
    QCoro::Task<> _open_topup_checkout(Json reply);
    // Shows the pending payment's checkout link, or takes it down.
    void show_topup_checkout_link();
    void refresh_topup_status_wrapper();

    void connect_integrations();
    void _fill_integrations_table();
    void _on_integration_card_selected(const Json& record);
    void _on_integration_card_action(const QString& action, const Json& record);
    void _sync_integrations_actions();
    void build_integrations_add_menu();
    QCoro::Task<> _after_connection_saved(Json saved);
    void refresh_integrations_wrapper();

    // Account.
    bool profile_loading_ = false;
    QString profile_avatar_;
    QString telegram_deep_link_;
    QTimer* profile_refresh_timer_ = nullptr;

    // Top up.
    bool topup_feature_enabled_ = false;
    std::optional<CustomTopupProvider> custom_topup_provider_;
    TopupStatusPoll* topup_poll_ = nullptr;
    bool open_ = true;
    // A move to another server is under way: the server choice waits.
    bool moving_api_server_ = false;

    // Integrations.
    Json mcp_catalog_ = Json::array();
    Json mcp_connections_ = Json::array();
    std::optional<Json> selected_integration_record_;
};
