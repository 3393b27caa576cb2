/*
 * Tests the JSON config loader from outside. Each test writes, corrupts or blocks a file under a
 * per-test temporary folder, calls a model's static load or save, and compares the file bytes and
 * log text with exact expectations. SampleModel covers ranges, allowed values, an optional field
 * and a map of nested records. MigratedModel adds a migrate hook for old files, and CachedSample
 * exercises the shared-instance cache. SetUp resets the logger and each model's path before every
 * test body, so a path changed by one test does not carry into the next.
 */
#include "core/config/cached_config_model.h"
#include "core/config/config_model.h"
#include "support/scoped_user_folders.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Nested record stored as a map value; a field that fails validation falls back to these defaults
// while the record's valid fields are kept.
struct Place {
    int x = 1;
    bool on = false;

    static const ConfigSchema<Place>& schema()
    {
        // Function-local static, so the schema is built once; the string names are the JSON keys
        // read and written.
        static const ConfigSchema<Place> s = ConfigSchema<Place>().field("x", &Place::x).field("on", &Place::on);
        return s;
    }
};

struct SampleModel : ConfigModel<SampleModel> {
    QString name = QStringLiteral("n");
    int count = 5;
    QString mode = QStringLiteral("a");
    // Left out of the written file while unset, as kDefaults shows.
    std::optional<QString> note;
    QMap<QString, Place> places;

    static QString default_path() { return QStringLiteral("sample.json"); }
    static const ConfigSchema<SampleModel>& schema()
    {
        // The immediately invoked lambda builds the schema once; add_version_field runs before the
        // other fields, and kDefaults shows "version" as the first key written.
        static const ConfigSchema<SampleModel> s = [] {
            ConfigSchema<SampleModel> schema;
            add_version_field(schema);
            // A stored count of 50 is pulled to the bound 10, while a mode of "B" is not in the
            // allowed list and falls back to the default "a", so the match is case sensitive.
            schema.field("name", &SampleModel::name)
                .field("count", &SampleModel::count, config_range(0, 10))
                .field("mode", &SampleModel::mode, config_one_of({QStringLiteral("a"), QStringLiteral("b")}))
                .field("note", &SampleModel::note)
                .field("places", &SampleModel::places);
            return schema;
        }();
        return s;
    }
};

struct MigratedModel : ConfigModel<MigratedModel> {
    QString name;
    static QString default_path() { return QStringLiteral("migrated.json"); }
    static const ConfigSchema<MigratedModel>& schema()
    {
        static const ConfigSchema<MigratedModel> s = [] {
            ConfigSchema<MigratedModel> schema;
            add_version_field(schema);
            schema.field("name", &MigratedModel::name);
            return schema;
        }();
        return s;
    }
    // Version "0" files kept the name under "title".
    static std::optional<MigratedModel> migrate(const Json& value)
    {
        // Returning nullopt declines the migration and the loader applies its usual rules; a file
        // without "version" also declines because value() then yields an empty string.
        if (value.value("version", std::string()) != "0") {
            return std::nullopt;
        }
        MigratedModel model;
        model.name = toQString(value.at("title").get<std::string>());
        return model;
    }
};

struct CachedSample : CachedConfigModel<CachedSample> {
    int count = 0;
    static QString default_path() { return QStringLiteral("cached.json"); }
    static const ConfigSchema<CachedSample>& schema()
    {
        static const ConfigSchema<CachedSample> s = [] {
            ConfigSchema<CachedSample> schema;
            add_version_field(schema);
            schema.field("count", &CachedSample::count);
            return schema;
        }();
        return s;
    }
};

// Exact bytes written for a default SampleModel: indent 2, version first, the unset note omitted,
// no trailing newline.
const QByteArray kDefaults = "{\n  \"version\": \"1\",\n  \"name\": \"n\",\n  \"count\": 5,\n  \"mode\": \"a\",\n"
                             "  \"places\": {}\n}";

class ConfigLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting the logger here makes log() see only this test's lines.
        GlobalLogger::reset_for_tests();
        // Each test gets loaders bound to its own temporary source root.
        SampleModel::set_path(SampleModel::default_path());
        MigratedModel::set_path(MigratedModel::default_path());
        CachedSample::set_path(CachedSample::default_path());
    }
    void TearDown() override { GlobalLogger::reset_for_tests(); }

    QString file(const QString& name = QStringLiteral("sample.json")) const
    {
        return folders_.source() + u'/' + name;
    }
    void write(const QByteArray& text, const QString& name = QStringLiteral("sample.json")) const
    {
        QFile f(file(name));
        // An ASSERT in a void helper returns from the helper only; the calling test keeps running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray read(const QString& name = QStringLiteral("sample.json")) const
    {
        QFile f(file(name));
        // The "<missing>" sentinel keeps an absent file from comparing equal to empty expected
        // content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString log() const
    {
        QFile f(get_log_file_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ScopedUserFolders folders_;
};

} // namespace

TEST_F(ConfigLoaderTest, MissingOrEmptyFileIsWrittenWithDefaults)
{
    SampleModel model = SampleModel::load();
    EXPECT_EQ(model.count, 5);
    // version first, indent 2, null note left out, no newline at the end.
    EXPECT_EQ(read(), kDefaults);

    // An empty file is treated like a missing one and rewritten with defaults.
    write("");
    SampleModel::load();
    EXPECT_EQ(read(), kDefaults);
}

TEST_F(ConfigLoaderTest, TextThatIsNotJsonIsReplacedWithAWarning)
{
    // Truncated JSON cannot be parsed, so the loader returns defaults, overwrites the file and
    // logs a warning naming the path.
    write("{\"name\": \"kept?\",");
    EXPECT_EQ(SampleModel::load().name, QStringLiteral("n"));
    EXPECT_EQ(read(), kDefaults);
    EXPECT_TRUE(log().contains(QStringLiteral("WARNING - Config invalid, using defaults | path=") + file()));
}

TEST_F(ConfigLoaderTest, JsonThatIsNotAnObjectGivesDefaultsAndLeavesTheFile)
{
    // Valid JSON that is not an object also yields defaults, but unlike unparsable text the file
    // is left byte for byte as it was.
    for (const QByteArray& text : {QByteArray("[]"), QByteArray("null"), QByteArray("5"), QByteArray("\"x\""),
                                   QByteArray("true")}) {
        write(text);
        EXPECT_EQ(SampleModel::load().name, QStringLiteral("n")) << text.constData();
        EXPECT_EQ(read(), text);
    }
}

TEST_F(ConfigLoaderTest, InvalidFieldsAreRepairedOneByOneKeepingTheRest)
{
    // One input covering every repair case: count out of range, mode not allowed, a nested record
    // with one bad field, a map value that is not an object, and an unknown top-level key.
    write(R"({"version": "1", "name": "Ünïcode", "count": 50, "mode": "B", "note": "keep me",
              "places": {"good": {"x": 7, "on": true}, "bad": {"x": "seven", "on": true}, "junk": 3},
              "unknown": 1})");
    const SampleModel model = SampleModel::load();
    EXPECT_EQ(model.name, QStringLiteral("Ünïcode"));
    EXPECT_EQ(model.count, 10);                    // pulled to its bound
    EXPECT_EQ(model.mode, QStringLiteral("a"));    // not allowed: default
    EXPECT_EQ(model.note, QStringLiteral("keep me"));
    ASSERT_EQ(model.places.size(), 2);
    EXPECT_EQ(model.places["good"].x, 7);
    EXPECT_EQ(model.places["bad"].x, 1);            // the record's bad field only
    EXPECT_TRUE(model.places["bad"].on);
    // The repaired model is written back; the unknown key is gone.
    const Json stored = Json::parse(read().toStdString());
    EXPECT_EQ(stored["count"], 10);
    EXPECT_EQ(stored["name"], "Ünïcode");
    EXPECT_FALSE(stored.contains("unknown"));
    // Repaired fields are listed in schema order with nested paths joined by dots; "junk" is named
    // whole because it is not a record at all.
    EXPECT_TRUE(log().contains(QStringLiteral("Config invalid, using defaults | path=") + file()
                               + QStringLiteral(", fields=count, mode, places.bad.x, places.junk")))
        << log().toStdString();
}

TEST_F(ConfigLoaderTest, UnknownKeysLoadAndVanishAtTheNextSave)
{
    write(R"({"version": "1", "name": "x", "extra": [1, 2]})");
    SampleModel model = SampleModel::load();
    EXPECT_EQ(model.name, QStringLiteral("x"));
    EXPECT_TRUE(read().contains("extra"));
    model.note = QStringLiteral("ü");
    // The argument sets the indent width; the unknown "extra" key, still on disk after load,
    // disappears here.
    model.save(4);
    EXPECT_EQ(read(), "{\n    \"version\": \"1\",\n    \"name\": \"x\",\n    \"count\": 5,\n    \"mode\": \"a\",\n"
                      "    \"note\": \"ü\",\n    \"places\": {}\n}");
}

TEST_F(ConfigLoaderTest, MigrationRewritesTheFileAtLoad)
{
    // A version "0" file is migrated and written back at once in the current shape with version
    // "1".
    write(R"({"version":"0","title":"old"})", QStringLiteral("migrated.json"));
    EXPECT_EQ(MigratedModel::load().name, QStringLiteral("old"));
    EXPECT_EQ(read(QStringLiteral("migrated.json")), "{\n  \"version\": \"1\",\n  \"name\": \"old\"\n}");
    // A migration that declines leaves the usual rules.
    write(R"({"version":"1","name":"new"})", QStringLiteral("migrated.json"));
    EXPECT_EQ(MigratedModel::load().name, QStringLiteral("new"));
}

TEST_F(ConfigLoaderTest, CachedModelSharesOneInstance)
{
    std::shared_ptr<CachedSample> first = CachedSample::load();
    EXPECT_EQ(CachedSample::load(), first);
    first->count = 3;
    first->save();
    EXPECT_EQ(CachedSample::load(), first);
    // reload reads the file again into a new instance instead of handing back the cached one.
    std::shared_ptr<CachedSample> reloaded = CachedSample::reload();
    EXPECT_NE(reloaded, first);
    EXPECT_EQ(reloaded->count, 3);

    // Saving a separate, uncached instance still changes what load returns next, so the cache
    // follows saves from any instance.
    CachedSample other;
    other.count = 9;
    other.save();
    EXPECT_EQ(CachedSample::load()->count, 9);
}

TEST_F(ConfigLoaderTest, FailedSaveIsOnlyAWarning)
{
    // The file's folder is a plain file: nothing can be written there.
    write("x", QStringLiteral("blocker"));
    // The parent of this path is a regular file, so the save cannot create it.
    SampleModel::set_path(file(QStringLiteral("blocker")) + QStringLiteral("/sample.json"));
    SampleModel model;
    model.name = QStringLiteral("in memory");
    model.save();
    EXPECT_EQ(model.name, QStringLiteral("in memory"));
    EXPECT_TRUE(log().contains(QStringLiteral("WARNING - Failed to save config ")));
}

TEST_F(ConfigLoaderTest, ExistingFileThatCannotBeReadRaises)
{
    // A directory at the file's path exists but cannot be read as a file: load throws instead of
    // falling back to defaults.
    QDir().mkpath(file());
    EXPECT_THROW(SampleModel::load(), std::runtime_error);
}

TEST_F(ConfigLoaderTest, InterruptedSaveLeavesThePreviousFileWhole)
{
    write(kDefaults);
    SampleModel model;
    model.note = QString(4096, u'x');
    // A disk that fills up mid-write: writes past 64 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The 4096-character note makes the output far longer than the 64-byte limit, so the save must
    // fail part way.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    model.save();
    // The limit is restored before any check so later code and tests can write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(read().toStdString(), kDefaults.toStdString());
    // The folder holds only sample.json afterwards, so the failed save removed any temporary file
    // it made.
    EXPECT_EQ(QDir(folders_.source()).entryList(QDir::Files).size(), 1);  // no temporary left behind
}
