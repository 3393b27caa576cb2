/*
 * Tests AgreementService's pure rules and its ensure_current gate. The rules cover whether a
 * profile requires agreement, whether a manifest fits the interface language, and how the dialog
 * text is built. The gate runs against the server of the SigninTest fixture. The gate fixture
 * swaps the agreement dialog for an asker that records each prompt and answers with accept, and
 * restores the previous asker afterwards. Gate tests sign in and run ensure_current on the fetched
 * profile. They then check the returned profile, the prompts shown and the requests the server
 * received.
 */
#include "services/agreement_service.h"

#include "support/signin_fixture.h"

#include "api/api_errors.h"

namespace {

// Answers the gate's dialog as the test says and keeps what it was shown.
class AgreementGateTest : public SigninTest
{
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        // set_asker hands back the asker it replaces, which is kept in previous. The lambda reads
        // accept only when called, so a test sets accept before running the gate.
        previous = AgreementService::set_asker([this](AgreementPrompt prompt, QWidget*) -> QCoro::Task<bool> {
            prompts.append(prompt);
            co_return accept;
        });
    }
    void TearDown() override
    {
        // Restoring before the base TearDown leaves no installed asker that captures this fixture
        // once it is destroyed.
        AgreementService::set_asker(previous);
        SigninTest::TearDown();
    }

    // Runs the fixture's profile() task to completion. Tests call it again after the gate to see
    // what the server now reports.
    Json currentProfile() { return run(profile()); }

    AgreementService::Asker previous;
    QList<AgreementPrompt> prompts;
    bool accept = true;
};

// One manifest document in the given locale, not marked as a fallback unless asked.
Json document(const char* locale, bool fallback = false)
{
    return {{"locale", locale}, {"is_fallback", fallback}, {"title", "T"}, {"content", "C"}};
}

} // namespace

// A missing key counts as required. A present value counts by Python truthiness, so null, 0 and an
// empty string mean not required, while 1 and a non-empty string such as "yes" mean required.
TEST(AgreementRules, RequiredFlagReadsLikeThePythonServerMeantIt)
{
    struct Case {
        const char* profile;
        bool required;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"agreement_required": true})", true},
        {R"({"agreement_required": 1})", true},
        {R"({"agreement_required": "yes"})", true},
        {R"({"agreement_required": false})", false},
        {R"({"agreement_required": null})", false},
        {R"({"agreement_required": 0})", false},
        {R"({"agreement_required": ""})", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.profile);
        EXPECT_EQ(AgreementService::agreement_required(Json::parse(item.profile)), item.required);
    }
}

