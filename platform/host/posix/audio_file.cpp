#include "platform/host/posix/audio_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <exception>
#include <thread>

#include "platform/host/posix/audio_choice.h"
#include "platform/host/posix/file_io.h"
#include "platform/host/real_time_pace.h"

namespace {

constexpr int file_rate_hz = 48000;
constexpr int write_samples = 480;  // 10 ms a write

// The file, owned by this file. The writer thread runs from the device's
// start to its close, which waits for it.
struct sound_file {
    std::mutex mutex;
    std::condition_variable wake;
    int fd = -1;
    const sample_source* source = nullptr;
    bool writing = false;
    std::thread writer;
    // Each 10 ms is taken when it is due: none ahead of the clock.
    real_time_pace pace{file_rate_hz, write_samples};
    std::int64_t taken = 0;
};

// Never destroyed: the program may end while the writer runs.
sound_file& the_file = *new sound_file;

// Takes the next 10 ms and writes them little-endian, whatever the host's
// byte order.
bool write_next() {
    std::int16_t samples[write_samples];
    the_file.source->take_samples(samples, write_samples);
    the_file.taken += write_samples;
    unsigned char bytes[2 * write_samples];
    for (int i = 0; i < write_samples; ++i) {
        const auto sample = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<unsigned char>(sample & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
    }
    return write_all(the_file.fd, bytes, sizeof bytes);
}

void run_writer() {
    std::unique_lock lock(the_file.mutex);
    while (the_file.writing) {
        const auto now = real_time_pace::clock::now();
        if (the_file.pace.allowed(now, the_file.taken) >= write_samples) {
            if (!write_next()) {
                return;  // a full disk: the player keeps the time from here on
            }
            // Nothing taken is heard before its time.
            the_file.source->set_output_delay(the_file.pace.unheard(now, the_file.taken, 0));
            continue;
        }
        the_file.wake.wait_until(lock, the_file.pace.due(the_file.taken, write_samples));
    }
}

device_opening open_device(const sample_source* source, int* rate_hz) {
    const char* path = std::getenv("SDL_DISKAUDIOFILE");
    if (chosen_audio_output() != audio_output::file || path == nullptr || *path == '\0') {
        return device_opening::absent;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return device_opening::absent;
    }
    std::lock_guard lock(the_file.mutex);
    the_file.fd = fd;
    the_file.source = source;
    the_file.taken = 0;
    *rate_hz = file_rate_hz;
    return device_opening::opened;
}

void start_device() {
    std::lock_guard lock(the_file.mutex);
    the_file.writing = true;
    the_file.pace.start(real_time_pace::clock::now());
    try {
        the_file.writer = std::thread(run_writer);
    } catch (const std::exception&) {
        // No thread to write with: the capture stays empty, and the tune
        // keeps its time on the clock.
        the_file.writing = false;
        the_file.source->keep_time_on_clock();
    }
}

void close_device() {
    {
        std::lock_guard lock(the_file.mutex);
        the_file.writing = false;
    }
    the_file.wake.notify_all();
    if (the_file.writer.joinable()) {
        the_file.writer.join();
    }
    std::lock_guard lock(the_file.mutex);
    if (the_file.fd >= 0) {
        close(the_file.fd);
        the_file.fd = -1;
    }
}

}  // namespace

const sound_device file_sound_device = {open_device, start_device, close_device};
