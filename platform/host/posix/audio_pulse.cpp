#include "platform/host/posix/audio_pulse.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/host/posix/audio_choice.h"
#include "platform/host/posix/loader/loaded_library.h"

// Where libpulse's own messages go. Its common library, which libpulse.so.0
// loads, exports these without declaring them in a public header.
extern "C" {
struct pa_log_target;
pa_log_target* pa_log_parse_target(const char* name);
int pa_log_set_target(pa_log_target* target);  // takes a copy
void pa_log_target_free(pa_log_target* target);
}

namespace {

constexpr int stream_rate_hz = 48000;
constexpr int write_samples = 480;  // 10 ms a write
// The server holds up to 100 ms: enough to ride out a late write or a busy
// machine, and the latency it reports tells how much of it is still to be
// heard.
constexpr int buffer_samples = 4800;
// PulseAudio mixes a new stream into the block its sink has already worked
// out, and up to that block's length of the stream's start can go unheard
// (seen: up to 8 ms of the first tone on a sink in 10 ms blocks). The stream
// starts with as much silence as the sink's configured latency, at most
// 20 ms, so that the tune does not lose its start. PipeWire's sinks report
// none and drop nothing. The schedule counts from the tune's first sample,
// not from the stream's.
constexpr int max_lead_in_samples = 960;  // 20 ms
// The server starts playing once this much is in (the stream is then handed
// its lead-in and as much of the tune as the buffer holds at once), not when
// the whole buffer is full; after an underrun it goes on as soon again.
constexpr int start_samples = write_samples;
// What a server reports as still to be heard, and how the player counts on
// from a report, can run ahead of the sink on a busy machine, whose server
// may play late (seen: 5 ms through PipeWire's PulseAudio server). The stream
// counts that much more as unheard, so that the fifth tone is never cut short.
constexpr int report_margin_samples = 240;  // 5 ms
// A server answers a local client within milliseconds. One that has not
// connected and opened the stream within this time is taken as stuck (a
// stopped desktop session): the tune keeps its time on the clock.
constexpr auto open_timeout = std::chrono::milliseconds(400);
// PulseAudio's null sink (also the one module-always-sink loads on a machine
// without a sound card) works up to 2 s ahead while nothing records it, and
// takes a new stream only when that block is over. Nobody hears it: when it
// holds more than the stream's buffer, the tune keeps its time on the clock.
constexpr const char* null_sink_driver = "module-null-sink.c";
constexpr pa_usec_t buffer_us = buffer_samples * 1'000'000ULL / stream_rate_hz;
// PipeWire's null sink, when nothing records its monitor, runs in the graph's
// default quantum (1024 samples) rather than in the small one a recorder asks
// for: the stream is heard some 15 ms later than on a sink in use, and the
// run ended that much later. Nobody hears it either, so with its monitor not
// running the tune keeps its time on the clock too.
constexpr const char* pipewire_null_sink_factory = "support.null-audio-sink";

constexpr std::size_t bytes_of(int samples) {
    return static_cast<std::size_t>(samples) * sizeof(std::int16_t);
}

// libpulse, loaded the first time a tune is to play through a sound server.
#define SHAPEGEN_PULSE_SYMBOLS(SYMBOL)            \
    SYMBOL(pa_, threaded_mainloop_new)            \
    SYMBOL(pa_, threaded_mainloop_start)          \
    SYMBOL(pa_, threaded_mainloop_lock)           \
    SYMBOL(pa_, threaded_mainloop_unlock)         \
    SYMBOL(pa_, threaded_mainloop_get_api)        \
    SYMBOL(pa_, context_new)                      \
    SYMBOL(pa_, context_set_state_callback)       \
    SYMBOL(pa_, context_connect)                  \
    SYMBOL(pa_, context_get_state)                \
    SYMBOL(pa_, stream_new)                       \
    SYMBOL(pa_, stream_set_state_callback)        \
    SYMBOL(pa_, stream_set_write_callback)        \
    SYMBOL(pa_, stream_connect_playback)          \
    SYMBOL(pa_, stream_get_state)                 \
    SYMBOL(pa_, stream_writable_size)             \
    SYMBOL(pa_, stream_write)                     \
    SYMBOL(pa_, stream_get_latency)               \
    SYMBOL(pa_, stream_flush)                     \
    SYMBOL(pa_, stream_get_device_name)           \
    SYMBOL(pa_, context_get_sink_info_by_name)    \
    SYMBOL(pa_, context_get_source_info_by_index) \
    SYMBOL(pa_, proplist_gets)                    \
    SYMBOL(pa_, operation_unref)

struct pulse_library {
    static constexpr library_file file{"libpulse.so.0", RTLD_LAZY | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_PULSE_SYMBOLS)
};

pulse_library pulse;

#define SHAPEGEN_PULSE_LOG_SYMBOLS(SYMBOL) \
    SYMBOL(pa_, log_parse_target)          \
    SYMBOL(pa_, log_set_target)            \
    SYMBOL(pa_, log_target_free)

struct pulse_log_library {
    static constexpr library_file file = pulse_library::file;
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_PULSE_LOG_SYMBOLS)
};

