/*
 * Builds the application's default set of engine services. Each server call is wrapped as a lambda
 * around the matching free endpoint function, and the local "!pl" and "!pc" commands are added to
 * the server calls. The project manager, focus manager, sound manager and spellcheck service are
 * adapted to the engine's hook interfaces by small classes and lambdas in the anonymous namespace.
 * It also supplies a clock shared by all calls and a cancellable sleep. `defaults()` takes the
 * server part from `api()` and fills in every other piece except the tool runner and Telegram
 * bridge factories.
 */
#include "core/message_handler/engine_services.h"

#include "api/focus_endpoints.h"
#include "api/mcp_endpoints.h"
#include "api/project_endpoints.h"
#include "api/telegram_endpoints.h"
#include "core/focus/focus_manager.h"
#include "core/message_handler/tool_output_formatter.h"
#include "core/projects/project_manager.h"
#include "services/sound_manager.h"
#include "services/spellcheck/spellcheck_service.h"
#include "utils/async/sleep.h"

#include <QElapsedTimer>

namespace {

// "!pc" takes project_create's parameters in their order, separated by "|":
// name, description, valid extensions, ignored folders, description ignore
// patterns, rules, the six repository fields, and whether server code tools
// may run ("true"/"false"). Text fields left out go as null, repository
// fields and the switch left out are not sent.
ProjectCreateRequest project_create_request_from(const QStringList& params)
{
    // The request starts with every field at its default, so a field whose position lies past the
    // end of `params` keeps that default.
    ProjectCreateRequest request;
    Json* texts[] = {&request.name,        &request.description,
                     &request.valid_extensions, &request.ignore_dirs,
                     &request.description_ignore_patterns, &request.rules};
    std::optional<Json>* repository[] = {
        &request.repository.repository_url,          &request.repository.repository_branch,
        &request.repository.repository_auth_type,    &request.repository.repository_auth_username,
        &request.repository.repository_auth_secret,  &request.repository.repository_auth_ssh_passphrase};
    // One index runs across both loops, so the repository fields read positions 6 to 11 and the
    // switch reads position 12.
    qsizetype index = 0;
    for (Json* field : texts) {
        if (index < params.size()) {
            *field = params.at(index).toStdString();
        }
        // The index advances even past the end of `params`, which keeps every later field on its
        // fixed position.
        ++index;
    }
    for (std::optional<Json>* field : repository) {
        if (index < params.size()) {
            *field = Json(params.at(index).toStdString());
        }
        ++index;
    }
    // The switch is read only when at least 13 parameters were given.
    if (index < params.size()) {
        const QString flag = params.at(index).trimmed().toLower();
        // The text is trimmed and lowercased first, so " TRUE " gives true. Any other given text,
        // such as "on", sets the switch to false rather than leaving it unset.
        request.code_execution_enabled = flag == u"true" || flag == u"1" || flag == u"yes";
    }
    return request;
}

// Registers the extensions of written files with the project's server settings.
class ProjectManagerExtensions : public ExtensionRegistry {
public:
    QCoro::Task<void> add_extensions(const QStringList& extensions, const QString& project_id) override
    {
        // Forwards to the project manager singleton and finishes when its registration does.
        co_await ProjectManager::instance()->add_extensions(extensions, project_id);
    }
};

Json project_list_json(const QList<ProjectModel>& projects)
{
    Json out = Json::array();
    for (const ProjectModel& project : projects) {
        // A project without a name is listed with an empty string, not null.
        out.push_back({{"id", project.id.toStdString()}, {"name", project.name.value_or(QString()).toStdString()}});
    }
    return out;
}

// The folder synchronisation of the project manager, in the engine's terms.
QCoro::Task<std::optional<PreparedStructure>> synchronise_project(StructureProgress progress, QString project_id,
                                                                  CancelToken cancel, bool force)
{
    const std::optional<ProjectSyncResult> result = co_await ProjectManager::instance()->prepare_project_structure(
        std::move(progress), project_id, std::move(cancel), force);
    // A cancelled preparation comes back empty from the manager and is passed on as none.
    if (!result) {
        co_return std::nullopt;
    }
    co_return PreparedStructure{result->project_structure, result->use_saved_structure};
}

// The spellcheck service of the current project manager.
class ServiceSpellcheckHooks : public SpellcheckHooks {
public:
    bool check_word(const QString& word, const QString& project_id) override
    {
        SpellcheckService* service = SpellcheckService::current();
        // Without a current service every word counts as correct, so nothing gets flagged.
        return !service || service->check_word(word, project_id);
    }
    QStringList custom_words(const QString& project_id) override
    {
        SpellcheckService* service = SpellcheckService::current();
        // Without a service there are no custom words, and the update below is dropped.
        return service ? service->get_custom_words(project_id) : QStringList();
    }
    void update_custom_words(const QString& project_id, const QStringList& words) override
    {
        if (SpellcheckService* service = SpellcheckService::current()) {
            service->update_custom_words(project_id, words);
        }
    }
};

} // namespace

