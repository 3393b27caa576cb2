#pragma once
// Moves the test's working directory into a fresh empty folder and back when
// it goes out of scope: a path resolved against QDir("") lands there, where
// the test can see it.
#include <QDir>
#include <QTemporaryDir>

class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScopedWorkingDirectory() { QDir::setCurrent(previous_); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    QString path() const { return dir_.path(); }
    // The names in the folder, hidden ones included.
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};
