/*
 * Hands the project sync service an asker that shows each file-spike question in a standard dialog
 * over the active window and resolves to whether the user accepted.
 */
#include "services/ui/project_sync_questions.h"

#include "core/projects/project_manager.h"
#include "ui/components/standard_dialog.h"

#include <QApplication>
#include <QPointer>

namespace {

QCoro::Task<bool> ask_about_file_spike(FileSpikeQuestion question)
{
    AskOptions options;
    options.detailed_text = question.detail;
    options.accept_text = question.accept_text;
    options.cancel_text = question.cancel_text;
    const QPointer<StandardDialog> dialog =
        StandardDialog::ask_dialog(QApplication::activeWindow(), question.text, options);
    const bool accepted = co_await dialog->get_result_async();
    // The QPointer turns null if the dialog was destroyed during the wait; that counts as
    // declined, with nothing left to delete.
    if (!dialog) {
        co_return false;
    }
    dialog->deleteLater();
    co_return accepted;
}

} // namespace

void install_project_sync_questions()
{
    ProjectManager::instance()->sync_service().set_file_spike_asker(ask_about_file_spike);
}
