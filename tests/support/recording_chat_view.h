/*
 * Implements the chat view and composer interfaces as plain records for test assertions. Most view
 * calls append their method name to `calls`; message calls also add a row, and terminal calls
 * build per-id text blocks kept in creation order. Batch calls adjust a depth counter instead of
 * being listed. Queries return fields the test sets beforehand, such as the directory and replace
 * answers. The composer keeps its text, mode and images in fields, and restore_images caps the
 * images at five.
 */
#pragma once
// A chat view for tests: records every call in order, answers queries from
// settable fields, and keeps the live terminal blocks as plain text.
#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

// One message as the view received it; `method` tells which of the three message calls produced
// it.
struct RecordedRow {
    QString method; // "append_message", "replace_thinking_with_message", "prepend_message"
    QString role;
    QString content;
    QString message_type;
    QString project_id;
    QStringList attachments;
};

// Live state of one terminal block, updated in place by later output, input-state and finalize
// calls.
struct RecordedTerminal {
    QString title;
    QString status;
    QString output;
    bool waiting = false;
    QString prompt;
    bool input_secret = false;  // the input line masks what is typed
    bool finalized = false;
};

class RecordingChatView : public ChatViewInterface {
public:
    // Batch calls, capture_chat_scroll_state and chat_has_vertical_scroll are not listed here.
    QStringList calls;                    // method names in call order
    QList<RecordedRow> rows;
    QList<Json> file_changes;
    // Keyed by terminal id; terminal_order holds the ids in the order their blocks were created.
    QHash<QString, RecordedTerminal> terminals;
    QStringList terminal_order;
    QStringList scripts;
    // Per project, show_thinking calls minus hide_thinking calls, never below zero.
    QHash<QString, int> thinking;         // per project ("" = selected)
    QHash<QString, QString> status_lines; // key -> message
    int batch_depth = 0;
    // Counts only outermost batches, each time the depth returns to zero.
    int batches_closed = 0;
    // Returned by request_directory_from_user; empty unless a test sets it.
    QString directory_answer;
    // What replace_thinking_with_message reports; the row is recorded either way.
    bool replace_answer = true;
    bool has_vertical_scroll = false;
    // The last welcome card: services, examples and the two flags.
    struct Discovery {
        Json services;
        Json examples;
        bool has_available_integrations = false;
        bool has_project_content = false;
        QString project_id;
    };
    QList<Discovery> discoveries;

    // Texts of the rows whose role starts with `role_prefix`.
    QStringList texts(const QString& role_prefix = {}) const
    {
        QStringList out;
        for (const auto& row : rows) {
            if (row.role.startsWith(role_prefix)) {
                out << row.content;
            }
        }
        return out;
    }

