/*
 * Builds and runs the chat screen: a transcript, a composer with image attachments, a floating
 * sync status panel and a queued-messages panel, all driven by a chat engine made from the
 * injected dependencies. The engine calls the append, thinking, terminal and status methods with a
 * project id. Output for the selected project is drawn at once. Output for any other project is
 * queued per project and the project is marked unread; show_pending_messages replays that queue
 * after a history load, and rows the history already drew are skipped. The Send and Stop buttons
 * are worked out again by update_flow_control_state after each change to thinking counts, status
 * lines, stop feedback, input text or images.
 */
#include "ui/formChat/chat_view.h"

#include "core/formIntegrations/integration_dialogs.h"
#include "core/formProjectInfo/project_dialogs.h"
#include "ui/formProjectInfo/ui_form_project_info.h"
#include "services/spellcheck/spellcheck_service.h"

#include "core/message_handler/desktop_tool_runner.h"
#include "core/message_handler/message_handler.h"
#include "core/message_handler/telegram_bridge_service.h"

#include "core/chat/message_markdown.h"
#include "core/projects/project_manager.h"
#include "services/ui/dialog_service.h"
#include "ui/components/composer/attachments_overlay.h"
#include "ui/components/transcript/avatar_slot.h"
#include "ui/components/transcript/native_chat_thread.h"
#include "ui/components/composer/image_attachments_widget.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/components/standard_dialog.h"
#include "ui/formChat/chat_transcript.h"
#include "ui/formChat/queued_messages_panel.h"
#include "ui/formChat/shell_consent_dialog_asker.h"
#include "ui/formChat/sync_status_panel.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Edge length in pixels of the bot avatar in the loading overlay, used for both the label's fixed
// size and the pixmap request.
constexpr int kLoadingAvatarSize = 64;
// Vertical space in pixels between the queued-messages panel and the composer below it.
constexpr int kComposerGap = 4;
// The engine keys the lines of a folder sync, the only run Cancel can stop.
const QString kSyncStatusKeyPrefix = QStringLiteral("sync:");

// Background alpha frames for the Stop button pulse, one per timer tick; stop_pulse_step cycles
// through them so the button brightens and then dims again.
const char* const kStopPulseAlphas[] = {"0.55", "0.75", "1.0", "0.75"};

// Returns the first space-separated word and skips leading spaces, so "user edited" and " user"
// both give "user"; an empty role gives an empty string.
QString first_word(const QString& role)
{
    return role.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

// Both the call and its output count as tool-call rows; to_html shows these as plain text.
bool is_tool_call_type(const QString& message_type)
{
    return message_type == QStringLiteral("function_call") || message_type == QStringLiteral("function_call_output");
}

// Roles whose next row takes a script waiting for the project.
bool takes_script(const QString& role)
{
    // Matched against the role's first word only and case-sensitively, so "Error" must keep its
    // capital.
    static const QStringList roles{QStringLiteral("bot"), QStringLiteral("sys"), QStringLiteral("info"),
                                   QStringLiteral("Error"), QStringLiteral("assistant")};
    return roles.contains(first_word(role));
}

}  // namespace

// Wires the production services. Tests can build ChatViewDeps without them, and the constructor
// fills in the clock, composer and index-source calls when they are missing.
ChatViewDeps ChatViewDeps::live()
{
    ChatViewDeps deps;
    deps.make_transcript = [](QWidget* parent) -> ChatTranscript* { return new NativeChatThread(parent); };
    deps.make_engine = [](ChatView& view) -> std::unique_ptr<ChatEngineInterface> {
        EngineServices services = EngineServices::defaults();
        // The tool-runner callbacks can outlive the view; the QPointer becomes null when the view
        // is destroyed, so they check it instead of using a dangling pointer.
        QPointer<ChatView> dialog_parent(&view);
        services.make_tool_runner = DesktopToolRunner::factory(
            [dialog_parent](ChatViewInterface&) { return std::make_unique<ShellConsentDialogAsker>(dialog_parent); },
            [dialog_parent](QString question, QString details) -> QCoro::Task<bool> {
                // Never a question without the chat it is about.
                if (!dialog_parent) {
                    co_return false;
                }
                co_return ask_integration_approval(dialog_parent, question, details);
            });
        // The registry pointer is read here, before services is moved into the MessageHandler on
        // the next line.
        services.make_telegram_bridge = TelegramBridgeService::factory(services.extension_registry.get());
        // The view is passed for both of the handler's first two parameters, and the handler
        // receives the assembled services.
        return std::make_unique<MessageHandler>(view, view, std::move(services));
    };
    // Returns the manager's current project id as is; selected_project() then treats an empty id
    // as no project.
    deps.selected_project_id = [] { return ProjectManager::instance()->project_id(); };
    // The welcome card's set-up button: the project's settings on their
    // Integrations page, where connections are attached and removed.
    deps.open_project_integrations = [](QWidget* parent, QString project_id) {
        open_project_settings_dialog(parent, project_id, UIFormProjectInfo::IntegrationsPage);
    };
    deps.mark_project_unread = [](QString project_id) { ProjectManager::instance()->mark_project_unread(project_id); };
    deps.clear_project_unread = [](QString project_id) {
        ProjectManager::instance()->clear_project_unread(project_id);
    };
    deps.spellcheck = &SpellcheckService::current_checker();
    return deps;
}

