#pragma once
// What the conversation engine, the project manager and the tool runner use
// of the chat view. The chat pane implements it with widgets; tests use a
// recording fake. Every call is made on the GUI thread.
//
// `project_id` empty means "the selected project". Calls for a project that
// is not on screen are held by the implementation and replayed when the
// project is shown again.
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <utility>

class MessageHandler;

class ChatViewInterface {
public:
    virtual ~ChatViewInterface() = default;

    // Rows. `role`'s first word selects the row kind ("user", "assistant",
    // "bot", "sys", "info", "Error"); later words refine it ("tool",
    // "progress", "tmp", "quick_replies", "integration_confirmation").
    virtual void append_message(const QString& role, const QString& content,
                                bool apply_markdown = true, const QStringList& attachments = {},
                                const QString& message_type = QStringLiteral("message"),
                                const QString& project_id = {}, const QString& sent_at = {},
                                const QString& llm_mode = {}) = 0;
    // True when the message took the thinking dock's place.
    virtual bool replace_thinking_with_message(const QString& role, const QString& content,
                                               bool apply_markdown = true,
                                               const QStringList& attachments = {},
                                               const QString& message_type = QStringLiteral("message"),
                                               const QString& project_id = {},
                                               const QString& sent_at = {},
                                               const QString& llm_mode = {}) = 0;
    virtual void prepend_message(const QString& role, const QString& content,
                                 bool apply_markdown = true, const QStringList& attachments = {},
                                 const QString& message_type = QStringLiteral("message"),
                                 const QString& project_id = {}, const QString& sent_at = {},
                                 const QString& llm_mode = {}) = 0;
    // `file_changes` is a JSON array of file-change records.
    virtual void append_file_changes(const Json& file_changes, const QString& project_id = {},
                                     const QString& sent_at = {}) = 0;
    virtual void append_integration_discovery(const Json& services, const Json& examples,
                                              bool has_available_integrations,
                                              bool has_project_content,
                                              const QString& project_id = {}) = 0;
    virtual void attach_script_to_next_message(const QString& script_text,
                                               const QString& project_id = {}) = 0;
    // Takes back the user's row of a send the server never took (its text
    // is back in the composer): the project's newest user row, when it shows
    // `content` with `attachments`.
    virtual void withdraw_user_message(const QString& content, const QStringList& attachments,
                                       const QString& project_id = {}) = 0;

    // Thinking dock, counted per project.
    virtual void show_thinking(const QString& project_id = {}) = 0;
    virtual void hide_thinking(const QString& project_id = {}) = 0;
    virtual void sync_thinking_indicator(const QString& project_id = {}) = 0;

    // Floating status lines by key ("sync:<project>", "shell:<project>:<n>",
    // "background-shell:<project>").
    virtual void show_sync_status(const QString& message,
                                  const QString& key = QStringLiteral("default"),
                                  const QString& project_id = {}) = 0;
    virtual void hide_sync_status(const QString& key = QStringLiteral("default")) = 0;
    virtual void sync_status_indicator(const QString& project_id = {}) = 0;
    virtual void sync_queued_messages_indicator(const QString& project_id = {}) = 0;

    // Batching: the transcript repaints once when the outermost batch ends.
    virtual void begin_chat_batch() = 0;
    virtual void end_chat_batch() = 0;

    // History and scrolling.
    virtual void clear_chat_display() = 0;
    virtual void finish_history_load() = 0;
    virtual void set_chat_loading(bool active) = 0;
    virtual void scroll_chat_to_latest(bool animated = true) = 0;
    virtual void force_scroll_chat_to_latest() = 0;
    // Value and maximum of the vertical scroll bar.
    virtual std::pair<int, int> capture_chat_scroll_state() = 0;
    virtual void restore_chat_scroll_after_prepend(int value, int maximum) = 0;
    virtual bool chat_has_vertical_scroll() = 0;
    virtual void show_pending_messages(const QString& project_id) = 0;

    // Terminal blocks, keyed by a 32-hex-digit terminal id.
    virtual void append_terminal_output(const QString& terminal_id, const QString& chunk = {},
                                        const QString& title = {}, const QString& status = {},
                                        const QString& role = QStringLiteral("tool"),
                                        const QString& project_id = {}) = 0;
    virtual void finalize_terminal_output(const QString& terminal_id, const QString& status = {},
                                          const QString& project_id = {}) = 0;
    // `secret`: what is typed into the input line is a secret and is
    // shown masked.
    virtual void set_terminal_input_state(const QString& terminal_id, bool waiting,
                                          const QString& prompt_text = {},
                                          const QString& project_id = {}, bool secret = false) = 0;

    // Composer and user interaction.
    // The folder the user picked, empty when cancelled.
    virtual QString request_directory_from_user() = 0;
    virtual void hide_autocomplete_inline() = 0;
    virtual void refresh_free_message_usage() = 0;

    // RAII form of begin_chat_batch/end_chat_batch.
    class Batch {
    public:
        explicit Batch(ChatViewInterface& view) : view_(view) { view_.begin_chat_batch(); }
        ~Batch() { view_.end_chat_batch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ChatViewInterface& view_;
    };
    Batch chat_batch() { return Batch(*this); }
};
