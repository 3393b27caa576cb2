#include "core/message_handler/message_handler.h"

#include "api/api_errors.h"
#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"
#include "core/message_handler/tool_output_formatter.h"
#include "core/project_runner.h"
#include "core/projects/project_manager.h"
#include "utils/async/async.h"
#include "utils/json_text.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr int kMaxPendingEchoes = 20;
constexpr int kSeenIdsLimit = 2000;
constexpr int kSeenIdsKept = 1000;
constexpr int kWelcomeServiceLimit = 5;
constexpr int kWelcomeExampleLimit = 3;
constexpr auto kAutofillPause = 30ms;
// A poll reads at most this many answers (of 100 messages) at a time.
constexpr int kPollMaxRounds = 20;

const QStringList kModes{QStringLiteral("auto"), QStringLiteral("free"), QStringLiteral("cheap"),
                         QStringLiteral("full")};

const QStringList kUnfinishedProgressMarkers{
    QStringLiteral("начинаю"),     QStringLiteral("приступаю"), QStringLiteral("создаю"),
    QStringLiteral("обновляю"),    QStringLiteral("дорабатываю"), QStringLiteral("перехожу к"),
    QStringLiteral("сначала"),     QStringLiteral("затем"),     QStringLiteral("теперь"),
    QStringLiteral("у меня достаточно данных"), QStringLiteral("starting"), QStringLiteral("creating"),
    QStringLiteral("updating"),    QStringLiteral("continuing"), QStringLiteral("now i"),
    QStringLiteral("i will"),      QStringLiteral("i'll"),      QStringLiteral("let me"),
};
const QStringList kFinalResponseMarkers{
    QStringLiteral("готово"), QStringLiteral("сделано"), QStringLiteral("завершено"), QStringLiteral("проект готов"),
    QStringLiteral("done"),   QStringLiteral("completed"), QStringLiteral("finished"),
};
const QStringList kTerminalResultMarkers{
    QStringLiteral("cancelled by user"),
    QStringLiteral("task was cancelled"),
    QStringLiteral("stop signal sent to the running"),
    QStringLiteral("project structure sending cancelled"),
    QStringLiteral("background desktop task started"),
    QStringLiteral("background desktop task is already running"),
};
const QStringList kDirtyingTools{QStringLiteral("delete"), QStringLiteral("create_dir"), QStringLiteral("write_file"),
                                 QStringLiteral("move_project_file")};
const QStringList kWelcomeIgnoredDirectories{QStringLiteral("venv"),   QStringLiteral("__pycache__"),
                                             QStringLiteral("node_modules"), QStringLiteral(".git"),
                                             QStringLiteral(".idea"),  QStringLiteral(".venv"),
                                             QStringLiteral(".vscode")};
const QStringList kWelcomeIgnoredFiles{QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db")};

const QString kNoOutput = QStringLiteral("Command finished with no output.");

struct ErrorCodeText {
    const char* code;
    const char* text;
};
const ErrorCodeText kSendErrorMessages[] = {
    {"DAILY_LITE_GLYPH_LIMIT_REACHED",
     "Daily Lite glyph limit reached. Add glyphs or upgrade your plan to continue today."},
    {"GLYPH_BALANCE_LOW", "Your glyph balance is too low to send messages. Please top up to continue."},
    {"GLYPH_BALANCE_UNAVAILABLE", "Unable to check your glyph balance. Please try again."},
    {"IMAGE_INPUT_UNSUPPORTED",
     "Selected Ostrel mode does not support image attachments. Switch to Pro or send the message without an image."},
    {"LLM_GATE_UNAVAILABLE", "Unable to send the message. Please check your internet connection and try again."},
    {"MESSAGE_SEND_FAILED", "Failed to send message, please try again."},
    {"MESSAGE_TOO_LONG", "Message is too long. Maximum length is 30000 characters."},
    {"MODEL_OVERRIDE_DISABLED", "Explicit Ostrel model selection is not enabled for this backend"},
    {"MODEL_OVERRIDE_INVALID", "Selected Ostrel model is invalid."},
    {"PLAN_MODE_UNAVAILABLE", "Selected Ostrel mode is not available on your plan"},
    {"AUTO_LLM_MODE_DISABLED", "Automatic Ostrel mode is not enabled"},
};

// Python's len(): code points, not UTF-16 units.
qsizetype char_count(const QString& text)
{
    return text.toUcs4().size();
}

QString text_of(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool flag_of(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    return it->is_boolean() ? it->get<bool>() : true;
}

Json messages_of(const Json& response)
{
    if (response.is_object()) {
        const auto it = response.find("messages");
        if (it != response.end() && it->is_array()) {
            return *it;
        }
    }
    return Json::array();
}

// History pages come as a list, or wrapped in an object by some servers.
Json page_of(const Json& answer)
{
    if (answer.is_array()) {
        return answer;
    }
    for (const char* key : {"messages", "results", "items"}) {
        if (answer.is_object() && answer.contains(key) && answer[key].is_array()) {
            return answer[key];
        }
    }
    return Json::array();
}

QString too_long_text()
{
    return format_named(_("Message is too long. Maximum length is {limit} characters."),
                        {{QStringLiteral("limit"), QString::number(MAX_OUTBOUND_MESSAGE_CHARS)}});
}

bool is_hidden_technical_text(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.startsWith(QStringLiteral("Focus '"))
        && (text.contains(QStringLiteral(" updated (")) || text.contains(QStringLiteral(" created for you"))
            || text.contains(QStringLiteral(" set active")))) {
        return true;
    }
    return text.startsWith(QStringLiteral("Выполнение run_shell_script"))
           || text.startsWith(QStringLiteral("Waiting for desktop execution.."));
}

bool is_assistant_text(const NormalizedMessage& message)
{
    return message.message_type == u"message" && (message.role == u"assistant" || message.role == u"bot");
}

bool is_tool_call(const NormalizedMessage& message)
{
    return message.message_type == u"function_call" && message.function_call.has_value();
}

bool is_renderable(const NormalizedMessage& message)
{
    return !message.hidden && !is_hidden_technical_text(message.message)
           && message.message_type != u"function_call_output";
}

qint64 whole_number(const Json& value)
{
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    return 0;
}

QString html_escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

QString value_text(const ReturnAction& item)
{
    return item.value;
}

QString execution_output(const ReturnActions& results)
{
    QStringList parts;
    for (const ReturnAction& item : results) {
        const QString text = value_text(item);
        if (!text.isEmpty()) {
            parts << text;
        }
    }
    return parts.isEmpty() ? kNoOutput : parts.join(u'\n');
}

QString display_text(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    JsonTextOptions options;
    options.indent = 2;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

bool folder_has_content(const QString& root)
{
    QDir dir(root);
    if (root.isEmpty() || !dir.exists()) {
        return false;
    }
    QStringList pending{dir.absolutePath()};
    while (!pending.isEmpty()) {
        const QDir current(pending.takeFirst());
        const QFileInfoList entries =
            current.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() && !entry.isSymLink()) {
                if (!kWelcomeIgnoredDirectories.contains(entry.fileName())) {
                    pending << entry.absoluteFilePath();
                }
            } else if (!kWelcomeIgnoredFiles.contains(entry.fileName())) {
                return true;
            }
        }
    }
    return false;
}

// Coalesces the file changes of a chain: repeats dropped, records of one
// (old_path, path) pair merged into the first with their counts summed.
QList<Json> coalesce_file_changes(const QList<Json>& changes)
{
    QList<Json> out;
    QSet<QString> seen;
    QHash<QString, int> by_pair;
    for (const Json& change : changes) {
        if (!change.is_object()) {
            continue;
        }
        const QString canonical = QString::fromStdString(nlohmann::json(change).dump());
        if (seen.contains(canonical)) {
            continue;
        }
        seen.insert(canonical);
        const QString pair = QString::fromStdString(change.value("old_path", Json()).dump()) + u'\x1f'
                             + QString::fromStdString(change.value("path", Json()).dump());
        const auto found = by_pair.constFind(pair);
        if (found == by_pair.constEnd()) {
            by_pair.insert(pair, static_cast<int>(out.size()));
            out << change;
            continue;
        }
        Json& merged = out[*found];
        const qint64 additions = whole_number(merged.value("additions", Json())) + whole_number(change.value("additions", Json()));
        const qint64 deletions = whole_number(merged.value("deletions", Json())) + whole_number(change.value("deletions", Json()));
        for (auto it = change.begin(); it != change.end(); ++it) {
            merged[it.key()] = it.value();
        }
        merged["additions"] = additions;
        merged["deletions"] = deletions;
    }
    return out;
}

