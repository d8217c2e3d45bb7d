#include "platform/host/audio_pulse.h"

#include <dlfcn.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/host/sdl/audio_sdl.h"

namespace {

constexpr int stream_rate_hz = 48000;
constexpr int write_samples = 480;  // 10 ms a write
// The server holds up to 100 ms: enough to ride out a late write or a busy
// machine, and the latency it reports tells how much of it is still to be
// heard.
constexpr int buffer_samples = 4800;
// A stream's first few milliseconds can go unheard while the server fits it
// into the sink's running block; the stream starts with that much silence, so
// that the tune does not lose its start. The schedule counts from the tune's
// first sample, not from the stream's.
constexpr int lead_in_samples = 960;  // 20 ms
// What a server reports as still to be heard, and how the player counts on
// from a report, can run ahead of the sink on a busy machine, whose server
// may play late (seen: 5 ms through PipeWire's PulseAudio server). The stream
// counts that much more as unheard, so that the fifth tone is never cut short.
constexpr int report_margin_samples = 240;  // 5 ms

struct pulse_library {
    decltype(&::pa_simple_new) simple_new = nullptr;
    decltype(&::pa_simple_write) simple_write = nullptr;
    decltype(&::pa_simple_get_latency) simple_get_latency = nullptr;
    decltype(&::pa_simple_flush) simple_flush = nullptr;
};

pulse_library pulse;
// The stream and its writer thread, owned by this file.
struct pulse_stream {
    pa_simple* stream = nullptr;
    std::thread writer;
    std::atomic<bool> writing{false};
    // SDL's device when no sound server answered; null while the stream
    // itself plays.
    const sound_device* opened_device = nullptr;
    // What the writer thread takes its samples from.
    const sample_source* source = nullptr;
};

pulse_stream the_stream;

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool load_pulse() {
    static const bool loaded = [] {
        void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        bool complete = resolve(library, "pa_simple_new", pulse.simple_new);
        complete = resolve(library, "pa_simple_write", pulse.simple_write) && complete;
        complete = resolve(library, "pa_simple_get_latency", pulse.simple_get_latency) && complete;
        complete = resolve(library, "pa_simple_flush", pulse.simple_flush) && complete;
        return complete;
    }();
    return loaded;
}

bool server_wanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strcmp(driver, "pulseaudio") == 0;
}

bool open_stream() {
    if (the_stream.stream != nullptr) {
        return true;
    }
    if (!server_wanted() || !load_pulse()) {
        return false;
    }
    const pa_sample_spec format = {PA_SAMPLE_S16NE, stream_rate_hz, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = buffer_samples * sizeof(std::int16_t);
    buffer.prebuf = static_cast<std::uint32_t>(-1);  // starts once the buffer is full
    buffer.minreq = write_samples * sizeof(std::int16_t);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    the_stream.stream = pulse.simple_new(nullptr, "SHAPEGEN", PA_STREAM_PLAYBACK, nullptr, "alarm",
                                         &format, nullptr, &buffer, nullptr);
    return the_stream.stream != nullptr;
}

// The writer thread: hands the server what the player plays next, as fast as
// the server takes it, and after every write tells the player how much of it
// is still to be heard.
void write_stream() {
    std::int16_t samples[write_samples];
    const std::int16_t lead_in[lead_in_samples] = {};
    if (pulse.simple_write(the_stream.stream, lead_in, sizeof lead_in, nullptr) < 0) {
        return;
    }
    while (the_stream.writing.load()) {
        the_stream.source->take_samples(samples, write_samples);
        if (pulse.simple_write(the_stream.stream, samples, sizeof samples, nullptr) < 0) {
            break;  // the server went away: play_music's time limit lets the run go on
        }
        const pa_usec_t latency_us = pulse.simple_get_latency(the_stream.stream, nullptr);
        if (latency_us != static_cast<pa_usec_t>(-1)) {
            the_stream.source->set_output_delay(
                static_cast<std::int64_t>(latency_us * stream_rate_hz / 1'000'000) +
                report_margin_samples);
        }
    }
}

bool open_device(const sample_source* source, int* rate_hz) {
    if (the_stream.writer.joinable()) {
        the_stream.writer.join();
        pulse.simple_flush(the_stream.stream, nullptr);  // what the last tune left unheard
    }
    the_stream.source = source;
    if (open_stream()) {
        the_stream.opened_device = nullptr;
        *rate_hz = stream_rate_hz;
        return true;
    }
    the_stream.opened_device = &sdl_sound_device;
    return sdl_sound_device.open(source, rate_hz);
}

void start_device() {
    if (the_stream.opened_device != nullptr) {
        the_stream.opened_device->start();
        return;
    }
    the_stream.writing = true;
    the_stream.writer = std::thread(write_stream);
}

// The player already hands the stream only silence. The writer stops after
// the write it is in; the process's end drops the stream with whatever it
// still holds, without waiting for the server to play it out.
void close_device() {
    if (the_stream.opened_device != nullptr) {
        the_stream.opened_device->close();
        return;
    }
    the_stream.writing = false;
}

}  // namespace

const sound_device system_sound_device = {open_device, start_device, close_device};
