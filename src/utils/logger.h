#pragma once
// The process-wide log: one-line functions with an optional key=value suffix.
#include <QList>
#include <QPair>
#include <QString>

#include <exception>

// Extra context of a log line, written as "key=value" pairs in this order.
using LogExtras = QList<QPair<QString, QString>>;

void log_info(const QString& message, const LogExtras& extra_info = {});
void log_warning(const QString& message, const LogExtras& extra_info = {});
void log_debug(const QString& message, const LogExtras& extra_info = {});
void log_error(const std::exception& error, const QString& context = {},
               const LogExtras& extra_info = {}, bool include_traceback = true);
