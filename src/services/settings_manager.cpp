/*
 * Keeps one lazily created SettingsManager behind a mutex-guarded holder. Construction reads
 * app_settings.json into app_settings through the loader, and reset_instance destroys the manager
 * so the next instance() builds it and reads the file anew.
 */
#include "services/settings_manager.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct ManagerHolder {
    QMutex mutex;
    std::unique_ptr<SettingsManager> manager;
};

ManagerHolder& holder()
{
    static ManagerHolder instance;
    return instance;
}

} // namespace

SettingsManager& SettingsManager::instance()
{
    ManagerHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    // Created only on the first call, or on the first call after reset_instance.
    if (!h.manager) {
        h.manager.reset(new SettingsManager());
    }
    return *h.manager;
}

void SettingsManager::reset_instance()
{
    ManagerHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    h.manager.reset();
}

SettingsManager::SettingsManager()
    : loader_(QStringLiteral("app_settings.json"))
{
    load_settings();
}

void SettingsManager::load_settings()
{
    app_settings = loader_.load();
}

void SettingsManager::save_settings()
{
    loader_.save(app_settings, 4);
}
