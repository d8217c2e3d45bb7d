#include "platform/host/posix/sdl/audio_sdl.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <alsa/asoundlib.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr int wanted_rate_hz = 48000;
constexpr int buffer_samples = 480;  // 10 ms

// The device, owned by this file.
struct sdl_audio_device {
    SDL_AudioDeviceID id = 0;
    int rate_hz = 0;
    // Read by SDL's audio thread only while the device plays.
    const sample_source* source = nullptr;
};

sdl_audio_device the_device;

// The samples reach SDL little-endian on every host (AUDIO_S16LSB), so that
// the disk driver's capture is the documented little-endian file; SDL
// converts for a device of the other order.
void store_little_endian(Uint8* stream, int samples) {
    if constexpr (std::endian::native != std::endian::little) {
        for (int i = 0; i < samples; ++i) {
            std::uint16_t sample = 0;
            std::memcpy(&sample, stream + 2 * i, 2);
            stream[2 * i] = static_cast<Uint8>(sample & 0xFF);
            stream[2 * i + 1] = static_cast<Uint8>(sample >> 8);
        }
    }
}

void take_samples(void*, Uint8* stream, int length_bytes) {
    const int samples = length_bytes / static_cast<int>(sizeof(std::int16_t));
    the_device.source->take_samples(reinterpret_cast<std::int16_t*>(stream), samples);
    store_little_endian(stream, samples);
}

// alsa-lib's error handler alone.
#define SHAPEGEN_ALSA_SYMBOLS(SYMBOL) SYMBOL(snd_, lib_error_set_handler)

struct alsa_library {
    static constexpr library_file file{"libasound.so.2", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_ALSA_SYMBOLS)
};

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib writes every failed step of its configuration to standard error
// ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'" and seven more
// lines a try on a machine without a sound card) while SDL tries its ALSA
// driver. Standard error stays quiet: the library is loaded here first, so
// that SDL's own dlopen of it finds this copy, and its error handler says
// nothing. Without alsa-lib there is nothing to quieten.
void quieten_alsa() {
    if (alsa_library alsa; load_library(alsa)) {
        alsa.lib_error_set_handler(say_nothing);
    }
}

device_opening open_device(const sample_source* source, int* rate_hz) {
    the_device.source = source;
    if (the_device.id != 0) {
        *rate_hz = the_device.rate_hz;  // held back since the last stop: use it again
        return device_opening::opened;
    }
    if (!load_sdl()) {
        return device_opening::absent;  // no SDL: the player keeps time in silence
    }
    // SDL would otherwise catch SIGINT and SIGTERM for an event loop that this
    // program does not have, and the run could no longer be stopped by them.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    quieten_alsa();
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return device_opening::absent;  // no audio driver: the player keeps time in silence
    }
    SDL_AudioSpec wanted{};
    wanted.freq = wanted_rate_hz;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 1;
    wanted.samples = buffer_samples;
    wanted.callback = take_samples;
    SDL_AudioSpec obtained{};
    // The rate may follow the device; the buffer size stays ours, and SDL
    // re-buffers where the device wants another.
    the_device.id =
        sdl.OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (the_device.id == 0) {
        // The subsystem stays initialised: shutting SDL's audio down again
        // can take a tenth of a second, and the run ends soon anyway.
        return device_opening::absent;
    }
    the_device.rate_hz = obtained.freq;
    *rate_hz = the_device.rate_hz;
    return device_opening::opened;
}

void start_device() { sdl.PauseAudioDevice(the_device.id, 0); }

void close_device() {
    if (the_device.id == 0) {
        return;
    }
    const char* driver = sdl.GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "disk") == 0) {
        // The disk driver writes out its file only when it is closed. Closing
        // waits for SDL's audio thread to finish, up to three buffers.
        sdl.CloseAudioDevice(the_device.id);
        the_device.id = 0;
        return;
    }
    // A sound device: the player already hands it only silence; holding it
    // back guarantees that no more is asked for. The process's end closes it,
    // and closing here would first wait for SDL's audio thread to drain.
    sdl.PauseAudioDevice(the_device.id, 1);
}

}  // namespace

const sound_device sdl_sound_device = {open_device, start_device, close_device};
