/*
 * Tests for AppConfigModel against a config.json in a temporary user folder. The fixture installs
 * a fake credential store before each test, forgets any stored session and points the model at its
 * default path. Each test writes raw text, calls load() or reload(), and checks the fields, the
 * exact bytes save() writes back, and what reached the store. TearDown clears the cached model and
 * detaches the store, so no model or store carries over into the next test.
 */
#include "models/config/app_config_model.h"
#include "support/fake_credential_store.h"
#include "support/scoped_user_folders.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class AppConfigModelTest : public ::testing::Test {
protected:
    // Each test starts from the fake store, no remembered session and the default path, so a path
    // or session left by an earlier test cannot leak in.
    void SetUp() override
    {
        set_credential_store(store_);
        AppConfigModel::forget_stored_session();
        AppConfigModel::set_path(AppConfigModel::default_path());
    }
    void TearDown() override
    {
        // Clearing the cache keeps a model cached by this test from being handed to the next
        // test's load().
        AppConfigModel::clear_cache();
        set_credential_store(nullptr);
    }
    // The tests read back from here what save() writes, so the default path set in SetUp must
    // resolve to this file.
    QString path() const { return folders_.source() + QStringLiteral("/config.json"); }
    void write(const QByteArray& text) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray read() const
    {
        QFile file(path());
        // A missing file reads as "<missing>", so it can never match an expected text, not even an
        // empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    ScopedUserFolders folders_;
    std::shared_ptr<FakeCredentialStore> store_ = std::make_shared<FakeCredentialStore>();
};

// These are the exact bytes a missing or broken file is replaced with: two-space indentation,
// these keys in this order, empty strings and an empty geometry object.
const QByteArray kDefaults = "{\n  \"version\": \"1\",\n  \"email\": \"\",\n  \"language\": \"\",\n"
                             "  \"window_geometries\": {}\n}";

} // namespace

TEST_F(AppConfigModelTest, RepairRulesOnSmallFiles)
{
    struct Case {
        const char* name;
        QByteArray text;  // empty: no file
        QByteArray file_after;
        const char* email;
        const char* language;
    };
    // Only the case name decides whether a file is written, so "missing" (no file) and "empty" (a
    // zero-byte file) are separate cases. A JSON array is left untouched on disk. A bad email of 5
    // becomes "" while the valid language survives. In the geometry case the valid x of 5 is kept,
    // while the missing y and the non-numeric width take defaults of 100 and 800.
    const Case cases[] = {
        {"missing", {}, kDefaults, "", ""},
        {"empty", "", kDefaults, "", ""},
        {"not JSON", "{\"email\": ", kDefaults, "", ""},
        {"not an object", "[\"a@b.c\"]", "[\"a@b.c\"]", "", ""},
        {"invalid field", R"({"email": 5, "language": "ru_RU"})",
         "{\n  \"version\": \"1\",\n  \"email\": \"\",\n  \"language\": \"ru_RU\",\n  \"window_geometries\": {}\n}",
         "", "ru_RU"},
        {"invalid geometry keeps the others",
         R"({"email": "a@b.c", "window_geometries": {"chat_window": {"x": 5, "width": "wide"}}})",
         "{\n  \"version\": \"1\",\n  \"email\": \"a@b.c\",\n  \"language\": \"\",\n  \"window_geometries\": {\n"
         "    \"chat_window\": {\n      \"x\": 5,\n      \"y\": 100,\n      \"width\": 800,\n      \"height\": 600,\n"
         "      \"maximized\": false\n    }\n  }\n}",
         "a@b.c", ""},
    };
    for (const Case& c : cases) {
        // Remove the file first so each case starts with no file left from the previous one.
        QFile::remove(path());
        if (std::string(c.name) != "missing") {
            write(c.text);
        }
        // reload() rather than load(), so each case parses its own file instead of reusing the
        // previous case's cached model.
        const std::shared_ptr<AppConfigModel> model = AppConfigModel::reload();
        EXPECT_EQ(model->email, QString::fromLatin1(c.email)) << c.name;
        EXPECT_EQ(model->language, QString::fromLatin1(c.language)) << c.name;
        EXPECT_EQ(read().toStdString(), c.file_after.toStdString()) << c.name;
    }
}

// The session id must never appear in the JSON file. It goes to the store under the key
// "session_id", is written there only when it changes, and its entry is removed when the id is
// cleared.
TEST_F(AppConfigModelTest, SessionLivesInTheCredentialStoreOnly)
{
    std::shared_ptr<AppConfigModel> model = AppConfigModel::load();
    model->session_id = QStringLiteral("secret-session");
    model->email = QStringLiteral("me@example.com");
    model->save();
    EXPECT_FALSE(read().contains("session_id"));
    EXPECT_FALSE(read().contains("secret-session"));
    EXPECT_EQ(store_->entries.value(QStringLiteral("session_id")), QStringLiteral("secret-session"));

    // A save that leaves the session alone does not touch the store.
    const int writes = store_->writes;
    model->language = QStringLiteral("ru_RU");
    model->save();
    EXPECT_EQ(store_->writes, writes);

    // Next start.
    EXPECT_EQ(AppConfigModel::reload()->session_id, QStringLiteral("secret-session"));

    // Signing out removes the entry.
    AppConfigModel::load()->session_id.clear();
    // Both load() calls hand back the same cached model, so the id cleared through the first call
    // is what this save() sees.
    AppConfigModel::load()->save();
    EXPECT_FALSE(store_->entries.contains(QStringLiteral("session_id")));
    EXPECT_EQ(AppConfigModel::reload()->session_id, QString());
}

// An older file kept session_id in the JSON and allowed window_geometries to be null. Loading
// takes the session into memory and leaves the geometries empty. Saving moves the session to the
// store and omits both keys from the rewritten file.
TEST_F(AppConfigModelTest, SessionOfAnOlderFileMovesToTheStore)
{
    write(R"({"version": "1", "session_id": "legacy", "email": "old@example.com", "window_geometries": null})");
    std::shared_ptr<AppConfigModel> model = AppConfigModel::load();
    EXPECT_EQ(model->session_id, QStringLiteral("legacy"));
    EXPECT_FALSE(model->window_geometries.has_value());
    model->save();
    EXPECT_EQ(read(), "{\n  \"version\": \"1\",\n  \"email\": \"old@example.com\",\n  \"language\": \"\"\n}");
    EXPECT_EQ(store_->entries.value(QStringLiteral("session_id")), QStringLiteral("legacy"));
    EXPECT_EQ(AppConfigModel::reload()->session_id, QStringLiteral("legacy"));
}

// With the store unavailable, the session survives only in the live model. It reaches neither the
// file nor the next reload().
TEST_F(AppConfigModelTest, WithoutAStoreTheSessionIsMemoryOnly)
{
    store_->available = false;
    std::shared_ptr<AppConfigModel> model = AppConfigModel::load();
    model->session_id = QStringLiteral("secret-session");
    model->save();
    EXPECT_EQ(model->session_id, QStringLiteral("secret-session"));
    EXPECT_FALSE(read().contains("secret-session"));
    EXPECT_EQ(AppConfigModel::reload()->session_id, QString());
}