// How far the connection to the server has come.
enum class connection_state { connecting, ready, failed };

// The server connection and the stream, owned by this file. libpulse's own
// thread (the threaded main loop) runs the callbacks; everything the stream
// writes is touched only with the main loop's lock held. The opener waits on
// settled for the connection's state, never on the server itself.
struct pulse_stream {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    std::mutex settled_mutex;
    std::condition_variable settled;
    std::atomic<connection_state> context_state{connection_state::connecting};
    std::atomic<connection_state> stream_state{connection_state::connecting};
    std::atomic<connection_state> sink_query_state{connection_state::connecting};
    // What the sink query found: a null sink that nobody records, unheard,
    // and the silence the stream starts with.
    std::atomic<bool> sink_unheard{false};
    // On libpulse's thread: the sink's monitor is being asked about.
    bool monitor_query_pending = false;
    std::atomic<int> lead_in_samples{max_lead_in_samples};
    // The server did not answer in time once: it is not asked again.
    bool unanswered = false;

    // With the main loop's lock held.
    bool writing = false;
    bool lead_in_written = false;
    // What the stream takes its samples from.
    const sample_source* source = nullptr;
};

pulse_stream the_stream;

// libpulse writes its errors to standard error, where a run writes nothing
// but its own one line: "mmap() failed" under an address-space limit,
// "cannot create wakeup pipe" under a descriptor limit, and the like, in runs
// that go on to the next device or the clock. They go nowhere instead, unless
// the caller asked for them (PULSE_LOG_SYSLOG or PULSE_LOG_JOURNAL, which
// libpulse honours over this).
void quieten_pulse() {
    if (pulse_log_library log; load_library(log)) {
        if (pa_log_target* nowhere = log.log_parse_target("null")) {
            log.log_set_target(nowhere);
            log.log_target_free(nowhere);
        }
    }
}

// libpulse sizes a file in /dev/shm for its memory pool. Past the process's
// file-size limit that must fail (libpulse then keeps its pool in private
// memory) rather than end the process by SIGXFSZ, as the record writes
// already have it.
void keep_file_size_limit_an_error() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool load_pulse() {
    static const bool loaded = load_library(pulse) && (quieten_pulse(), true);
    return loaded;
}

bool server_wanted() {
    const audio_output chosen = chosen_audio_output();
    return chosen == audio_output::any || chosen == audio_output::server;
}

void tell_opener(std::atomic<connection_state>& state, connection_state now) {
    {
        std::lock_guard lock(the_stream.settled_mutex);
        state = now;
    }
    the_stream.settled.notify_all();
}

// On libpulse's thread.
void on_context_state(pa_context* context, void*) {
    switch (pulse.context_get_state(context)) {
        case PA_CONTEXT_READY:
            tell_opener(the_stream.context_state, connection_state::ready);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            tell_opener(the_stream.context_state, connection_state::failed);
            break;
        default:
            break;
    }
}

// On libpulse's thread.
void on_stream_state(pa_stream* stream, void*) {
    switch (pulse.stream_get_state(stream)) {
        case PA_STREAM_READY:
            tell_opener(the_stream.stream_state, connection_state::ready);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            tell_opener(the_stream.stream_state, connection_state::failed);
            break;
        default:
            break;
    }
}

void unref(pa_operation* operation) {
    if (operation != nullptr) {
        pulse.operation_unref(operation);
    }
}

// On libpulse's thread: the sink's monitor, then the end of the list.
void on_monitor_info(pa_context*, const pa_source_info* info, int end_of_list, void*) {
    if (end_of_list == 0 && info != nullptr) {
        the_stream.sink_unheard = info->state != PA_SOURCE_RUNNING;
        return;
    }
    the_stream.monitor_query_pending = false;
    tell_opener(the_stream.sink_query_state,
                end_of_list > 0 ? connection_state::ready : connection_state::failed);
}

