#pragma once
// The process-wide player of the completion sound: one audio output opened
// once, the on/off state and the volume kept in step with the user's settings.
// A machine without audio plays nothing; playing never raises.
#include "services/audio_output.h"

#include <QString>

#include <functional>
#include <memory>

// The sounds the program knows, each a WAV file in assets/sounds.
enum class Sound { EAGLE };
QString sound_file_name(Sound sound);

// The saved sound settings the player reads and writes (app_settings.json in
// the program; tests give their own).
class SoundSettings {
public:
    virtual ~SoundSettings() = default;
    virtual bool enable_sound() const = 0;
    // 0.0 to 1.0.
    virtual double sound_volume() const = 0;
    // Stores the volume (as the settings' percent) and saves when `save`.
    virtual void store_volume(double fraction, bool save) = 0;
};

class SoundManager {
public:
    // The one player, made on the first call with the audio mixer and the
    // application's settings.
    static SoundManager& instance();
    // Tests: the next instance() is made anew, with outputs from
    // `make_output` (the SDL mixer when empty) and the saved settings again.
    static void reset_instance(std::function<std::unique_ptr<AudioOutput>()> make_output = {});

    SoundManager(std::unique_ptr<AudioOutput> output, std::unique_ptr<SoundSettings> settings);

    bool is_enabled() const { return is_enabled_; }
    // Not saved: the caller saves the settings.
    void set_is_enabled(bool enabled) { is_enabled_ = enabled; }
    void set_volume(double volume, bool with_save = true);
    // Plays the sound once from the start, replacing one still playing.
    // Failures print "Failed to play sound: <reason>" and are otherwise ignored.
    void play(Sound sound);

    // Whether the output is open (false on a machine without audio).
    bool has_output() const { return output_->is_open(); }
    bool is_playing() const { return output_->is_open() && output_->is_playing(); }

private:
    bool ensure_output();

    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<SoundSettings> settings_;
    bool is_enabled_ = true;
    bool reported_unavailable_ = false;
};
