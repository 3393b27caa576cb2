#include "services/sound_manager.h"

#include "services/sdl_audio_output.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const QString kSoundsFolder = QStringLiteral("assets/sounds/");

// Stands in for the settings file until the application's settings are
// reachable from here; defaults match a fresh installation.
class InMemorySoundSettings : public SoundSettings {
public:
    bool enable_sound() const override { return true; }
    double sound_volume() const override { return volume_; }
    void store_volume(double fraction, bool) override { volume_ = fraction; }

private:
    double volume_ = 0.2;
};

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
    return {};
}

SoundManager& SoundManager::instance()
{
    static SoundManager manager(std::make_unique<SdlAudioOutput>(),
                                std::make_unique<InMemorySoundSettings>());
    return manager;
}

SoundManager::SoundManager(std::unique_ptr<AudioOutput> output, std::unique_ptr<SoundSettings> settings)
    : output_(std::move(output)), settings_(std::move(settings))
{
    is_enabled_ = settings_->enable_sound();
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
    output_->set_volume(fraction);
    try {
        settings_->store_volume(fraction, with_save);
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Saving the sound volume"));
    }
}

void SoundManager::play(Sound sound)
{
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