// On libpulse's thread: the stream's sink, then the end of the list.
void on_sink_info(pa_context* context, const pa_sink_info* info, int end_of_list, void*) {
    if (end_of_list == 0 && info != nullptr) {
        const char* factory = pulse.proplist_gets(info->proplist, "factory.name");
        const bool pulseaudio_null_sink =
            info->driver != nullptr && std::strcmp(info->driver, null_sink_driver) == 0;
        const bool pipewire_null_sink =
            factory != nullptr && std::strcmp(factory, pipewire_null_sink_factory) == 0;
        the_stream.sink_unheard = pulseaudio_null_sink && info->latency > buffer_us;
        if (pipewire_null_sink) {
            pa_operation* query = pulse.context_get_source_info_by_index(
                context, info->monitor_source, on_monitor_info, nullptr);
            the_stream.monitor_query_pending = query != nullptr;
            unref(query);
        }
        the_stream.lead_in_samples = static_cast<int>(
            std::min<pa_usec_t>(max_lead_in_samples,
                                (info->configured_latency * stream_rate_hz + 999'999) / 1'000'000));
        return;
    }
    if (!the_stream.monitor_query_pending || end_of_list <= 0) {
        tell_opener(the_stream.sink_query_state,
                    end_of_list > 0 ? connection_state::ready : connection_state::failed);
    }
}

// Hands the server what the player plays next, as much as the server has
// room for, and tells the player how much of it is still to be heard. With
// the main loop's lock held; never waits.
void fill_stream() {
    pa_stream* stream = the_stream.stream;
    if (!the_stream.writing) {
        return;
    }
    std::size_t writable = pulse.stream_writable_size(stream);
    if (writable == static_cast<std::size_t>(-1)) {
        return;  // the stream failed: the player keeps the time from here on
    }
    if (!the_stream.lead_in_written) {
        static const std::int16_t silence[max_lead_in_samples] = {};
        const std::size_t lead_in_bytes = bytes_of(the_stream.lead_in_samples);
        if (lead_in_bytes > 0 &&
            pulse.stream_write(stream, silence, lead_in_bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        the_stream.lead_in_written = true;
        writable = writable > lead_in_bytes ? writable - lead_in_bytes : 0;
    }
    std::int16_t samples[write_samples];
    bool written = false;
    while (writable >= sizeof samples) {
        the_stream.source->take_samples(samples, write_samples);
        if (pulse.stream_write(stream, samples, sizeof samples, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        writable -= sizeof samples;
        written = true;
    }
    pa_usec_t latency_us = 0;
    int negative = 0;
    if (written && pulse.stream_get_latency(stream, &latency_us, &negative) == 0) {
        const std::int64_t unheard_us = negative != 0 ? 0 : static_cast<std::int64_t>(latency_us);
        the_stream.source->set_output_delay(unheard_us * stream_rate_hz / 1'000'000 +
                                            report_margin_samples);
    }
}

// On libpulse's thread, whenever the server has room.
void on_writable(pa_stream*, std::size_t, void*) { fill_stream(); }

// Waits for state to settle, until deadline at the latest.
connection_state wait_settled(const std::atomic<connection_state>& state,
                              std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(the_stream.settled_mutex);
    the_stream.settled.wait_until(lock, deadline,
                                  [&] { return state.load() != connection_state::connecting; });
    return state.load();
}

// Asks the server what the stream's sink is doing, until deadline at the
// latest.
device_opening query_sink(std::chrono::steady_clock::time_point deadline) {
    the_stream.sink_query_state = connection_state::connecting;
    the_stream.sink_unheard = false;
    the_stream.lead_in_samples = max_lead_in_samples;
    pulse.threaded_mainloop_lock(the_stream.mainloop);
    the_stream.monitor_query_pending = false;
    const char* sink_name = pulse.stream_get_device_name(the_stream.stream);
    pa_operation* query = sink_name == nullptr
                              ? nullptr
                              : pulse.context_get_sink_info_by_name(the_stream.context, sink_name,
                                                                    on_sink_info, nullptr);
    unref(query);
    pulse.threaded_mainloop_unlock(the_stream.mainloop);
    if (query == nullptr) {
        return device_opening::opened;  // a sink it cannot name: taken as heard
    }
    switch (wait_settled(the_stream.sink_query_state, deadline)) {
        case connection_state::connecting:
            the_stream.unanswered = true;
            return device_opening::unanswered;
        case connection_state::ready:
        case connection_state::failed:
            break;
    }
    return device_opening::opened;
}

// Connects to the server and opens the stream, within open_timeout.
device_opening open_stream() {
    if (the_stream.stream_state == connection_state::ready) {
        return query_sink(std::chrono::steady_clock::now() + open_timeout);
    }
    if (the_stream.unanswered) {
        return device_opening::unanswered;
    }
    if (the_stream.mainloop != nullptr || !server_wanted() || !load_pulse()) {
        return device_opening::absent;  // a server that failed once is not tried again
    }
    const auto deadline = std::chrono::steady_clock::now() + open_timeout;
    keep_file_size_limit_an_error();
    the_stream.mainloop = pulse.threaded_mainloop_new();
    if (the_stream.mainloop == nullptr) {
        return device_opening::absent;
    }
    the_stream.context =
        pulse.context_new(pulse.threaded_mainloop_get_api(the_stream.mainloop), "SHAPEGEN");
    if (the_stream.context == nullptr) {
        return device_opening::absent;
    }
    pulse.context_set_state_callback(the_stream.context, on_context_state, nullptr);
    // A step of a few seconds starts no sound server of its own.
    if (pulse.context_connect(the_stream.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pulse.threaded_mainloop_start(the_stream.mainloop) < 0) {
        return device_opening::absent;
    }
    const connection_state connected = wait_settled(the_stream.context_state, deadline);
    if (connected != connection_state::ready) {
        the_stream.unanswered = connected == connection_state::connecting;
        return the_stream.unanswered ? device_opening::unanswered : device_opening::absent;
    }

    const pa_sample_spec format = {PA_SAMPLE_S16NE, stream_rate_hz, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(bytes_of(buffer_samples));
    buffer.prebuf = static_cast<std::uint32_t>(bytes_of(start_samples));
    buffer.minreq = static_cast<std::uint32_t>(bytes_of(write_samples));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    pulse.threaded_mainloop_lock(the_stream.mainloop);
    the_stream.stream = pulse.stream_new(the_stream.context, "alarm", &format, nullptr);
    bool requested = false;
    if (the_stream.stream != nullptr) {
        pulse.stream_set_state_callback(the_stream.stream, on_stream_state, nullptr);
        pulse.stream_set_write_callback(the_stream.stream, on_writable, nullptr);
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        requested = pulse.stream_connect_playback(the_stream.stream, nullptr, &buffer, flags,
                                                  nullptr, nullptr) == 0;
    }
    pulse.threaded_mainloop_unlock(the_stream.mainloop);
    if (!requested) {
        return device_opening::absent;
    }
    const connection_state opened = wait_settled(the_stream.stream_state, deadline);
    if (opened != connection_state::ready) {
        the_stream.unanswered = opened == connection_state::connecting;
        return the_stream.unanswered ? device_opening::unanswered : device_opening::absent;
    }
    return query_sink(deadline);
}

device_opening open_device(const sample_source* source, int* rate_hz) {
    if (the_stream.stream_state == connection_state::ready) {
        pulse.threaded_mainloop_lock(the_stream.mainloop);
        the_stream.writing = false;
        unref(pulse.stream_flush(the_stream.stream, nullptr, nullptr));  // the last tune's rest
        the_stream.lead_in_written = false;
        pulse.threaded_mainloop_unlock(the_stream.mainloop);
    }
    the_stream.source = source;
    const device_opening opening = open_stream();
    if (opening == device_opening::opened) {
        *rate_hz = stream_rate_hz;
    }
    return opening;
}

void start_device() {
    if (the_stream.sink_unheard) {
        the_stream.source->keep_time_on_clock();
    }
    pulse.threaded_mainloop_lock(the_stream.mainloop);
    the_stream.writing = true;
    fill_stream();
    pulse.threaded_mainloop_unlock(the_stream.mainloop);
}

// The player already hands the stream only silence. The stream stops taking
// it; the process's end drops the stream with whatever it still holds,
// without waiting for the server to play it out.
void close_device() {
    pulse.threaded_mainloop_lock(the_stream.mainloop);
    the_stream.writing = false;
    pulse.threaded_mainloop_unlock(the_stream.mainloop);
}

}  // namespace

const sound_device pulse_sound_device = {open_device, start_device, close_device};
