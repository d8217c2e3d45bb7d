#include "platform/backend/audio_sdl.h"

#include <SDL.h>

namespace {

constexpr int wanted_rate_hz = 48000;
constexpr int buffer_samples = 480;  // 10 ms

SDL_AudioDeviceID audio_device = 0;

void take_samples(void*, Uint8* stream, int length_bytes) {
    player_take_samples(reinterpret_cast<std::int16_t*>(stream),
                        length_bytes / static_cast<int>(sizeof(std::int16_t)));
}

bool open_device(int* rate_hz) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;  // no audio driver: the player keeps time in silence
    }
    SDL_AudioSpec wanted{};
    wanted.freq = wanted_rate_hz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = buffer_samples;
    wanted.callback = take_samples;
    SDL_AudioSpec obtained{};
    // The rate may follow the device; the buffer size stays ours, and SDL
    // re-buffers where the device wants another.
    audio_device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    *rate_hz = obtained.freq;
    return true;
}

void start_device() { SDL_PauseAudioDevice(audio_device, 0); }

void close_device() {
    if (audio_device == 0) {
        return;
    }
    // Closing ends SDL's audio thread, and a capturing driver writes out all it
    // has taken.
    SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

const sound_device sdl_sound_device = {open_device, start_device, close_device};