FocusFileChanges focus_counts(const QList<Json>& changes)
{
    FocusFileChanges counts;
    QSet<QString> pairs;
    QSet<QString> paths;
    for (const Json& change : changes) {
        if (!change.is_object()) {
            continue;
        }
        const qint64 additions = std::max<qint64>(0, whole_number(change.value("additions", Json())));
        const qint64 deletions = std::max<qint64>(0, whole_number(change.value("deletions", Json())));
        const QString status = text_of(change, "status").trimmed().toLower();
        if (status == u"unchanged" && additions == 0 && deletions == 0) {
            continue;
        }
        const QString path = text_of(change, "path").trimmed();
        const QString old_path = text_of(change, "old_path").trimmed();
        if (path.isEmpty() && old_path.isEmpty()) {
            continue;
        }
        pairs.insert(old_path + u'\x1f' + path);
        if (!path.isEmpty()) {
            paths.insert(path);
        }
        if (text_of(change, "operation") != u"move_file") {
            counts.added_rows_count += additions;
            counts.deleted_rows_count += deletions;
        }
    }
    counts.changed_files_count = pairs.size();
    counts.affected_file_paths = QStringList(paths.begin(), paths.end());
    counts.affected_file_paths.sort();
    return counts;
}

void print_diagnostic(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
    log_info(line);
}

} // namespace

QString normalize_send_llm_mode(const QString& mode)
{
    const QString value = mode.trimmed().toLower();
    return kModes.contains(value) ? value : QStringLiteral("cheap");
}

QString message_send_error_text(const std::exception& error, const std::optional<QString>& fallback)
{
    if (const auto* api = dynamic_cast<const ApiResponseError*>(&error); api && api->code) {
        const QString code = api->code->trimmed();
        for (const ErrorCodeText& entry : kSendErrorMessages) {
            if (code == QLatin1String(entry.code)) {
                return _(QString::fromUtf8(entry.text));
            }
        }
    }
    const QString own = QString::fromUtf8(error.what()).trimmed();
    if (!own.isEmpty()) {
        return _(own);
    }
    if (fallback && !fallback->isEmpty()) {
        return *fallback;
    }
    return _("Failed to send message, please try again.");
}

// Everything one reply collects while it is handled.
struct MessageHandler::ReplyWork {
    QStringList result_projects; // in the order of their first result
    QHash<QString, ReturnActions> results;
    QHash<QString, QList<QPair<Json, ReturnActions>>> executions;
    QList<FrontendToolCall> batch;
    QStringList formatted_projects;
    QHash<QString, QString> formatted;
    QHash<QString, Json> tool_results;

    void add(const QString& project_id, const Json& call, const ReturnActions& items)
    {
        if (items.isEmpty()) {
            return;
        }
        if (!result_projects.contains(project_id)) {
            result_projects << project_id;
        }
        results[project_id] += items;
        executions[project_id] << qMakePair(call, items);
    }
};

MessageHandler::MessageHandler(ChatViewInterface& view, ComposerInterface& composer, EngineServices services,
                               QObject* parent)
    : QObject(parent),
      view_(view),
      composer_(composer),
      services_(std::move(services)),
      projects_(*ProjectManager::instance()),
      normalizer_([](const QString& project_id) { return ProjectManager::instance()->get_project_path(project_id); },
                  services_.focus.trigger_immediate_refresh),
      alive_(CancelToken::forLifetimeOf(this))
{
    if (!services_.monotonic_ms) {
        services_.monotonic_ms = EngineServices::defaults().monotonic_ms;
    }
    if (!services_.sleep) {
        services_.sleep = EngineServices::defaults().sleep;
    }
    if (services_.make_tool_runner) {
        tool_runner_ = services_.make_tool_runner(*this, view_);
    }
    if (!services_.telegram_bridge && services_.make_telegram_bridge) {
        services_.telegram_bridge = services_.make_telegram_bridge(view_, [this] { return tool_runner_.get(); });
    }
    spawn(this, [this]() -> QCoro::Task<> {
        if (!services_.server.telegram_status || !services_.telegram_bridge) {
            co_return;
        }
        try {
            const Json status = co_await guarded(services_.server.telegram_status());
            if (status.is_object() && status.value("linked", false) && !services_.telegram_bridge->is_running()) {
                services_.telegram_bridge->start();
            }
        } catch (const std::exception&) {
            // Without the link status the bridge simply stays off.
        }
    }, QStringLiteral("Telegram bridge bootstrap"));
    if (services_.start_message_poll) {
        start_message_poll();
    }
}

MessageHandler::~MessageHandler()
{
    // Every coroutine of the engine races its awaits with this token: they
    // unwind now, while the members they may still name are alive.
    alive_.cancel();
    if (poll_token_) {
        poll_token_->cancel();
    }
}

template <typename T>
QCoro::Task<T> MessageHandler::guarded(QCoro::Task<T> task)
{
    return race(std::move(task), alive_);
}

QString MessageHandler::selected_project() const
{
    return projects_.project_id().value_or(QString());
}

// ---------------------------------------------------------------- composer

QCoro::Task<void> MessageHandler::process_message()
{
    const QString text = composer_.plain_text().trimmed();
    const QString project = selected_project();
    if (char_count(text) > MAX_OUTBOUND_MESSAGE_CHARS) {
        view_.append_message(QStringLiteral("info"), too_long_text(), true, {}, QStringLiteral("message"), project);
        co_return;
    }
    composer_.clear_text();
    const QString mode = normalize_send_llm_mode(composer_.selected_llm_mode());
    const QStringList images = composer_.get_images_base64();
    composer_.clear_images();

    if (!project.isEmpty() && in_flight_.contains(project)) {
        queue_user_send(project, text, images, mode);
        co_return;
    }

    const QString signature = text + u'\x1f' + QString::number(images.size()) + u'\x1f' + project + u'\x1f' + mode;
    const qint64 now = services_.monotonic_ms();
    if (has_signature_ && signature == last_signature_ && now - last_signature_ms_ < DUPLICATE_SEND_WINDOW_MS) {
        log_warning(QStringLiteral("Ignoring duplicate outbound desktop send"));
        co_return;
    }
    has_signature_ = true;
    last_signature_ = signature;
    last_signature_ms_ = now;

    if (text.startsWith(u'!')) {
        const QString line = text.mid(1);
        const qsizetype space = line.indexOf(u' ');
        const QString command = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        // Built before the await: g++ 12 destroys a conditional's temporary
        // in a co_await expression twice.
        QStringList params;
        if (!rest.isEmpty()) {
            params = rest.split(u'|');
        }
        co_await system_command(command, params);
        co_return;
    }
    if (text.isEmpty() && images.isEmpty()) {
        log_info(QStringLiteral("Send ignored because message and attachments are empty"));
        co_return;
    }
    SendOptions options;
    options.attachments = images;
    options.end_active_turn = true;
    options.llm_mode = mode;
    co_await send_message(text, options);
}

QCoro::Task<void> MessageHandler::system_command(QString command, QStringList params)
{
    const QString project = selected_project();
    const auto found = services_.server.commands.constFind(command);
    if (found == services_.server.commands.constEnd()) {
        view_.append_message(QStringLiteral("sys"), _("Unknown command") + QStringLiteral(": ") + command, true, {},
                             QStringLiteral("message"), project);
        co_return;
    }
    QString shown;
    try {
        shown = display_text(co_await guarded((*found)(params)));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        shown = QString::fromUtf8(error.what());
    }
    view_.append_message(QStringLiteral("sys"), shown, true, {}, QStringLiteral("message"), project);
}

// ---------------------------------------------------------------- send path

QCoro::Task<void> MessageHandler::send_message(QString message, SendOptions options)
{
    view_.hide_autocomplete_inline();
    SendContext context;
    context.message = message;
    context.attachments = options.attachments;
    context.project_id = options.project_id.isEmpty() ? selected_project() : options.project_id;
    context.display_user_message = options.display_user_message;
    context.is_technical_continue = options.is_technical_continue;
    context.is_internal_bridge = options.is_internal_bridge;
    context.end_active_turn = options.end_active_turn;
    context.use_saved_structure = options.use_saved_structure;
    context.llm_mode = normalize_send_llm_mode(options.llm_mode.isEmpty() ? composer_.selected_llm_mode()
                                                                           : options.llm_mode);
    context.tool_results = options.tool_results.is_array() ? options.tool_results : Json::array();
    if (context.project_id.isEmpty()) {
        log_warning(QStringLiteral("Cannot create send context because no project is selected"));
        log_warning(QStringLiteral("Send aborted before API call: no active project context"));
        co_return;
    }
    if (!context.is_internal_bridge && char_count(context.message) > MAX_OUTBOUND_MESSAGE_CHARS) {
        view_.append_message(QStringLiteral("info"), too_long_text(), true, {}, QStringLiteral("message"),
                             context.project_id);
        composer_.set_text(context.message);
        log_warning(QStringLiteral("Send refused: message too long"),
                    {{QStringLiteral("length"), QString::number(char_count(context.message))}});
        co_return;
    }
    co_await run_send(std::move(context));
}