// Construction order matters: the transcript comes first because the loading overlay is its child,
// then the composer and panels, then the timers, and the engine last so that it starts against a
// complete view.
ChatView::ChatView(QWidget* parent, ChatViewDeps deps) : QWidget(parent), deps_(std::move(deps))
{
    // Default clock: the shared_ptr keeps the QElapsedTimer alive inside every copy of the lambda,
    // and times are milliseconds since this view was constructed.
    if (!deps_.now_ms) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        deps_.now_ms = [clock] { return clock->elapsed(); };
    }
    if (!deps_.composer) {
        deps_.composer = ComposerServices::live();
    }
    if (!deps_.index_sources) {
        deps_.index_sources = IndexSourceCalls::live();
    }
    setObjectName(QStringLiteral("ChatWidget"));
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The transcript takes the layout's stretch, so the queue panel and composer keep their own
    // height underneath it.
    chat_display = deps_.make_transcript(this);
    layout->addWidget(chat_display, 1);
    connect_transcript();

    // Needs chat_display to exist, because the overlay is created as its child.
    build_loading_overlay();

    attachments_widget = new ImageAttachmentsWidget(this);
    // Removing an image from the overlay removes it from the holder; the holder's change callback
    // then redraws the overlay and updates the buttons.
    attachments_overlay = new AttachmentsOverlay(this, [this](int index) { attachments_widget->remove_image(index); });
    attachments_widget->set_change_callback([this](const QList<QPixmap>&) { update_attachments_overlay(); });

    message_input_view = new MessageInputView(this, *deps_.composer, *deps_.index_sources);
    // Deferred by a zero-length timer, so the usage refresh runs on the next event-loop turn and
    // not inside the constructor.
    QTimer::singleShot(0, this, [this] { refresh_free_message_usage(); });

    build_status_panel();

    // Layout order from top to bottom: transcript, queue panel, gap, composer. The status panel is
    // not in the layout; it floats over the transcript.
    queue_panel = new QueuedMessagesPanel(this);
    layout->addWidget(queue_panel);
    layout->addSpacing(kComposerGap);
    layout->addWidget(message_input_view);

    connect_composer();

    // Repeating timer: each tick advances the Stop pulse by one frame.
    stop_animation_timer = new QTimer(this);
    stop_animation_timer->setInterval(kStopPulseMs);
    connect(stop_animation_timer, &QTimer::timeout, this, &ChatView::stop_pulse_step);
    // Single-shot timer that ends the stop acknowledgement for whichever project is selected when
    // it fires, not the project that was selected when Stop was pressed.
    stop_feedback_clear_timer = new QTimer(this);
    stop_feedback_clear_timer->setSingleShot(true);
    stop_feedback_clear_timer->setInterval(kStopFeedbackMs);
    connect(stop_feedback_clear_timer, &QTimer::timeout, this,
            [this] { end_stop_feedback(selected_project().value_or(QString())); });
    message_input()->setFocus();

    // The autocomplete manager owns the debounce logic: each text change restarts this single-shot
    // timer, and only a pause of kDebounceMs reaches on_autocomplete_timeout.
    autocomplete_manager = new AutocompleteManager(*this, this);
    autocomplete_timer = new QTimer(this);
    autocomplete_timer->setSingleShot(true);
    autocomplete_timer->setInterval(AutocompleteManager::kDebounceMs);
    connect(autocomplete_timer, &QTimer::timeout, autocomplete_manager, &AutocompleteManager::on_autocomplete_timeout);
    autocomplete_manager->set_timer(autocomplete_timer);
    connect(message_input(), &QPlainTextEdit::textChanged, autocomplete_manager,
            &AutocompleteManager::on_message_input_changed);

    // Without a make_engine dependency, engine_ stays null and every engine action in this class
    // becomes a silent no-op.
    if (deps_.make_engine) {
        engine_ = deps_.make_engine(*this);
    }
    // Sets the first Send and Stop state; with an empty composer and no activity, Send shows but
    // is disabled.
    update_flow_control_state();
}

// The view's members are still alive while the engine shuts down, because the engine is reset in
// the body, before any member destructor runs.
ChatView::~ChatView()
{
    // The engine talks to the view while it winds down; it goes first.
    engine_.reset();
}

InlineAutocompleteTextEdit* ChatView::message_input() const
{
    return message_input_view->message_input;
}

// ---- construction ---------------------------------------------------------

void ChatView::build_loading_overlay()
{
    // As a child of the transcript, the overlay covers only the transcript area; its geometry is
    // set in set_chat_loading and resizeEvent, not by a layout.
    chat_loading_overlay = new QWidget(chat_display);
    chat_loading_overlay->setObjectName(QStringLiteral("ChatLoadingOverlay"));
    chat_loading_overlay->setAttribute(Qt::WA_StyledBackground);
    chat_loading_overlay->setStyleSheet(QStringLiteral("QWidget { background: #1A1A1A; border: none; }"));
    auto* layout = new QVBoxLayout(chat_loading_overlay);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    auto* avatar = new QLabel(chat_loading_overlay);
    avatar->setFixedSize(kLoadingAvatarSize, kLoadingAvatarSize);
    avatar->setPixmap(_avatar_pixmap(QStringLiteral("bot"), kLoadingAvatarSize));
    layout->addWidget(avatar, 0, Qt::AlignCenter);
    layout->addStretch(1);
    // Hidden until set_chat_loading(true).
    chat_loading_overlay->hide();
}

void ChatView::build_status_panel()
{
    // The panel reads the transcript's geometry to place itself. Its second callback runs when it
    // is hidden, and it resets the shown-since time and removes the transcript's extra bottom
    // room.
    sync_status_panel = new SyncStatusPanel(
        this, [this] { return chat_display->geometry(); },
        [this] {
            sync_status_visible_since_.reset();
            chat_display->set_bottom_inset(0);
        });
    // Cancel reaches the engine only as a request to stop the active sync; the panel is hidden
    // later, through hide_sync_status.
    connect(sync_status_panel->cancel_button(), &QPushButton::clicked, this, [this] {
        if (engine_) {
            engine_->cancel_active_sync();
        }
    });
    // While the panel is already showing, text changes are coalesced into one redraw every
    // kStatusRefreshMs.
    sync_status_refresh_timer = new QTimer(this);
    sync_status_refresh_timer->setSingleShot(true);
    sync_status_refresh_timer->setInterval(kStatusRefreshMs);
    connect(sync_status_refresh_timer, &QTimer::timeout, this, [this] { sync_status_indicator(); });
    // No fixed interval: sync_status_indicator starts it with whatever is left of the minimum
    // display time.
    sync_status_hide_timer = new QTimer(this);
    sync_status_hide_timer->setSingleShot(true);
    connect(sync_status_hide_timer, &QTimer::timeout, this, [this] { sync_status_indicator(); });
}

