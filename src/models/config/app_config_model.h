#pragma once
// config.json: the e-mail, the language and the window geometries. The saved
// session belongs to the model but lives in the credential store, never in
// the file.
#include "core/config/cached_config_model.h"
#include "models/config/window_geometries.h"

#include <QMap>

class AppConfigModel : public CachedConfigModel<AppConfigModel> {
public:
    // The server session; empty means signed out. Kept in the credential
    // store (in memory only where there is none).
    QString session_id;
    // The last e-mail entered at sign-in.
    QString email;
    // The chosen locale code; empty follows the system.
    QString language;
    // Saved window positions by window key ("chat_window"); null reads as none.
    std::optional<QMap<QString, WindowGeometries>> window_geometries = QMap<QString, WindowGeometries>();

    static QString default_path() { return QStringLiteral("config.json"); }
    static const ConfigSchema<AppConfigModel>& schema();

    // Reads the session from the credential store; a session found only in an
    // older config.json is kept until the next save moves it there.
    static void after_load(AppConfigModel& model);
    // Stores a non-empty session, removes the entry for an empty one.
    static void before_save(const AppConfigModel& model);
    // Forgets which session the store is known to hold (tests switch stores).
    static void forget_stored_session();
};
