#pragma once
// app_settings.json: every user setting of the application. Setters keep
// values inside their allowed range or list, so what is saved always loads.
#include "core/config/config_schema.h"

#include <QList>
#include <QString>

class AppSettingsModel {
public:
    AppSettingsModel();

    static const ConfigSchema<AppSettingsModel>& schema();

    bool enable_sound() const { return enable_sound_; }
    void set_enable_sound(bool on) { enable_sound_ = on; }
    // Percent, 0 to 100.
    int volume() const { return volume_; }
    void set_volume(int percent);
    bool enable_autocomplete() const { return enable_autocomplete_; }
    void set_enable_autocomplete(bool on) { enable_autocomplete_ = on; }
    bool enable_spellcheck() const { return enable_spellcheck_; }
    void set_enable_spellcheck(bool on) { enable_spellcheck_ = on; }
    bool project_panel_hidden() const { return project_panel_hidden_; }
    void set_project_panel_hidden(bool hidden) { project_panel_hidden_ = hidden; }
    QList<int> splitter_size() const { return splitter_size_; }
    void set_splitter_size(const QList<int>& sizes) { splitter_size_ = sizes; }
    bool always_on_top() const { return always_on_top_; }
    void set_always_on_top(bool on) { always_on_top_ = on; }
    // Window opacity in percent, 40 to 100.
    int opacity() const { return opacity_; }
    void set_opacity(int percent);
    // Any text; readers normalise it.
    QString shell_preference() const { return shell_preference_; }
    void set_shell_preference(const QString& shell) { shell_preference_ = shell; }
    bool focus_panel_hidden() const { return focus_panel_hidden_; }
    void set_focus_panel_hidden(bool hidden) { focus_panel_hidden_ = hidden; }
    // Pixels, 260 to 1600.
    int focus_panel_width() const { return focus_panel_width_; }
    void set_focus_panel_width(int pixels);
    // 0 to 10.
    int right_panel_active_index() const { return right_panel_active_index_; }
    void set_right_panel_active_index(int index);
    // "auto", "free", "cheap" or "full".
    QString llm_mode() const { return llm_mode_; }
    // The choice setters refuse values outside their list (answering false)
    // and keep the current value.
    bool set_llm_mode(const QString& mode);
    // "env", "local", "dev" or "prod".
    QString api_server_profile() const { return api_server_profile_; }
    bool set_api_server_profile(const QString& profile);
    QString installation_id() const { return installation_id_; }
    // "stable", "beta" or "internal".
    QString update_channel() const { return update_channel_; }
    bool set_update_channel(const QString& channel);
    bool tray_hint_shown() const { return tray_hint_shown_; }
    void set_tray_hint_shown(bool shown) { tray_hint_shown_ = shown; }
    // "system", "dark", "light" or "midnight".
    QString theme() const { return theme_; }
    bool set_theme(const QString& theme);

    // volume / 100, within 0.0 to 1.0.
    double sound_volume() const;
    // A fraction in, the nearest whole percent stored (halves to even), kept
    // within 0 to 100; setVolume(sound_volume()) gives the same percent back.
    void setVolume(double fraction);

    bool operator==(const AppSettingsModel&) const = default;

private:
    bool enable_sound_ = true;
    int volume_ = 20;
    bool enable_autocomplete_ = true;
    bool enable_spellcheck_ = false;
    bool project_panel_hidden_ = false;
    QList<int> splitter_size_{0};
    bool always_on_top_ = false;
    int opacity_ = 100;
    QString shell_preference_;
    bool focus_panel_hidden_ = false;
    int focus_panel_width_ = 360;
    int right_panel_active_index_ = 0;
    QString llm_mode_ = QStringLiteral("cheap");
    QString api_server_profile_ = QStringLiteral("env");
    QString installation_id_;
    QString update_channel_ = QStringLiteral("stable");
    bool tray_hint_shown_ = false;
    QString theme_ = QStringLiteral("system");
};