void ChatView::connect_composer()
{
    auto* input = message_input();
    // Spellcheck gets the selected-project getter, so it can look up the current project each time
    // it is needed.
    input->configure_spellcheck(deps_.spellcheck, deps_.selected_project_id, deps_.rehighlight_spelling);
    connect(input, &InlineAutocompleteTextEdit::imagePasted, this, &ChatView::add_pasted_image);
    connect(input, &InlineAutocompleteTextEdit::imageFilePasted, this, &ChatView::add_pasted_image_file);
    connect(message_input_view->send_button, &QPushButton::clicked, this, &ChatView::on_send_button_clicked);
    // Feedback starts before the engine is asked to stop, so the button acknowledges the press
    // even when there is no engine.
    connect(message_input_view->stop_button, &QPushButton::clicked, this, [this] {
        const QString project = selected_project().value_or(QString());
        begin_stop_feedback(project);
        if (engine_) {
            engine_->stop_current_flow();
        }
    });
    connect(message_input_view->attach_button, &QPushButton::clicked, this, &ChatView::on_attach_clicked);
    // Every edit re-evaluates the buttons, so typing while busy swaps Stop for Send.
    connect(input, &QPlainTextEdit::textChanged, this, &ChatView::update_flow_control_state);
    // A mode change re-checks whether the attached images are still allowed; see
    // update_attachments_overlay.
    connect(message_input_view->mode_combo, &QComboBox::currentIndexChanged, this, &ChatView::sync_image_capability);
    // signals_from is optional; without it, a change of project does not re-check image support.
    if (deps_.composer->signals_from != nullptr) {
        connect(deps_.composer->signals_from, &ProjectManager::selectedProjectChanged, this,
                &ChatView::sync_image_capability);
    }
}

void ChatView::connect_transcript()
{
    // Quick replies and integration examples both replace the composer text and send it at once.
    connect(chat_display, &ChatTranscript::quickReplyClicked, this, &ChatView::answer_with_text);
    connect(chat_display, &ChatTranscript::integrationExampleClicked, this, &ChatView::answer_with_text);
    // With no selected project the click does nothing. Otherwise the settings page is opened, and
    // after that call returns the history for the same project is reloaded.
    connect(chat_display, &ChatTranscript::integrationSetupClicked, this, [this] {
        const auto project = selected_project();
        if (!project) {
            return;
        }
        if (deps_.open_project_integrations) {
            deps_.open_project_integrations(window(), *project);
        }
        // The id is copied so the reload targets the project that was clicked, even if the
        // selection changes before the task runs.
        const QString project_id = *project;
        start_engine_task([project_id](ChatEngineInterface& engine) { return engine.load_history(project_id); },
                          QStringLiteral("Reloading the history"));
    });
    connect(chat_display, &ChatTranscript::terminalInputSubmitted, this,
            [this](const QString& terminal_id, const QString& text) {
                if (!engine_) {
                    return;
                }
                // Terminal input reaches the engine as a "terminal_input" action whose JSON
                // carries terminal_id and text.
                Json params = Json::object();
                params["terminal_id"] = terminal_id.toStdString();
                params["text"] = text.toStdString();
                engine_->process_action(QStringLiteral("terminal_input"), QString::fromStdString(params.dump()));
            });
    connect(chat_display, &ChatTranscript::loadMoreRequested, this, [this] {
        start_engine_task([](ChatEngineInterface& engine) { return engine.load_more_history(); },
                          QStringLiteral("Loading older history"));
    });
}

// Runs one engine coroutine through spawn, which is labelled with what. The QPointer and engine
// checks happen inside the coroutine because the view or its engine may be gone by the time the
// coroutine runs.
void ChatView::start_engine_task(std::function<QCoro::Task<void>(ChatEngineInterface&)> work, const QString& what)
{
    if (!engine_) {
        return;
    }
    QPointer<ChatView> self(this);
    spawn(this, [self, work = std::move(work)]() -> QCoro::Task<void> {
        if (self && self->engine_) {
            co_await work(*self->engine_);
        }
    }, what);
}

// ---- on screen or queued --------------------------------------------------

std::optional<QString> ChatView::selected_project() const
{
    // No getter means no project, and an empty id is folded into no project, so callers only see a
    // real id or nullopt.
    auto project = deps_.selected_project_id ? deps_.selected_project_id() : std::nullopt;
    if (project && project->isEmpty()) {
        return std::nullopt;
    }
    return project;
}

// An empty project id counts as on screen, so output that names no project is always drawn and
// never queued.
bool ChatView::is_on_screen(const QString& project_id) const
{
    if (project_id.isEmpty()) {
        return true;
    }
    const auto selected = selected_project();
    return selected && *selected == project_id;
}

// Entries keep their arrival order per project, and every queued entry marks its project unread.
void ChatView::queue_off_screen(const QString& project_id, PendingEntry entry)
{
    pending_messages_[project_id].append(std::move(entry));
    if (deps_.mark_project_unread) {
        deps_.mark_project_unread(project_id);
    }
}

// Order of cases: tool-call rows are escaped first whatever apply_markdown says, then prebuilt
// HTML passes through, then user rows keep their typed lines, and everything else is rendered as
// Markdown.
QString ChatView::to_html(const QString& role, const QString& content, bool apply_markdown,
                          const QString& message_type) const
{
    if (is_tool_call_type(message_type)) {
        // Raw tool-call text from the server; shown as it is, never as markup.
        return plain_text_to_html(content);
    }
    if (!apply_markdown) {
        // The engine's own lines, already HTML it built.
        return content;
    }
    if (first_word(role) == QStringLiteral("user")) {
        // The user's own words read as they were typed, line breaks too,
        // rather than as Markdown that joins their lines.
        return typed_text_to_html(content);
    }
    return markdown_to_html(content);
}

