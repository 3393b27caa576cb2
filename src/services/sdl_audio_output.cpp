#include "services/sdl_audio_output.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kChannels = 2;
constexpr int kChunkSize = 2048;

// SDL and its mixer bring some forty sound libraries (codecs, sound servers)
// with them. They are opened on the first use of the player, not at start:
// most sessions reach the login window long before a turn ends, and the
// dynamic loader's work for them showed in the start-up time and memory.
struct SdlMixerLibrary {
    decltype(&::SDL_InitSubSystem) init_subsystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quit_subsystem = nullptr;
    decltype(&::SDL_GetError) get_error = nullptr;
    decltype(&::Mix_OpenAudio) open_audio = nullptr;
    decltype(&::Mix_CloseAudio) close_audio = nullptr;
    decltype(&::Mix_LoadMUS) load_music = nullptr;
    decltype(&::Mix_FreeMusic) free_music = nullptr;
    decltype(&::Mix_PlayMusic) play_music = nullptr;
    decltype(&::Mix_HaltMusic) halt_music = nullptr;
    decltype(&::Mix_VolumeMusic) volume_music = nullptr;
    decltype(&::Mix_PlayingMusic) playing_music = nullptr;
    // Empty when every function above was found.
    std::string error;
};

#if defined(Q_OS_WIN)
const char* const kSdlName = "SDL2";
const char* const kMixerName = "SDL2_mixer";
constexpr int kSdlVersion = -1;
#else
const char* const kSdlName = "SDL2-2.0";
const char* const kMixerName = "SDL2_mixer-2.0";
constexpr int kSdlVersion = 0;
#endif

template <typename Function>
void resolve(QLibrary& library, const char* name, Function& slot, std::string& error)
{
    slot = reinterpret_cast<Function>(library.resolve(name));
    if (!slot && error.empty()) {
        error = "missing " + std::string(name) + " in " + library.fileName().toStdString();
    }
}

// Loaded once and kept for the life of the process, like the mixer itself.
const SdlMixerLibrary& sdl_mixer()
{
    static const SdlMixerLibrary loaded = [] {
        SdlMixerLibrary lib;
        QLibrary sdl(QString::fromLatin1(kSdlName), kSdlVersion);
        QLibrary mixer(QString::fromLatin1(kMixerName), kSdlVersion);
        for (QLibrary* library : {&sdl, &mixer}) {
            if (!library->load()) {
                lib.error = library->errorString().toStdString();
                return lib;
            }
        }
        resolve(sdl, "SDL_InitSubSystem", lib.init_subsystem, lib.error);
        resolve(sdl, "SDL_QuitSubSystem", lib.quit_subsystem, lib.error);
        resolve(sdl, "SDL_GetError", lib.get_error, lib.error);
        resolve(mixer, "Mix_OpenAudio", lib.open_audio, lib.error);
        resolve(mixer, "Mix_CloseAudio", lib.close_audio, lib.error);
        resolve(mixer, "Mix_LoadMUS", lib.load_music, lib.error);
        resolve(mixer, "Mix_FreeMusic", lib.free_music, lib.error);
        resolve(mixer, "Mix_PlayMusic", lib.play_music, lib.error);
        resolve(mixer, "Mix_HaltMusic", lib.halt_music, lib.error);
        resolve(mixer, "Mix_VolumeMusic", lib.volume_music, lib.error);
        resolve(mixer, "Mix_PlayingMusic", lib.playing_music, lib.error);
        return lib;
    }();
    return loaded;
}

[[noreturn]] void fail(const char* what)
{
    // The mixer's errors are SDL's (Mix_GetError is SDL_GetError).
    throw std::runtime_error(std::string(what) + ": " + sdl_mixer().get_error());
}

} // namespace

SdlAudioOutput::~SdlAudioOutput()
{
    if (open_) {
        const SdlMixerLibrary& lib = sdl_mixer();
        lib.halt_music();
        free_music();
        lib.close_audio();
        lib.quit_subsystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioOutput::open()
{
    if (open_) {
        return;
    }
    const SdlMixerLibrary& lib = sdl_mixer();
    if (!lib.error.empty()) {
        throw std::runtime_error("Audio output unavailable: " + lib.error);
    }
    if (lib.init_subsystem(SDL_INIT_AUDIO) != 0) {
        fail("Audio output unavailable");
    }
    if (lib.open_audio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, kChannels, kChunkSize) != 0) {
        const std::string reason = std::string("Audio mixer could not open: ") + lib.get_error();
        lib.quit_subsystem(SDL_INIT_AUDIO);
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
    const SdlMixerLibrary& lib = sdl_mixer();
    lib.halt_music();
    free_music();
    music_ = lib.load_music(path.toUtf8().constData());
    if (!music_) {
        fail("Sound file could not be loaded");
    }
    if (lib.play_music(music_, 1) != 0) {
        fail("Sound could not be played");
    }
}

void SdlAudioOutput::set_volume(double fraction)
{
    volume_ = std::clamp(fraction, 0.0, 1.0);
    if (open_) {
        sdl_mixer().volume_music(int(std::lround(volume_ * MIX_MAX_VOLUME)));
    }
}

bool SdlAudioOutput::is_playing() const
{
    return open_ && sdl_mixer().playing_music() != 0;
}

void SdlAudioOutput::free_music()
{
    if (music_) {
        sdl_mixer().free_music(music_);
        music_ = nullptr;
    }
}
