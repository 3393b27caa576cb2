#pragma once
// AudioOutput on SDL2_mixer's music stream, opened with the mixer's defaults.
#include "services/audio_output.h"

struct _Mix_Music;

class SdlAudioOutput : public AudioOutput {
public:
    SdlAudioOutput() = default;
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    void open() override;
    bool is_open() const override { return open_; }
    void play_file(const QString& path) override;
    void set_volume(double fraction) override;
    bool is_playing() const override;

private:
    void free_music();

    bool open_ = false;
    _Mix_Music* music_ = nullptr;
    // Applied once the device opens, so a volume set before then is kept.
    double volume_ = 1.0;
};