// Only a row without attachments whose role takes a script consumes it; take() removes the script,
// so it binds to one row only.
QString ChatView::take_pending_script(const QString& role, const QStringList& attachments, const QString& project_id)
{
    if (!attachments.isEmpty() || !takes_script(role)) {
        return {};
    }
    return pending_script_for_next_message_.take(project_id);
}

// Keeps one record per row drawn since the last clear; was_drawn_by_history matches queued entries
// against these records.
void ChatView::remember_drawn_row(const QString& role, const QString& content, const QString& sent_at)
{
    drawn_since_clear_.append({first_word(role), content, sent_at});
}

// A match needs the same first word of the role and the same content; an empty sent_at on either
// side matches any time. For example, a drawn row ("assistant", "Done", "") absorbs a queued
// ("assistant", "Done", a timestamp) once, and a second identical queued copy is then drawn.
bool ChatView::was_drawn_by_history(const MessageEntry& entry)
{
    // The history page the replay follows may already hold a queued reply
    // (the server returns it too); each drawn row absorbs one queued copy.
    const QString primary = first_word(entry.role);
    for (qsizetype i = 0; i < drawn_since_clear_.size(); ++i) {
        const DrawnRow& row = drawn_since_clear_.at(i);
        const bool same_time = row.sent_at.isEmpty() || entry.sent_at.isEmpty() || row.sent_at == entry.sent_at;
        if (row.primary_role == primary && row.content == entry.content && same_time) {
            drawn_since_clear_.removeAt(i);
            return true;
        }
    }
    return false;
}

// ---- rows -----------------------------------------------------------------

void ChatView::append_message(const QString& role, const QString& content, bool apply_markdown,
                              const QStringList& attachments, const QString& message_type, const QString& project_id,
                              const QString& sent_at, const QString& llm_mode)
{
    // The queue check comes before the empty check, so empty off-screen rows are queued and only
    // dropped when they are replayed.
    if (!is_on_screen(project_id)) {
        queue_off_screen(project_id, MessageEntry{role, content, apply_markdown, attachments, message_type, project_id,
                                                  sent_at, llm_mode});
        return;
    }
    if (content.isEmpty() && attachments.isEmpty()) {
        return;
    }
    // Rows with attachments are compared by role, content, type and file list with the last such
    // row for the project. An identical row straight after it is dropped; the signature is stored
    // either way.
    if (!attachments.isEmpty()) {
        QStringList signature{role, content, message_type};
        signature << attachments;
        const QStringList previous = last_attachment_signature_by_project_.value(project_id);
        last_attachment_signature_by_project_.insert(project_id, signature);
        if (previous == signature) {
            return;
        }
    }
    // Only rows whose role is exactly "assistant" are kept as the last received message.
    if (role == QStringLiteral("assistant")) {
        last_received_message_ = content;
    }
    const QString html = to_html(role, content, apply_markdown, message_type);
    // The script is taken and the row remembered before drawing, so the replay skips it and the
    // script cannot bind twice.
    const QString script = take_pending_script(role, attachments, project_id);
    remember_drawn_row(role, content, sent_at);
    chat_display->append_message(role, html, attachments, script, sent_at, llm_mode);
}

void ChatView::append_message_with_project(const QString& role, const QString& content, bool apply_markdown,
                                           const QStringList& attachments, const QString& message_type,
                                           const QString& project_id, const QString& sent_at,
                                           const QString& llm_mode)
{
    append_message(role, content, apply_markdown, attachments, message_type, project_id, sent_at, llm_mode);
}

// Returns false only when nothing was handed to the transcript. It returns true even when the
// transcript found no thinking row to replace, and in that case thinking_visible_ is left as it
// was.
bool ChatView::replace_thinking_with_message(const QString& role, const QString& content, bool apply_markdown,
                                             const QStringList& attachments, const QString& message_type,
                                             const QString& project_id, const QString& sent_at,
                                             const QString& llm_mode)
{
    // Off screen nothing is queued: the caller falls back to append_message.
    if (!is_on_screen(project_id) || (content.isEmpty() && attachments.isEmpty())) {
        return false;
    }
    const QString html = to_html(role, content, apply_markdown, message_type);
    const QString script = take_pending_script(role, attachments, project_id);
    remember_drawn_row(role, content, sent_at);
    const bool replaced =
        chat_display->replace_thinking_with_message(role, html, attachments, script, sent_at, llm_mode);
    if (replaced && thinking_visible_) {
        thinking_visible_ = false;
        update_flow_control_state();
    }
    return true;
}

// Prepended rows are older history: off-screen ones are dropped, not queued, and they take no
// script and are not remembered for replay dedupe.
void ChatView::prepend_message(const QString& role, const QString& content, bool apply_markdown,
                               const QStringList& attachments, const QString& message_type,
                               const QString& project_id, const QString& sent_at, const QString& llm_mode)
{
    if (!is_on_screen(project_id) || (content.isEmpty() && attachments.isEmpty())) {
        return;
    }
    chat_display->prepend_message(role, to_html(role, content, apply_markdown, message_type), attachments, sent_at,
                                  llm_mode);
}

