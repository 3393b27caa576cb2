#include "utils/logger.h"

#include <QDateTime>

#include <cstdio>

namespace {

QString withExtras(const QString& message, const LogExtras& extras)
{
    if (extras.isEmpty()) {
        return message;
    }
    QStringList pairs;
    for (const auto& [key, value] : extras) {
        pairs << key + u'=' + value;
    }
    return message + QStringLiteral(" | ") + pairs.join(QStringLiteral(", "));
}

void writeLine(const char* level, const QString& message)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         + QStringLiteral(" - Zentrova - ") + QLatin1String(level) + QStringLiteral(" - ")
                         + message + u'\n';
    std::fputs(line.toUtf8().constData(), stderr);
}

} // namespace

void log_info(const QString& message, const LogExtras& extra_info)
{
    writeLine("INFO", withExtras(message, extra_info));
}

void log_warning(const QString& message, const LogExtras& extra_info)
{
    writeLine("WARNING", withExtras(message, extra_info));
}

void log_debug(const QString&, const LogExtras&)
{
    // The logger runs at INFO level: debug lines are never written.
}

void log_error(const std::exception& error, const QString& context, const LogExtras& extra_info,
               bool)
{
    QString line = QStringLiteral("Error: exception: ") + QString::fromUtf8(error.what());
    if (!context.isEmpty()) {
        line += QStringLiteral(" | Context: ") + context;
    }
    if (!extra_info.isEmpty()) {
        line += withExtras(QStringLiteral(" | Extra:"), extra_info).replace(QStringLiteral(": | "), QStringLiteral(": "));
    }
    writeLine("ERROR", line);
}
