#pragma once
// The project layer as the desktop tool runner and its consent manager see
// it, with nothing behind it: no folders, consoles off, and a record of the
// paths a tool marked changed.
#include "core/message_handler/frontend_tool_runner.h"
#include "core/message_handler/shell_consent_manager.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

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

// Answers the shell preference with `shell` while it lives and counts the
// reads made off the GUI thread, where a read could wait on a GUI thread
// that waits for the reader.
class ShellPreferenceReads
{
public:
    explicit ShellPreferenceReads(const QString& shell)
    {
        ProjectRunner::set_shell_preference_source([this, shell] {
            const QMutexLocker lock(&mutex_);
            ++reads_;
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                ++off_gui_thread_;
            }
            return shell;
        });
    }
    ~ShellPreferenceReads() { ProjectRunner::set_shell_preference_source({}); }
    ShellPreferenceReads(const ShellPreferenceReads&) = delete;
    ShellPreferenceReads& operator=(const ShellPreferenceReads&) = delete;

    int reads() const
    {
        const QMutexLocker lock(&mutex_);
        return reads_;
    }
    int off_gui_thread() const
    {
        const QMutexLocker lock(&mutex_);
        return off_gui_thread_;
    }

private:
    mutable QMutex mutex_;
    int reads_ = 0;
    int off_gui_thread_ = 0;
};