// Undoes the newest user row with this content and these attachments, whether it is drawn or still
// queued.
void ChatView::withdraw_user_message(const QString& content, const QStringList& attachments,
                                     const QString& project_id)
{
    if (!is_on_screen(project_id)) {
        // Only the newest queued user row can be that send.
        QList<PendingEntry>& pending = pending_messages_[project_id];
        // Scans newest first and stops at the first user row: it is removed only if it matches,
        // and older user rows are never touched.
        for (qsizetype i = pending.size() - 1; i >= 0; --i) {
            const auto* message = std::get_if<MessageEntry>(&pending.at(i));
            if (message != nullptr && first_word(message->role) == QStringLiteral("user")) {
                if (message->content == content && message->attachments == attachments) {
                    pending.removeAt(i);
                }
                return;
            }
        }
        return;
    }
    // Rebuilt the same way append_message renders a user row, so the transcript can compare HTML
    // with HTML.
    const QString html = to_html(QStringLiteral("user"), content, true, QStringLiteral("message"));
    // If the transcript cannot withdraw the row, the replay and signature records are left
    // unchanged.
    if (!chat_display->withdraw_last_user_message(html, attachments)) {
        return;
    }
    // Drops the newest matching replay record, so a later replay may draw this content again.
    for (qsizetype i = drawn_since_clear_.size() - 1; i >= 0; --i) {
        const DrawnRow& row = drawn_since_clear_.at(i);
        if (row.primary_role == QStringLiteral("user") && row.content == content) {
            drawn_since_clear_.removeAt(i);
            break;
        }
    }
    // Sent again, the same images must draw again.
    if (!attachments.isEmpty()) {
        QStringList signature{QStringLiteral("user"), content, QStringLiteral("message")};
        signature << attachments;
        if (last_attachment_signature_by_project_.value(project_id) == signature) {
            last_attachment_signature_by_project_.remove(project_id);
        }
    }
}

void ChatView::append_file_changes(const Json& file_changes, const QString& project_id, const QString& sent_at)
{
    // Anything other than a non-empty array is ignored, before any queueing.
    if (!file_changes.is_array() || file_changes.empty()) {
        return;
    }
    if (!is_on_screen(project_id)) {
        queue_off_screen(project_id, FileChangesEntry{file_changes, project_id, sent_at});
        return;
    }
    chat_display->append_file_changes(file_changes, sent_at);
}

void ChatView::append_integration_discovery(const Json& services, const Json& examples,
                                            bool has_available_integrations, bool has_project_content,
                                            const QString& project_id)
{
    // Discovery cards are not queued: a card for another project is dropped.
    if (!is_on_screen(project_id)) {
        return;
    }
    chat_display->append_integration_discovery(services, examples, has_available_integrations, has_project_content);
}

// When the view is on screen, the script binds to the last drawn row if the transcript accepts it.
// Otherwise it is stored per project, replacing any earlier one, until the next eligible row takes
// it.
void ChatView::attach_script_to_next_message(const QString& script_text, const QString& project_id)
{
    if (is_on_screen(project_id) && chat_display->bind_script_to_last_message(script_text)) {
        return;
    }
    pending_script_for_next_message_.insert(project_id, script_text);
}

// ---- thinking and batches -------------------------------------------------

void ChatView::show_thinking(const QString& project_id)
{
    // Thinking is counted per project: two calls for P give a count of 2. The indicator is shown
    // once, and only when P is the selected project.
    const QString target = project_id.isEmpty() ? selected_project().value_or(QString()) : project_id;
    if (target.isEmpty()) {
        return;
    }
    thinking_projects_[target] += 1;
    const auto selected = selected_project();
    if ((selected && *selected == target) && !thinking_visible_) {
        thinking_visible_ = true;
        chat_display->show_thinking();
    }
    update_flow_control_state();
}

// Each call lowers the count by one, and a count of 1 or none removes the entry. For a project
// that is not selected, the call returns after the decrement; with no target at all, it goes on to
// the visibility check.
void ChatView::hide_thinking(const QString& project_id)
{
    const QString target = project_id.isEmpty() ? selected_project().value_or(QString()) : project_id;
    if (!target.isEmpty()) {
        const int count = thinking_projects_.value(target, 0);
        if (count <= 1) {
            thinking_projects_.remove(target);
        } else {
            thinking_projects_.insert(target, count - 1);
        }
        const auto selected = selected_project();
        if (!selected || *selected != target) {
            return;
        }
    }
    if (!thinking_visible_) {
        update_flow_control_state();
        return;
    }
    // Recomputes visibility from the count, so going from 2 to 1 leaves the indicator up.
    sync_thinking_indicator();
}

void ChatView::sync_thinking_indicator(const QString& project_id)
{
    // Shows the indicator when the target project still has a positive count and hides it
    // otherwise, changing the transcript only when the visibility actually changes.
    const QString project = project_id.isEmpty() ? selected_project().value_or(QString()) : project_id;
    const bool should_show = !project.isEmpty() && thinking_projects_.value(project, 0) > 0;
    if (should_show && !thinking_visible_) {
        thinking_visible_ = true;
        chat_display->show_thinking();
    } else if (!should_show && thinking_visible_) {
        thinking_visible_ = false;
        chat_display->hide_thinking();
    }
    update_flow_control_state();
}

// Batches nest: only the outermost begin and the matching last end reach the transcript.
void ChatView::begin_chat_batch()
{
    if (++chat_batch_depth_ == 1) {
        chat_display->begin_update_batch();
    }
}

void ChatView::end_chat_batch()
{
    // An end without a matching begin is ignored, so the depth never goes below zero.
    if (chat_batch_depth_ == 0) {
        return;
    }
    if (--chat_batch_depth_ == 0) {
        chat_display->end_update_batch();
    }
}

// ---- history and replay ---------------------------------------------------

void ChatView::load_chat_history(const QString& project_id)
{
    // The overlay goes up before the load starts; only the no-engine branch below takes it down
    // here.
    set_chat_loading(true);
    QPointer<ChatView> self(this);
    spawn(this, [self, project_id]() -> QCoro::Task<void> {
        if (self && self->engine_) {
            try {
                co_await self->engine_->load_history(project_id);
            } catch (const std::exception& error) {
                log_error(error, QStringLiteral("Loading the chat history"));
            }
        } else if (self) {
            self->set_chat_loading(false);
        }
        // Queued output is replayed only if this project is still the selected one when the load
        // finishes.
        if (!self || project_id.isEmpty()) {
            co_return;
        }
        const auto selected = self->selected_project();
        if (selected && *selected == project_id) {
            self->show_pending_messages(project_id);
        }
    }, QStringLiteral("Loading the chat history"));
}

