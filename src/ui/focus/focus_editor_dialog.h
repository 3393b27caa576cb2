#pragma once
// Creates a focus or edits one of the current project: title, description,
// plan, status, priority, assignee and whether it becomes the active focus.
// Saves through the focus service, which refreshes the panes; unsaved
// changes are confirmed before the dialog closes.
#include "core/focus/focus_manager.h"
#include "models/project_model.h"
#include "ui/common/base_dialog.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <tuple>

class DefaultButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class FocusEditorDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kTitleMinChars = 3;
    static constexpr int kTitleMaxChars = 255;
    static constexpr int kDescriptionMaxChars = 4000;
    static constexpr int kPlanMaxChars = 20000;

    using MemberLoader = std::function<QCoro::Task<QList<ProjectMemberModel>>(QString project_id)>;

    // `focus` defaults to the process-wide service, `load_members` to the
    // server's member list of the project.
    FocusEditorDialog(QWidget* parent, const QString& project_id, const std::optional<QString>& focus_id = {},
                      FocusManager* focus = nullptr, MemberLoader load_members = {});

    // The focus to edit as the panes last saw it: the cached list entry,
    // else the cached active focus of the project; none when neither holds
    // it (the editor then refuses to save over fields it never showed).
    static std::optional<FocusEntry> find_focus(FocusManager& focus, const QString& project_id,
                                                const QString& focus_id);

    const std::optional<FocusEntry>& edited_focus() const { return focus_entry_; }

    // Widgets, for tests.
    QLineEdit* title_input() const { return title_; }
    QPlainTextEdit* description_input() const { return description_; }
    QPlainTextEdit* plan_input() const { return plan_; }
    QComboBox* status_input() const { return status_; }
    QSpinBox* priority_input() const { return priority_; }
    QComboBox* assignee_input() const { return assignee_; }
    QCheckBox* set_active_checkbox() const { return set_active_; }
    QLabel* error_label() const { return error_; }
    DefaultButton* retry_button() const { return retry_; }
    DefaultButton* save_button() const { return save_; }
    QLabel* title_label() const { return dialog_title_; }

    // The initial size the screen fit starts from.
    QSize sizeHint() const override;

    // Starts the save as the save button does.
    void submit();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using Snapshot = std::tuple<QString, QString, QString, QString, int, QString, bool>;

    void build();
    void fill_form();
    void set_status_value(const QString& status);
    void handle_status_changed();
    void set_initial_assignee();
    void load_assignees();
    QCoro::Task<> load_assignees_task();
    QCoro::Task<> handle_submit();
    Snapshot form_snapshot() const;
    bool confirm_discard();
    void warn(const QString& title, const QString& text);

    QString project_id_;
    std::optional<QString> focus_id_;
    FocusManager* focus_;
    MemberLoader load_members_;
    std::optional<FocusEntry> focus_entry_;
    bool allow_close_ = false;
    Snapshot initial_snapshot_;

    QLabel* dialog_title_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPlainTextEdit* plan_ = nullptr;
    QComboBox* status_ = nullptr;
    QSpinBox* priority_ = nullptr;
    QComboBox* assignee_ = nullptr;
    QLabel* error_ = nullptr;
    DefaultButton* retry_ = nullptr;
    QCheckBox* set_active_ = nullptr;
    DefaultButton* save_ = nullptr;
};
