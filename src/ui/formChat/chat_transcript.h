#pragma once
// What the chat view drives of the transcript widget. The transcript knows
// nothing of projects: the chat view decides what is on screen and hands it
// finished HTML.
#include "utils/json.h"

#include <QStringList>
#include <QWidget>

#include <utility>

class ChatTranscript : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void append_message(const QString& role, const QString& html, const QStringList& attachments,
                                const QString& script_code, const QString& sent_at, const QString& llm_mode) = 0;
    // Appends when there is no dock to replace; true when a row was drawn.
    virtual bool replace_thinking_with_message(const QString& role, const QString& html,
                                               const QStringList& attachments, const QString& script_code,
                                               const QString& sent_at, const QString& llm_mode) = 0;
    virtual void prepend_message(const QString& role, const QString& html, const QStringList& attachments,
                                 const QString& sent_at, const QString& llm_mode) = 0;
    virtual void append_integration_discovery(const Json& services, const Json& examples,
                                              bool has_available_integrations, bool has_project_content) = 0;
    virtual void append_file_changes(const Json& file_changes, const QString& sent_at) = 0;
    virtual bool bind_script_to_last_message(const QString& script_text) = 0;
    // Removes the newest user row when its HTML is `html` (a send that never
    // reached the server); false, and nothing changes, otherwise.
    virtual bool withdraw_last_user_message(const QString& html, const QStringList& attachments) = 0;

    virtual void append_terminal_output(const QString& role, const QString& terminal_id, const QString& title,
                                        const QString& chunk, const QString& status) = 0;
    virtual void finalize_terminal_output(const QString& terminal_id, const QString& status) = 0;
    virtual void set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt,
                                          bool secret = false) = 0;

    virtual void show_thinking() = 0;
    virtual void hide_thinking() = 0;
    virtual void begin_update_batch() = 0;
    virtual void end_update_batch() = 0;

    virtual void begin_history_initialization() = 0;
    virtual void clear() = 0;
    virtual void finish_history_load() = 0;
    virtual void scroll_to_latest(bool animated) = 0;
    virtual void force_scroll_to_bottom() = 0;
    virtual std::pair<int, int> capture_scroll_state() const = 0;
    virtual void restore_scroll_after_prepend(int previous_value, int previous_maximum) = 0;
    virtual bool has_vertical_scroll() const = 0;
    virtual void request_layout_refresh() = 0;
    // Extra room below the last row for what floats over the transcript's
    // bottom (the status panel); 0 gives the plain padding back.
    virtual void set_bottom_inset(int pixels) { Q_UNUSED(pixels); }

signals:
    void quickReplyClicked(const QString& text);
    void integrationExampleClicked(const QString& text);
    void integrationSetupClicked();
    void terminalInputSubmitted(const QString& terminal_id, const QString& text);
    void loadMoreRequested();
};
