/*
 * Shows the shell consent question as a standard question dialog with one remember checkbox,
 * awaits the answer and turns it into a reply. Each open dialog is kept in open_ so
 * close_open_questions can reject them. A weak pointer to the shared alive flag tells a resumed
 * ask whether the asker still exists.
 */
#include "ui/formChat/shell_consent_dialog_asker.h"

#include "ui/components/standard_dialog.h"

QCoro::Task<ShellConsentReply> ShellConsentDialogAsker::ask(const ShellConsentQuestion& question)
{
    AskOptions options;
    options.detailed_text = question.detail;
    options.accept_text = question.accept_text;
    options.cancel_text = question.cancel_text;
    options.tools = {DialogToolInfo{question.remember_tool_id, DialogToolType::CheckBox,
                                    question.remember_tool_title, false}};
    const QPointer<StandardDialog> dialog = StandardDialog::ask_dialog(parent_, question.question, options);
    open_.append(dialog.data());
    // The asker may go while the question is open (its chat closed).
    const std::weak_ptr<bool> alive = alive_;
    const bool accepted = co_await dialog->get_result_async();
    // Only touches open_ while the asker lives; once it is destroyed the resumed coroutine must
    // not reach its members.
    if (!alive.expired()) {
        open_.removeAll(dialog.data());
        // A QPointer whose dialog was destroyed compares equal to nullptr, so entries for dialogs
        // already gone are dropped too.
        open_.removeAll(nullptr);
    }
    ShellConsentReply reply;
    // If the dialog is gone when the wait ends, the reply is returned as default-constructed.
    if (dialog) {
        reply.accepted = accepted;
        reply.remember = dialog->get_value_by_tool(question.remember_tool_id).value_or(false);
        dialog->deleteLater();
    }
    co_return reply;
}

void ShellConsentDialogAsker::close_open_questions()
{
    // Iterates a copy, since the list may change while dialogs are rejected.
    const QList<QPointer<QDialog>> open = open_;
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog) {
            dialog->reject();
        }
    }
}
