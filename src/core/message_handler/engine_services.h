#pragma once
// Everything the conversation engine reaches outside itself, as one record of
// replaceable pieces: the server calls, the project folder synchronisation,
// the focus service, the completion sound, the Telegram bridge, the spellcheck
// service, the tool runner, and the clock and sleep of the poll and the
// duplicate guard. `EngineServices::defaults()` wires the application's real
// pieces; tests replace what they need.
#include "api/message_endpoints.h"
#include "core/message_handler/tool_runner_interface.h"
#include "core/project_runner/cancel_event.h"
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChatViewInterface;
class ExtensionRegistry;

// What a structure preparation answers: the structure to send (absent when
// nothing changed since the last synchronisation) and whether the server
// should use the structure it saved.
struct PreparedStructure {
    std::optional<Json> project_structure;
    bool use_saved_structure = false;
};

// Shows one progress text of a running preparation.
using StructureProgress = std::function<void(const QString& text)>;

// The folder synchronisation before a send. Answers none when the preparation
// was cancelled through `cancel`; raises ApiConnectionError when the server
// cannot be reached.
using StructurePreparer = std::function<QCoro::Task<std::optional<PreparedStructure>>(
    StructureProgress progress, QString project_id, CancelToken cancel, bool force)>;

// The parts of the Telegram bridge that a user send pauses and resumes.
class TelegramBridgeControl {
public:
    virtual ~TelegramBridgeControl() = default;
    virtual bool is_running() const = 0;
    virtual void start() = 0;
    virtual QCoro::Task<void> stop_async() = 0;
};

using TelegramBridgeFactory = std::function<std::shared_ptr<TelegramBridgeControl>(
    ChatViewInterface& view, std::function<ToolRunnerInterface*()> tool_runner,
    std::function<void(const QString& project_id)> history_changed)>;

// The project's custom spellcheck words as the engine adds to them.
class SpellcheckHooks {
public:
    virtual ~SpellcheckHooks() = default;
    virtual bool check_word(const QString& word, const QString& project_id) = 0;
    virtual QStringList custom_words(const QString& project_id) = 0;
    virtual void update_custom_words(const QString& project_id, const QStringList& words) = 0;
};

struct FocusHooks {
    std::function<void(const QString& project_id)> pause_auto_refresh;
    std::function<void(const QString& project_id)> resume_auto_refresh;
    std::function<void(const QString& project_id)> trigger_immediate_refresh;
};

struct FocusFileChanges {
    qint64 changed_files_count = 0;
    qint64 added_rows_count = 0;
    qint64 deleted_rows_count = 0;
    QStringList affected_file_paths;
};

struct EngineServerCalls {
    std::function<QCoro::Task<Json>(SendMessageRequest)> send_message;
    // A page of messages, newest first.
    std::function<QCoro::Task<Json>(QString project_id, int limit, int offset, Json message_id)> get_messages;
    std::function<QCoro::Task<bool>(QString project_id, FocusFileChanges changes)> focus_increment_file_changes;
    std::function<QCoro::Task<Json>()> telegram_status;
    std::function<QCoro::Task<Json>()> mcp_catalog;
    std::function<QCoro::Task<Json>(QString project_id)> mcp_project_integration_list;
    // The local "!" commands by name; each answers the value to show.
    QMap<QString, std::function<QCoro::Task<Json>(QStringList params)>> commands;

    static EngineServerCalls api();
};

struct EngineServices {
    EngineServerCalls server;
    StructurePreparer prepare_project_structure;
    FocusHooks focus;
    std::function<void()> play_completion_sound;
    // Where the formatter registers the extensions of written files.
    std::shared_ptr<ExtensionRegistry> extension_registry;
    std::shared_ptr<TelegramBridgeControl> telegram_bridge;
    std::shared_ptr<SpellcheckHooks> spellcheck;
    // Builds the desktop tool runner for the engine; none runs no desktop
    // tool (every call then goes to the project runner).
    std::function<std::unique_ptr<ToolRunnerInterface>(ToolRunnerEngine& engine, ChatViewInterface& view)>
        make_tool_runner;
    // Builds the Telegram bridge for the engine (its chat view, a way to its
    // tool runner, and what to call when a project's history has a new
    // Telegram event); none leaves the bridge out unless `telegram_bridge`
    // is given.
    TelegramBridgeFactory make_telegram_bridge;
    // Monotonic milliseconds, for the duplicate guard.
    std::function<qint64()> monotonic_ms;
    // The poll's wait between two polls, and the short pauses of the history
    // autofill. Ends with CancelledError once the token is cancelled, so a
    // stopped poll finishes instead of staying suspended in its wait.
    std::function<QCoro::Task<void>(std::chrono::milliseconds, CancelToken)> sleep;
    // Starts the remote message poll when the engine is built.
    bool start_message_poll = true;

    static EngineServices defaults();
};
