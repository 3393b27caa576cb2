#pragma once
// What the shell runner asks of the operating system, gathered so that the
// Windows rules (install places, kinds, command lines, path forms) can be
// exercised as plain code on any host with a described platform.
#include <QString>

#include <functional>

struct ShellPlatform {
    bool windows = false;
    // True when an absolute path names an existing file.
    std::function<bool(const QString& path)> file_exists;
    // The full path of a command found on the executable search path (a
    // name with a folder part is that file when it exists), or empty.
    std::function<QString(const QString& command)> find_executable;
    // An environment variable's value, or empty when unset.
    std::function<QString(const QString& name)> env;
    // Git's cygpath -u of a path, or empty when it cannot be run.
    std::function<QString(const QString& path)> cygpath;

    // The running system.
    static const ShellPlatform& host();
};
