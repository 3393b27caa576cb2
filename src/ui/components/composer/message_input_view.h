#pragma once
// The composer at the bottom of the chat pane: the message editor with one
// row of controls laid over its lower edge (index source, LLM mode, free
// usage, Attach, Stop, Send). It decides which LLM mode the next message is
// sent in: Auto only while the server offers it, capped by the account
// plan, remembered per project, else in the app settings.
#include "core/projects/project_manager.h"
#include "services/ui/theme_aware.h"
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class InlineAutocompleteTextEdit;
class ProjectIndexSourceBar;
class QComboBox;
class QLabel;
class QPushButton;
struct IndexSourceCalls;

// What the composer reads and stores outside itself; tests replace them.
struct ComposerServices {
    std::function<std::optional<QString>()> project_id;
    std::function<std::optional<QString>(QString)> stored_mode;
    std::function<void(QString, QString)> store_mode;
    std::function<AppFeatures()> app_features;
    std::function<QCoro::Task<Json>()> profile;
    // Signals of the selected project and the feature flags come from here.
    ProjectManager* signals_from = nullptr;

    // The project manager, the app settings and the API client.
    static ComposerServices live();
};

class MessageInputView : public QWidget, public ThemeAware {
    Q_OBJECT
public:
    explicit MessageInputView(QWidget* parent = nullptr, ComposerServices services = ComposerServices::live());
    MessageInputView(QWidget* parent, ComposerServices services, IndexSourceCalls index_calls);

    InlineAutocompleteTextEdit* message_input = nullptr;
    ProjectIndexSourceBar* index_source_bar = nullptr;
    QComboBox* mode_combo = nullptr;
    QLabel* free_usage_label = nullptr;
    QPushButton* attach_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* send_button = nullptr;

    QString selected_llm_mode() const;
    bool selected_llm_mode_supports_images() const;
    // Starts a profile refresh; nothing without a running event loop.
    void refresh_free_message_usage();
    void set_free_glyph_usage(const Json& usage, const std::optional<Json>& glyph_balance = std::nullopt);
    void set_free_message_usage(const Json& usage, const std::optional<Json>& glyph_balance = std::nullopt)
    {
        set_free_glyph_usage(usage, glyph_balance);
    }

    std::optional<QString> account_llm_mode() const { return account_llm_mode_; }
    bool auto_mode_enabled() const { return auto_mode_enabled_; }
    double glyph_balance() const { return glyph_balance_; }

    // Answers of the project manager's signals.
    void on_selected_project_changed(const std::optional<QString>& project_id);
    void sync_auto_mode_feature(const AppFeatures& features);
    // A profile reply: applies its plan, usage and balance.
    void apply_profile(const Json& profile);

    // The mode icons are drawn for one theme; a switch draws them again.
    void onApplicationThemeChanged() override;

signals:
    void profileUpdated(const Json& profile);

private:
    void build(IndexSourceCalls index_calls);
    QString saved_llm_mode(const std::optional<QString>& project_id) const;
    void set_selected_llm_mode(const QString& mode);
    void handle_llm_mode_changed();
    void apply_account_llm_mode(const std::optional<QString>& plan);
    void sync_attachment_controls();
    void update_usage_label();
    QCoro::Task<> refresh_usage(CancelToken alive);

    ComposerServices services_;
    std::optional<QString> account_llm_mode_;
    bool auto_mode_enabled_ = false;
    Json free_glyph_usage_ = nullptr;
    double glyph_balance_ = 0.0;
};
