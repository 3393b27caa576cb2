#pragma once
// The chat window's controller: per-project input drafts, the reaction to a
// project switch, the always-on-top and opacity window properties, and the
// settings dialog it opens.
#include "models/project_model.h"
#include "ui/formChat/ui_form_chat.h"

#include <QHash>
#include <QPointer>

#include <optional>

class FormAppSettings;
class TopupStatusPoll;

class FormChat : public UIFormChat {
    Q_OBJECT
public:
    // The live chat pane unless `chat_deps` says otherwise.
    explicit FormChat(std::optional<ChatViewDeps> chat_deps = std::nullopt);

    bool has_settings() const override { return true; }
    void open_settings() override { open_settings(0); }
    void open_settings(int initial_row);
    void open_new_project() override;

    void apply_window_properties(bool force_all = false);
    void on_window_opacity_slider_changed(int value);
    void on_window_always_on_top_changed(bool checked);

    QString draft(const QString& project_id) const { return drafts_.value(project_id); }
    // The session ends: what the composer holds (and, when the server
    // rejected the session, the messages it never answered) goes to the
    // signed-in account's next chat window.
    void keep_draft_for_next_sign_in(bool session_rejected);
    double opacity() const { return opacity_; }
    bool always_on_top() const { return always_on_top_; }

    // The dialog's pages: General, Account, Top up, Integrations.
    static int clamp_settings_page(int page);
    // The open settings dialog; none once it has closed (it is released).
    FormAppSettings* settings_dialog() const;
    // The payment status poll of the last top-up; it outlives the settings
    // dialog and ends with this window (at sign-out).
    TopupStatusPoll* topup_poll() const { return topup_poll_; }

private:
    void on_before_project_changed(const QString& previous_project_id);
    void on_selected_project_changed(const std::optional<ProjectModel>& project);
    void take_settings_snapshot();
    void after_settings_closed();
    void on_topup_ended(bool success, const QString& text);
    // After the window was rebuilt: the open settings dialog over it again.
    void keep_settings_dialog_above();

    // The dialog's sound, autocomplete and window controls as last seen.
    struct SettingsSnapshot {
        bool enable_sound;
        int volume;
        bool enable_autocomplete;
        bool always_on_top;
        int opacity;
    };

    QHash<QString, QString> drafts_;
    bool always_on_top_ = false;
    double opacity_ = 1.0;
    std::optional<bool> last_always_on_top_;
    QPointer<FormAppSettings> settings_dialog_;
    TopupStatusPoll* topup_poll_ = nullptr;
    std::optional<SettingsSnapshot> settings_snapshot_;
};