QCoro::Task<void> MessageHandler::run_send(SendContext context)
{
    const QString project = context.project_id;
    const bool user_send = !context.is_internal_bridge && !context.is_technical_continue;

    std::optional<Json> attachments;
    if (!context.attachments.isEmpty()) {
        Json entries = Json::array();
        for (int i = 0; i < context.attachments.size(); ++i) {
            entries.push_back({{"name", "image_" + std::to_string(i) + ".png"},
                               {"type", "image"},
                               {"content_base64", "data:image/png;base64," + context.attachments[i].toStdString()}});
        }
        attachments = entries;
    }

    qint64 epoch = 0;
    if (user_send) {
        awaiting_user_.remove(project);
        epoch = _bump_flow_epoch(project);
    } else {
        epoch = _current_flow_epoch(project);
    }
    _begin_project_activity(project);

    bool paused_pollers = false;
    try {
        {
            auto batch = view_.chat_batch();
            if (context.should_display_user()) {
                record_local_echo(project, context.message.trimmed(), static_cast<int>(context.attachments.size()));
                view_.append_message(QStringLiteral("user"), context.message, true, context.attachments,
                                     QStringLiteral("message"), project);
            }
            view_.show_thinking(project);
        }
        view_.scroll_chat_to_latest(true);
        if (services_.focus.pause_auto_refresh) {
            services_.focus.pause_auto_refresh(project);
        }
        if (user_send) {
            // Marked before the first await: a second composer send in the
            // window of the poller pause is queued, not sent beside this one.
            in_flight_.insert(project, true);
            paused_pollers = true;
            co_await pause_background_pollers();
        }

        if (!projects_.app_features_loaded()) {
            co_await guarded(projects_.ensure_app_features_loaded());
        }
        try {
            co_await guarded(projects_.refresh_project_index_source(project));
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            log_warning(QStringLiteral("Failed to refresh project index source; using cached selection"));
        }

        const bool uses_saved_source = projects_.uses_saved_index_source(project);
        bool use_saved_structure = true;
        std::optional<Json> structure;
        bool proceed = true;
        if (wants_fresh_structure(context, uses_saved_source)) {
            try {
                const std::optional<PreparedStructure> prepared =
                    co_await prepare_structure(project, force_fresh_structure_projects_.contains(project));
                if (!prepared) {
                    log_warning(QStringLiteral("Send aborted before API call: project structure preparation returned no data"));
                    proceed = false;
                } else {
                    structure = prepared->project_structure;
                    use_saved_structure = prepared->use_saved_structure;
                    force_fresh_structure_projects_.remove(project);
                }
            } catch (const ApiConnectionError&) {
                log_warning(QStringLiteral("Fresh project sync failed; sending with the last saved server structure"));
                use_saved_structure = true;
                structure.reset();
            }
        } else if (!uses_saved_source && !ensure_project_folder(project)) {
            log_warning(QStringLiteral("Send aborted before API call: project directory is unavailable"));
            proceed = false;
        }

        if (proceed) {
            if (!context.is_technical_continue) {
                last_sent_user_message_ = context.message;
            }
            SendMessageRequest request;
            request.message = context.outbound_text();
            request.project_id = project;
            request.project_structure = structure;
            request.attachments = attachments;
            request.use_saved_structure = use_saved_structure;
            request.is_internal_bridge = context.is_internal_bridge;
            request.end_active_turn = context.end_active_turn;
            request.llm_mode = context.llm_mode;
            if (!context.tool_results.empty()) {
                request.tool_results = context.tool_results;
            }
            request.index_snapshot_id = projects_.get_project_info(project).index_snapshot_id.value_or(QString());

            const Json reply = co_await guarded(services_.server.send_message(std::move(request)));
            if (!_is_flow_epoch_current(project, epoch)) {
                _note_seen_messages(project, messages_of(reply));
            } else {
                hand_over_spellcheck_words(project);
                const bool triggered =
                    co_await _handle_response(reply, project, user_send, epoch, context.llm_mode);
                view_.refresh_free_message_usage();
                if (!context.is_technical_continue && _is_flow_epoch_current(project, epoch)) {
                    last_sent_user_message_.reset();
                }
                play_sound_if_chain_ended(context, epoch, triggered);
            }
        }
    } catch (const CancelledError&) {
        // The engine is gone; nothing of it may be touched.
        throw;
    } catch (const InfoAPIException& error) {
        log_warning(QStringLiteral("Message send refused by the server"),
                    {{QStringLiteral("detail"), error.detail}, {QStringLiteral("code"), error.code.value_or(QString())}});
        show_send_failure(context, message_send_error_text(error, error.detail), true);
    } catch (const ApiConnectionError& error) {
        log_warning(QStringLiteral("Message send failed: server unreachable"),
                    {{QStringLiteral("error"), error.message()}});
        const QString text = error.message().trimmed();
        show_send_failure(context, text.isEmpty() ? _("Failed to reach the server, please try again.") : text,
                          !user_send);
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Message send failed"));
        show_send_failure(context, message_send_error_text(error, _("Failed to send message, please try again.")),
                          !user_send);
    } catch (...) {
        log_exception(QStringLiteral("Message send failed"));
        show_send_failure(context, _("Failed to send message, please try again."), !user_send);
    }

    const bool queued = _has_queued_user_messages(project);
    if (user_send) {
        in_flight_.remove(project);
        if (queued) {
            _bump_flow_epoch(project);
        }
        schedule_next_queued_send(project);
    }
    if (paused_pollers && !queued) {
        resume_background_pollers();
    }
    if (services_.focus.resume_auto_refresh) {
        services_.focus.resume_auto_refresh(project);
    }
    view_.hide_thinking(project);
    _end_project_activity(project);
}

void MessageHandler::show_send_failure(const SendContext& context, const QString& text, bool info_line)
{
    const bool user_send = !context.is_internal_bridge && !context.is_technical_continue;
    view_.append_message(info_line ? QStringLiteral("info") : QStringLiteral("Error"), text, true, {},
                         QStringLiteral("message"), context.project_id);
    if (user_send) {
        composer_.set_text(context.message);
    }
}

bool MessageHandler::wants_fresh_structure(const SendContext& context, bool uses_saved_source)
{
    if (uses_saved_source) {
        return false;
    }
    const QString& project = context.project_id;
    if (force_fresh_structure_projects_.contains(project)) {
        return true;
    }
    const ProjectConfigModel& info = projects_.get_project_info(project);
    if (info.index_source_type == QStringLiteral("local") && info.index_source_is_current_user == true
        && !info.last_synced_file_count) {
        return true;
    }
    if (context.use_saved_structure) {
        return false;
    }
    if (context.is_internal_bridge || context.is_technical_continue) {
        return !info.last_synced_file_count.has_value();
    }
    return true;
}

bool MessageHandler::ensure_project_folder(const QString& project_id)
{
    if (const std::optional<QString> path = projects_.get_project_path(project_id); path && !path->isEmpty()) {
        log_info(QStringLiteral("Using project directory"), {{QStringLiteral("path"), *path}});
        return true;
    }
    const QString chosen = view_.request_directory_from_user();
    if (chosen.isEmpty()) {
        return false;
    }
    projects_.set_project_info_path(project_id, chosen);
    return true;
}

QCoro::Task<std::optional<PreparedStructure>> MessageHandler::prepare_structure(QString project_id, bool force)
{
    if (!ensure_project_folder(project_id)) {
        co_return std::nullopt;
    }
    RunningPreparation running;
    running.run = ++preparation_runs_;
    preparations_.insert(project_id, running);
    _begin_project_activity(project_id);

    const QString key = QStringLiteral("sync:") + project_id;
    auto panel_used = std::make_shared<bool>(false);
    QPointer<MessageHandler> self(this);
    StructureProgress progress = [self, project_id, key, panel_used](const QString& text) {
        if (self && self->selected_project() == project_id) {
            self->view_.show_sync_status(text, key, project_id);
            *panel_used = true;
        }
    };

    std::optional<PreparedStructure> result;
    std::exception_ptr failure;
    try {
        result = co_await guarded(
            race(services_.prepare_project_structure(progress, project_id, running.cancel, force), running.cancel));
    } catch (const CancelledError&) {
        if (alive_.isCancelled()) {
            throw;
        }
        result.reset();
    } catch (...) {
        failure = std::current_exception();
    }

    const auto current = preparations_.constFind(project_id);
    if (current != preparations_.constEnd() && current->run == running.run) {
        preparations_.remove(project_id);
    }
    _end_project_activity(project_id);
    if (*panel_used) {
        view_.hide_sync_status(key);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!result && selected_project() == project_id) {
        view_.append_message(QStringLiteral("sys"), _("Project structure sending cancelled."), true, {},
                             QStringLiteral("message"), project_id);
    }
    co_return result;
}

