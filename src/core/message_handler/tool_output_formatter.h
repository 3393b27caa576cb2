#pragma once
// Turns the result items of one project's tool calls into the text that goes
// back to the assistant and into the chat: status lines, a summary of the
// changed files, focus updates and the shells' output in fenced blocks, each
// cut to a fixed size that keeps its beginning and its end.
#include "core/project_runner.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// Where the file extensions of written files are registered for a project
// (the project manager).
class ExtensionRegistry
{
public:
    virtual ~ExtensionRegistry() = default;
    virtual QCoro::Task<void> add_extensions(const QStringList& extensions, const QString& project_id) = 0;
};

struct ToolExecutionSummary {
    QStringList stdout_parts;
    QStringList stderr_parts;
    QStringList status;
    QStringList extensions;
    QStringList focus_updates;
    QList<Json> file_changes;

    // The summary text; never empty.
    QString to_message() const;
};

class ToolOutputFormatter
{
public:
    static inline const QString FOCUS_TOOL_PREFIX = QStringLiteral("FOCUS_UPDATE");
    static constexpr int MAX_SHELL_BLOCK_CHARS = 4000;
    static constexpr int MAX_BRIDGE_MESSAGE_CHARS = 28000;
    static inline const QString TRUNCATION_MARKER = QStringLiteral("\n... [TRUNCATED] ...\n");

    // Sorts the items into a summary and registers the extensions found
    // (errors of the registry reach the caller).
    static QCoro::Task<ToolExecutionSummary> collect_results(const ReturnActions& items,
                                                             ExtensionRegistry* project_manager,
                                                             const QString& project_id);
    // The items sorted into a summary, without registering anything.
    static ToolExecutionSummary summarize(const ReturnActions& items);

    static QString format_shell_block(const QString& label, const QString& text);
    // Cuts text longer than `limit` characters to its head, the marker and
    // its tail, `limit` characters in all.
    static QString _truncate_text_preserving_edges(const QString& text, int limit);
    static QString _format_focus_section(const QString& value);
};
