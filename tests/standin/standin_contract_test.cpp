// The whole road a client takes, spoken over plain HTTP with a
// QNetworkAccessManager: sign-in, agreement, project sync, a tool-call turn
// and the history, then each fault mode on the message send.
#include "support/standin_fixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

namespace {

// Returns the lower-case hex SHA-256 of the text, in the form the structure map carries for each
// file path. The upload steps expect the server to match these values against hashes of the bodies
// it has received, so both sides must hash the same bytes.
std::string sha256(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Builds a complete message/send/ body. Callers copy it and change single fields; the follow-up
// turn flips is_internal_bridge and end_active_turn. The llm_mode of "cheap" is checked again on
// the call the server sends back.
Json sendBody(const std::string& message, const std::string& projectId)
{
    return {{"message", message},        {"project_id", projectId},
            {"use_saved_structure", true}, {"client_runtime", "desktop"},
            {"is_internal_bridge", false}, {"end_active_turn", true},
            {"llm_mode", "cheap"}};
}

// An empty subclass that gives these tests their own suite name while using the client, the server
// and the signIn and createProject helpers of StandinTest.
class StandinContractTest : public StandinTest
{
};

// The steps run as one test because each one needs the state left by the step before: the session
// cookie from validation, the project id, the uploaded file hashes and the stored turn.
TEST_F(StandinContractTest, ClientRoadFromSignInToHistory)
{
    const std::string email = "grace@example.com";

    // Sign-in: the code is made on the server and handed over out of band.
    ASSERT_EQ(client->post("auth/send_otp/", {{"email", email}}).status, 200);
    // Reads the one-time code straight from the server object, since the test has no mail channel.
    // send_otp must run first, or there is no code for this email to read.
    const std::string code = server.lastOtp(QString::fromStdString(email)).toStdString();
    const HttpResult validated = client->post("auth/validate_otp/", {{"email", email}, {"otp", code}});
    ASSERT_EQ(validated.status, 200);
    // Every later call depends on the client keeping this cookie. Without it, the following routes
    // would not be tied to the signed-in user.
    ASSERT_FALSE(client->cookie("session_id").isEmpty());
    // A new user starts with the agreement required; the accept call below must turn this false.
    EXPECT_EQ(validated.json()["agreement_required"], true);

    const Json profile = client->post("user/profile/").json();
    EXPECT_EQ(profile["email"], email);
    EXPECT_TRUE(profile["plan"].is_object());
    EXPECT_TRUE(profile["glyph_balance"].is_number());

    // The version is taken from the manifest rather than fixed in the test, so the accept call
    // always names whatever version the server reports as current.
    const Json manifest = client->post("agreement/current/", {{"locale", "en_US"}}).json();
    const Json accepted = client->post("agreement/accept/",
                                       {{"version", manifest["version"]}, {"terms_accepted", true},
                                        {"privacy_acknowledged", true}, {"personal_data_consent", true},
                                        {"locale", "en_US"}, {"client", "desktop"}})
                              .json();
    EXPECT_EQ(accepted["agreement_required"], false);

    const Json features = client->post("features/", Json::object()).json();
    ASSERT_TRUE(features["features"].is_object());
    EXPECT_EQ(features["features"]["glyph_topup"], true);

    // Project and its files.
    const std::string projectId = createProject("Road");
    ASSERT_FALSE(projectId.empty());
    const Json listed = client->post("project/list/", {{"archived", false}, {"order_by", "updated_at"},
                                                       {"order", "desc"}})
                            .json();
    // Exactly one project is expected, because createProject is the only creation in this fixture.
    // A second entry would mean state is left over from elsewhere.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], projectId);
    // Checks that the listed record carries every field the client reads from a project. The key
    // is streamed into the failure message, so a missing field is named.
    for (const char* key : {"user_id", "prompt_tokens", "tokens", "created_at", "updated_at", "name",
                            "valid_extensions", "ignore_dirs", "description_ignore_patterns", "rules",
                            "description", "archived", "structure", "glyph_spent"}) {
        EXPECT_TRUE(listed[0].contains(key)) << key;
    }

    // Two of the three files share the body "hello\n" and so share one hash. README.md has a
    // different body.
    const std::map<std::string, std::string> files = {
        {"[ROOT]/README.md", "# Road\n"}, {"[ROOT]/src/main.txt", "hello\n"}, {"[ROOT]/src/copy.txt", "hello\n"}};
    // Directories are marked with the literal "DIRECTORY" instead of a hash, and the structure
    // send is expected never to report them as missing.
    Json structure = {{"[ROOT]/", "DIRECTORY"}, {"[ROOT]/src", "DIRECTORY"}};
    for (const auto& [path, body] : files) {
        structure[path] = sha256(body);
    }
    const Json structureBody = {{"project_id", projectId}, {"project_structure", structure}, {"source_type", "local"}};
    Json missing = client->post("project/structure/send/", structureBody).json();
    ASSERT_TRUE(missing.is_object());
    // Before any upload, all three file entries come back as a map from path to hash, and the src
    // directory does not.
    EXPECT_EQ(missing.size(), 3u);
    EXPECT_FALSE(missing.contains("[ROOT]/src"));

    // Upload one of the two identical files: the other is no longer missing.
    const Json batch = {{"project_id", projectId},
                        {"files", Json::array({{{"path", "[ROOT]/src/main.txt"}, {"body", "hello\n"}}})},
                        {"record_focus_changes", false},
                        {"skip_description_indexing", true},
                        {"source_type", "local"}};
    // Only main.txt is uploaded. Afterwards copy.txt also drops out of the missing map, because
    // its hash matches content the server now holds. That takes the missing count from three down
    // to one, README.md.
    ASSERT_EQ(client->post("project/file/add-batch/", batch).status, 200);
    missing = client->post("project/structure/send/", structureBody).json();
    EXPECT_EQ(missing, (Json{{"[ROOT]/README.md", sha256("# Road\n")}}));

    Json rest = batch;
    rest["files"] = Json::array({{{"path", "[ROOT]/README.md"}, {"body", "# Road\n"}}});
    ASSERT_EQ(client->post("project/file/add-batch/", rest).status, 200);
    // Once README.md is uploaded as well, an empty object means nothing is missing any more.
    EXPECT_EQ(client->post("project/structure/send/", structureBody).json(), Json::object());

    // A turn with a tool call and its results.
    const HttpResult sent = client->post("message/send/", sendBody("please run `echo hi`", projectId));
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    const Json reply = sent.json();
    ASSERT_TRUE(reply["messages"].is_array());
    // The last message of the reply is expected to be the tool call. Its arguments field is itself
    // a JSON string, so it is parsed separately before the script is read from it.
    const Json& call = reply["messages"].back();
    EXPECT_EQ(call["message_type"], "function_call");
    EXPECT_EQ(call["project_id"], projectId);
    ASSERT_TRUE(call["message_raw_data"]["arguments"].is_string());
    const Json arguments = Json::parse(call["message_raw_data"]["arguments"].get<std::string>());
    EXPECT_EQ(call["message_raw_data"]["name"], "run_shell_script");
    EXPECT_EQ(arguments["script"], "echo hi");
    EXPECT_EQ(call["llm_mode"], "cheap");

    // The follow-up has empty text, is marked as an internal bridge and leaves the turn open. It
    // returns the call's raw data together with the shell output, as a client does after running
    // the script.
    Json followUp = sendBody("", projectId);
    followUp["is_internal_bridge"] = true;
    followUp["end_active_turn"] = false;
    followUp["tool_results"] = Json::array({{{"tool_call", call["message_raw_data"]}, {"output", "hi\nexit code: 0"}}});
    const Json closing = client->post("message/send/", followUp).json();
    ASSERT_EQ(closing["messages"].size(), 1u);
    const Json& last = closing["messages"][0];
    EXPECT_EQ(last["role"], "assistant");
    EXPECT_EQ(last["message_type"], "message");
    EXPECT_NE(last["message"].get<std::string>().find("hi"), std::string::npos);
    // rfind with a start position of 0 only matches at the beginning, so this checks that the
    // closing text starts with "Done.".
    EXPECT_EQ(last["message"].get<std::string>().rfind("Done.", 0), 0u);

    // History: newest first, paged by offset, and polled by the last seen id.
    const Json history = client->post("message/list/", {{"project_id", projectId}, {"limit", 30},
                                                        {"offset", 0}, {"message_id", nullptr}})
                             .json();
    ASSERT_TRUE(history.is_array());
    // Five stored rows come from the two sends. The first stored the user text, an assistant text
    // and the call; the second stored the call output and the closing message.
    ASSERT_EQ(history.size(), 5u); // user, assistant text, call, call output, closing
    // The list is newest first, so index 0 is the closing message and index 4 is the original user
    // text.
    EXPECT_EQ(history[0]["id"], last["id"]);
    EXPECT_EQ(history[1]["message_type"], "function_call_output");
    EXPECT_EQ(history[1]["message_raw_data"]["tool_output_full"], "hi\nexit code: 0");
    EXPECT_EQ(history[4]["role"], "user");
    EXPECT_EQ(history[4]["message"], "please run `echo hi`");
    // Ids must fall strictly from one row to the next. Both offset paging and polling by the last
    // seen id below depend on that order.
    for (std::size_t i = 1; i < history.size(); ++i) {
        EXPECT_GT(history[i - 1]["id"].get<qint64>(), history[i]["id"].get<qint64>());
    }
    // With offset 2 and limit 2, the two newest rows are skipped, so this page starts at
    // history[2].
    const Json older = client->post("message/list/", {{"project_id", projectId}, {"limit", 2},
                                                      {"offset", 2}, {"message_id", nullptr}})
                           .json();
    ASSERT_EQ(older.size(), 2u);
    EXPECT_EQ(older[0]["id"], history[2]["id"]);
    // message_id is sent as a decimal string, not a number. Given history[2]'s id, only the two
    // newer rows come back, newest first.
    const Json newer = client->post("message/list/", {{"project_id", projectId}, {"limit", 100},
                                                      {"offset", 0}, {"message_id", std::to_string(history[2]["id"].get<qint64>())}})
                           .json();
    ASSERT_EQ(newer.size(), 2u);
    EXPECT_EQ(newer[0]["id"], history[0]["id"]);
}

// Each fault is set on the same route in turn. The later expectations only hold if each setFault
// replaces the fault set before it: the delayed send, for example, must answer 200 after a drop
// fault.
TEST_F(StandinContractTest, EachFaultModeOnMessageSend)
{
    signIn();
    const std::string projectId = createProject();
    using Kind = StandinServer::Fault::Kind;
    const QString route = QStringLiteral("message/send/");

    StandinServer::Fault status;
    status.kind = Kind::Status;
    status.status = 500;
    // With a Status fault, the server answers with this status and raw body. The structured detail
    // code must reach the client unchanged.
    status.body = R"({"detail": {"code": "LLM_GATE_UNAVAILABLE", "message": "Gate down"}})";
    server.setFault(route, status);
    const HttpResult failed = client->post(route, sendBody("hello", projectId));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json()["detail"]["code"], "LLM_GATE_UNAVAILABLE");

    StandinServer::Fault malformed;
    malformed.kind = Kind::Malformed;
    server.setFault(route, malformed);
    const HttpResult broken = client->post(route, sendBody("hello", projectId));
    EXPECT_EQ(broken.status, 200);
    // With a Malformed fault, the status is 200 but the body does not parse. json() is expected to
    // give a discarded value here instead of throwing.
    EXPECT_TRUE(broken.json().is_discarded());

    StandinServer::Fault drop;
    drop.kind = Kind::Drop;
    server.setFault(route, drop);
    // With a Drop fault, the connection closes without any answer. The client sees this as a
    // network error, with no HTTP status.
    EXPECT_EQ(client->post(route, sendBody("hello", projectId)).error, QNetworkReply::RemoteHostClosedError);

    StandinServer::Fault delay;
    delay.kind = Kind::Delay;
    delay.delayMs = 250;
    server.setFault(route, delay);
    QElapsedTimer timer;
    timer.start();
    const HttpResult slow = client->post(route, sendBody("hello", projectId));
    EXPECT_EQ(slow.status, 200);
    // The check uses 240 rather than 250 to leave slack for timer granularity.
    EXPECT_GE(timer.elapsed(), 240);
    EXPECT_TRUE(slow.json()["messages"].is_array());

    // A faulted send stored nothing; only the delayed one reached the handler.
    const Json history = client->post("message/list/", {{"project_id", projectId}, {"limit", 30}}).json();
    // In a newest-first list, back() is the oldest row, which must be the user text of the delayed
    // send.
    EXPECT_EQ(history.back()["message"], "hello");
    // Four sends were made, but only one user row may exist, so the three faulted sends must have
    // stored nothing.
    std::size_t users = 0;
    for (const Json& message : history) {
        users += message["role"] == "user" ? 1 : 0;
    }
    EXPECT_EQ(users, 1u);
}

} // namespace