void MessageHandler::record_local_echo(const QString& project_id, const QString& text, int attachments)
{
    auto& echoes = pending_echoes_[project_id];
    echoes << qMakePair(text, attachments);
    while (echoes.size() > kMaxPendingEchoes) {
        echoes.removeFirst();
    }
}

void MessageHandler::hand_over_spellcheck_words(const QString& project_id)
{
    if (!services_.spellcheck) {
        return;
    }
    QStringList flagged;
    const QString project = selected_project();
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    for (const QString& word : composer_.plain_text().split(kBlanks, Qt::SkipEmptyParts)) {
        if (!services_.spellcheck->check_word(word, project) && !flagged.contains(word)) {
            flagged << word;
        }
    }
    if (flagged.isEmpty()) {
        return;
    }
    // The user's own custom words stay; the flagged ones are added to them.
    QStringList words = services_.spellcheck->custom_words(project);
    for (const QString& word : flagged) {
        if (!words.contains(word.trimmed().toLower())) {
            words << word;
        }
    }
    Q_UNUSED(project_id);
    services_.spellcheck->update_custom_words(project, words);
}

void MessageHandler::play_sound_if_chain_ended(const SendContext& context, qint64 epoch, bool triggered)
{
    const QString& project = context.project_id;
    if (triggered || !_is_flow_epoch_current(project, epoch) || awaiting_user_.contains(project)
        || _has_queued_user_messages(project)) {
        return;
    }
    if (services_.play_completion_sound) {
        services_.play_completion_sound();
    }
}

QCoro::Task<void> MessageHandler::pause_background_pollers()
{
    if (poll_token_) {
        // The loop races every await with its token, so cancelling ends it
        // at once; an in-flight poll request is left to finish unobserved.
        const CancelToken token = *poll_token_;
        poll_token_.reset();
        token.cancel();
    }
    if (services_.telegram_bridge) {
        co_await guarded(services_.telegram_bridge->stop_async());
    }
}

void MessageHandler::resume_background_pollers()
{
    if (!poll_token_ && services_.start_message_poll) {
        start_message_poll();
    }
    if (!services_.telegram_bridge || !services_.server.telegram_status) {
        return;
    }
    spawn(this, [this]() -> QCoro::Task<> {
        try {
            const Json status = co_await guarded(services_.server.telegram_status());
            const bool linked = status.is_object() && status.value("linked", false);
            if (linked && !services_.telegram_bridge->is_running()) {
                services_.telegram_bridge->start();
            } else if (!linked && services_.telegram_bridge->is_running()) {
                // Unlinked since: the bridge runs only for a linked account.
                co_await guarded(services_.telegram_bridge->stop_async());
            }
        } catch (const std::exception&) {
            // The link status is asked again after the next send.
        }
    }, QStringLiteral("Telegram bridge resume"));
}

QCoro::Task<void> MessageHandler::send_background_tool_result(QString project_id, Json tool_result)
{
    SendOptions options;
    options.project_id = project_id;
    options.display_user_message = false;
    options.is_internal_bridge = true;
    options.use_saved_structure = true;
    options.tool_results = Json::array({std::move(tool_result)});
    co_await send_message(QString(), options);
}

// ---------------------------------------------------------------- queue, epochs, Stop

void MessageHandler::queue_user_send(const QString& project_id, const QString& text, const QStringList& images,
                                     const QString& mode)
{
    QueuedUserSend queued;
    queued.queue_id = next_queue_id_++;
    queued.message = text;
    queued.attachments = images;
    queued.llm_mode = normalize_send_llm_mode(mode);
    queues_[project_id] << queued;
    refresh_queue_panel(project_id);
    log_info(QStringLiteral("Queued outbound desktop send while project step is in flight"),
             {{QStringLiteral("queue_id"), QString::number(queued.queue_id)},
              {QStringLiteral("queue_size"), QString::number(queues_[project_id].size())}});
}

QList<QueuedUserSend> MessageHandler::get_queued_user_messages(const QString& project_id) const
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    return project.isEmpty() ? QList<QueuedUserSend>() : queues_.value(project);
}

QList<QueuedMessageSummary> MessageHandler::queued_user_messages(const QString& project_id) const
{
    QList<QueuedMessageSummary> out;
    for (const QueuedUserSend& queued : get_queued_user_messages(project_id)) {
        out << QueuedMessageSummary{queued.queue_id, queued.message, static_cast<int>(queued.attachments.size())};
    }
    return out;
}

bool MessageHandler::remove_queued_user_message(qint64 queue_id, const QString& project_id)
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    if (project.isEmpty() || !queues_.contains(project)) {
        return false;
    }
    auto& queue = queues_[project];
    for (int i = 0; i < queue.size(); ++i) {
        if (queue[i].queue_id == queue_id) {
            queue.removeAt(i);
            if (queue.isEmpty()) {
                queues_.remove(project);
            }
            refresh_queue_panel(project);
            return true;
        }
    }
    return false;
}

void MessageHandler::refresh_queue_panel(const QString& project_id)
{
    view_.sync_queued_messages_indicator(project_id);
}

void MessageHandler::schedule_next_queued_send(const QString& project_id)
{
    if (in_flight_.contains(project_id)) {
        return;
    }
    if (awaiting_user_.contains(project_id)) {
        refresh_queue_panel(project_id);
        return;
    }
    if (!queues_.contains(project_id) || draining_.contains(project_id)) {
        return;
    }
    draining_.insert(project_id);
    spawn(this, [this, project_id]() -> QCoro::Task<> { co_await drain_queue(project_id); },
          QStringLiteral("Sending a queued message"));
}

QCoro::Task<void> MessageHandler::drain_queue(QString project_id)
{
    if (queues_.contains(project_id) && !awaiting_user_.contains(project_id)) {
        auto& queue = queues_[project_id];
        const QueuedUserSend next = queue.takeFirst();
        if (queue.isEmpty()) {
            queues_.remove(project_id);
        }
        refresh_queue_panel(project_id);
        SendOptions options;
        options.attachments = next.attachments;
        options.project_id = project_id;
        options.end_active_turn = true;
        options.llm_mode = next.llm_mode;
        co_await send_message(next.message, options);
    }
    draining_.remove(project_id);
    refresh_queue_panel(project_id);
    if (queues_.contains(project_id) && !awaiting_user_.contains(project_id)) {
        schedule_next_queued_send(project_id);
    }
}

qint64 MessageHandler::_bump_flow_epoch(const QString& project_id)
{
    const qint64 next = _current_flow_epoch(project_id) + 1;
    flow_epoch_.insert(project_id, next);
    return next;
}

bool MessageHandler::_is_flow_epoch_current(const QString& project_id, qint64 epoch) const
{
    return _current_flow_epoch(project_id) == epoch;
}

void MessageHandler::_invalidate_project_flow(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    _bump_flow_epoch(project_id);
    awaiting_user_.insert(project_id);
}

bool MessageHandler::_is_waiting_for_user_after_cancel(const QString& project_id) const
{
    return awaiting_user_.contains(project_id);
}

bool MessageHandler::_has_queued_user_messages(const QString& project_id) const
{
    return !project_id.isEmpty() && !queues_.value(project_id).isEmpty();
}

void MessageHandler::set_shell_cancel_events(const QString& project_id)
{
    for (const CancelEventPtr& event : shell_events_.value(project_id)) {
        if (event && !event->is_set()) {
            event->set();
        }
    }
}

void MessageHandler::stop_current_flow()
{
    const QString project = selected_project();
    if (project.isEmpty()) {
        return;
    }
    _invalidate_project_flow(project);
    if (preparations_.contains(project)) {
        preparations_[project].cancel.cancel();
    }
    set_shell_cancel_events(project);
    view_.hide_thinking(project);
    view_.hide_sync_status(QStringLiteral("sync:") + project);
    refresh_queue_panel(project);
}

