#include "core/integrations/scenario_risk.h"

QString _scenario_risk(const QString& action_name)
{
    const QString name = action_name.trimmed().toLower();
    for (const char* word : {"delete", "remove", "drop", "destroy", "purge"}) {
        if (name.contains(QLatin1String(word))) return QStringLiteral("destructive");
    }
    for (const char* prefix : {"read", "get", "list", "search", "find", "inspect", "aggregate"}) {
        if (name.startsWith(QLatin1String(prefix))) return QStringLiteral("read");
    }
    return QStringLiteral("write");
}
