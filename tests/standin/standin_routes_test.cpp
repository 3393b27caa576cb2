// Route groups beyond the main road: members and access, index sources,
// focus and statistics, top-ups, Telegram tasks, integrations, bad requests
// and the load the server must take (large uploads, many connections).
#include "standin/standin_state.h"
#include "support/standin_fixture.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class StandinRoutesTest : public StandinTest
{
protected:
    // Helper for calls that are expected to succeed. A non-200 answer is recorded as a failure,
    // with the route and the body, but the test carries on and still gets the parsed body.
    Json post(const QString& route, const Json& body = Json::object())
    {
        const HttpResult result = client->post(route, body);
        EXPECT_EQ(result.status, 200) << route.toStdString() << ": " << result.body.toStdString();
        return result.json();
    }
};

TEST_F(StandinRoutesTest, ProjectsAreSeenOnlyByMembers)
{
    signIn(QStringLiteral("owner@example.com"));
    const std::string projectId = createProject("Shared");
    // A second client with its own cookie is given a session made directly on the server. It acts
    // as a second user without going through the OTP steps.
    StandinClient other(server.baseUrl());
    other.setCookie(QStringLiteral("session_id"), server.createSession(QStringLiteral("guest@example.com")));

    // A non-member gets 404 with PROJECT_NOT_FOUND, the same answer the bad-request test expects
    // for an id that does not exist.
    const HttpResult hidden = other.post("project/get/", {{"id", projectId}});
    EXPECT_EQ(hidden.status, 404);
    EXPECT_EQ(hidden.json()["detail"]["code"], "PROJECT_NOT_FOUND");
    EXPECT_TRUE(other.post("project/list/", {{"archived", false}}).json().empty());

    // The email is added in mixed case but listed in lower case below, so membership is expected
    // to match emails without regard to case.
    post("project/users/add/", {{"project_id", projectId}, {"email", "Guest@Example.com"}});
    EXPECT_EQ(other.post("project/get/", {{"id", projectId}}).json()["name"], "Shared");
    const Json members = post("project/users/list/", {{"id", projectId}});
    // The list holds the owner and the guest, with the guest second.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[1]["email"], "guest@example.com");
    for (const char* key : {"id", "project_id", "user_id", "email"}) {
        EXPECT_TRUE(members[1][key].is_string()) << key;
    }
    // Removing the owner is refused with 400. Removing the guest succeeds and takes their access
    // away again.
    EXPECT_EQ(client->post("project/users/remove/", {{"project_id", projectId}, {"email", "owner@example.com"}}).status,
              400);
    post("project/users/remove/", {{"project_id", projectId}, {"email", "guest@example.com"}});
    EXPECT_EQ(other.post("project/get/", {{"id", projectId}}).status, 404);
}

TEST_F(StandinRoutesTest, UpdateArchivesAndKeepsSecretsOut)
{
    signIn();
    const std::string projectId = createProject("Repo");
    const Json updated = post("project/update/", {{"id", projectId},
                                                  {"repository_url", "https://git.example.com/r.git"},
                                                  {"repository_branch", ""},
                                                  {"repository_auth_type", "https_token"},
                                                  {"repository_auth_username", "bot"},
                                                  {"repository_auth_secret", "s3cret"},
                                                  {"code_execution_enabled", true}});
    // The reply only says that a secret is configured; the secret field itself must be absent.
    EXPECT_EQ(updated["repository_auth_secret_configured"], true);
    EXPECT_FALSE(updated.contains("repository_auth_secret"));
    EXPECT_EQ(updated["repository_status"], "configured");
    // Dumps the whole server state document and searches it for the secret text. npos means the
    // secret is not stored there as plain text.
    EXPECT_EQ(server.state().doc().dump().find("s3cret"), std::string::npos);
    const Json synced = post("project/repository/sync/", {{"project_id", projectId}, {"force", false}});
    // The branch was sent empty, and the sync reports "main". After the sync, the project's status
    // moves from configured to synced.
    EXPECT_EQ(synced["branch"], "main");
    EXPECT_EQ(post("project/get/", {{"id", projectId}})["repository_status"], "synced");

    // Archiving hides the project from the list with archived false and shows it only under
    // archived true.
    post("project/update/", {{"id", projectId}, {"archived", true}});
    EXPECT_TRUE(post("project/list/", {{"archived", false}}).empty());
    EXPECT_EQ(post("project/list/", {{"archived", true}}).size(), 1u);
}