void MessageHandler::cancel_active_sync()
{
    const QString project = selected_project();
    if (project.isEmpty()) {
        return;
    }
    if (preparations_.contains(project) && !preparations_[project].cancel.isCancelled()) {
        preparations_[project].cancel.cancel();
        _invalidate_project_flow(project);
    }
    set_shell_cancel_events(project);
    refresh_queue_panel(project);
}

void MessageHandler::_register_shell_task(const QString& project_id, const CancelEventPtr& cancel_event)
{
    shell_events_[project_id] << cancel_event;
    _begin_project_activity(project_id);
}

void MessageHandler::_unregister_shell_task(const QString& project_id, const CancelEventPtr& cancel_event)
{
    if (!shell_events_.contains(project_id) || !shell_events_[project_id].contains(cancel_event)) {
        return;
    }
    auto& events = shell_events_[project_id];
    events.removeOne(cancel_event);
    if (events.isEmpty()) {
        shell_events_.remove(project_id);
    }
    _end_project_activity(project_id);
}

void MessageHandler::_begin_project_activity(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    if (++activity_[project_id] == 1) {
        projects_.set_project_busy(project_id, true);
    }
}

void MessageHandler::_end_project_activity(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    const int count = activity_.value(project_id, 0);
    if (count <= 1) {
        activity_.remove(project_id);
        projects_.set_project_busy(project_id, false);
    } else {
        activity_[project_id] = count - 1;
    }
}

// ---------------------------------------------------------------- reply handling

void MessageHandler::_note_seen_messages(const QString& project_id, const Json& messages)
{
    if (project_id.isEmpty() || !messages.is_array() || messages.empty()) {
        return;
    }
    QSet<QString>& seen = seen_ids_[project_id];
    for (const Json& message : messages) {
        if (message.is_object() && message.contains("id")) {
            const QString id = MessageNormalizer::id_text(message["id"]);
            if (!id.isEmpty()) {
                seen.insert(id);
            }
        }
    }
    if (seen.size() > kSeenIdsLimit) {
        QSet<QString> kept;
        for (const QString& id : std::as_const(seen)) {
            if (kept.size() >= kSeenIdsKept) {
                break;
            }
            kept.insert(id);
        }
        seen = kept;
    }
    const Json& first = messages.front();
    if (first.is_object() && first.contains("id")) {
        const QString id = MessageNormalizer::id_text(first["id"]);
        if (!id.isEmpty()) {
            last_seen_id_.insert(project_id, id);
        }
    }
}

bool MessageHandler::_is_seen_message_id(const QString& project_id, const QString& message_id) const
{
    return !message_id.isEmpty() && seen_ids_.value(project_id).contains(message_id);
}

bool MessageHandler::_looks_like_unfinished_progress_message(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty() || char_count(text) > 500 || text.contains(u'?') || text.contains(QChar(0xFF1F))) {
        return false;
    }
    const QString lower = text.toLower();
    for (const QString& marker : kFinalResponseMarkers) {
        if (lower.contains(marker)) {
            return false;
        }
    }
    for (const QString& marker : kUnfinishedProgressMarkers) {
        if (lower.contains(marker)) {
            return true;
        }
    }
    return false;
}

bool MessageHandler::_is_unfinished_assistant_progress(const NormalizedMessage& message)
{
    return is_assistant_text(message) && _looks_like_unfinished_progress_message(message.message);
}

bool MessageHandler::_is_duplicate_user_message(const Json& message, const QString& project_id)
{
    const QString text = text_of(message, "message").trimmed();
    const auto attachments = message.find("attachments");
    const int count = attachments != message.end() && attachments->is_array() ? static_cast<int>(attachments->size()) : 0;
    QString project = project_id;
    if (project.isEmpty()) {
        project = text_of(message, "project_id");
    }
    if (project.isEmpty()) {
        project = selected_project();
    }
    auto& echoes = pending_echoes_[project];
    for (int i = 0; i < echoes.size(); ++i) {
        if (echoes[i].first == text && echoes[i].second == count) {
            echoes.removeAt(i);
            return true;
        }
    }
    return last_sent_user_message_ && !last_sent_user_message_->trimmed().isEmpty()
           && last_sent_user_message_->trimmed() == text;
}

QCoro::Task<bool> MessageHandler::_handle_response(Json response, QString default_project_id, bool suppress_user_echo,
                                                   std::optional<qint64> flow_epoch, std::optional<QString> llm_mode)
{
    const Json messages = messages_of(response);
    if ((flow_epoch && !_is_flow_epoch_current(default_project_id, *flow_epoch))
        || awaiting_user_.contains(default_project_id)) {
        _note_seen_messages(default_project_id, messages);
        co_return false;
    }

    QString follow_up_mode;
    for (auto it = messages.rbegin(); it != messages.rend() && follow_up_mode.isEmpty(); ++it) {
        if (it->is_object() && it->contains("llm_mode")) {
            follow_up_mode = MessageNormalizer::answered_mode((*it)["llm_mode"]).value_or(QString());
        }
    }
    if (follow_up_mode.isEmpty()) {
        follow_up_mode = llm_mode && kModes.contains(llm_mode->trimmed().toLower()) ? llm_mode->trimmed().toLower()
                                                                                      : QStringLiteral("cheap");
    }

    Json kept_raw = Json::array();
    Json skipped_raw = Json::array();
    for (const Json& message : messages) {
        if (!message.is_object()) {
            continue;
        }
        const QString id = message.contains("id") ? MessageNormalizer::id_text(message["id"]) : QString();
        const bool is_user = text_of(message, "role") == u"user";
        if (_is_seen_message_id(default_project_id, id) || (suppress_user_echo && is_user)
            || (is_user && _is_duplicate_user_message(message, default_project_id))) {
            skipped_raw.push_back(message);
        } else {
            kept_raw.push_back(message);
        }
    }

    QList<NormalizedMessage> kept;
    QStringList summary;
    for (const Json& message : kept_raw) {
        kept << normalizer_.normalize(message, default_project_id);
        if (summary.size() < 10) {
            summary << kept.last().message_type + u'/' + kept.last().role + u':' + kept.last().message.left(80);
        }
    }
    log_info(QStringLiteral("Handling message send reply"),
             {{QStringLiteral("received"), QString::number(messages.size())},
              {QStringLiteral("kept"), QString::number(kept.size())},
              {QStringLiteral("messages"), summary.join(QStringLiteral(" | "))}});

    bool has_tool_call = false;
    int renderable = 0;
    for (const NormalizedMessage& message : kept) {
        has_tool_call = has_tool_call || is_tool_call(message);
        renderable += is_renderable(message) ? 1 : 0;
    }
    const bool tool_loop = has_tool_call || renderable > 1;
    int held_back = -1;
    for (int i = static_cast<int>(kept.size()) - 1; i >= 0; --i) {
        if (is_renderable(kept[i]) && !is_tool_call(kept[i])) {
            held_back = i;
            break;
        }
    }

    Json seen = kept_raw;
    for (const Json& message : skipped_raw) {
        seen.push_back(message);
    }
    _note_seen_messages(default_project_id, seen);

    ReplyWork work;
    {
        auto batch = view_.chat_batch();
        for (int i = 0; i < kept.size(); ++i) {
            const NormalizedMessage& message = kept[i];
            if (is_tool_call(message)) {
                const QString notice = message.message.trimmed();
                if (!notice.isEmpty()) {
                    view_.append_message(QStringLiteral("sys tool"), notice, false, {}, message.message_type,
                                         message.project_id, message.sent_at.value_or(QString()));
                }
                _collect_tool_call(message, work);
            } else if (i != held_back) {
                _render_normalized_message(message, tool_loop);
            }
        }
    }

    if (!work.batch.isEmpty()) {
        QStringList names;
        for (const FrontendToolCall& call : work.batch) {
            if (names.size() < 10) {
                names << text_of(call.fn, "name");
            }
        }
        log_info(QStringLiteral("Running desktop tool calls"),
                 {{QStringLiteral("count"), QString::number(work.batch.size())},
                  {QStringLiteral("tools"), names.join(QStringLiteral(", "))}});
        const QList<FrontendToolOutcome> outcomes = co_await guarded(tool_runner_->handle_tool_calls(work.batch));
        for (const FrontendToolOutcome& outcome : outcomes) {
            work.add(outcome.project_id, outcome.call, outcome.results);
        }
    }

    co_await _summarize_tool_results(work);

    for (const QString& project : work.result_projects) {
        Json records = Json::array();
        for (const auto& [call, results] : std::as_const(work.executions[project])) {
            records.push_back({{"tool_call", call}, {"output", execution_output(results).toStdString()}});
        }
        work.tool_results.insert(project, records);
        log_info(QStringLiteral("Tool results ready"),
                 {{QStringLiteral("project_id"), project},
                  {QStringLiteral("text"), work.formatted.value(project).left(160)}});
    }

    const bool triggered = _dispatch_follow_ups(work, response, default_project_id, flow_epoch, follow_up_mode);
    // A follow-up that was counted but not sent (queued message, Stop, a
    // background start) still ends this reply in front of the user.
    const bool chain_goes_on = triggered && follow_up_sent_;
    follow_up_sent_ = false;
    if (held_back >= 0 && !chain_goes_on) {
        show_held_back_message(kept[held_back]);
    }
    if (!chain_goes_on) {
        _render_quick_replies(response, default_project_id);
    }
    co_return triggered;
}

