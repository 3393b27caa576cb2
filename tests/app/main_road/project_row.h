#pragma once

#include "core/formChat/form_chat.h"
#include "core/projects/project_manager.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"

#include <QCoroTask>
#include <QTest>

// Reloads the project list, clicks the project's row in the chat window and
// answers whether the project became the selected one within `wait_ms`.
// The window's own first load of the list can land after the click and
// select the saved default again, so the row is clicked until it holds.
inline bool select_project_row(FormChat* window, const QString& project_id, int wait_ms)
{
    ProjectManager* manager = ProjectManager::instance();
    QCoro::waitFor(manager->update_projects());
    return QTest::qWaitFor(
        [&] {
            if (manager->project_id() == project_id) {
                return true;
            }
            if (QListWidgetItem* row = window->projects_view->row_of(project_id)) {
                ProjectListWidget* list = window->projects_view->project_list();
                list->scrollToItem(row);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
            }
            return manager->project_id() == project_id;
        },
        wait_ms);
}