void ChatView::show_pending_messages(const QString& project_id)
{
    // take() empties the queue first, so the replay cannot run twice. The project is selected at
    // this point, so append_message draws each entry instead of queueing it again.
    const QList<PendingEntry> entries = pending_messages_.take(project_id);
    if (!entries.isEmpty()) {
        // One batch covers the whole replay, so the transcript updates once for all queued rows.
        auto batch = chat_batch();
        for (const PendingEntry& entry : entries) {
            if (const auto* changes = std::get_if<FileChangesEntry>(&entry)) {
                append_file_changes(changes->file_changes, changes->project_id, changes->sent_at);
                continue;
            }
            const auto& message = std::get<MessageEntry>(entry);
            if (was_drawn_by_history(message)) {
                continue;
            }
            append_message(message.role, message.content, message.apply_markdown, message.attachments,
                           message.message_type, message.project_id, message.sent_at, message.llm_mode);
        }
    }
    // Terminal operations run after the messages and in their original order; an empty role falls
    // back to "tool".
    const QList<TerminalOp> ops = pending_terminal_ops_.take(project_id);
    for (const TerminalOp& op : ops) {
        if (const auto* append = std::get_if<TerminalAppend>(&op)) {
            append_terminal_output(append->terminal_id, append->chunk, append->title, append->status,
                                   append->role.isEmpty() ? QStringLiteral("tool") : append->role, project_id);
        } else if (const auto* finalize = std::get_if<TerminalFinalize>(&op)) {
            finalize_terminal_output(finalize->terminal_id, finalize->status, project_id);
        } else {
            const auto& input = std::get<TerminalInputState>(op);
            set_terminal_input_state(input.terminal_id, input.waiting, input.prompt, project_id, input.secret);
        }
    }
    // Once its queue has been shown, the project is no longer unread, and the thinking, status and
    // queue indicators are brought up to date.
    if (deps_.clear_project_unread) {
        deps_.clear_project_unread(project_id);
    }
    sync_thinking_indicator(project_id);
    sync_status_indicator(project_id);
    sync_queued_messages_indicator(project_id);
}

void ChatView::clear_chat_display()
{
    // Resets only the selected project's signature and script; drawn_since_clear_ is emptied, so
    // replay dedupe counts only rows drawn after this clear.
    thinking_visible_ = false;
    const QString selected = selected_project().value_or(QString());
    last_attachment_signature_by_project_.remove(selected);
    pending_script_for_next_message_.remove(selected);
    drawn_since_clear_.clear();
    chat_display->begin_history_initialization();
    chat_display->clear();
}

void ChatView::finish_history_load()
{
    chat_display->finish_history_load();
}

void ChatView::set_chat_loading(bool active)
{
    // The size is set on every call because the transcript may have been resized while the overlay
    // was hidden; raise keeps it above the transcript's other children.
    chat_loading_overlay->setGeometry(chat_display->rect());
    chat_loading_overlay->setVisible(active);
    if (active) {
        chat_loading_overlay->raise();
    }
}

void ChatView::scroll_chat_to_latest(bool animated)
{
    chat_display->scroll_to_latest(animated);
}

void ChatView::force_scroll_chat_to_latest()
{
    chat_display->force_scroll_to_bottom();
}

std::pair<int, int> ChatView::capture_chat_scroll_state()
{
    return chat_display->capture_scroll_state();
}

void ChatView::restore_chat_scroll_after_prepend(int value, int maximum)
{
    chat_display->restore_scroll_after_prepend(value, maximum);
}

bool ChatView::chat_has_vertical_scroll()
{
    return chat_display->has_vertical_scroll();
}

// ---- terminal blocks ------------------------------------------------------

void ChatView::append_terminal_output(const QString& terminal_id, const QString& chunk, const QString& title,
                                      const QString& status, const QString& role, const QString& project_id)
{
    // Each off-screen terminal operation is queued in order and marks its project unread, the same
    // as queued messages.
    if (!is_on_screen(project_id)) {
        pending_terminal_ops_[project_id].append(TerminalAppend{terminal_id, chunk, title, status, role});
        if (deps_.mark_project_unread) {
            deps_.mark_project_unread(project_id);
        }
        return;
    }
    // Rows with an empty role are drawn as "tool", the same default the replay uses.
    chat_display->append_terminal_output(role.isEmpty() ? QStringLiteral("tool") : role, terminal_id, title, chunk,
                                         status);
}

void ChatView::finalize_terminal_output(const QString& terminal_id, const QString& status, const QString& project_id)
{
    if (!is_on_screen(project_id)) {
        pending_terminal_ops_[project_id].append(TerminalFinalize{terminal_id, status});
        if (deps_.mark_project_unread) {
            deps_.mark_project_unread(project_id);
        }
        return;
    }
    chat_display->finalize_terminal_output(terminal_id, status);
}

void ChatView::set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt_text,
                                        const QString& project_id, bool secret)
{
    if (!is_on_screen(project_id)) {
        pending_terminal_ops_[project_id].append(TerminalInputState{terminal_id, waiting, prompt_text, secret});
        if (deps_.mark_project_unread) {
            deps_.mark_project_unread(project_id);
        }
        return;
    }
    chat_display->set_terminal_input_state(terminal_id, waiting, prompt_text, secret);
}

// ---- status panel ---------------------------------------------------------

QString ChatView::sync_status_text() const
{
    return sync_status_panel->text();
}

// Lines with an empty owner belong to every project, so they show whichever project is selected.
QList<ChatView::StatusLine> ChatView::status_lines_for(const QString& project_id) const
{
    QList<StatusLine> lines;
    for (const StatusLine& line : status_messages_) {
        if (line.owner.isEmpty() || line.owner == project_id) {
            lines << line;
        }
    }
    return lines;
}

