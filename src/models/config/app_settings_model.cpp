/*
 * Describes app_settings.json to the config layer and gives the setters that keep each value
 * within what the schema accepts. Each check constant below is shared: the schema attaches it to
 * its field, and the matching setter uses the same object, so a range or a choice list changed in
 * one place changes both loading and setting. Numeric setters bring any input to a value the range
 * allows, while the choice setters refuse a value outside the list and leave the field as it was.
 * The schema is built once, on its first call, and reused afterwards.
 */
#include "models/config/app_settings_model.h"

#include "utils/platform.h"

#include <QUuid>

#include <cmath>

namespace {

// Percent bounds of the volume; the same object serves the schema field and set_volume.
const ConfigCheck<int> kVolume = config_range(0, 100);
// Opacity stops at 40 percent, not 0, both in the file and in set_opacity.
const ConfigCheck<int> kOpacity = config_range(40, 100);
const ConfigCheck<int> kFocusPanelWidth = config_range(260, 1600);
const ConfigCheck<int> kRightPanelIndex = config_range(0, 10);
// Choice lists: a value is accepted only when it equals one of these texts exactly.
const ConfigCheck<QString> kLlmModes =
    config_one_of({QStringLiteral("auto"), QStringLiteral("free"), QStringLiteral("cheap"), QStringLiteral("full")});
const ConfigCheck<QString> kServerProfiles =
    config_one_of({QStringLiteral("env"), QStringLiteral("local"), QStringLiteral("dev"), QStringLiteral("prod")});
const ConfigCheck<QString> kUpdateChannels =
    config_one_of({QStringLiteral("stable"), QStringLiteral("beta"), QStringLiteral("internal")});
const ConfigCheck<QString> kThemes = config_one_of(
    {QStringLiteral("system"), QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("midnight")});

// Shared by the four choice setters. For a value outside the list it answers false and the field
// keeps its current value; e.g. set_theme("blue") returns false and the theme stays "system".
bool set_choice(QString& field, const QString& value, const ConfigCheck<QString>& check)
{
    if (!check.allows(value)) {
        return false;
    }
    field = value;
    return true;
}

} // namespace

// Only the shell preference and the installation identifier need run-time values; every other
// field takes its default from the class definition.
AppSettingsModel::AppSettingsModel()
    : shell_preference_(get_default_shell_preference())
    // A fresh identifier each time defaults are built; it becomes permanent
    // once the file is written.
    , installation_id_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

const ConfigSchema<AppSettingsModel>& AppSettingsModel::schema()
{
    using M = AppSettingsModel;
    // Keys are the JSON names in app_settings.json; a third argument attaches the check the value
    // must pass. The function-local static is built once, on the first call.
    static const ConfigSchema<M> schema = ConfigSchema<M>()
                                              .field("enable_sound", &M::enable_sound_)
                                              .field("volume", &M::volume_, kVolume)
                                              .field("enable_autocomplete", &M::enable_autocomplete_)
                                              .field("enable_spellcheck", &M::enable_spellcheck_)
                                              .field("project_panel_hidden", &M::project_panel_hidden_)
                                              .field("splitter_size", &M::splitter_size_)
                                              .field("always_on_top", &M::always_on_top_)
                                              .field("opacity", &M::opacity_, kOpacity)
                                              .field("shell_preference", &M::shell_preference_)
                                              .field("focus_panel_hidden", &M::focus_panel_hidden_)
                                              .field("focus_panel_width", &M::focus_panel_width_, kFocusPanelWidth)
                                              .field("right_panel_active_index", &M::right_panel_active_index_,
                                                     kRightPanelIndex)
                                              .field("llm_mode", &M::llm_mode_, kLlmModes)
                                              .field("api_server_profile", &M::api_server_profile_, kServerProfiles)
                                              .field("installation_id", &M::installation_id_)
                                              .field("update_channel", &M::update_channel_, kUpdateChannels)
                                              .field("tray_hint_shown", &M::tray_hint_shown_)
                                              .field("theme", &M::theme_, kThemes);
    return schema;
}

void AppSettingsModel::set_volume(int percent)
{
    // Whatever the caller passes, volume_ gets the value kVolume picks for it, so it stays within
    // the same range the schema checks.
    volume_ = kVolume.nearest(percent);
}

void AppSettingsModel::set_opacity(int percent)
{
    opacity_ = kOpacity.nearest(percent);
}

void AppSettingsModel::set_focus_panel_width(int pixels)
{
    focus_panel_width_ = kFocusPanelWidth.nearest(pixels);
}

void AppSettingsModel::set_right_panel_active_index(int index)
{
    right_panel_active_index_ = kRightPanelIndex.nearest(index);
}

bool AppSettingsModel::set_llm_mode(const QString& mode)
{
    return set_choice(llm_mode_, mode, kLlmModes);
}

bool AppSettingsModel::set_api_server_profile(const QString& profile)
{
    return set_choice(api_server_profile_, profile, kServerProfiles);
}

bool AppSettingsModel::set_update_channel(const QString& channel)
{
    return set_choice(update_channel_, channel, kUpdateChannels);
}

bool AppSettingsModel::set_theme(const QString& theme)
{
    return set_choice(theme_, theme, kThemes);
}

double AppSettingsModel::sound_volume() const
{
    // Percent to fraction: 20 gives 0.2. The clamp keeps the result within 0.0 to 1.0 whatever
    // volume_ holds.
    return clamp(volume_ / 100.0, 0.0, 1.0);
}

void AppSettingsModel::setVolume(double fraction)
{
    // Rounds halves to even, as the stored percentages always have.
    const double percent = std::nearbyint(fraction * 100.0);
    // A NaN or infinite fraction, or one so large that multiplying by 100 overflows, leaves the
    // volume unchanged. Otherwise the clamp brings the percent into 0 to 100 before the int
    // conversion: 0.125 gives 12.5, rounded to 12, and 1.7 gives 170, kept at 100.
    if (std::isfinite(percent)) {
        set_volume(int(clamp(percent, 0.0, 100.0)));
    }
}
