#pragma once
// The project layer as the desktop tool runner and its consent manager see
// it, with nothing behind it: no folders, consoles off, and a record of the
// paths a tool marked changed.
#include "core/message_handler/frontend_tool_runner.h"
#include "core/message_handler/shell_consent_manager.h"

#include <QStringList>

class FakeProjects : public ShellConsentProjects, public ToolRunnerProjects
{
public:
    QString get_project_path(const QString&) override { return {}; }
    void set_shell_show_console(const QString&, bool) override {}
    bool get_shell_show_console(const QString&) override { return false; }
    void mark_structure_changed(const QString& project_id, const QString& rel_path) override
    {
        changed << project_id + u':' + rel_path;
    }
    QStringList changed;
};