void MessageHandler::_collect_tool_call(const NormalizedMessage& message, ReplyWork& work)
{
    const Json& call = *message.function_call;
    const QString name = message.tool_name.value_or(QString());
    if (tool_runner_ && tool_runner_->is_frontend_tool(name)) {
        work.batch << FrontendToolCall{call, message.project_dir, message.project_id};
        return;
    }
    ReturnActions results;
    if (ProjectRunner::function_for(name) == ProjectRunner::Function::RUN_SHELL_SCRIPT) {
        // Scripts run only through the tool runner, which asks for consent first.
        results << ReturnAction(QStringLiteral("run_shell_script failed: no desktop tool runner is available."));
    } else {
        results = ProjectRunner::run(call, message.project_dir.value_or(QString()));
    }
    if (kDirtyingTools.contains(name)) {
        force_fresh_structure_projects_.insert(message.project_id);
    }
    work.add(message.project_id, call, results);
}

void MessageHandler::show_file_change_card(const QString& project_id, const QList<Json>& changes, const QString& sent_at)
{
    if (changes.isEmpty()) {
        return;
    }
    Json list = Json::array();
    for (const Json& change : changes) {
        list.push_back(change);
    }
    view_.append_file_changes(list, project_id, sent_at);
}

void MessageHandler::_render_normalized_message(const NormalizedMessage& message, bool tool_loop_mode)
{
    const QString sent_at = message.sent_at.value_or(QString());
    const QString mode = message.llm_mode.value_or(QString());
    if ((message.hidden && message.file_changes.isEmpty()) || is_hidden_technical_text(message.message)) {
        return;
    }
    if (message.message_type == u"function_call_output") {
        if (!message.file_changes.isEmpty()) {
            if (!pending_change_projects_.contains(message.project_id)) {
                pending_change_projects_ << message.project_id;
            }
            pending_file_changes_[message.project_id] += message.file_changes;
            show_file_change_card(message.project_id, message.file_changes, sent_at);
        }
        return;
    }
    if (tool_loop_mode && is_assistant_text(message)) {
        view_.append_message(QStringLiteral("sys progress"), message.message, true, {}, message.message_type,
                             message.project_id, sent_at, mode);
        return;
    }
    if (!message.hidden) {
        view_.append_message(message.role, message.message, true, message.attachments.value_or(QStringList()),
                             message.message_type, message.project_id, sent_at, mode);
        if (is_assistant_text(message)) {
            show_final_file_changes(message);
            return;
        }
    }
    show_file_change_card(message.project_id, message.file_changes, sent_at);
}

void MessageHandler::show_final_file_changes(const NormalizedMessage& message)
{
    QString project = message.project_id;
    if (project.isEmpty()) {
        QStringList with_changes;
        for (const QString& candidate : std::as_const(pending_change_projects_)) {
            if (!pending_file_changes_.value(candidate).isEmpty()) {
                with_changes << candidate;
            }
        }
        if (with_changes.size() == 1) {
            project = with_changes.first();
        }
    }
    const QList<Json> merged = coalesce_file_changes(pending_file_changes_.value(project) + message.file_changes);
    pending_file_changes_.remove(project);
    pending_change_projects_.removeAll(project);
    show_file_change_card(message.project_id, merged, message.sent_at.value_or(QString()));
}

void MessageHandler::show_held_back_message(const NormalizedMessage& message)
{
    const bool replaced = view_.replace_thinking_with_message(
        message.role, message.message, true, message.attachments.value_or(QStringList()), message.message_type,
        message.project_id, message.sent_at.value_or(QString()), message.llm_mode.value_or(QString()));
    if (!replaced) {
        _render_normalized_message(message, false);
    } else if (is_assistant_text(message)) {
        show_final_file_changes(message);
    }
}

QCoro::Task<void> MessageHandler::_summarize_tool_results(ReplyWork& work)
{
    QList<ToolExecutionSummary> summaries;
    for (const QString& project : std::as_const(work.result_projects)) {
        summaries << co_await guarded(ToolOutputFormatter::collect_results(
            work.results.value(project), services_.extension_registry.get(), project));
    }
    {
        auto batch = view_.chat_batch();
        for (int i = 0; i < summaries.size(); ++i) {
            const QString& project = work.result_projects[i];
            const ToolExecutionSummary& summary = summaries[i];
            if (!summary.file_changes.isEmpty()) {
                if (!pending_change_projects_.contains(project)) {
                    pending_change_projects_ << project;
                }
                pending_file_changes_[project] += summary.file_changes;
                show_file_change_card(project, summary.file_changes, {});
            }
            work.formatted_projects << project;
            work.formatted.insert(project, summary.to_message());
        }
    }
    for (int i = 0; i < summaries.size(); ++i) {
        if (!summaries[i].file_changes.isEmpty()) {
            co_await count_focus_file_changes(work.result_projects[i], summaries[i].file_changes);
        }
    }
}