TEST_F(StandinRoutesTest, IndexSourcesFollowSyncedFolders)
{
    signIn();
    const std::string projectId = createProject();
    // There are no sources before the first structure send. Sending one creates a local source for
    // the current user, already selected, with zero files, since only the root directory was sent.
    EXPECT_TRUE(post("project/index-sources/list/", {{"project_id", projectId}}).empty());
    const Json structure = {{"[ROOT]/", "DIRECTORY"}};
    EXPECT_EQ(post("project/structure/send/", {{"project_id", projectId}, {"project_structure", structure},
                                               {"source_type", "local"}}),
              Json::object());
    const Json sources = post("project/index-sources/list/", {{"project_id", projectId}});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]["source_type"], "local");
    EXPECT_EQ(sources[0]["is_current_user"], true);
    EXPECT_EQ(sources[0]["is_selected"], true);
    EXPECT_EQ(sources[0]["file_count"], 0);
    // Selecting by the source's id echoes that id back. An unknown id gives
    // INDEX_SOURCE_NOT_FOUND.
    const Json selected = post("project/index-sources/select/",
                               {{"project_id", projectId}, {"snapshot_id", sources[0]["id"]}});
    EXPECT_EQ(selected["id"], sources[0]["id"]);
    EXPECT_EQ(client->post("project/index-sources/select/", {{"project_id", projectId}, {"snapshot_id", "nope"}})
                  .json()["detail"]["code"],
              "INDEX_SOURCE_NOT_FOUND");
}

TEST_F(StandinRoutesTest, FileSpikeReportRecommendsGeneratedFolders)
{
    signIn();
    const std::string projectId = createProject();
    // The root holds 3 files and node_modules 900, which together make the reported 903.
    // node_modules is expected back as the only recommendation, under its bare name without the
    // [ROOT]/ prefix.
    const Json report = {{"folders", {{"[ROOT]/", {{"files_total", 3}}},
                                      {"[ROOT]/node_modules", {{"files_total", 900}}}}}};
    const Json answer = post("project/file-spike/report/",
                             {{"project_id", projectId}, {"current_file_count", 903},
                              {"previous_file_count", nullptr}, {"threshold", 100}, {"report", report}});
    EXPECT_EQ(answer["recommendations"]["ignore_dirs_to_add"], Json::array({"node_modules"}));
}

