/*
 * StartupArguments::parse takes the first --updated= and --update-health-marker= values, wherever
 * they stand, trims them, and passes every other argument through in remaining.
 */
#include "core/startup_arguments.h"

#include <gtest/gtest.h>

TEST(StartupArguments, UpdateArgumentsAreTakenOutWherever)
{
    // " 2.3.0 " is trimmed. The marker keeps everything after its first '=', so the a=b in its
    // path survives.
    const StartupArguments parsed = StartupArguments::parse(
        {QStringLiteral("zentrova"), QStringLiteral("--updated= 2.3.0 "), QStringLiteral("-style"),
         QStringLiteral("--update-health-marker=/tmp/Zentrova/update-health/a=b"), QStringLiteral("fusion"),
         QStringLiteral("--updated=9.9.9")});
    EXPECT_EQ(parsed.post_update_version, QStringLiteral("2.3.0"));
    EXPECT_EQ(parsed.update_health_marker, QStringLiteral("/tmp/Zentrova/update-health/a=b"));
    // Only the first of each is taken; the rest stays for Qt to see.
    EXPECT_EQ(parsed.remaining, (QStringList{QStringLiteral("zentrova"), QStringLiteral("-style"),
                                             QStringLiteral("fusion"), QStringLiteral("--updated=9.9.9")}));
}

TEST(StartupArguments, EmptyValuesCountAsAbsentAndBareFlagsStay)
{
    // A bare --updated has no '=', so it stays in remaining. "--updated=" and a marker of only
    // spaces are removed but count as absent.
    const StartupArguments parsed = StartupArguments::parse(
        {QStringLiteral("zentrova"), QStringLiteral("--updated"), QStringLiteral("--updated="),
         QStringLiteral("--update-health-marker=  ")});
    EXPECT_FALSE(parsed.post_update_version.has_value());
    EXPECT_FALSE(parsed.update_health_marker.has_value());
    EXPECT_EQ(parsed.remaining, (QStringList{QStringLiteral("zentrova"), QStringLiteral("--updated")}));
}