// Locales match on their language part whether written with - or _, and in lower case too: ru-RU
// and ru_ru both fit ru_RU. An empty locale counts as English. Each of these makes the manifest
// unfit: a fallback document, a document in another language, an empty or non-list documents
// value, or a non-object entry.
TEST(AgreementRules, ManifestMustMatchTheInterfaceLanguage)
{
    struct Case {
        const char* name;
        Json manifest;
        const char* locale;
        bool fits;
    };
    const Case cases[] = {
        {"ru documents for ru_RU", {{"requested_locale", "ru"}, {"documents", {document("ru-RU"), document("ru_ru")}}},
         "ru_RU", true},
        {"missing locales count as English", {{"documents", {document("")}}}, "en_US", true},
        {"requested locale of another language", {{"requested_locale", "en"}, {"documents", {document("ru-RU")}}},
         "ru_RU", false},
        {"one document in another language",
         {{"requested_locale", "ru"}, {"documents", {document("ru-RU"), document("en-US")}}}, "ru_RU", false},
        {"a fallback translation", {{"requested_locale", "de"}, {"documents", {document("de", true)}}}, "de_DE",
         false},
        {"no documents", {{"requested_locale", "en"}, {"documents", Json::array()}}, "en_US", false},
        {"documents not a list", {{"requested_locale", "en"}, {"documents", document("en")}}, "en_US", false},
        {"a document that is not an object", {{"requested_locale", "en"}, {"documents", {"en"}}}, "en_US", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(AgreementService::_manifest_matches_locale(item.manifest, QString::fromUtf8(item.locale)),
                  item.fits);
    }
}

TEST(AgreementRules, DialogTextEscapesServerTextAndKeepsLineBreaks)
{
    const Json manifest = {
        {"version", 3},
        {"effective_date", "2026-<1>"},
        {"documents",
         {{{"title", "<b>Terms</b> & \"Co\""}, {"content", "one\ntwo\r\nthree"}},
          {{"title", "Privacy"}, {"content", "it's <script>x</script>"}}}},
    };
    // Titles and content are HTML-escaped (<, >, &, " and '), and both \n and \r\n in content turn
    // into <br>, so server text cannot add markup to the dialog.
    EXPECT_EQ(AgreementService::build_agreement_text(manifest),
              "Version 3, effective 2026-&lt;1&gt;. Review all documents before continuing.<br><br>"
              "<h3>&lt;b&gt;Terms&lt;/b&gt; &amp; &quot;Co&quot;</h3><div>one<br>two<br>three</div><br>"
              "<h3>Privacy</h3><div>it&#x27;s &lt;script&gt;x&lt;/script&gt;</div><br><br>"
              "You cannot continue without accepting the current version.");
    // Missing version, date and documents leave empty text in place instead of failing.
    EXPECT_EQ(AgreementService::build_agreement_text(Json::object()),
              "Version , effective . Review all documents before continuing.<br><br><br><br>"
              "You cannot continue without accepting the current version.");
}

TEST_F(AgreementGateTest, NotRequiredReturnsTheProfileWithoutAsking)
{
    const Json profile = {{"email", "ada@example.com"}, {"agreement_required", false}};
    // A profile that does not require agreement comes back unchanged, with no request and no
    // prompt.
    EXPECT_EQ(run(AgreementService::ensure_current(profile)), std::optional<Json>(profile));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(AgreementGateTest, AcceptingPostsTheVersionAndLocaleAndReturnsTheReply)
{
    // Set before signing in, so the gate asks for and shows documents in ru_RU.
    language = QStringLiteral("ru_RU");
    signInClient();
    const std::optional<Json> result = run(AgreementService::ensure_current(currentProfile()));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value("accepted", false), true);
    EXPECT_EQ(result->value("agreement_required", true), false);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].title, "Review and accept");
    // The Russian title in the detail shows that the dialog used the documents fetched for ru_RU.
    EXPECT_TRUE(prompts[0].detail.contains(QStringLiteral("<h3>Пользовательское соглашение</h3>")));
    ASSERT_EQ(prompts[0].consents.size(), 2);
    // Two separate consents are asked for, in this order.
    EXPECT_EQ(prompts[0].consents[0].id, "terms_and_privacy");
    EXPECT_EQ(prompts[0].consents[1].id, "personal_data");

    EXPECT_EQ(server.requestsTo(QStringLiteral("agreement/current/")).value(0).body, Json({{"locale", "ru_RU"}}));
    const Json accepted = server.requestsTo(QStringLiteral("agreement/accept/")).value(0).body;
    // The accept request carries the version from the fetched manifest together with the same
    // locale.
    EXPECT_EQ(accepted.value("version", ""), "2026-01");
    EXPECT_EQ(accepted.value("locale", ""), "ru_RU");
    // Reading the profile again shows that the server recorded the acceptance.
    EXPECT_EQ(currentProfile().value("agreement_required", true), false);
}

TEST_F(AgreementGateTest, DecliningReturnsNoneAndPostsNothing)
{
    accept = false;
    signInClient();
    // Declining ends the gate with nullopt, posts no acceptance and leaves the server still
    // requiring agreement.
    EXPECT_EQ(run(AgreementService::ensure_current(currentProfile())), std::nullopt);
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("agreement/accept/")).isEmpty());
    EXPECT_EQ(currentProfile().value("agreement_required", false), true);
}

TEST_F(AgreementGateTest, FallbackDocumentsAreRefusedBeforeAnyDialog)
{
    // The stand-in has no German text and answers with the Russian one,
    // marked as a fallback.
    QDir(locales.path()).mkpath(QStringLiteral("de_DE"));
    language = QStringLiteral("de_DE");
    signInClient();
    // runExpecting returns the ApiError the task throws; the ASSERT_TRUE below catches the case
    // where the task finishes without one.
    const auto error = runExpecting<ApiError>(AgreementService::ensure_current(currentProfile()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Failed to load agreement documents");
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(AgreementGateTest, ServerErrorsReachTheCaller)
{
    signInClient();
    const Json profile = currentProfile();
    // The profile is fetched before the fault is set, so only agreement/accept/ fails, answering
    // status 500 with an empty body after the user has accepted.
    server.setFault(QStringLiteral("agreement/accept/"),
                    {.kind = StandinServer::Fault::Kind::Status, .status = 500, .body = ""});
    const auto error = runExpecting<ApiError>(AgreementService::ensure_current(profile));
    ASSERT_TRUE(error);
    // The failure reaches the caller as an ApiError carrying the service's own message, not the
    // HTTP status.
    EXPECT_EQ(error->message(), "Failed to save agreement");
}
