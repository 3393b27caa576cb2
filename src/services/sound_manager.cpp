/*
 * Builds one SoundManager on first use from an audio output and from settings that read and write
 * SettingsManager's app_settings. The output comes from a test factory when one is set, and
 * otherwise from SDL. The manager opens the output at construction and retries before each play,
 * so a machine without audio stays silent and is logged only once. Volume changes go to the output
 * first, then to the settings.
 */
#include "services/sound_manager.h"

#include "services/sdl_audio_output.h"
#include "services/settings_manager.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const QString kSoundsFolder = QStringLiteral("assets/sounds/");

// The saved settings of app_settings.json.
class AppSoundSettings : public SoundSettings {
public:
    bool enable_sound() const override { return settings().enable_sound(); }
    double sound_volume() const override { return settings().sound_volume(); }
    void store_volume(double fraction, bool save) override
    {
        settings().setVolume(fraction);
        // With save false the change stays in memory until something else saves the settings.
        if (save) {
            SettingsManager::instance().save_settings();
        }
    }

private:
    // Each call reads SettingsManager::instance() afresh, so a reload of the settings is seen
    // here.
    static AppSettingsModel& settings() { return SettingsManager::instance().app_settings; }
};

std::function<std::unique_ptr<AudioOutput>()>& output_factory()
{
    static std::function<std::unique_ptr<AudioOutput>()> factory;
    return factory;
}

std::unique_ptr<SoundManager>& the_instance()
{
    static std::unique_ptr<SoundManager> manager;
    return manager;
}

void print_play_failure(const QString& reason)
{
    std::printf("Failed to play sound: %s\n", reason.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

QString sound_file_name(Sound sound)
{
    switch (sound) {
    case Sound::EAGLE:
        return QStringLiteral("1eagle.wav");
    }
    // A value outside the switch yields an empty name.
    return {};
}

SoundManager& SoundManager::instance()
{
    std::unique_ptr<SoundManager>& manager = the_instance();
    if (!manager) {
        // An empty factory, the state until reset_instance is given one, means the SDL output.
        std::unique_ptr<AudioOutput> output =
            output_factory() ? output_factory()() : std::make_unique<SdlAudioOutput>();
        manager = std::make_unique<SoundManager>(std::move(output), std::make_unique<AppSoundSettings>());
    }
    return *manager;
}

void SoundManager::reset_instance(std::function<std::unique_ptr<AudioOutput>()> make_output)
{
    // The old manager, with its open output, is destroyed before the factory changes.
    the_instance().reset();
    output_factory() = std::move(make_output);
}

SoundManager::SoundManager(std::unique_ptr<AudioOutput> output, std::unique_ptr<SoundSettings> settings)
    : output_(std::move(output)), settings_(std::move(settings))
{
    is_enabled_ = settings_->enable_sound();
    // A stored volume of 1.4 is applied as 1.0; the settings themselves are not rewritten.
    output_->set_volume(std::clamp(settings_->sound_volume(), 0.0, 1.0));
    ensure_output();
}

bool SoundManager::ensure_output()
{
    if (output_->is_open()) {
        return true;
    }
    try {
        output_->open();
        return true;
    } catch (const std::exception& error) {
        // A machine without audio is normal (servers, remote desktops): the
        // sound is an extra, so it goes quiet instead of failing turns, and
        // the log says so once rather than on every turn.
        if (!reported_unavailable_) {
            reported_unavailable_ = true;
            log_warning(QStringLiteral("Sound output unavailable; completion sounds are off"),
                        {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
        return false;
    }
}

void SoundManager::set_volume(double volume, bool with_save)
{
    const double fraction = std::clamp(volume, 0.0, 1.0);
    // The output changes even when storing below throws; a failure to save is only logged.
    output_->set_volume(fraction);
    try {
        settings_->store_volume(fraction, with_save);
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Saving the sound volume"));
    }
}

void SoundManager::play(Sound sound)
{
    // Disabled playback returns before touching the output, so no open is retried.
    if (!is_enabled_) {
        return;
    }
    try {
        if (!ensure_output()) {
            return;
        }
        output_->play_file(resource_path(kSoundsFolder + sound_file_name(sound)));
    } catch (const std::exception& error) {
        print_play_failure(QString::fromUtf8(error.what()));
    } catch (...) {
        print_play_failure(QStringLiteral("unknown error"));
    }
}