// Keys are unique. An existing key is updated in place and keeps its position, and a new key is
// appended; the panel shows the last line. For example, "sync:1" followed by "idx" shows the "idx"
// text, and Cancel is hidden.
void ChatView::show_sync_status(const QString& message, const QString& key, const QString& project_id)
{
    sync_status_hide_timer->stop();
    auto existing = std::find_if(status_messages_.begin(), status_messages_.end(),
                                 [&key](const StatusLine& line) { return line.key == key; });
    if (existing != status_messages_.end()) {
        existing->owner = project_id;
        existing->text = message;
    } else {
        status_messages_.append({key, project_id, message});
    }
    // While the panel is already up, the redraw waits for the refresh timer; otherwise it happens
    // now, so the panel appears without delay.
    if (sync_status_panel->isVisible() && sync_status_panel->requested_visible()) {
        sync_status_refresh_timer->start();
    } else {
        sync_status_indicator();
    }
}

// The refresh timer is stopped because the redraw happens here immediately.
void ChatView::hide_sync_status(const QString& key)
{
    status_messages_.removeIf([&key](const StatusLine& line) { return line.key == key; });
    sync_status_refresh_timer->stop();
    sync_status_indicator();
}

// With no lines left, a panel that was shown stays up for at least SYNC_STATUS_MIN_VISIBLE_MS. If
// the minimum were 1000 ms and the panel had been up for 300 ms, the hide timer would fire after
// 701 ms and this would run again.
void ChatView::sync_status_indicator(const QString& project_id)
{
    const QString project = project_id.isEmpty() ? selected_project().value_or(QString()) : project_id;
    const QList<StatusLine> lines = status_lines_for(project);
    if (lines.isEmpty()) {
        const bool requested = sync_status_panel->requested_visible();
        if (sync_status_panel->isVisible() || requested) {
            if (requested && sync_status_visible_since_) {
                const qint64 shown_for = deps_.now_ms() - *sync_status_visible_since_;
                const qint64 remaining = SYNC_STATUS_MIN_VISIBLE_MS - shown_for;
                if (remaining > 0) {
                    sync_status_hide_timer->start(static_cast<int>(std::max<qint64>(1, remaining + 1)));
                    update_flow_control_state();
                    return;
                }
            }
            sync_status_panel->animate(false);
        } else {
            // Already hidden and not requested: the label text, tooltip and panel text are
            // cleared, and there is nothing to animate.
            sync_status_panel->label()->clear();
            sync_status_panel->label()->setToolTip(QString());
            sync_status_panel->set_text(QString());
        }
        update_flow_control_state();
        return;
    }
    sync_status_hide_timer->stop();
    sync_status_panel->set_text(lines.last().text);
    // Cancel is offered only when the line on display belongs to a folder sync.
    sync_status_panel->set_cancellable(lines.last().key.startsWith(kSyncStatusKeyPrefix));
    // The shown-since time is set only when the panel animates in; later lines keep that start
    // time, so the minimum counts from the first appearance.
    if (!sync_status_panel->requested_visible()) {
        sync_status_visible_since_ = deps_.now_ms();
        sync_status_panel->animate(true);
    } else {
        sync_status_panel->place();
    }
    // The panel floats over the transcript's bottom: the transcript gets that
    // much more room below its last row, so the latest bubble can scroll
    // clear of it.
    chat_display->set_bottom_inset(sync_status_panel->height() + SyncStatusPanel::kMargin);
    update_flow_control_state();
}

// Only the selected project's queue is drawn. The removal callback checks that the view and engine
// still exist, because it can run after either is gone.
void ChatView::sync_queued_messages_indicator(const QString& project_id)
{
    if (!engine_) {
        return;
    }
    const QString project = project_id.isEmpty() ? selected_project().value_or(QString()) : project_id;
    const auto selected = selected_project();
    if (!selected || *selected != project) {
        return;
    }
    QPointer<ChatView> self(this);
    queue_panel->set_messages(engine_->queued_user_messages(project), [self](qint64 queue_id) {
        if (self && self->engine_) {
            self->engine_->remove_queued_user_message(queue_id);
        }
    });
}

// ---- Send, Stop and the stop acknowledgement -------------------------------

void ChatView::update_flow_control_state()
{
    // Guards calls from callbacks that can fire before the composer and its Send button exist.
    if (message_input_view == nullptr || message_input_view->send_button == nullptr) {
        return;
    }
    const QString project = selected_project().value_or(QString());
    // Busy means the project has a status line, a thinking count, or a pending stop
    // acknowledgement. Busy with an empty composer shows Stop only; any text, or images the mode
    // supports, shows an enabled Send; idle and empty shows a disabled Send.
    const bool busy = !status_lines_for(project).isEmpty() || thinking_projects_.value(project, 0) > 0 ||
                      stop_feedback_projects_.contains(project);
    const bool has_images = attachments_widget != nullptr && !attachments_widget->images().isEmpty() &&
                            message_input_view->selected_llm_mode_supports_images();
    const bool input = !plain_text().trimmed().isEmpty() || has_images;
    const bool show_stop = busy && !input;
    const bool show_send = !busy || input;
    message_input_view->stop_button->setVisible(show_stop);
    message_input_view->stop_button->setEnabled(show_stop);
    message_input_view->send_button->setVisible(show_send);
    message_input_view->send_button->setEnabled(show_send && input);
    // Whenever Stop is hidden, its pulse style is cleared, so it reappears at its normal colour.
    if (!show_stop) {
        message_input_view->stop_button->setStyleSheet(QString());
    }
}

// Each press restarts the pulse from the first frame and restarts the clear timer, so the
// acknowledgement lasts kStopFeedbackMs from the latest press.
void ChatView::begin_stop_feedback(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    stop_feedback_projects_.insert(project_id);
    stop_animation_index_ = 0;
    if (!stop_animation_timer->isActive()) {
        stop_animation_timer->start();
    }
    stop_feedback_clear_timer->start();
    update_flow_control_state();
}

