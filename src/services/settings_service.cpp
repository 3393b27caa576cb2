/*
 * Stores QVariant values by string key in one function-local hash guarded by a mutex; set_value
 * overwrites any earlier value for the key, and get_value returns nullopt for a key never set.
 */
#include "services/settings_service.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Values {
    QMutex mutex;
    QHash<QString, QVariant> values;
};

Values& values()
{
    static Values instance;
    return instance;
}

} // namespace

namespace settings_service {

void set_value(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&values().mutex);
    values().values.insert(key, value);
}

std::optional<QVariant> get_value(const QString& key)
{
    QMutexLocker lock(&values().mutex);
    if (auto it = values().values.constFind(key); it != values().values.constEnd()) {
        return *it;
    }
    return std::nullopt;
}

} // namespace settings_service
