#pragma once
// Turns the server's loosely typed chat message records (send replies,
// history pages, poll answers) into one uniform record the engine renders and
// takes tool calls from: the chat role, the parsed tool call, file changes,
// images, whether a tool output is shown, and a one-line summary in place of
// the raw output of the assistant's server-side tools.
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct NormalizedMessage {
    std::optional<QString> message_id;
    QString message_type;
    QString role;
    QString message;
    std::optional<QString> sent_at;
    std::optional<QStringList> attachments; // none when there are no usable images
    QString project_id;
    std::optional<QString> project_dir;
    std::optional<Json> function_call;
    std::optional<QString> tool_name;
    QList<Json> file_changes;
    bool hidden = false;
    std::optional<QString> llm_mode;
};

class MessageNormalizer {
public:
    // The project's local folder, if it has one.
    using ProjectPathLookup = std::function<std::optional<QString>(const QString& project_id)>;
    // Asks the focus service to refresh a project's focus data now.
    using FocusRefresh = std::function<void(const QString& project_id)>;

    MessageNormalizer(ProjectPathLookup project_path, FocusRefresh focus_refresh = {});

    // Never fails on missing or mistyped keys.
    NormalizedMessage normalize(const Json& msg, const QString& default_project_id) const;

    // The text form of an id value; empty for null, "" and other empty values.
    static QString id_text(const Json& value);
    // "free", "full" or "cheap" (trimmed, lower-cased), else none.
    static std::optional<QString> answered_mode(const Json& value);
    // An object, or JSON text of an object; none otherwise.
    static std::optional<Json> parse_object(const Json& value);
    // The base64 images of an `attachments` value.
    static QStringList extract_images(const Json& attachments);

    // The one-line summary of a server-side tool's output, or none when the
    // output text stays as it is.
    static QString summarize_file_fetch(const Json& arguments, const QString& output);
    static QString summarize_search(const Json& arguments, const QString& output);
    static QString summarize_shell(const QString& output);
    static std::optional<QString> summarize_focus(const QString& tool, const QString& output);

private:
    QString summarize_output(const Json& raw, const QString& text, const QString& project_id) const;

    ProjectPathLookup project_path_;
    FocusRefresh focus_refresh_;
};
