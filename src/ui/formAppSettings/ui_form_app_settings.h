/*
 * Declares the settings dialog class, whose widgets are public pointers that start as nullptr so
 * the controller can reach them directly. Private create_ methods assemble the frame and the
 * pages. The General page's current choices are held in three protected fields that sit beside the
 * widgets. Shell choices come from a list kept per dialog, while theme choices come from one
 * static list.
 */
#pragma once
// The application settings dialog's view: a page list on the left and the
// General, Account, Top up and Integrations pages on the right. It builds
// the widgets and keeps the General page's own display rules (sub-texts that
// follow their controls, the menus' current choices); the controller
// (FormAppSettings) loads, saves and talks to the server.
#include "services/language_service.h"
#include "ui/common/base_dialog.h"
#include "utils/platform.h"

#include <QList>
#include <QString>

#include <optional>

// Forward declarations are enough because the class holds only pointers to these types; their full
// definitions are needed only where members are actually used.
class AppSettingsItem;
class CloseButton;
class DefaultButton;
class LinkNotice;
class EmojiAvatarPicker;
class IntegrationCardsList;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QVBoxLayout;
class SelectorMenu;
class TopUpPurchaseHistory;

// The dialog's pages, in list order.
enum class SettingsPage { General = 0, Account = 1, TopUp = 2, Integrations = 3 };

// Pairs a stored theme value with the text shown for it; _theme_options returns one static list of
// these, shared by every dialog.
struct ThemeOption {
    QString value;
    QString label;
};

class UIFormAppSettings : public BaseDialog {
    Q_OBJECT
public:
    // Size limits for the dialog: the preferred width of 1000 lies inside the 680 to 1040 range,
    // and the height is capped at 760.
    static constexpr int PREFERRED_WIDTH = 1000;
    static constexpr int kMinimumWidth = 680;
    static constexpr int kMaximumWidth = 1040;
    static constexpr int kMaximumHeight = 760;

    explicit UIFormAppSettings(QWidget* parent = nullptr);

    // Overrides QWidget's hint, which Qt layouts and the first show consult for the starting size.
    QSize sizeHint() const override;

    // Frame.
    QListWidget* navigation = nullptr;
    // A stacked widget shows one child page at a time; the navigation list sits beside it.
    QStackedWidget* pages = nullptr;
    CloseButton* close_button = nullptr;

    // General page.
    AppSettingsItem* sound_group = nullptr;
    QCheckBox* checkbox_enable_sound = nullptr;
    QSlider* slider_volume = nullptr;
    AppSettingsItem* autocomplete_group = nullptr;
    QCheckBox* checkbox_enable_autocomplete = nullptr;
    AppSettingsItem* spellcheck_group = nullptr;
    QCheckBox* checkbox_enable_spellcheck = nullptr;
    AppSettingsItem* window_group = nullptr;
    QCheckBox* checkbox_always_on_top = nullptr;
    QSlider* slider_opacity = nullptr;
    AppSettingsItem* language_group = nullptr;
    DefaultButton* language_button = nullptr;
    SelectorMenu* language_menu = nullptr;
    AppSettingsItem* theme_group = nullptr;
    DefaultButton* theme_button = nullptr;
    SelectorMenu* theme_menu = nullptr;
    // Only outside production builds.
    AppSettingsItem* api_server_group = nullptr;
    DefaultButton* api_server_button = nullptr;
    SelectorMenu* api_server_menu = nullptr;
    AppSettingsItem* shell_group = nullptr;
    DefaultButton* shell_button = nullptr;
    SelectorMenu* shell_menu = nullptr;
    QLabel* label_app_version = nullptr;
    DefaultButton* check_updates_button = nullptr;

    // Account page.
    EmojiAvatarPicker* avatar_picker = nullptr;
    QLabel* label_email = nullptr;
    QLabel* label_plan = nullptr;
    QLabel* label_glyph_balance = nullptr;
    QLabel* label_agreement_version = nullptr;
    QLabel* label_agreement_accepted_at = nullptr;
    QPlainTextEdit* agreement_history = nullptr;
    QLineEdit* input_promo_code = nullptr;
    DefaultButton* activate_promo_button = nullptr;
    QLabel* label_telegram_status = nullptr;
    QLabel* label_telegram_project = nullptr;
    QLabel* label_telegram_code = nullptr;
    DefaultButton* telegram_copy_button = nullptr;
    DefaultButton* telegram_open_button = nullptr;
    DefaultButton* telegram_link_button = nullptr;
    DefaultButton* telegram_unlink_button = nullptr;
    // The bot's link, when no browser could open it.
    LinkNotice* telegram_link_notice = nullptr;
    DefaultButton* logout_button = nullptr;

    // Top up page.
    QLabel* label_topup_glyph_balance = nullptr;
    TopUpPurchaseHistory* topup_purchase_history = nullptr;
    QComboBox* topup_package_selector = nullptr;
    DefaultButton* topup_button = nullptr;
    QLineEdit* input_topup_custom_amount = nullptr;
    DefaultButton* custom_topup_button = nullptr;
    DefaultButton* topup_refresh_button = nullptr;
    QLabel* topup_status_label = nullptr;
    // The checkout link, when no browser could open it.
    LinkNotice* topup_link_notice = nullptr;

    // Integrations page.
    QLabel* integrations_count_label = nullptr;
    DefaultButton* integrations_add_button = nullptr;
    DefaultButton* integrations_refresh_button = nullptr;
    IntegrationCardsList* integrations_cards = nullptr;
    // Built when the catalog arrives.
    SelectorMenu* integrations_add_menu = nullptr;
    QLabel* integrations_empty_label = nullptr;
    QLabel* integrations_examples_label = nullptr;

    // General page values.
    QString theme_value() const;
    QString shell_value() const;
    QString api_server_profile_value() const;
    void set_app_version(const QString& version);
    void _select_theme_option(const QString& value);
    void _select_shell_option(const QString& value);
    void _select_api_server_option(const QString& profile);
    QString _theme_label(const QString& value) const;
    QString _shell_label(const QString& value) const;
    QString _api_server_group_text(const QString& profile) const;
    // Static, so the menu label is built from its two arguments alone, with no dialog state.
    static QString _api_server_option_menu_label(const QString& profile, const QString& label);
    // Static helper turning a slider value into its display text, with no dialog state involved.
    static QString opacity_text(int value);
    static const QList<ThemeOption>& _theme_options();
    // Returns a reference to shell_options_, so it stays valid only while this dialog exists.
    const QList<ShellOption>& _shell_options() const { return shell_options_; }

    // Page helpers.
    static QFrame* add_divider(QVBoxLayout* layout);
    static QScrollArea* _scrollable_page(QWidget* page);
    void _apply_navigation_alignment();
    void apply_settings_qss();

protected:
    void changeEvent(QEvent* event) override;

    // Both fields hold something before any menu selection: "system" for the theme and an empty
    // string for the shell.
    QString selected_theme_value_ = QStringLiteral("system");
    QString selected_shell_value_;
    // std::optional tells "no profile chosen" apart from any chosen profile, including one whose
    // name is an empty string.
    std::optional<QString> selected_api_server_profile_;

private:
    void create_members();
    void create_frame();
    QWidget* create_general_page();
    QWidget* create_account_page();
    QWidget* create_topup_page();
    QWidget* create_integrations_page();
    void connect_general_rows();

    // Kept per instance, unlike the static theme list, so each dialog can have its own set of
    // shell choices.
    QList<ShellOption> shell_options_;
};
