/*
 * Wraps one NativeChatThread and forwards every ChatTranscript call to it with its arguments as
 * given. Integration discovery is the exception: its JSON arrays are first turned into string
 * lists. The thread fills this widget through a zero-margin layout. Five of its signals are
 * re-emitted as the matching ChatTranscript signals, so code holding a ChatTranscript never deals
 * with the thread type. Every return value, a bool or a scroll pair, comes straight back from the
 * thread.
 */
#include "ui/formChat/native_transcript.h"

#include "ui/components/transcript/native_chat_thread.h"

#include <QVBoxLayout>

namespace {

// The texts of a JSON array; other members are skipped.
QStringList texts_of(const Json& list)
{
    // Input that is not an array, null included, gives an empty list.
    QStringList texts;
    if (!list.is_array()) {
        return texts;
    }
    // Non-string items are dropped without a trace, e.g. ["a", 3, "b"] gives "a" and "b".
    for (const Json& item : list) {
        if (item.is_string()) {
            texts << QString::fromStdString(item.get<std::string>());
        }
    }
    return texts;
}

}  // namespace

// thread_ is created with this as its Qt parent, so it is deleted with the transcript and is never
// null after construction.
NativeTranscript::NativeTranscript(QWidget* parent) : ChatTranscript(parent), thread_(new NativeChatThread(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(thread_);
    // Signal-to-signal connections: a click inside the thread emits the same-named ChatTranscript
    // signal from this object.
    connect(thread_, &NativeChatThread::quickReplyClicked, this, &ChatTranscript::quickReplyClicked);
    connect(thread_, &NativeChatThread::integrationExampleClicked, this, &ChatTranscript::integrationExampleClicked);
    connect(thread_, &NativeChatThread::integrationSetupClicked, this, &ChatTranscript::integrationSetupClicked);
    connect(thread_, &NativeChatThread::terminalInputSubmitted, this, &ChatTranscript::terminalInputSubmitted);
    connect(thread_, &NativeChatThread::loadMoreRequested, this, &ChatTranscript::loadMoreRequested);
}

void NativeTranscript::append_message(const QString& role, const QString& html, const QStringList& attachments,
                                      const QString& script_code, const QString& sent_at, const QString& llm_mode)
{
    thread_->append_message(role, html, attachments, script_code, sent_at, llm_mode);
}

// The thread's answer is returned as is, so the caller learns whether a thinking row was there.
bool NativeTranscript::replace_thinking_with_message(const QString& role, const QString& html,
                                                     const QStringList& attachments, const QString& script_code,
                                                     const QString& sent_at, const QString& llm_mode)
{
    return thread_->replace_thinking_with_message(role, html, attachments, script_code, sent_at, llm_mode);
}

// Unlike append, prepend carries no script code.
void NativeTranscript::prepend_message(const QString& role, const QString& html, const QStringList& attachments,
                                       const QString& sent_at, const QString& llm_mode)
{
    thread_->prepend_message(role, html, attachments, sent_at, llm_mode);
}

void NativeTranscript::append_integration_discovery(const Json& services, const Json& examples,
                                                    bool has_available_integrations, bool has_project_content)
{
    // Only call that reshapes data: a malformed services or examples value reaches the thread as
    // fewer items or none, never as raw JSON.
    thread_->append_integration_discovery(texts_of(services), texts_of(examples), has_available_integrations,
                                          has_project_content);
}

void NativeTranscript::append_file_changes(const Json& file_changes, const QString& sent_at)
{
    // The file changes JSON goes through untouched; the thread interprets it.
    thread_->append_file_changes(file_changes, sent_at);
}

bool NativeTranscript::bind_script_to_last_message(const QString& script_text)
{
    return thread_->bind_script_to_last_message(script_text);
}

// The argument order here is role, terminal_id, title, chunk, status, which differs from
// ChatView::append_terminal_output (terminal_id, chunk, title, status, role), so callers must map
// by name.
void NativeTranscript::append_terminal_output(const QString& role, const QString& terminal_id, const QString& title,
                                              const QString& chunk, const QString& status)
{
    thread_->append_terminal_output(role, terminal_id, title, chunk, status);
}

void NativeTranscript::finalize_terminal_output(const QString& terminal_id, const QString& status)
{
    thread_->finalize_terminal_output(terminal_id, status);
}

// No secret flag at this level, though ChatView::set_terminal_input_state takes one.
void NativeTranscript::set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt)
{
    thread_->set_terminal_input_state(terminal_id, waiting, prompt);
}

void NativeTranscript::show_thinking()
{
    thread_->show_thinking();
}

void NativeTranscript::hide_thinking()
{
    thread_->hide_thinking();
}

// Calls must pair begin with end, as the thread receives each one directly.
void NativeTranscript::begin_update_batch()
{
    thread_->begin_update_batch();
}

void NativeTranscript::end_update_batch()
{
    thread_->end_update_batch();
}

// Passed on with no arguments; paired by finish_history_load below.
void NativeTranscript::begin_history_initialization()
{
    thread_->begin_history_initialization();
}

void NativeTranscript::clear()
{
    thread_->clear();
}

void NativeTranscript::finish_history_load()
{
    thread_->finish_history_load();
}

void NativeTranscript::scroll_to_latest(bool animated)
{
    thread_->scroll_to_latest(animated);
}

void NativeTranscript::force_scroll_to_bottom()
{
    thread_->force_scroll_to_bottom();
}

// The pair is meant to go back into restore_scroll_after_prepend as previous_value and
// previous_maximum.
std::pair<int, int> NativeTranscript::capture_scroll_state() const
{
    return thread_->capture_scroll_state();
}

void NativeTranscript::restore_scroll_after_prepend(int previous_value, int previous_maximum)
{
    thread_->restore_scroll_after_prepend(previous_value, previous_maximum);
}

bool NativeTranscript::has_vertical_scroll() const
{
    return thread_->has_vertical_scroll();
}

// Forwarded with no arguments; the thread decides what to lay out again.
void NativeTranscript::request_layout_refresh()
{
    thread_->request_layout_refresh();
}