QCoro::Task<void> MessageHandler::count_focus_file_changes(QString project_id, QList<Json> changes)
{
    const FocusFileChanges counts = focus_counts(changes);
    if (counts.changed_files_count == 0 && counts.added_rows_count == 0 && counts.deleted_rows_count == 0) {
        co_return;
    }
    if (!services_.server.focus_increment_file_changes) {
        co_return;
    }
    try {
        co_await guarded(services_.server.focus_increment_file_changes(project_id, counts));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Failed to record local file changes for active focus"),
                    {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
}

bool MessageHandler::_dispatch_follow_ups(ReplyWork& work, const Json& response, const QString& default_project_id,
                                          std::optional<qint64> epoch, const QString& follow_up_mode)
{
    follow_up_sent_ = false;
    if (epoch && !_is_flow_epoch_current(default_project_id, *epoch)) {
        return false;
    }
    bool triggered = false;
    for (const QString& project : std::as_const(work.formatted_projects)) {
        const QString text = work.formatted.value(project);
        if (epoch && !_is_flow_epoch_current(project, *epoch)) {
            continue;
        }
        triggered = true;
        const QString lower = text.toLower();
        bool terminal = false;
        for (const QString& marker : kTerminalResultMarkers) {
            terminal = terminal || lower.contains(marker);
        }
        if (_has_queued_user_messages(project) || awaiting_user_.contains(project) || terminal) {
            continue;
        }
        print_diagnostic(QStringLiteral("[DesktopBridge] Sending internal bridge to backend: project=") + project
                         + QStringLiteral(" length=") + QString::number(text.size()) + QStringLiteral(" preview=")
                         + text.left(180));
        const Json records = work.tool_results.value(project, Json::array());
        SendOptions options;
        options.project_id = project;
        options.display_user_message = false;
        options.is_internal_bridge = true;
        options.llm_mode = follow_up_mode;
        options.tool_results = records;
        _schedule_follow_up_send(project, records.empty() ? text : QString(), options);
        follow_up_sent_ = true;
    }
    if (_should_auto_continue(work, response)) {
        auto& [chain_epoch, count] = auto_continues_[default_project_id];
        const qint64 current = _current_flow_epoch(default_project_id);
        if (chain_epoch != current) {
            chain_epoch = current;
            count = 0;
        }
        if (count >= MAX_AUTO_CONTINUES_PER_CHAIN) {
            log_warning(QStringLiteral("Automatic continuation limit reached"),
                        {{QStringLiteral("project_id"), default_project_id}});
            view_.append_message(QStringLiteral("sys"),
                                 format_named(_("Stopped continuing automatically after {count} continues. Send a "
                                                "message to let the assistant go on."),
                                              {{QStringLiteral("count"), QString::number(MAX_AUTO_CONTINUES_PER_CHAIN)}}),
                                 true, {}, QStringLiteral("message"), default_project_id);
        } else {
            ++count;
            triggered = true;
            print_diagnostic(QStringLiteral("[DesktopBridge] Sending technical continue marker to backend: project=")
                             + default_project_id);
            SendOptions options;
            options.project_id = default_project_id;
            options.display_user_message = false;
            options.is_technical_continue = true;
            options.is_internal_bridge = true;
            options.llm_mode = follow_up_mode;
            _schedule_follow_up_send(default_project_id, TECHNICAL_CONTINUE_MARKER, options);
            follow_up_sent_ = true;
        }
    }
    return triggered;
}

bool MessageHandler::_should_auto_continue(const ReplyWork& work, const Json& response)
{
    for (const QString& project : work.formatted_projects) {
        if (!work.formatted.value(project).isEmpty()) {
            return false;
        }
    }
    const Json messages = messages_of(response);
    if (messages.empty() || !messages.back().is_object()) {
        return false;
    }
    const Json& last = messages.back();
    QString project = text_of(last, "project_id");
    if (project.isEmpty()) {
        project = selected_project();
    }
    if (_has_queued_user_messages(project) || awaiting_user_.contains(project)) {
        return false;
    }
    const QString type = last.contains("message_type") && last["message_type"].is_string()
                             ? text_of(last, "message_type")
                             : QStringLiteral("message");
    if (type == u"function_call" || type == u"function_call_output") {
        return true;
    }
    const QString role = last.contains("role") && last["role"].is_string() ? text_of(last, "role")
                                                                           : QStringLiteral("assistant");
    return type == u"message" && role == u"assistant" && _looks_like_unfinished_progress_message(text_of(last, "message"));
}

void MessageHandler::_schedule_follow_up_send(const QString& project_id, const QString& text, SendOptions options)
{
    log_info(QStringLiteral("Desktop follow-up task queued"),
             {{QStringLiteral("project_id"), project_id},
              {QStringLiteral("is_internal_bridge"), options.is_internal_bridge ? QStringLiteral("true") : QStringLiteral("false")},
              {QStringLiteral("is_technical_continue"),
               options.is_technical_continue ? QStringLiteral("true") : QStringLiteral("false")},
              {QStringLiteral("text"), text.left(160)}});
    view_.show_thinking(project_id);
    _begin_project_activity(project_id);
    ++follow_up_tasks_;
    spawn(this, [this, project_id, text, options]() -> QCoro::Task<> {
        // send_message shows and logs its own failures; it raises only when
        // the engine is going away, and then nothing here may run.
        co_await send_message(text, options);
        log_info(QStringLiteral("Desktop follow-up task finished"));
        --follow_up_tasks_;
        view_.hide_thinking(project_id);
        _end_project_activity(project_id);
    }, QStringLiteral("Background follow-up send failed"));
}

void MessageHandler::_render_quick_replies(const Json& response, const QString& default_project_id)
{
    if (!response.is_object() || !response.contains("user_quick_replies")) {
        return;
    }
    const Json& replies = response["user_quick_replies"];
    if (!replies.is_array() || replies.empty()) {
        return;
    }
    QStringList paragraphs;
    for (const Json& reply : replies) {
        const QString text = reply.is_string() ? QString::fromStdString(reply.get<std::string>()) : display_text(reply);
        const QString escaped = html_escape(text);
        paragraphs << QStringLiteral("<p onclick=\"triggerAction('quick_reply', '") + escaped + QStringLiteral("')\">")
                          + escaped + QStringLiteral("</p>");
    }
    const Json messages = messages_of(response);
    QString project = messages.empty() ? QString() : text_of(messages.back(), "project_id");
    if (project.isEmpty()) {
        project = default_project_id;
    }
    view_.append_message(QStringLiteral("sys tmp quick_replies"), paragraphs.join(u'\n'), false, {},
                         QStringLiteral("message"), project);
}

// ---------------------------------------------------------------- history and poll

void MessageHandler::render_listed_message(const NormalizedMessage& message)
{
    _render_normalized_message(message, _is_unfinished_assistant_progress(message));
}

void MessageHandler::render_older_message(const NormalizedMessage& message)
{
    if (message.hidden || is_hidden_technical_text(message.message)) {
        return;
    }
    if (message.message_type == u"function_call_output" && message.tool_name.value_or(QString()) != u"run_shell_script") {
        return;
    }
    const QString role = _is_unfinished_assistant_progress(message) ? QStringLiteral("sys progress") : message.role;
    view_.prepend_message(role, message.message, true, message.attachments.value_or(QStringList()),
                          message.message_type, message.project_id, message.sent_at.value_or(QString()),
                          message.llm_mode.value_or(QString()));
}

QCoro::Task<void> MessageHandler::load_history(QString project_id)
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    if (project.isEmpty() || project != selected_project()) {
        view_.set_chat_loading(false);
        co_return;
    }
    HistoryState& state = history_[project];
    if (state.initial_loading) {
        co_return;
    }
    state.initial_loading = true;
    const qint64 load = ++history_loads_;
    state.latest_load = load;
    state.older_loading = false;
    pending_file_changes_.remove(project);
    pending_change_projects_.removeAll(project);
    view_.clear_chat_display();
    view_.begin_chat_batch();

    bool loaded = false;
    try {
        const Json page =
            page_of(co_await guarded(services_.server.get_messages(project, INITIAL_HISTORY_PAGE_SIZE, 0, nullptr)));
        if (project == selected_project() && history_[project].latest_load == load) {
            _note_seen_messages(project, page);
            HistoryState& current = history_[project];
            current.loaded = static_cast<int>(page.size());
            current.has_more = page.size() >= static_cast<size_t>(INITIAL_HISTORY_PAGE_SIZE);
            for (auto it = page.rbegin(); it != page.rend(); ++it) {
                if (it->is_object()) {
                    render_listed_message(normalizer_.normalize(*it, project));
                }
            }
            if (page.empty()) {
                co_await render_integration_discovery(project);
            }
            view_.sync_thinking_indicator(project);
            view_.sync_status_indicator(project);
            loaded = true;
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const ApiConnectionError& error) {
        log_warning(QStringLiteral("Initial chat history load skipped due to API connectivity"),
                    {{QStringLiteral("error"), error.message()}});
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Initial chat history load failed"));
    }

    if (loaded && project == selected_project() && history_[project].latest_load == load) {
        try {
            co_await autofill_initial_history(project, load);
        } catch (const CancelledError&) {
            throw;
        } catch (const ApiConnectionError&) {
            log_warning(QStringLiteral("Initial chat history autofill stopped due to API connectivity"));
        } catch (const std::exception& error) {
            log_error(error, QStringLiteral("Initial chat history autofill failed"));
        }
    }
    history_[project].initial_loading = false;
    view_.end_chat_batch();
    view_.finish_history_load();
    view_.set_chat_loading(false);
}

QCoro::Task<void> MessageHandler::autofill_initial_history(QString project_id, qint64 load)
{
    if (project_id != selected_project()) {
        co_return;
    }
    co_await guarded(services_.sleep(kAutofillPause));
    int pages = 0;
    while (history_[project_id].has_more) {
        if (pages >= INITIAL_HISTORY_AUTOFILL_MAX_PAGES || view_.chat_has_vertical_scroll()) {
            break;
        }
        ++pages;
        const int offset = history_[project_id].loaded;
        const Json page = page_of(co_await guarded(
            services_.server.get_messages(project_id, HISTORY_PAGE_SIZE, offset, nullptr)));
        if (project_id != selected_project() || history_[project_id].latest_load != load) {
            co_return;
        }
        if (page.empty()) {
            history_[project_id].has_more = false;
            co_return;
        }
        for (const Json& message : page) {
            if (message.is_object()) {
                render_older_message(normalizer_.normalize(message, project_id));
            }
        }
        history_[project_id].loaded += static_cast<int>(page.size());
        history_[project_id].has_more = page.size() >= static_cast<size_t>(HISTORY_PAGE_SIZE);
        co_await guarded(services_.sleep(kAutofillPause));
        view_.force_scroll_chat_to_latest();
        co_await guarded(services_.sleep(kAutofillPause));
    }
    view_.force_scroll_chat_to_latest();
}

QCoro::Task<void> MessageHandler::load_more_history(QString project_id)
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    if (project.isEmpty() || project != selected_project()) {
        view_.finish_history_load();
        co_return;
    }
    HistoryState& state = history_[project];
    if (state.older_loading) {
        co_return;
    }
    if (!state.has_more) {
        view_.finish_history_load();
        co_return;
    }
    state.older_loading = true;
    const int offset = state.loaded;
    const auto [value, maximum] = view_.capture_chat_scroll_state();
    try {
        const Json page =
            page_of(co_await guarded(services_.server.get_messages(project, HISTORY_PAGE_SIZE, offset, nullptr)));
        if (project == selected_project()) {
            if (page.empty()) {
                history_[project].has_more = false;
            } else {
                for (const Json& message : page) {
                    if (message.is_object()) {
                        render_older_message(normalizer_.normalize(message, project));
                    }
                }
                view_.restore_chat_scroll_after_prepend(value, maximum);
                history_[project].loaded += static_cast<int>(page.size());
                history_[project].has_more = page.size() >= static_cast<size_t>(HISTORY_PAGE_SIZE);
            }
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const ApiConnectionError&) {
        log_warning(QStringLiteral("Failed to load older chat history due to API connectivity"),
                    {{QStringLiteral("offset"), QString::number(offset)}});
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Failed to load older chat history"),
                  {{QStringLiteral("offset"), QString::number(offset)}});
    }
    history_[project].older_loading = false;
    view_.finish_history_load();
}

bool MessageHandler::project_has_content(const QString& project_id)
{
    if (const ProjectModel* record = projects_.get_project(project_id)) {
        if (record->is_git_repository() || (record->structure.is_object() && !record->structure.empty())) {
            return true;
        }
    }
    const ProjectConfigModel& info = projects_.get_project_info(project_id);
    return info.last_synced_file_count.value_or(0) > 0 || !info.sync_cache.isEmpty();
}

QCoro::Task<void> MessageHandler::render_integration_discovery(QString project_id)
{
    bool has_content = project_has_content(project_id);
    QString root;
    if (!has_content) {
        root = projects_.get_project_path(project_id).value_or(QString());
    }
    QCoro::Task<bool> walk = runOnPool(nullptr, [root] { return folder_has_content(root); });

    QStringList services;
    QStringList examples;
    bool available = false;
    try {
        Json catalog = Json::array();
        Json integrations = Json::array();
        if (services_.server.mcp_catalog) {
            catalog = co_await guarded(services_.server.mcp_catalog());
        }
        if (services_.server.mcp_project_integration_list) {
            integrations = co_await guarded(services_.server.mcp_project_integration_list(project_id));
        }
        QHash<QString, Json> by_key;
        for (const Json& item : page_of(catalog)) {
            if (item.is_object() && item.contains("integration_key")) {
                by_key.insert(MessageNormalizer::id_text(item["integration_key"]), item);
            }
        }
        for (const Json& record : page_of(integrations)) {
            if (!record.is_object() || !flag_of(record, "enabled") || !flag_of(record, "available_in_chat")
                || !flag_of(record, "execution_available")) {
                continue;
            }
            const Json connection = record.value("connection", Json::object());
            const QString key = connection.is_object() && connection.contains("integration_key")
                                    ? MessageNormalizer::id_text(connection["integration_key"])
                                    : QString();
            const Json item = by_key.value(key, Json::object());
            QString name = text_of(item, "name");
            if (name.isEmpty()) {
                name = text_of(connection, "display_name");
            }
            if (name.isEmpty()) {
                name = key;
            }
            name = name.trimmed();
            if (!name.isEmpty() && !services.contains(name)) {
                services << name;
            }
            const auto prompts = item.find("example_prompts");
            if (prompts != item.end() && prompts->is_array() && !prompts->empty() && prompts->front().is_string()) {
                const QString example = QString::fromStdString(prompts->front().get<std::string>()).trimmed();
                if (!example.isEmpty() && !examples.contains(example)) {
                    examples << example;
                }
            }
        }
        available = !services.isEmpty();
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Failed to load integration discovery content"),
                    {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        available = false;
    }
    if (available && examples.isEmpty()) {
        examples << _("Show what my connected services can do") << _("Find relevant information in my project tools")
                 << _("Prepare an external update and ask before sending it");
    }
    const bool walked = co_await guarded(std::move(walk));
    has_content = has_content || walked;

    Json service_list = Json::array();
    for (const QString& name : services.mid(0, kWelcomeServiceLimit)) {
        service_list.push_back(name.toStdString());
    }
    Json example_list = Json::array();
    for (const QString& example : examples.mid(0, kWelcomeExampleLimit)) {
        example_list.push_back(example.toStdString());
    }
    view_.append_integration_discovery(service_list, example_list, available, has_content, project_id);
}

void MessageHandler::start_message_poll()
{
    CancelToken token;
    poll_token_ = token;
    spawn(this, [this, token]() -> QCoro::Task<> { co_await poll_loop(token); }, QStringLiteral("Remote message poll"));
}

QCoro::Task<void> MessageHandler::poll_loop(CancelToken token)
{
    while (!token.isCancelled()) {
        co_await race(guarded(services_.sleep(std::chrono::milliseconds(REMOTE_SYNC_POLL_INTERVAL_MS))), token);
        try {
            co_await race(guarded(poll_remote_messages_once()), token);
        } catch (const CancelledError&) {
            throw;
        } catch (const ApiConnectionError& error) {
            log_warning(QStringLiteral("Remote message sync skipped: ") + error.message());
        } catch (const std::exception& error) {
            log_error(error, QStringLiteral("Remote message sync failed"));
        }
    }
}

QCoro::Task<void> MessageHandler::poll_remote_messages_once()
{
    const QString project = selected_project();
    if (project.isEmpty() || awaiting_user_.contains(project) || history_.value(project).older_loading) {
        co_return;
    }
    const QString last_seen = last_seen_id_.value(project);
    if (last_seen.isEmpty()) {
        co_return;
    }
    // More new messages than one answer holds: the next answers, further
    // back by offset, hold the older ones, until an answer is short.
    Json unseen = Json::array();
    for (int round = 0; round < kPollMaxRounds; ++round) {
        const Json answer = page_of(co_await guarded(services_.server.get_messages(
            project, REMOTE_SYNC_POLL_LIMIT, round * REMOTE_SYNC_POLL_LIMIT, Json(last_seen.toStdString()))));
        if (project != selected_project()) {
            co_return;
        }
        for (const Json& message : answer) {
            if (!message.is_object()) {
                continue;
            }
            const QString id = message.contains("id") ? MessageNormalizer::id_text(message["id"]) : QString();
            if (_is_seen_message_id(project, id)) {
                continue;
            }
            if (text_of(message, "role") == u"user" && _is_duplicate_user_message(message, project)) {
                _note_seen_messages(project, Json::array({message}));
                continue;
            }
            unseen.push_back(message);
        }
        if (answer.size() < static_cast<size_t>(REMOTE_SYNC_POLL_LIMIT)) {
            break;
        }
    }
    if (unseen.empty()) {
        co_return;
    }
    _note_seen_messages(project, unseen);
    {
        auto batch = view_.chat_batch();
        for (auto it = unseen.rbegin(); it != unseen.rend(); ++it) {
            render_listed_message(normalizer_.normalize(*it, project));
        }
    }
    view_.sync_thinking_indicator(project);
    view_.sync_status_indicator(project);
}

bool MessageHandler::process_action(const QString& action, const QString& params)
{
    if (action == u"quick_reply") {
        composer_.set_text(params);
        spawn(this, [this]() -> QCoro::Task<> { co_await process_message(); }, QStringLiteral("Quick reply"));
        return true;
    }
    if (action == u"load_more_history") {
        spawn(this, [this]() -> QCoro::Task<> { co_await load_more_history(); }, QStringLiteral("Older history"));
        return true;
    }
    if (action == u"terminal_input") {
        QString terminal_id;
        QString text;
        const QString payload = params.isEmpty() ? QStringLiteral("{}") : params;
        const Json data = Json::parse(payload.toStdString(), nullptr, false);
        if (data.is_discarded()) {
            log_warning(QStringLiteral("Failed to decode terminal_input payload as JSON"));
            static const QRegularExpression kTerminalId(QStringLiteral("\"terminal_id\"\\s*:\\s*\"([^\"]+)\""));
            static const QRegularExpression kText(QStringLiteral("\"text\"\\s*:\\s*\"([^\"]*)\""));
            terminal_id = kTerminalId.match(payload).captured(1);
            text = kText.match(payload).captured(1);
        } else if (data.is_object()) {
            terminal_id = data.contains("terminal_id") ? display_text(data["terminal_id"]) : QString();
            text = data.contains("text") ? display_text(data["text"]) : QString();
            if (data.contains("terminal_id") && data["terminal_id"].is_null()) {
                terminal_id.clear();
            }
            if (data.contains("text") && data["text"].is_null()) {
                text.clear();
            }
        }
        log_info(QStringLiteral("Terminal input action"), {{QStringLiteral("length"), QString::number(text.size())}});
        return tool_runner_ && tool_runner_->submit_terminal_input_for_terminal(terminal_id, text);
    }
    return false;
}
