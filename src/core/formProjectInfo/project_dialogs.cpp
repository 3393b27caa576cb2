/*
 * Opens the project create, project settings and project members dialogs for a parent widget. Each
 * dialog is built on the heap, run modally through DialogService and then scheduled for deletion,
 * unless its parent already destroyed it during the run.
 */
#include "core/formProjectInfo/project_dialogs.h"

#include "core/formProjectInfo/form_project_info.h"
#include "core/formProjectMembers/form_project_members.h"
#include "services/ui/dialog_service.h"

#include <QListWidget>
#include <QPointer>

namespace {

void run_and_dispose(QDialog* dialog)
{
    // The QPointer becomes null if the dialog is deleted while execDialog runs, so deleteLater is
    // only called on an object that still exists.
    QPointer<QDialog> guard(dialog);
    DialogService::instance().execDialog(*dialog);
    // The parent may have gone while the dialog ran; then it took the dialog along.
    if (guard) {
        guard->deleteLater();
    }
}

} // namespace

void open_project_create_dialog(QWidget* parent)
{
    run_and_dispose(new FormProjectInfo(parent));
}

void open_project_settings_dialog(QWidget* parent, const QString& project_id, int page)
{
    auto* dialog = new FormProjectInfo(parent, project_id);
    // The navigation row is set before the dialog runs, so the dialog opens on that page.
    dialog->project_settings_navigation->setCurrentRow(page);
    run_and_dispose(dialog);
}

void open_project_members_dialog(QWidget* parent, const QString& project_id)
{
    run_and_dispose(new FormProjectMembers(parent, project_id));
}