TEST_F(StandinRoutesTest, FocusLifecycleAndStatistics)
{
    signIn();
    const std::string projectId = createProject();
    // The focus routes carry no trailing slash, unlike most others. Before any focus exists,
    // asking for the active one gives ACTIVE_FOCUS_NOT_FOUND.
    EXPECT_EQ(client->post("focus/active", {{"project_id", projectId}}).json()["detail"]["code"],
              "ACTIVE_FOCUS_NOT_FOUND");

    // The plan text has three lines, one of them marked [done]. The summary below counts 3 steps
    // and 1 completed step, and reports the one third as the whole number 33.
    const Json created = post("focus/create", {{"project_id", projectId}, {"title", "Ship it"},
                                               {"plan_text", "[done] build\ntest\nrelease"},
                                               {"set_active", true}, {"priority", 2}});
    EXPECT_EQ(created["is_active"], true);
    EXPECT_EQ(created["status"], "IN_PROGRESS");
    const std::string focusId = created["id"];
    // A second, inactive focus, so the list holds two entries while the active focus is listed
    // first.
    post("focus/create", {{"project_id", projectId}, {"title", "Later"}, {"plan_text", ""},
                          {"set_active", false}, {"priority", 3}});

    const Json list = post("focus/list", {{"project_id", projectId}, {"scope", "mine"}, {"state", "all"},
                                          {"search", ""}, {"offset", 0}, {"limit", 25}});
    EXPECT_EQ(list["total"], 2);
    EXPECT_EQ(list["active_focus_id"], focusId);
    EXPECT_EQ(list["focuses"][0]["id"], focusId);
    EXPECT_EQ(list["focuses"][0]["can_manage"], true);
    // The search "ship" matches the title "Ship it" despite the different case, and does not match
    // "Later".
    EXPECT_EQ(post("focus/list", {{"project_id", projectId}, {"search", "ship"}})["total"], 1);

    const Json summary = post("focus/active", {{"project_id", projectId}});
    // The summary's field count is checked exactly, so adding or dropping a field in the active
    // focus payload fails here.
    EXPECT_EQ(summary.size(), 26u);
    EXPECT_EQ(summary["total_steps"], 3);
    EXPECT_EQ(summary["completed_steps"], 1);
    EXPECT_EQ(summary["progress_percent"], 33);

    // These counts are summed into the project stats below: 10 added rows minus 3 deleted rows
    // gives a net of 7.
    EXPECT_EQ(post("focus/file-changes/increment",
                   {{"project_id", projectId}, {"changed_files_count", 2}, {"added_rows_count", 10},
                    {"deleted_rows_count", 3}, {"affected_file_paths", Json::array({"a.txt", "b.txt"})}})["updated"],
              true);
    const Json stats = post("project/stats/", {{"project_id", projectId}})["focus_stats"];
    EXPECT_EQ(stats["focuses_total"], 2);
    EXPECT_EQ(stats["focuses_open"], 2);
    EXPECT_EQ(stats["ostrel_added_lines_total"], 10);
    EXPECT_EQ(stats["ostrel_net_lines_total"], 7);
    // by_priority is keyed by the priority as a string. Only the first focus has priority 2.
    EXPECT_EQ(stats["by_priority"]["2"], 1);
    EXPECT_EQ(stats["by_user"].size(), 1u);
    // A date range far earlier than the focuses contains none of them, so the total drops to 0.
    const Json empty = post("project/stats/", {{"project_id", projectId}, {"date_from", "2000-01-01T00:00:00"},
                                               {"date_to", "2000-01-01T23:59:59.999999"}})["focus_stats"];
    EXPECT_EQ(empty["focuses_total"], 0);

    // The lower-case "done" is accepted and moves the focus to closed. Archiving then leaves no
    // active focus; reopen returns it to IN_PROGRESS, and select and deactivate switch is_active.
    post("focus/update", {{"focus_id", focusId}, {"status", "done"}});
    EXPECT_EQ(post("focus/list", {{"project_id", projectId}, {"state", "closed"}})["total"], 1);
    post("focus/archive", {{"focus_id", focusId}});
    EXPECT_EQ(client->post("focus/active", {{"project_id", projectId}}).status, 404);
    EXPECT_EQ(post("focus/list", {{"project_id", projectId}, {"state", "archived"}})["total"], 1);
    EXPECT_EQ(post("focus/reopen", {{"focus_id", focusId}})["status"], "IN_PROGRESS");
    EXPECT_EQ(post("focus/select", {{"focus_id", focusId}})["is_active"], true);
    EXPECT_EQ(post("focus/deactivate", {{"focus_id", focusId}})["is_active"], false);
    // After the deactivate there is no active focus, so the increment has nothing to update and
    // reports false.
    EXPECT_EQ(post("focus/file-changes/increment", {{"project_id", projectId}})["updated"], false);

    // The assistant's focus tool: a chat message makes an active focus.
    const Json reply = post("message/send/", {{"message", "create a focus plan"}, {"project_id", projectId},
                                              {"use_saved_structure", true}, {"client_runtime", "desktop"},
                                              {"is_internal_bridge", false}, {"end_active_turn", true}});
    EXPECT_EQ(reply["messages"][0]["message_raw_data"]["name"], "focus_create");
    EXPECT_EQ(post("focus/active", {{"project_id", projectId}})["title"], "Stand-in plan");
}

TEST_F(StandinRoutesTest, PlanMarkersAreReadAndADraftStaysADraft)
{
    signIn();
    const std::string projectId = createProject();
    const Json created = post("focus/create", {{"project_id", projectId}, {"title", "Markers"},
                                               {"plan_text", "[WAITING] step A\n[DONE] step B\n[in_progress]  step C\n"
                                                             "[VERIFY] step D\nplain step\n[not a marker step"},
                                               {"status", "DRAFT"}, {"set_active", true}, {"priority", 3}});
    EXPECT_EQ(created["status"], "DRAFT") << "the status the user chose";
    const Json summary = post("focus/active", {{"project_id", projectId}});
    EXPECT_EQ(summary["status"], "DRAFT");
    // For each plan line: the expected step text, its status and its done flag.
    struct Step {
        const char* text;
        const char* status;
        bool done;
    };
    const Step expected[] = {{"step A", "WAITING", false},   {"step B", "DONE", true},
                             {"step C", "IN_PROGRESS", false}, {"step D", "VERIFY", false},
                             {"plain step", "TODO", false},    {"[not a marker step", "TODO", false}};
    const Json& steps = summary["plan_steps"];
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i]["text"], expected[i].text);
        EXPECT_EQ(steps[i]["status"], expected[i].status);
        EXPECT_EQ(steps[i]["is_done"], expected[i].done);
    }
    // Only the DONE step counts as completed; WAITING, IN_PROGRESS and VERIFY do not.
    EXPECT_EQ(summary["completed_steps"], 1);

    // An update that names its status keeps it; one that does not makes a
    // draft it activates a focus in progress, as choosing it in the list does.
    const std::string focusId = created["id"];
    EXPECT_EQ(post("focus/update", {{"focus_id", focusId}, {"status", "DRAFT"}, {"is_active", true}})["status"], "DRAFT");
    EXPECT_EQ(post("focus/update", {{"focus_id", focusId}, {"is_active", true}})["status"], "IN_PROGRESS");
}

