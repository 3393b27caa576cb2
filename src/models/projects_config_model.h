#pragma once
// project_info.json: the local settings of every project known on this
// machine and the project made current last. Older layouts (a flat map of
// project ids, entries without the newer keys, `bash_show_console`) are
// migrated to the current one on load.
#include "core/config/config_model.h"
#include "models/project_config_model.h"

#include <QMap>
#include <QString>

#include <optional>

inline const QString kProjectsConfigVersion = QStringLiteral("8");

struct ProjectsConfigModel : ConfigModel<ProjectsConfigModel> {
    QMap<QString, ProjectConfigModel> projects;
    std::optional<QString> default_project; // stored under "default"

    static QString default_path() { return QStringLiteral("project_info.json"); }
    static const ConfigSchema<ProjectsConfigModel>& schema();
    // The current layout built from an older one; nothing when the file is
    // current already or cannot be read as any known layout.
    static std::optional<ProjectsConfigModel> migrate(const Json& value);
};