void ChatView::stop_pulse_step()
{
    const auto selected = selected_project();
    // If the selected project has no stop feedback, for example after a change of project, all
    // feedback is ended and the pulse stops.
    if (!selected || !stop_feedback_projects_.contains(*selected)) {
        end_stop_feedback();
        return;
    }
    const int frames = static_cast<int>(std::size(kStopPulseAlphas));
    const QString alpha = QString::fromLatin1(kStopPulseAlphas[stop_animation_index_ % frames]);
    message_input_view->stop_button->setStyleSheet(
        QStringLiteral("QPushButton#StopFlowButton { background-color: rgba(39, 39, 39, ") + alpha +
        QStringLiteral("); }"));
    // Frames wrap around: with four alphas the index runs 0, 1, 2, 3, 0, and so on.
    stop_animation_index_ = (stop_animation_index_ + 1) % frames;
}

void ChatView::end_stop_feedback(const QString& project_id)
{
    // An empty id clears the feedback for every project; the timers and style are reset only when
    // no project has feedback left.
    if (project_id.isEmpty()) {
        stop_feedback_projects_.clear();
    } else {
        stop_feedback_projects_.remove(project_id);
    }
    if (stop_feedback_projects_.isEmpty()) {
        stop_animation_timer->stop();
        stop_feedback_clear_timer->stop();
        message_input_view->stop_button->setStyleSheet(QString());
    }
    update_flow_control_state();
}

// ---- composer -------------------------------------------------------------

void ChatView::on_send_button_clicked()
{
    log_info(QStringLiteral("Chat send button clicked"));
    start_engine_task([](ChatEngineInterface& engine) { return engine.process_message(); },
                      QStringLiteral("Sending the message"));
}

void ChatView::on_attach_clicked()
{
    if (message_input_view->selected_llm_mode_supports_images()) {
        attachments_widget->open_file_dialog();
    }
}

// Whatever is in the composer is replaced by the text, which is then sent as a normal message.
void ChatView::answer_with_text(const QString& text)
{
    set_text(text);
    start_engine_task([](ChatEngineInterface& engine) { return engine.process_message(); },
                      QStringLiteral("Sending the message"));
}

void ChatView::add_pasted_image(const QImage& image)
{
    if (!message_input_view->selected_llm_mode_supports_images() || image.isNull()) {
        return;
    }
    // The holder refuses images past its limit.
    attachments_widget->add_qimage(image);
}

void ChatView::add_pasted_image_file(const QString& path)
{
    // Only a path to an existing file is passed on; directories and missing paths are ignored.
    if (!message_input_view->selected_llm_mode_supports_images() || !QFileInfo(path).isFile()) {
        return;
    }
    attachments_widget->add_images_from_files({path});
}

void ChatView::update_attachments_overlay()
{
    const QList<QPixmap>& images = attachments_widget->images();
    // Images left from a mode that accepted them are discarded when the selected mode does not,
    // and this call returns without redrawing the overlay.
    if (!images.isEmpty() && !message_input_view->selected_llm_mode_supports_images()) {
        attachments_widget->clear_images();
        return;
    }
    if (images.isEmpty()) {
        // An empty list is handed to the overlay instead of hiding it.
        attachments_overlay->update_images({});
    } else {
        attachments_overlay->update_images(images);
        attachments_overlay->position_overlay(message_input());
        attachments_overlay->show();
        attachments_overlay->raise();
    }
    update_flow_control_state();
}

void ChatView::sync_image_capability()
{
    update_attachments_overlay();
}

// Affects only the Send button and the input; Stop and the attach button are left as they are.
void ChatView::set_composer_enabled(bool enabled)
{
    message_input_view->send_button->setEnabled(enabled);
    message_input()->setEnabled(enabled);
}

// Refreshes everything placed by hand rather than by the layout: the transcript's row layout, the
// attachments overlay and the status panel.
void ChatView::updateSize()
{
    dlog(QStringLiteral("Chat view updateSize"));
    chat_display->request_layout_refresh();
    update_attachments_overlay();
    sync_status_panel->place();
}

// Explains the request first, then opens a directory picker that starts in the home directory and
// returns whatever the picker returns.
QString ChatView::request_directory_from_user()
{
    StandardDialog::info(this, _("Notification"), _("You need to select the project directory"));
    return DialogService::instance().existingDirectory(this, _("Select Project Directory"), QDir::homePath());
}

void ChatView::show_autocomplete_inline(const QString& suggestion)
{
    message_input()->set_suggestion(suggestion);
}

void ChatView::hide_autocomplete_inline()
{
    message_input()->clear_suggestion();
}

void ChatView::refresh_free_message_usage()
{
    message_input_view->refresh_free_message_usage();
}

QString ChatView::plain_text() const
{
    return message_input()->toPlainText();
}

void ChatView::set_text(const QString& text)
{
    // The cursor is moved to the end so that typing continues after the inserted text.
    message_input()->setPlainText(text);
    message_input()->moveCursor(QTextCursor::End);
}

void ChatView::clear_text()
{
    message_input()->clear();
}

QString ChatView::selected_llm_mode() const
{
    return message_input_view->selected_llm_mode();
}

QStringList ChatView::get_images_base64() const
{
    return attachments_widget->get_images_base64();
}

void ChatView::clear_images()
{
    attachments_widget->clear_images();
}

int ChatView::restore_images(const QStringList& images_base64)
{
    return attachments_widget->restore_images_base64(images_base64);
}

// ---- events ---------------------------------------------------------------

bool ChatView::eventFilter(QObject* watched, QEvent* event)
{
    // Return without Shift sends and consumes the key; Shift+Return passes through and inserts a
    // new line. Only Qt::Key_Return is caught, so the keypad Enter key (Qt::Key_Enter) also passes
    // through.
    if (message_input_view != nullptr && watched == message_input() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return && !key->modifiers().testFlag(Qt::ShiftModifier)) {
            log_info(QStringLiteral("Chat send triggered by Enter key"));
            on_send_button_clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The status panel floats and is not in the layout, so it is placed again on every resize. A
    // hidden overlay is sized when set_chat_loading shows it.
    sync_status_panel->place();
    if (chat_loading_overlay->isVisible()) {
        chat_loading_overlay->setGeometry(chat_display->rect());
    }
}
