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

QString http_method_risk(const QString& method)
{
    const QString verb = method.trimmed().toUpper();
    if (verb.isEmpty() || verb == QLatin1String("GET") || verb == QLatin1String("HEAD") ||
        verb == QLatin1String("OPTIONS")) {
        return QStringLiteral("read");
    }
    return verb == QLatin1String("DELETE") || verb == QLatin1String("PURGE") ? QStringLiteral("destructive")
                                                                             : QStringLiteral("write");
}
