/*
 * Keeps running QProcess handles alive in one process-wide set until each finishes, then deletes
 * it later. The destroyed signal drops the pointer from the set, so the count only covers handles
 * not yet deleted.
 */
#include "core/project_runner/detached_processes.h"

#include <QProcess>
#include <QSet>

namespace {

// GUI thread only, like the runs that hand their processes over.
QSet<QProcess*>& kept()
{
    static QSet<QProcess*> processes;
    return processes;
}

}  // namespace

void detach_process(std::unique_ptr<QProcess> process)
{
    if (!process || process->state() == QProcess::NotRunning) {
        return;
    }
    QProcess* running = process.release();
    kept().insert(running);
    QObject::connect(running, &QObject::destroyed, [running] { kept().remove(running); });
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
}

qsizetype detached_process_count()
{
    return kept().size();
}
