#include "platform/host/windows/audio_waveout.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/host/device_open.h"
#include "platform/host/windows/desktop_libraries.h"

namespace {

constexpr int device_rate_hz = 48000;
constexpr int block_samples = 480;  // 10 ms a block
// Ten blocks queued: the device holds up to 100 ms, enough to ride out a late
// refill on a busy machine, as the PulseAudio stream on POSIX does.
constexpr int block_count = 10;
// The tune starts after 20 ms of silence: a shared-mode mixer (Windows' audio
// engine, Wine's PulseAudio driver) mixes a new stream into the period it is
// working on, and the start of what it is handed first can go unheard. The
// schedule counts from the tune's first sample.
constexpr int lead_in_samples = 960;
// What the device reports as played can run a little ahead of what is heard:
// the player counts this much more as unheard, so that the fifth tone is never
// cut short.
constexpr std::int64_t report_margin_samples = 240;  // 5 ms
// Wine's waveOut reports as played what its PulseAudio driver has handed to
// the sound server, not what the server has played: the server's own buffer
// is left out, and the return point came 76 ms before it was heard, on every
// run, with the server's null sink recorded at 10 ms. Under Wine the device
// counts that much more as unheard, and a few milliseconds more. Windows' own
// audio engine reports the position that the device plays.
constexpr std::int64_t wine_server_delay_samples = 4080;  // 85 ms
// waveOut's open is synchronous and, under Wine, connects to the sound server
// first. One that has not opened within this time is taken as stuck: the tune
// keeps its time on the clock.
constexpr auto open_timeout = std::chrono::milliseconds(400);
// How long the device's close waits at most for waveOut to let it go: under
// Wine, a sound server that stopped answering mid-tune holds the reset for
// half a minute, and the run must end all the same.
constexpr auto close_timeout = std::chrono::milliseconds(200);
// The refill wakes when a block is done, and at the latest after this.
constexpr DWORD refill_wait_ms = 5;

// The device, owned by this file. The opener's thread, the refill thread and
// a late open share it under mutex; waveOut's calls on the open device are
// made with it held.
struct waveout_device {
    std::mutex mutex;
    std::condition_variable settled;
    device_open open;

    HWAVEOUT handle = nullptr;
    HANDLE block_done = nullptr;  // set by waveOut as each block is done
    std::array<WAVEHDR, block_count> headers{};
    std::array<std::array<std::int16_t, block_samples>, block_count> blocks{};
    WAVEHDR lead_in_header{};
    std::array<std::int16_t, lead_in_samples> lead_in{};

    const sample_source* source = nullptr;
    bool writing = false;
    // Runs from the device's start to its close, which waits for it: it must
    // not touch the player once the program has begun to end.
    std::thread refill_thread;
    std::int64_t written = 0;  // samples handed to waveOut since its reset
    // Counted as unheard beyond what waveOut reports (under Wine).
    std::int64_t unreported_delay = 0;
};

// Never destroyed: an open that comes too late may still finish while the
// program ends.
waveout_device& device = *new waveout_device;

// Wine's ntdll has this function; Windows' has not.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// On a thread of its own, so that the opener's wait is bounded.
void open_waveout() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT handle = nullptr;
    MMRESULT result = MMSYSERR_NOMEM;
    if (event != nullptr) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = device_rate_hz;
        format.wBitsPerSample = 16;
        format.nBlockAlign = sizeof(std::int16_t);
        format.nAvgBytesPerSec = device_rate_hz * format.nBlockAlign;
        result = !has_waveout() || waveout().GetNumDevs() == 0
                     ? MMSYSERR_BADDEVICEID
                     : waveout().Open(&handle, WAVE_MAPPER, &format,
                                      reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT);
    }
    std::lock_guard lock(device.mutex);
    const bool opened = waveout_opening_of(result) == device_opening::opened;
    if (!settle_open(device.settled, device.open, opened) || !opened) {
        if (opened) {
            waveout().Close(handle);  // the opener gave up waiting
        }
        if (event != nullptr) {
            CloseHandle(event);
        }
        return;
    }
    device.handle = handle;
    device.block_done = event;
    const auto prepare = [&](WAVEHDR& header, std::int16_t* samples, int count) {
        header.lpData = reinterpret_cast<LPSTR>(samples);
        header.dwBufferLength = static_cast<DWORD>(count * static_cast<int>(sizeof *samples));
        waveout().PrepareHeader(handle, &header, sizeof header);
        header.dwFlags |= WHDR_DONE;  // free to fill
    };
    for (int i = 0; i < block_count; ++i) {
        prepare(device.headers[static_cast<std::size_t>(i)],
                device.blocks[static_cast<std::size_t>(i)].data(), block_samples);
    }
    prepare(device.lead_in_header, device.lead_in.data(), lead_in_samples);
    device.unreported_delay = under_wine() ? wine_server_delay_samples : 0;
}