    void append_message(const QString& role, const QString& content, bool, const QStringList& attachments,
                        const QString& message_type, const QString& project_id, const QString&,
                        const QString&) override
    {
        record(QStringLiteral("append_message"), role, content, attachments, message_type, project_id);
    }
    bool replace_thinking_with_message(const QString& role, const QString& content, bool,
                                       const QStringList& attachments, const QString& message_type,
                                       const QString& project_id, const QString&, const QString&) override
    {
        record(QStringLiteral("replace_thinking_with_message"), role, content, attachments, message_type,
               project_id);
        return replace_answer;
    }
    void prepend_message(const QString& role, const QString& content, bool, const QStringList& attachments,
                         const QString& message_type, const QString& project_id, const QString&,
                         const QString&) override
    {
        record(QStringLiteral("prepend_message"), role, content, attachments, message_type, project_id);
    }
    void append_file_changes(const Json& changes, const QString&, const QString&) override
    {
        calls << QStringLiteral("append_file_changes");
        file_changes << changes;
    }
    void append_integration_discovery(const Json& services, const Json& examples, bool has_available_integrations,
                                      bool has_project_content, const QString& project_id) override
    {
        calls << QStringLiteral("append_integration_discovery");
        discoveries << Discovery{services, examples, has_available_integrations, has_project_content, project_id};
    }
    void attach_script_to_next_message(const QString& script_text, const QString&) override
    {
        calls << QStringLiteral("attach_script_to_next_message");
        scripts << script_text;
    }
    void withdraw_user_message(const QString& content, const QStringList& attachments,
                               const QString& project_id) override
    {
        calls << QStringLiteral("withdraw_user_message");
        // Scans from the newest row to the latest user row of the given project, meaning a row
        // whose role has "user" before any space. Only that row is compared; it is removed when
        // content and attachments both match, and the scan stops there either way.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            const RecordedRow& row = rows.at(i);
            if (row.role.section(u' ', 0, 0) != QStringLiteral("user") || row.project_id != project_id) {
                continue;
            }
            if (row.content == content && row.attachments == attachments) {
                rows.removeAt(i);
            }
            return;
        }
    }
    void show_thinking(const QString& project_id) override
    {
        calls << QStringLiteral("show_thinking");
        ++thinking[project_id];
    }
    void hide_thinking(const QString& project_id) override
    {
        calls << QStringLiteral("hide_thinking");
        // Hiding more often than showing leaves the count at zero rather than negative.
        thinking[project_id] = qMax(0, thinking.value(project_id) - 1);
    }
    void sync_thinking_indicator(const QString&) override { calls << QStringLiteral("sync_thinking_indicator"); }
    void show_sync_status(const QString& message, const QString& key, const QString&) override
    {
        calls << QStringLiteral("show_sync_status");
        status_lines.insert(key, message);
    }
    void hide_sync_status(const QString& key) override
    {
        calls << QStringLiteral("hide_sync_status");
        status_lines.remove(key);
    }
    void sync_status_indicator(const QString&) override { calls << QStringLiteral("sync_status_indicator"); }
    void sync_queued_messages_indicator(const QString&) override
    {
        calls << QStringLiteral("sync_queued_messages_indicator");
    }
    void begin_chat_batch() override { ++batch_depth; }
    void end_chat_batch() override
    {
        // Extra end calls at depth zero are ignored and close nothing.
        if (batch_depth > 0 && --batch_depth == 0) {
            ++batches_closed;
        }
    }
    void clear_chat_display() override
    {
        calls << QStringLiteral("clear_chat_display");
        rows.clear();
    }
    void finish_history_load() override { calls << QStringLiteral("finish_history_load"); }
    void set_chat_loading(bool) override { calls << QStringLiteral("set_chat_loading"); }
    void scroll_chat_to_latest(bool) override { calls << QStringLiteral("scroll_chat_to_latest"); }
    void force_scroll_chat_to_latest() override { calls << QStringLiteral("force_scroll_chat_to_latest"); }
    // Always reports a zero scroll state.
    std::pair<int, int> capture_chat_scroll_state() override { return {0, 0}; }
    void restore_chat_scroll_after_prepend(int, int) override
    {
        calls << QStringLiteral("restore_chat_scroll_after_prepend");
    }
    bool chat_has_vertical_scroll() override { return has_vertical_scroll; }
    void show_pending_messages(const QString&) override { calls << QStringLiteral("show_pending_messages"); }
    void append_terminal_output(const QString& terminal_id, const QString& chunk, const QString& title,
                                const QString& status, const QString&, const QString&) override
    {
        calls << QStringLiteral("append_terminal_output");
        // The first output for an id creates a Running block, titled "Terminal output" when no
        // title is given; for an existing block the title argument has no effect.
        auto& block = terminal(terminal_id, title.isEmpty() ? QStringLiteral("Terminal output") : title,
                               QStringLiteral("Running"));
        // An empty status keeps the block's current status.
        if (!status.isEmpty()) {
            block.status = status;
        }
        block.output += chunk;
    }
    void finalize_terminal_output(const QString& terminal_id, const QString& status, const QString&) override
    {
        calls << QStringLiteral("finalize_terminal_output");
        // Finalizing an unknown id records the call but creates no block.
        if (!terminals.contains(terminal_id)) {
            return;
        }
        auto& block = terminals[terminal_id];
        // An empty status becomes "Finished", and any pending input prompt is marked as no longer
        // waiting.
        block.status = status.isEmpty() ? QStringLiteral("Finished") : status;
        block.waiting = false;
        block.finalized = true;
    }
    void set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt_text,
                                  const QString&, bool secret) override
    {
        calls << QStringLiteral("set_terminal_input_state");
        // A block first created here starts Running when it waits for input and Finished
        // otherwise.
        auto& block = terminal(terminal_id, QStringLiteral("Terminal output"),
                               waiting ? QStringLiteral("Running") : QStringLiteral("Finished"));
        block.waiting = waiting;
        // Leaving the waiting state clears both the prompt and the secret flag.
        block.prompt = waiting ? prompt_text : QString();
        block.input_secret = waiting && secret;
    }
    QString request_directory_from_user() override
    {
        calls << QStringLiteral("request_directory_from_user");
        return directory_answer;
    }
    void hide_autocomplete_inline() override { calls << QStringLiteral("hide_autocomplete_inline"); }
    void refresh_free_message_usage() override { calls << QStringLiteral("refresh_free_message_usage"); }

private:
    void record(const QString& method, const QString& role, const QString& content,
                const QStringList& attachments, const QString& type, const QString& project_id)
    {
        calls << method;
        rows << RecordedRow{method, role, content, type, project_id, attachments};
    }
    RecordedTerminal& terminal(const QString& id, const QString& title, const QString& status)
    {
        // An existing block keeps its title and status; the arguments only seed a new block.
        if (!terminals.contains(id)) {
            terminals.insert(id, RecordedTerminal{title, status, {}, false, {}, false});
            terminal_order << id;
        }
        return terminals[id];
    }
};

// A composer for tests: a text, a mode and images the test sets.
class FakeComposer : public ComposerInterface {
public:
    QString text;
    // Default mode reported to code under test unless a test changes it.
    QString mode = QStringLiteral("cheap");
    QStringList images;

    QString plain_text() const override { return text; }
    void set_text(const QString& value) override { text = value; }
    void clear_text() override { text.clear(); }
    QString selected_llm_mode() const override { return mode; }
    QStringList get_images_base64() const override { return images; }
    void clear_images() override { images.clear(); }
    // Holds as many as the chat's composer (five).
    int restore_images(const QStringList& restored) override
    {
        // Restored images go in front of the current ones, as many as fit under five, and the
        // number that did not fit is returned. Example: with 3 images and 4 restored, room is 2,
        // the first two restored lead a list of five, and 2 is returned.
        const qsizetype room = std::max<qsizetype>(0, 5 - images.size());
        images = restored.mid(0, room) + images;
        return static_cast<int>(std::max<qsizetype>(0, restored.size() - room));
    }
};
