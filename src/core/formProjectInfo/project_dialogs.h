#pragma once
// The chat window's ways into the project dialogs: each builds the dialog,
// runs it modally through the dialog service and disposes of it.
#include <QString>

class QWidget;

void open_project_create_dialog(QWidget* parent);
// `page` selects the navigation row first (UIFormProjectInfo::Page).
void open_project_settings_dialog(QWidget* parent, const QString& project_id, int page = 0);
void open_project_members_dialog(QWidget* parent, const QString& project_id);