EngineServerCalls EngineServerCalls::api()
{
    EngineServerCalls calls;
    // The `::` is needed because, inside this member function, an unqualified `send_message` would
    // find the data member of the same name instead of the free endpoint.
    calls.send_message = [](SendMessageRequest request) { return ::send_message(std::move(request)); };
    calls.get_messages = [](QString project_id, int limit, int offset, Json message_id) {
        return ::get_messages(std::move(project_id), limit, offset, std::move(message_id));
    };
    // Unpacks the engine's one struct into the four separate arguments the endpoint takes.
    calls.focus_increment_file_changes = [](QString project_id, FocusFileChanges changes) {
        return ::focus_increment_file_changes(std::move(project_id), changes.changed_files_count,
                                              changes.added_rows_count, changes.deleted_rows_count,
                                              changes.affected_file_paths);
    };
    calls.telegram_status = [] { return ::telegram_status(); };
    calls.mcp_catalog = [] { return ::mcp_catalog(); };
    calls.mcp_project_integration_list = [](QString project_id) {
        return ::mcp_project_integration_list(std::move(project_id));
    };
    // "pl" ignores its parameters and reduces each project to its id and name.
    calls.commands.insert(QStringLiteral("pl"), [](QStringList) -> QCoro::Task<Json> {
        co_return project_list_json(co_await ::project_list());
    });
    calls.commands.insert(QStringLiteral("pc"), [](QStringList params) -> QCoro::Task<Json> {
        co_return co_await ::project_create(project_create_request_from(params));
    });
    return calls;
}

EngineServices EngineServices::defaults()
{
    EngineServices services;
    services.server = EngineServerCalls::api();
    // The free function converts implicitly to the `StructurePreparer` function type.
    services.prepare_project_structure = synchronise_project;
    services.focus.pause_auto_refresh = [](const QString& project_id) {
        FocusManager::instance()->pause_auto_refresh(project_id);
    };
    services.focus.resume_auto_refresh = [](const QString& project_id) {
        FocusManager::instance()->resume_auto_refresh(project_id);
    };
    // The engine asks for this when a reply carries a focus tool's result:
    // the server's focus data has just changed, so the refresh is forced.
    services.focus.trigger_immediate_refresh = [](const QString& project_id) {
        FocusManager::instance()->trigger_immediate_refresh(project_id, /*force=*/true);
    };
    services.play_completion_sound = [] { SoundManager::instance().play(Sound::EAGLE); };
    services.extension_registry = std::make_shared<ProjectManagerExtensions>();
    services.spellcheck = std::make_shared<ServiceSpellcheckHooks>();
    services.monotonic_ms = [] {
        // A function-local static is started once, on the first call, so every later call measures
        // from that same moment. The values never decrease.
        static QElapsedTimer clock = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return clock.elapsed();
    };
    // The engine's sleep is backed by the shared `sleepFor` helper, to which it hands its cancel
    // token.
    services.sleep = [](std::chrono::milliseconds duration, CancelToken cancel) {
        return sleepFor(duration, std::move(cancel));
    };
    return services;
}
