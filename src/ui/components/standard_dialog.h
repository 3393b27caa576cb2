#pragma once
// The one dialog for confirmations, warnings and information: a frameless
// card with a title, optional detail text, optional check boxes that can be
// required before the accepting buttons work, and a right-aligned button row.
// Information and warnings without detail become a snackbar instead.
//
// Results go through DialogService, so tests answer them without a nested
// event loop. Detail text is plain text unless the caller asks for rich text
// (and escaped everything in it that came from outside).
#include "ui/components/default_button.h"

#include <QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLabel;
class QScrollArea;

enum class DialogResult { Rejected = 0, Accepted = 1 };

struct DialogButtonInfo {
    QString title;
    ButtonType style = ButtonType::Primary;
    DialogResult type = DialogResult::Accepted;
};

enum class DialogToolType { CheckBox = 1 };

struct DialogToolInfo {
    QString id;
    DialogToolType tool_type = DialogToolType::CheckBox;
    QString title;
    // The initial state of the check box; unset leaves it unchecked.
    std::optional<bool> value;
};

struct StandardDialogOptions {
    QString text;
    QString detailed_text;
    // Qt::RichText only for HTML the caller built or escaped itself.
    Qt::TextFormat detail_format = Qt::PlainText;
    // Empty: one accepting "ok" button.
    QList<DialogButtonInfo> buttons;
    // Title of the default button; empty: the last button.
    QString default_button;
    QList<DialogToolInfo> tools;
    QStringList required_tools;
    bool branded = false;
};

// The optional parts of a question dialog.
struct AskOptions {
    QString detailed_text;
    QString accept_text;  // empty: "yes"
    QString cancel_text;  // empty: "no"
    QList<DialogToolInfo> tools;
    QStringList required_tools;
    bool branded = false;
    Qt::TextFormat detail_format = Qt::PlainText;
    // The accept button is the default instead of cancel. With required
    // tools it stays inert until they are all checked, so an Enter meant for
    // what came before the dialog answers nothing.
    bool accept_is_default = false;
};

class StandardDialog : public QDialog {
public:
    static constexpr int kMinimumWidth = 420;
    static constexpr int kMaximumWidth = 480;
    static constexpr int kInlineDetailMaxChars = 600;
    static constexpr int kInlineDetailMaxLineFeeds = 6;
    static constexpr int kDetailMaxHeight = 200;

    explicit StandardDialog(QWidget* parent = nullptr, StandardDialogOptions options = {});

    // Shows the dialog application-modal and waits; true when accepted.
    bool get_result();
    // Opens the dialog window-modal; completes with true when accepted.
    QCoro::Task<bool> get_result_async();

    // Whether the check box of `tool` is checked; nullopt when the dialog
    // has no such check box. Readable after the dialog has finished.
    std::optional<bool> get_value_by_tool(const QString& tool_id) const;

    // With detail text: a dialog with an "ok" button, shown blocking.
    // Without: a success snackbar on `parent`.
    static void info(QWidget* parent, const QString& text, const QString& detailed_text = {},
                     Qt::TextFormat detail_format = Qt::PlainText);
    // With detail text: the same, branded when asked. Without: an error
    // snackbar on `parent` (the branding is then ignored).
    static void warn(QWidget* parent, const QString& text, const QString& detailed_text = {}, bool branded = false,
                     Qt::TextFormat detail_format = Qt::PlainText);

    // A question dialog, not shown: cancel (secondary, rejecting, default)
    // then accept (primary). Owned by `parent`; delete it when done.
    static StandardDialog* ask_dialog(QWidget* parent, const QString& text, const AskOptions& options = {});
    // ask_dialog without branding, taken blocking.
    static bool ask(QWidget* parent, const QString& text, AskOptions options = {});
    // Cancel (secondary, default) then a negative accept button ("Remove").
    static bool ask_remove(QWidget* parent, const QString& text, const QString& detailed_text = {},
                           const QString& accept_text = {}, const QString& cancel_text = {});

    // What the dialog shows, for the fake dialog service and for tests.
    QString text() const { return options_.text; }
    QString detailedText() const { return options_.detailed_text; }
    const QList<DialogButtonInfo>& buttonInfos() const { return options_.buttons; }
    QList<DefaultButton*> buttons() const { return buttons_; }
    QList<DefaultButton*> acceptingButtons() const { return accepting_buttons_; }
    QCheckBox* toolWidget(const QString& tool_id) const { return tool_widgets_.value(tool_id); }
    QStringList toolIds() const
    {
        QStringList ids;
        for (const DialogToolInfo& tool : options_.tools) {
            ids << tool.id;
        }
        return ids;
    }
    QLabel* detailLabel() const { return detail_label_; }
    QScrollArea* detailScroll() const { return detail_scroll_; }
    // Clicks the first button of the given result kind, as the user would.
    bool clickFirst(DialogResult kind);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* build_detail(const QString& detail);
    QWidget* build_tool_row(const DialogToolInfo& tool);
    void update_gating();
    void focus_first_required_tool();
    void fit_to_screen();

    StandardDialogOptions options_;
    QList<DefaultButton*> buttons_;
    QList<DefaultButton*> accepting_buttons_;
    QHash<QString, QCheckBox*> tool_widgets_;
    QLabel* detail_label_ = nullptr;
    QScrollArea* detail_scroll_ = nullptr;
};
