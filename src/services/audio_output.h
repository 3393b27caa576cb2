#pragma once
// The one-track audio output the completion sound plays on. An interface so
// tests can count what was played without a sound card.
#include <QString>

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the output device; throws std::runtime_error with the reason.
    virtual void open() = 0;
    virtual bool is_open() const = 0;
    // Loads the file and plays it once from the start, replacing what plays;
    // throws std::runtime_error with the reason.
    virtual void play_file(const QString& path) = 0;
    // 0.0 to 1.0.
    virtual void set_volume(double fraction) = 0;
    virtual bool is_playing() const = 0;
};
