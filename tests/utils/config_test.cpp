/*
 * Tests load_config, which builds a Config from a .env file and a map of environment values. The
 * map wins, key case is ignored, and unknown keys or badly typed values are refused with
 * ConfigError. Also covers the three production checks on app_env, which differ in whether
 * surrounding spaces count, the one-time initialize_config instance, and that the checked-in .env
 * file loads.
 */
#include "support/scoped_user_folders.h"
#include "utils/config.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Writes text to test.env and returns its path; each call overwrites the same file, which the
// error loop below relies on.
QString write_env(const ScopedUserFolders& folders, const QByteArray& text)
{
    const QString path = folders.path(QStringLiteral("test.env"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

} // namespace

TEST(Config, DefaultsWithoutFileOrEnvironment)
{
    const Config config = load_config(QStringLiteral("/nonexistent/.env"), {});
    EXPECT_EQ(config.api_base_url, QStringLiteral("http://127.0.0.1:8000"));
    EXPECT_EQ(config.app_env, QStringLiteral("dev"));
    EXPECT_EQ(config.app_version, QStringLiteral("2.2.1"));
    EXPECT_FALSE(config.api_ca_cert_path.has_value());
    EXPECT_FALSE(config.allow_insecure_ssl);
}

TEST(Config, EnvironmentWinsOverFileAndKeysIgnoreCase)
{
    ScopedUserFolders folders;
    // The file mixes a comment line, an export prefix, mixed-case keys, spaces around the equals
    // sign, double and single quotes, a trailing comment and a boolean spelled Yes. All of them
    // are expected to parse.
    const QString env = write_env(folders, "# comment\n"
                                           "app_env=dev\n"
                                           "export Api_Base_Url = \"http://files.example:9000\"  \n"
                                           "ALLOW_INSECURE_SSL=Yes # trailing comment\n"
                                           "api_ca_cert_path='/etc/ca bundle.pem'\n"
                                           "DOWNLOAD_URL=https://example.invalid/dl\n");
    // APP_ENV from the map overrides app_env=dev from the file. UNRELATED_VARIABLE in the map is
    // ignored, whereas an unknown key in the file is rejected.
    const Config config = load_config(env, {{QStringLiteral("APP_ENV"), QStringLiteral("Production")},
                                            {QStringLiteral("UNRELATED_VARIABLE"), QStringLiteral("x")}});
    EXPECT_EQ(config.app_env, QStringLiteral("Production"));
    EXPECT_EQ(config.api_base_url, QStringLiteral("http://files.example:9000"));
    EXPECT_TRUE(config.allow_insecure_ssl);
    EXPECT_EQ(config.api_ca_cert_path.value_or(QString()), QStringLiteral("/etc/ca bundle.pem"));
    EXPECT_TRUE(config.is_production());
    EXPECT_TRUE(config.hides_environment_label());
    EXPECT_TRUE(config.requires_update_signature());
}

TEST(Config, ProductionTestsDifferInTrimming)
{
    struct Case {
        const char* env;
        bool production;
        bool hides_label;
        bool signature;
    };
    // " prod " counts as production and needs a signature but does not hide the label, so only
    // hides_environment_label is strict about spaces. PreProd needs a signature without being
    // production.
    for (const Case& c : {Case{"prod", true, true, true}, Case{" prod ", true, false, true},
                          Case{"PreProd", false, false, true}, Case{"dev", false, false, false},
                          Case{"staging", false, false, false}}) {
        Config config;
        config.app_env = QString::fromLatin1(c.env);
        EXPECT_EQ(config.is_production(), c.production) << c.env;
        EXPECT_EQ(config.hides_environment_label(), c.hides_label) << c.env;
        EXPECT_EQ(config.requires_update_signature(), c.signature) << c.env;
    }
}

TEST(Config, BadEnvFileStopsWithAClearError)
{
    ScopedUserFolders folders;
    struct Case {
        QByteArray text;
        const char* expected;
    };
    for (const Case& c : {Case{"API_URL=x\n", "unknown key \"API_URL\""},
                          Case{"ALLOW_INSECURE_SSL=maybe\n", "allow_insecure_ssl must be a boolean"},
                          Case{"just words\n", "line 1 is not KEY=value"}}) {
        try {
            load_config(write_env(folders, c.text), {});
            ADD_FAILURE() << "no error for " << c.text.constData();
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
    // A wrong type in the environment is refused as well.
    EXPECT_THROW(load_config(QString(), {{QStringLiteral("allow_insecure_ssl"), QStringLiteral("2")}}), ConfigError);
}

TEST(Config, InitializeConfigReadsTheResourcesEnvFileOnce)
{
    ScopedUserFolders folders;
    // Clears any cached Config so initialize_config reads the file written below; it is cleared
    // again at the end so later tests start fresh.
    reset_config_for_tests();
    QFile env(folders.source() + QStringLiteral("/.env"));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    env.write("API_BASE_URL=http://source-root:1\n");
    env.close();
    // An API_BASE_URL in the process environment would override the file, so it is removed first.
    qunsetenv("API_BASE_URL");
    const Config& first = initialize_config();
    EXPECT_EQ(first.api_base_url, QStringLiteral("http://source-root:1"));
    // A second call returns the same object instead of reading again.
    EXPECT_EQ(&initialize_config(), &first);
    reset_config_for_tests();
}

TEST(Config, CheckedInEnvFileIsValid)
{
    const Config config = load_config(QStringLiteral(ZENTROVA_SOURCE_ROOT "/.env"), {});
    EXPECT_EQ(config.api_base_url, QStringLiteral("http://127.0.0.1:8000"));
    EXPECT_FALSE(config.api_ca_cert_path.has_value());
}
