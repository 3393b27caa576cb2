#include "services/sdl_audio_output.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kChannels = 2;
constexpr int kChunkSize = 2048;

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

} // namespace

SdlAudioOutput::~SdlAudioOutput()
{
    if (open_) {
        Mix_HaltMusic();
        free_music();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioOutput::open()
{
    if (open_) {
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fail("Audio output unavailable");
    }
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, kChannels, kChunkSize) != 0) {
        const std::string reason = std::string("Audio mixer could not open: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw std::runtime_error(reason);
    }
    open_ = true;
    set_volume(volume_);
}

void SdlAudioOutput::play_file(const QString& path)
{
    if (!open_) {
        throw std::runtime_error("Audio output is not open");
    }
    // The mixer's own message for a missing file is vague; name the file.
    if (!QFileInfo(path).isFile()) {
        throw std::runtime_error("Sound file not found: " + path.toStdString());
    }
    Mix_HaltMusic();
    free_music();
    music_ = Mix_LoadMUS(path.toUtf8().constData());
    if (!music_) {
        throw std::runtime_error(std::string("Sound file could not be loaded: ") + Mix_GetError());
    }
    if (Mix_PlayMusic(music_, 1) != 0) {
        throw std::runtime_error(std::string("Sound could not be played: ") + Mix_GetError());
    }
}

void SdlAudioOutput::set_volume(double fraction)
{
    volume_ = std::clamp(fraction, 0.0, 1.0);
    if (open_) {
        Mix_VolumeMusic(int(std::lround(volume_ * MIX_MAX_VOLUME)));
    }
}

bool SdlAudioOutput::is_playing() const
{
    return open_ && Mix_PlayingMusic() != 0;
}

void SdlAudioOutput::free_music()
{
    if (music_) {
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
}
