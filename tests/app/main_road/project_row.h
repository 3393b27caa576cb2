#pragma once

#include "core/formChat/form_chat.h"
#include "core/projects/project_manager.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"

#include <QCoroTask>
#include <QTest>

// Reloads the project list, clicks the project's row in the chat window and
// answers whether the project became the selected one within `wait_ms`.
inline bool select_project_row(FormChat* window, const QString& project_id, int wait_ms)
{
    ProjectManager* manager = ProjectManager::instance();
    QCoro::waitFor(manager->update_projects());
    if (!QTest::qWaitFor([&] { return window->projects_view->row_of(project_id) != nullptr; }, wait_ms)) {
        return false;
    }
    ProjectListWidget* list = window->projects_view->project_list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(window->projects_view->row_of(project_id)).center());
    return QTest::qWaitFor([&] { return manager->project_id() == project_id; }, wait_ms);
}
