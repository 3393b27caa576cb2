#pragma once
// The two update arguments a freshly installed build is started with, taken
// out of the command line before Qt or anything else sees it.
#include <QString>
#include <QStringList>

#include <optional>

struct StartupArguments {
    // The process arguments (program name first) without the update ones:
    // what Qt receives and what a restart passes on.
    QStringList remaining;
    // From "--updated=<version>", trimmed; absent when empty.
    std::optional<QString> post_update_version;
    // From "--update-health-marker=<path>", trimmed; absent when empty.
    std::optional<QString> update_health_marker;

    // Takes the first "--updated=" and the first "--update-health-marker="
    // argument out of `arguments`. A bare "--updated" is not taken.
    static StartupArguments parse(const QStringList& arguments);
};

// The arguments the entry parsed, for the window manager, the health
// handshake and restart.
const StartupArguments& startup_arguments();
void set_startup_arguments(StartupArguments arguments);