TEST_F(StandinRoutesTest, AnOnlyMeProjectLinkIsSeenByItsOwnerAlone)
{
    signIn(QStringLiteral("owner@example.com"));
    const std::string projectId = createProject("Shared");
    post("project/users/add/", {{"project_id", projectId}, {"email", "guest@example.com"}});
    StandinClient guest(server.baseUrl());
    guest.setCookie(QStringLiteral("session_id"), server.createSession(QStringLiteral("guest@example.com")));
    // The connection is saved with only its integration key. The returned id is used to link it to
    // the shared project.
    const std::string connectionId = post("mcp/connection/save/", {{"integration_key", "github"}})["id"];
    const Json link = post("mcp/project-integration/save/", {{"project_id", projectId},
                                                            {"connection_id", connectionId},
                                                            {"visibility", "private"}});
    // While visibility is private, the owner sees one link and the guest, although a project
    // member, sees none. Saving again with the link's id and shared visibility updates the link,
    // and the guest then sees it.
    EXPECT_EQ(post("mcp/project-integration/list/", {{"project_id", projectId}}).size(), 1u);
    EXPECT_TRUE(guest.post("mcp/project-integration/list/", {{"project_id", projectId}}).json().empty());

    post("mcp/project-integration/save/", {{"id", link["id"]}, {"project_id", projectId},
                                           {"connection_id", connectionId}, {"visibility", "shared"}});
    EXPECT_EQ(guest.post("mcp/project-integration/list/", {{"project_id", projectId}}).json().size(), 1u);
}

TEST_F(StandinRoutesTest, TopUpMovesThroughItsStatusesAndCreditsOnce)
{
    signIn();
    // The balance is read before the top-up so the credit can be checked as a difference.
    const double before = post("user/profile/")["glyph_balance"];
    const Json options = post("glyph/topup/options/");
    ASSERT_FALSE(options["providers"].empty());
    const Json created = post("glyph/topup/create/", {{"provider", "card"},
                                                      {"return_url", "http://x/payments/card/return/"},
                                                      {"package_code", "pro_1000"}});
    const std::string id = created["id"];
    EXPECT_EQ(created["checkout_url"].get<std::string>().rfind("https://", 0), 0u);
    std::vector<std::string> seen;
    // Four status polls: the first reports waiting_confirmations and each later one credited. From
    // the second poll on, is_final must be true exactly when the status is credited.
    for (int i = 0; i < 4; ++i) {
        const Json status = post("glyph/topup/status/", {{"topup_id", id}});
        seen.push_back(status["status"]);
        if (i >= 1) {
            EXPECT_EQ(status["is_final"], status["status"] == "credited");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"waiting_confirmations", "credited", "credited", "credited"}));
    // Three polls reported credited, yet the balance grows by 1000 only once and there is a single
    // purchase.
    EXPECT_EQ(post("user/profile/")["glyph_balance"].get<double>(), before + 1000.0);
    const Json purchases = post("glyph/purchases/", {{"include_all", true}})["purchases"];
    ASSERT_EQ(purchases.size(), 1u);
    EXPECT_EQ(purchases[0]["payment_status"], "credited");

    // For the invoice provider, the second status poll reports expired, and is_success is false.
    const Json invoice = post("glyph/topup/create/", {{"provider", "invoice"}, {"return_url", "x"},
                                                      {"package_code", "team_20000"}});
    post("glyph/topup/status/", {{"topup_id", invoice["id"]}});
    const Json expired = post("glyph/topup/status/", {{"topup_id", invoice["id"]}});
    EXPECT_EQ(expired["status"], "expired");
    EXPECT_EQ(expired["is_success"], false);
    // A request that gives glyph_amount instead of package_code is refused with 422.
    EXPECT_EQ(client->post("glyph/topup/create/", {{"provider", "card"}, {"return_url", "x"}, {"glyph_amount", 5}})
                  .status,
              422);
}