// Starts a thread through start; false when none can be had (a process or
// memory limit), which the caller then does without.
template <typename starter>
bool start_thread(starter start) {
    try {
        start();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Fills every block that waveOut is done with from the player, hands it back,
// and tells the player how much of what it took is still to be heard. With
// the lock held.
void refill() {
    bool written = false;
    for (WAVEHDR& header : device.headers) {
        if (!device.writing) {
            return;
        }
        if ((header.dwFlags & WHDR_DONE) == 0) {
            continue;
        }
        auto* samples = reinterpret_cast<std::int16_t*>(header.lpData);
        device.source->take_samples(samples, block_samples);
        header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        if (waveout().Write(device.handle, &header, sizeof header) != MMSYSERR_NOERROR) {
            header.dwFlags |= WHDR_DONE;
            return;  // the device failed: the player keeps the time from here on
        }
        device.written += block_samples;
        written = true;
    }
    MMTIME position{};
    position.wType = TIME_SAMPLES;
    if (written &&
        waveout().GetPosition(device.handle, &position, sizeof position) == MMSYSERR_NOERROR &&
        position.wType == TIME_SAMPLES) {
        device.source->set_output_delay(waveout_unheard_samples(
            device.written, position.u.sample, report_margin_samples + device.unreported_delay));
    }
}

// The refill thread: refills while the device is writing.
void run_refill() {
    for (;;) {
        WaitForSingleObject(device.block_done, refill_wait_ms);
        std::lock_guard lock(device.mutex);
        if (!device.writing) {
            return;
        }
        refill();
    }
}

device_opening open_device(const sample_source* source, int* rate_hz) {
    std::unique_lock lock(device.mutex);
    const device_opening opening =
        open_on_thread(lock, device.settled, device.open, open_waveout, open_timeout);
    if (opening != device_opening::opened) {
        return opening;
    }
    device.source = source;
    *rate_hz = device_rate_hz;
    return device_opening::opened;
}

// Hands waveOut the lead-in and as much of the tune as its blocks hold, then
// lets the refill thread keep them full.
void start_device() {
    std::lock_guard lock(device.mutex);
    device.writing = true;
    if (waveout().Write(device.handle, &device.lead_in_header, sizeof device.lead_in_header) ==
        MMSYSERR_NOERROR) {
        device.written += lead_in_samples;
    }
    refill();
    // Without a refill thread the device plays the blocks it holds, then
    // stops taking samples, and the player keeps the tune's time on the clock.
    start_thread([] { device.refill_thread = std::thread(run_refill); });
}

// On a thread of its own, so that the close's wait is bounded: drops what
// waveOut still holds and lets the device go. Nothing else uses the handle by
// now, so waveOut is called without the lock.
void close_waveout(HWAVEOUT handle, HANDLE block_done) {
    waveout().Reset(handle);
    for (WAVEHDR& header : device.headers) {
        waveout().UnprepareHeader(handle, &header, sizeof header);
    }
    waveout().UnprepareHeader(handle, &device.lead_in_header, sizeof device.lead_in_header);
    waveout().Close(handle);
    CloseHandle(block_done);
    std::lock_guard lock(device.mutex);
    device.open.state = open_state::none;
    device.settled.notify_all();
}

// The player already hands the device only silence. The device stops taking
// it and is closed, without waiting for what waveOut still holds to play
// out. Closing it before the program ends leaves Wine's sound driver no
// stream to serve while the process goes.
void close_device() {
    {
        std::lock_guard lock(device.mutex);
        device.writing = false;
    }
    SetEvent(device.block_done);
    if (device.refill_thread.joinable()) {
        device.refill_thread.join();
    }
    std::unique_lock lock(device.mutex);
    if (device.open.state != open_state::opened) {
        return;
    }
    device.open.state = open_state::closing;
    device.written = 0;
    device.source = nullptr;
    HWAVEOUT handle = std::exchange(device.handle, nullptr);
    HANDLE block_done = std::exchange(device.block_done, nullptr);
    if (!start_thread([&] { std::thread(close_waveout, handle, block_done).detach(); })) {
        // Without a thread to close it on, the device is left to the process's end.
        device.open.state = open_state::failed;
        return;
    }
    device.settled.wait_for(lock, close_timeout,
                            [] { return device.open.state != open_state::closing; });
}

}  // namespace

device_opening waveout_opening_of(unsigned result) {
    return result == MMSYSERR_NOERROR ? device_opening::opened : device_opening::absent;
}

std::int64_t waveout_unheard_samples(std::int64_t written, std::uint32_t played,
                                     std::int64_t margin) {
    // The difference in 32 bits is what is still to be played, unless the
    // position has run past what was written.
    const std::uint32_t behind = static_cast<std::uint32_t>(written) - played;
    const std::int64_t unheard =
        behind > 0x8000'0000U ? 0 : std::min<std::int64_t>(behind, written);
    return unheard + margin;
}

const sound_device waveout_sound_device = {open_device, start_device, close_device};
