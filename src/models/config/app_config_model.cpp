#include "models/config/app_config_model.h"

#include "services/credential_store.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

const QString kSessionKey = QStringLiteral("session_id");

// What the store is known to hold, so saves that leave the session alone
// (window geometry, language) do not touch the store each time.
struct StoredSession {
    QMutex mutex;
    std::optional<QString> value;
};

StoredSession& stored()
{
    static StoredSession instance;
    return instance;
}

} // namespace

const ConfigSchema<AppConfigModel>& AppConfigModel::schema()
{
    static const ConfigSchema<AppConfigModel> schema = [] {
        ConfigSchema<AppConfigModel> s;
        add_version_field(s);
        s.read_only_field("session_id", &AppConfigModel::session_id)
            .field("email", &AppConfigModel::email)
            .field("language", &AppConfigModel::language)
            .field("window_geometries", &AppConfigModel::window_geometries);
        return s;
    }();
    return schema;
}

void AppConfigModel::after_load(AppConfigModel& model)
{
    const CredentialStore::ReadResult result = credential_store().read(kSessionKey);
    QMutexLocker lock(&stored().mutex);
    switch (result.status) {
    case CredentialStore::Status::Ok:
        model.session_id = result.value;
        stored().value = result.value;
        break;
    case CredentialStore::Status::NotFound:
        // A session from an older config.json (if any) stays in the field.
        stored().value = QString();
        break;
    case CredentialStore::Status::Unavailable:
        stored().value.reset();
        break;
    }
}

void AppConfigModel::before_save(const AppConfigModel& model)
{
    QMutexLocker lock(&stored().mutex);
    if (stored().value == model.session_id) {
        return;
    }
    CredentialStore& store = credential_store();
    const CredentialStore::Status status =
        model.session_id.isEmpty() ? store.remove(kSessionKey) : store.write(kSessionKey, model.session_id);
    // Without a store the session stays in memory only.
    if (status == CredentialStore::Status::Ok) {
        stored().value = model.session_id;
    } else {
        stored().value.reset();
    }
}

void AppConfigModel::forget_stored_session()
{
    QMutexLocker lock(&stored().mutex);
    stored().value.reset();
}