TEST_F(StandinRoutesTest, PromoCodeCreditsOnce)
{
    signIn();
    // The first activation grants 500 glyphs. Using the same code again gives 400, and an unknown
    // code gives 404.
    EXPECT_EQ(post("promo/activate/", {{"code", "WELCOME"}})["glyph_amount"], 500.0);
    EXPECT_EQ(client->post("promo/activate/", {{"code", "WELCOME"}}).status, 400);
    EXPECT_EQ(client->post("promo/activate/", {{"code", "NOPE"}}).status, 404);
}

TEST_F(StandinRoutesTest, TelegramTaskQueueRoundTrip)
{
    signIn();
    const std::string projectId = createProject();
    // Status reports not linked until link/start hands back a non-empty code; after that it
    // reports linked.
    EXPECT_EQ(post("telegram/status/")["linked"], false);
    const Json link = post("telegram/link/start/");
    EXPECT_FALSE(link["code"].get<std::string>().empty());
    EXPECT_EQ(post("telegram/status/")["linked"], true);
    post("telegram/project/set/", {{"project_id", projectId}});

    // An empty queue answers with a null task_id, not with an error.
    EXPECT_TRUE(post("telegram/desktop/next-task/")["task_id"].is_null());
    // The task is queued for a user directly on the server. It comes back with the project set
    // through telegram/project/set/, and its arguments object is serialized as a compact JSON
    // string.
    const QString taskId = server.enqueueTelegramTask(
        QStringLiteral("ada@example.com"), {}, {{"name", "run_shell_script"}, {"arguments", {{"script", "ls"}}}});
    const Json task = post("telegram/desktop/next-task/");
    EXPECT_EQ(task["task_id"], taskId.toStdString());
    EXPECT_EQ(task["project_id"], projectId);
    EXPECT_EQ(task["function_call"]["arguments"], R"({"script":"ls"})");
    // Taking a task removes it, so a second call finds the queue empty again.
    EXPECT_TRUE(post("telegram/desktop/next-task/")["task_id"].is_null());

    post("telegram/desktop/progress/", {{"task_id", taskId.toStdString()}, {"message", "working"}});
    post("telegram/desktop/send-photo/", {{"image_base64", "iVBORw0KGgo="}, {"caption", "shot"},
                                          {"task_id", taskId.toStdString()}});
    post("telegram/desktop/complete-task/", {{"task_id", taskId.toStdString()}, {"result_message", "done"}});
    // The server keeps the progress, photo and result entries of each task in its record for that
    // user, and each one is read back here.
    const Json record = server.telegramRecord(QStringLiteral("ada@example.com"));
    EXPECT_EQ(record["progress"][0]["message"], "working");
    EXPECT_EQ(record["photos"][0]["caption"], "shot");
    EXPECT_EQ(record["results"][0]["result_message"], "done");
    // Completing an unknown task id gives 404.
    EXPECT_EQ(client->post("telegram/desktop/complete-task/", {{"task_id", "tg-999"}, {"result_message", "x"}})
                  .status,
              404);

    // Without a bot, a chat message that names Telegram queues such a task.
    const Json reply = post("message/send/", {{"message", "telegram: run `uname -a`"}, {"project_id", projectId},
                                              {"use_saved_structure", true}, {"client_runtime", "desktop"},
                                              {"is_internal_bridge", false}, {"end_active_turn", true}});
    // The reply text names the queued tool. The script between the backticks becomes the task's
    // arguments.
    EXPECT_NE(reply["messages"][0]["message"].get<std::string>().find("run_shell_script"), std::string::npos);
    const Json queued = post("telegram/desktop/next-task/");
    EXPECT_EQ(queued["function_call"]["arguments"], R"({"script":"uname -a"})");

    // A quoted call is queued as it stands, whatever the tool.
    post("message/send/", {{"message", R"(telegram `{"name": "run_desktop_http_action", "arguments": {"base_url": "http://x"}}`)"},
                           {"project_id", projectId}, {"use_saved_structure", true}, {"client_runtime", "desktop"},
                           {"is_internal_bridge", false}, {"end_active_turn", true}});
    const Json call = post("telegram/desktop/next-task/")["function_call"];
    EXPECT_EQ(call["name"], "run_desktop_http_action");
    EXPECT_EQ(call["arguments"], R"({"base_url":"http://x"})");
}

TEST_F(StandinRoutesTest, IntegrationsConnectionsLinksAndScenarios)
{
    signIn();
    const std::string projectId = createProject("Tools");
    const Json catalog = post("mcp/catalog/");
    ASSERT_TRUE(catalog.is_array());
    // The catalog is expected to list github first.
    EXPECT_EQ(catalog[0]["integration_key"], "github");

    const Json saved = post("mcp/connection/save/",
                            {{"integration_key", "github"}, {"display_name", "My GitHub"},
                             {"kind", "standard_http"}, {"transport", "desktop"},
                             {"server_url", "https://api.github.com"}, {"auth_type", "bearer_token"},
                             {"connection_status", "unverified"}, {"enabled", true},
                             {"capabilities", Json::array()}, {"connection_config", {{"token", "t"}}},
                             {"connection_metadata", Json::object()}});
    const std::string connectionId = saved["id"];
    // The saved connection is returned without an owner field.
    EXPECT_FALSE(saved.contains("owner"));
    // Reporting a failed activity stores its error text as the connection's last_error.
    post("mcp/connection/activity/", {{"id", connectionId}, {"succeeded", false}, {"error", "401"}});
    EXPECT_EQ(post("mcp/connection/list/")[0]["last_error"], "401");

    const Json link = post("mcp/project-integration/save/",
                           {{"project_id", projectId}, {"connection_id", connectionId}, {"enabled", true},
                            {"available_in_chat", true}, {"visibility", "project"}});
    const Json links = post("mcp/project-integration/list/", {{"project_id", projectId}});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["connection"]["integration_key"], "github");
    // The link shows its connection but leaves out connection_config, which holds the token sent
    // above.
    EXPECT_FALSE(links[0]["connection"].contains("connection_config"));
    EXPECT_EQ(links[0]["can_edit"], true);
    // The connection list names the projects that link to it.
    EXPECT_EQ(post("mcp/connection/list/")[0]["project_names"], Json::array({"Tools"}));

    // One link per connection and project; the link itself stays editable.
    const HttpResult second = client->post("mcp/project-integration/save/",
                                           {{"project_id", projectId}, {"connection_id", connectionId}});
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.json()["detail"]["code"], "PROJECT_INTEGRATION_EXISTS");
    // Saving with the link's id updates it in place; the list below still holds exactly one link.
    EXPECT_EQ(post("mcp/project-integration/save/", {{"id", link["id"]}, {"project_id", projectId},
                                                      {"connection_id", connectionId}, {"enabled", false}})["enabled"],
              false);
    EXPECT_EQ(post("mcp/project-integration/list/", {{"project_id", projectId}}).size(), 1u);

    // A scenario belongs to a connection. Deleting it leaves the connection's scenario list empty.
    const Json scenario = post("mcp/scenario/save/", {{"connection_id", connectionId}, {"name", "Triage"},
                                                      {"action_name", "list_issues"}});
    EXPECT_EQ(post("mcp/scenario/list/", {{"connection_id", connectionId}}).size(), 1u);
    post("mcp/scenario/delete/", {{"id", scenario["id"]}});
    EXPECT_TRUE(post("mcp/scenario/list/", {{"connection_id", connectionId}}).empty());

    // The link is deleted before its connection; after both deletions the connection list is
    // empty.
    post("mcp/project-integration/delete/", {{"id", link["id"]}});
    post("mcp/connection/delete/", {{"id", connectionId}});
    EXPECT_TRUE(post("mcp/connection/list/").empty());
}

