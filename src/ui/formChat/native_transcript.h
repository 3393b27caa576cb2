/*
 * NativeTranscript is the concrete ChatTranscript. It creates one NativeChatThread in its
 * constructor and keeps it for its whole life. Every transcript call is an override that goes to
 * that thread. thread() exposes the widget itself for callers that need more than the interface
 * offers.
 */
#pragma once
// The chat view's transcript on screen: the native transcript widget,
// filling this one, with the chat view's calls and the transcript's clicks
// passed through.
#include "ui/formChat/chat_transcript.h"

// Forward declaration only; the thread's own header is included by the source file.
class NativeChatThread;

class NativeTranscript : public ChatTranscript {
public:
    explicit NativeTranscript(QWidget* parent = nullptr);

    // Never null once constructed; ownership stays with this widget through Qt parenting.
    NativeChatThread* thread() const { return thread_; }

    void append_message(const QString& role, const QString& html, const QStringList& attachments,
                        const QString& script_code, const QString& sent_at, const QString& llm_mode) override;
    bool replace_thinking_with_message(const QString& role, const QString& html, const QStringList& attachments,
                                       const QString& script_code, const QString& sent_at,
                                       const QString& llm_mode) override;
    void prepend_message(const QString& role, const QString& html, const QStringList& attachments,
                         const QString& sent_at, const QString& llm_mode) override;
    void append_integration_discovery(const Json& services, const Json& examples, bool has_available_integrations,
                                      bool has_project_content) override;
    void append_file_changes(const Json& file_changes, const QString& sent_at) override;
    bool bind_script_to_last_message(const QString& script_text) override;
    void append_terminal_output(const QString& role, const QString& terminal_id, const QString& title,
                                const QString& chunk, const QString& status) override;
    void finalize_terminal_output(const QString& terminal_id, const QString& status) override;
    void set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt) override;
    void show_thinking() override;
    void hide_thinking() override;
    void begin_update_batch() override;
    void end_update_batch() override;
    void begin_history_initialization() override;
    void clear() override;
    void finish_history_load() override;
    void scroll_to_latest(bool animated) override;
    void force_scroll_to_bottom() override;
    // Returns the pair that restore_scroll_after_prepend takes back.
    std::pair<int, int> capture_scroll_state() const override;
    void restore_scroll_after_prepend(int previous_value, int previous_maximum) override;
    bool has_vertical_scroll() const override;
    void request_layout_refresh() override;

private:
    // Set once in the constructor and never reassigned.
    NativeChatThread* thread_;
};
