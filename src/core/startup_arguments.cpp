/*
 * Pulls the two update arguments out of the command line and keeps the parsed result in one
 * process-wide holder. A mutex guards every read and replacement of that holder.
 */
#include "core/startup_arguments.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Removes the first argument that starts with `prefix`, even when its value is blank. Later
// matches stay in the list.
std::optional<QString> take_first(QStringList& arguments, const QString& prefix)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(prefix)) {
            const QString value = arguments[i].mid(prefix.size()).trimmed();
            arguments.removeAt(i);
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
    }
    return std::nullopt;
}

struct Holder {
    QMutex mutex;
    StartupArguments arguments;
};

// The function-local static is built on first use, so both accessors share one holder.
Holder& holder()
{
    static Holder instance;
    return instance;
}

} // namespace

StartupArguments StartupArguments::parse(const QStringList& arguments)
{
    StartupArguments result;
    result.remaining = arguments;
    result.post_update_version = take_first(result.remaining, QStringLiteral("--updated="));
    result.update_health_marker = take_first(result.remaining, QStringLiteral("--update-health-marker="));
    return result;
}

const StartupArguments& startup_arguments()
{
    Holder& h = holder();
    QMutexLocker lock(&h.mutex);
    return h.arguments;
}

void set_startup_arguments(StartupArguments arguments)
{
    Holder& h = holder();
    QMutexLocker lock(&h.mutex);
    h.arguments = std::move(arguments);
}