TEST_F(StandinRoutesTest, BadRequestsGetTheErrorShapesTheClientMaps)
{
    signIn();
    const std::string projectId = createProject();
    const Json send = {{"message", "hi"}, {"project_id", projectId}, {"use_saved_structure", true},
                       {"client_runtime", "desktop"}, {"is_internal_bridge", false}, {"end_active_turn", true}};
    // with and without take the body by value, so each case gets its own changed copy of send.
    const auto with = [](Json body, const char* key, const Json& value) {
        body[key] = value;
        return body;
    };
    const auto without = [](Json body, const char* key) {
        body.erase(key);
        return body;
    };
    struct Case
    {
        const char* route;
        Json body;
        int status;
        const char* code;   // the structured or plain code expected
    };
    // Each case changes one thing in an otherwise valid body. For example, 30001 characters is
    // expected to exceed the message limit and give 400 MESSAGE_TOO_LONG, while a path outside
    // [ROOT] or a hash that is not a string gives 422.
    const Case cases[] = {
        {"message/send/", without(send, "message"), 422, "VALIDATION_ERROR"},
        {"message/send/", with(send, "message", 5), 422, "VALIDATION_ERROR"},
        {"message/send/", with(send, "use_saved_structure", "yes"), 422, "VALIDATION_ERROR"},
        {"message/send/", without(send, "end_active_turn"), 422, "VALIDATION_ERROR"},
        {"message/send/", with(send, "llm_mode", "turbo"), 422, "VALIDATION_ERROR"},
        {"message/send/", with(send, "tool_results", Json::array({1})), 422, "VALIDATION_ERROR"},
        {"message/send/", with(send, "attachments", Json::array({{{"name", "x"}}})), 422, "VALIDATION_ERROR"},
        {"message/send/", with(send, "project_id", "999"), 404, "PROJECT_NOT_FOUND"},
        {"message/send/", with(send, "message", std::string(30001, 'a')), 400, "MESSAGE_TOO_LONG"},
        {"message/list/", {{"project_id", projectId}, {"message_id", "abc"}}, 422, "VALIDATION_ERROR"},
        {"message/list/", {{"project_id", nullptr}}, 422, "VALIDATION_ERROR"},
        {"project/structure/send/", {{"project_id", projectId}, {"project_structure", {{"/etc/passwd", "x"}}}},
         422, "VALIDATION_ERROR"},
        {"project/structure/send/", {{"project_id", projectId}, {"project_structure", {{"[ROOT]/a", 1}}}},
         422, "VALIDATION_ERROR"},
        {"project/file/add-batch/", {{"project_id", projectId}, {"files", Json::array({{{"path", "[ROOT]/a"}}})}},
         422, "VALIDATION_ERROR"},
        {"project/get/", {{"id", "42"}}, 404, "PROJECT_NOT_FOUND"},
        {"project/create/", {{"name", ""}}, 422, "VALIDATION_ERROR"},
        {"focus/create", {{"project_id", projectId}, {"title", "t"}, {"plan_text", ""}, {"status", "LOST"}},
         422, "VALIDATION_ERROR"},
        {"focus/update", {{"focus_id", "77"}}, 404, "FOCUS_NOT_FOUND"},
        {"focus/list", {{"project_id", projectId}, {"scope", "everyone"}}, 422, "VALIDATION_ERROR"},
        {"mcp/connection/delete/", {{"id", "conn-404"}}, 404, "CONNECTION_NOT_FOUND"},
        {"glyph/topup/status/", {{"topup_id", "nope"}}, 404, "TOP-UP_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        const HttpResult result = client->post(c.route, c.body);
        EXPECT_EQ(result.status, c.status) << c.route << " " << c.body.dump().substr(0, 200);
        Json body = result.json();
        ASSERT_TRUE(body.is_object()) << c.route << ": " << result.body.toStdString();
        // Two error shapes are accepted: detail as an object holding code and message, or a
        // top-level code with detail as a plain message string. Either way the message must be
        // non-empty.
        const Json code = body["detail"].is_object() ? body["detail"]["code"] : body["code"];
        EXPECT_EQ(code, c.code) << c.route << " " << result.body.toStdString();
        const Json message = body["detail"].is_object() ? body["detail"]["message"] : body["detail"];
        EXPECT_TRUE(message.is_string() && !message.get<std::string>().empty()) << c.route;
    }
    // After all the bad requests, the session still works.
    EXPECT_EQ(client->post("user/profile/").status, 200);
}

TEST_F(StandinRoutesTest, GlyphBalanceRunsOutWithAStructuredError)
{
    signIn();
    const std::string projectId = createProject();
    // The balance is set to zero directly in the server state, and the following send is refused
    // with GLYPH_BALANCE_LOW.
    server.state().user("ada@example.com")["glyph_balance"] = 0;
    const HttpResult refused = client->post("message/send/", {{"message", "hi"}, {"project_id", projectId},
                                                              {"use_saved_structure", true},
                                                              {"client_runtime", "desktop"},
                                                              {"is_internal_bridge", false}, {"end_active_turn", true}});
    EXPECT_EQ(refused.json()["detail"]["code"], "GLYPH_BALANCE_LOW");

    // With a balance of 10 and one free use left, a free-mode send succeeds and uses up that last
    // free use. The next free-mode send then hits the daily limit.
    server.state().user("ada@example.com")["glyph_balance"] = 10;
    server.state().user("ada@example.com")["free_glyph_usage"]["remaining"] = 1;
    const Json lite = {{"message", "hi"}, {"project_id", projectId}, {"use_saved_structure", true},
                       {"client_runtime", "desktop"}, {"is_internal_bridge", false},
                       {"end_active_turn", true}, {"llm_mode", "free"}};
    EXPECT_EQ(client->post("message/send/", lite).status, 200);
    EXPECT_EQ(client->post("user/profile/").json()["free_glyph_usage"]["remaining"], 0.0);
    EXPECT_EQ(client->post("message/send/", lite).json()["detail"]["code"], "DAILY_LITE_GLYPH_LIMIT_REACHED");
}

TEST_F(StandinRoutesTest, LargeUploadBatchArrivesWhole)
{
    signIn();
    const std::string projectId = createProject();
    // Over the client's 4 MiB batch size, so one file alone is that large.
    std::string big(6 * 1024 * 1024, 'x');
    // A newline every 100 bytes gives the 6 MiB body 62915 lines.
    for (std::size_t i = 0; i < big.size(); i += 100) {
        big[i] = '\n';
    }
    const Json result = post("project/file/add-batch/",
                             {{"project_id", projectId}, {"files", Json::array({{{"path", "[ROOT]/big.txt"}, {"body", big}}})},
                              {"record_focus_changes", false}, {"skip_description_indexing", true},
                              {"source_type", "local"}});
    const std::string hash = QCryptographicHash::hash(QByteArray::fromStdString(big), QCryptographicHash::Sha256)
                                 .toHex()
                                 .toStdString();
    // The hash the server reports must equal the local hash of the whole body. The structure send
    // then finds nothing missing.
    EXPECT_EQ(result["files"][0]["hash"], hash);
    EXPECT_EQ(post("project/structure/send/", {{"project_id", projectId},
                                               {"project_structure", {{"[ROOT]/", "DIRECTORY"}, {"[ROOT]/big.txt", hash}}}}),
              Json::object());
}

TEST_F(StandinRoutesTest, ManyConnectionsAtOnce)
{
    signIn();
    const std::string projectId = createProject();
    // All 60 requests go through the client's own manager, so they share its session cookie, and
    // all are in flight at once.
    constexpr int kRequests = 60;
    int finished = 0;
    int ok = 0;
    QEventLoop loop;
    QList<QNetworkReply*> replies;
    for (int i = 0; i < kRequests; ++i) {
        QNetworkRequest request(QUrl(server.baseUrl().toString() + "/api/app/message/list/"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const Json body = {{"project_id", projectId}, {"limit", 10}};
        QNetworkReply* reply = client->manager().post(request, QByteArray::fromStdString(body.dump()));
        // The reply pointer is captured by value because the loop variable changes. Each finished
        // reply is counted, and the loop quits once all 60 are done.
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            ok += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? 1 : 0;
            if (++finished == kRequests) {
                loop.quit();
            }
        });
        replies.append(reply);
    }
    // If some replies never finish, this timer ends the loop after 30 seconds, so the counts below
    // fail instead of hanging.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(finished, kRequests);
    EXPECT_EQ(ok, kRequests);
    // The replies are deleted only after the loop, because the lambdas read them while it runs.
    qDeleteAll(replies);
}

TEST_F(StandinRoutesTest, AutosaveWritesTheStateFile)
{
    // The state file lives in a temporary directory. A fresh state object loads it and must find
    // the one project that was created.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    server.setAutosavePath(path);
    signIn();
    createProject("Saved");
    standin::StandinState reloaded;
    QString error;
    ASSERT_TRUE(reloaded.load(path, &error)) << error.toStdString();
    ASSERT_EQ(reloaded.projects().size(), 1u);
    EXPECT_EQ(reloaded.projects()[0]["record"]["name"], "Saved");
}

TEST_F(StandinRoutesTest, AutocompleteAndReleaseCheck)
{
    signIn();
    // The suggestion completes the partial word. Input that matches nothing gives an empty
    // suggestion.
    EXPECT_EQ(post("message/autocomplete/", {{"partial_message", "draw a seq"}})["suggestion"],
              "uence diagram");
    EXPECT_EQ(post("message/autocomplete/", {{"partial_message", "zzz"}, {"last_message", nullptr}})["suggestion"], "");
    const Json release = {{"current_version", "2.2.1"}, {"platform", "linux"}, {"arch", "x86_64"},
                          {"channel", "stable"}, {"installation_id", "i"}};
    // With no release set, no update is reported. setRelease makes the route return the given
    // object, and setting a null Json brings back the no-update answer.
    EXPECT_EQ(post("desktop/releases/latest/", release)["update_available"], false);
    server.setRelease({{"update_available", true}, {"version", "9.0.0"}});
    EXPECT_EQ(post("desktop/releases/latest/", release)["version"], "9.0.0");
    server.setRelease(Json());
    EXPECT_EQ(post("desktop/releases/latest/", release)["update_available"], false);
}

} // namespace
