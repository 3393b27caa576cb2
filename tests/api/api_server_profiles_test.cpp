#include "api/api_server_profiles.h"

#include <gtest/gtest.h>

namespace {

struct ProfileCase
{
    const char* name;
    QString app_env;
    QString api_base_url;
    std::optional<QString> settings_profile;
    QString profile;
    QString base_url;
};

TEST(ApiServerProfiles, ResolvesProfileAndBaseUrl)
{
    const QList<ProfileCase> cases = {
        {"production build ignores the stored profile", "  PROD ", "https://api.example.com/", "dev", "env",
         "https://api.example.com"},
        {"production spelled out", "Production", "https://api.example.com", "local", "env",
         "https://api.example.com"},
        {"stored profile in capitals", "dev", "https://api.example.com", "Local", "local", LOCAL_API_BASE_URL},
        {"unknown stored profile infers from the URL", "dev", CLOUD_DEV_API_BASE_URL.toUpper() + "/", "staging",
         "dev", CLOUD_DEV_API_BASE_URL},
        {"no settings at all", "dev", PROD_API_BASE_URL + "//", std::nullopt, "prod", PROD_API_BASE_URL},
        {"localhost name of the local backend", "dev", "http://LOCALHOST:8000/", "env", "local",
         LOCAL_API_BASE_URL},
        {"empty URL falls back to the local backend", "dev", "", "env", "env", LOCAL_API_BASE_URL},
        {"two trailing slashes are dropped", "preprod", "https://x.example.com//", std::nullopt, "env",
         "https://x.example.com"},
    };
    for (const ProfileCase& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(resolve_api_server_profile(item.app_env, item.api_base_url, item.settings_profile), item.profile);
        EXPECT_EQ(resolve_api_base_url(item.app_env, item.api_base_url, item.settings_profile), item.base_url);
    }
}

TEST(ApiServerProfiles, NormalisesAndLabels)
{
    EXPECT_EQ(normalize_api_server_profile(QStringLiteral(" DEV ")), QStringLiteral("dev"));
    EXPECT_EQ(normalize_api_server_profile(std::nullopt), QStringLiteral("env"));
    EXPECT_EQ(normalize_api_server_profile(QStringLiteral("qa")), QStringLiteral("env"));
    EXPECT_TRUE(api_server_override_allowed(std::nullopt));
    EXPECT_TRUE(api_server_override_allowed(QStringLiteral("preprod")));
    EXPECT_FALSE(api_server_override_allowed(QStringLiteral(" prod")));
    EXPECT_EQ(api_server_profile_label(QStringLiteral("env")), QStringLiteral("Build default"));
    EXPECT_EQ(api_server_profile_label(QStringLiteral("qa")), QStringLiteral("Build default"));
    EXPECT_EQ(api_server_profile_label(QStringLiteral("LOCAL")), QStringLiteral("Local backend"));

    const auto options = api_server_options();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0].profile, QStringLiteral("local"));
    EXPECT_EQ(options[1].label, QStringLiteral("Cloud dev"));
    EXPECT_EQ(options[2].base_url, PROD_API_BASE_URL);
    for (const auto& option : options) {
        EXPECT_FALSE(option.base_url.endsWith(u'/'));
    }
}

} // namespace
