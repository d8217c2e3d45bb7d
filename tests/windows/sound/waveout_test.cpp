// The Windows sound device under Wine. Its decisions as a table; the alarm
// tune through Wine's PulseAudio driver, recorded on the null sink's monitor
// by tests/windows/with_sound_server.py, which names the recording in
// SHAPEGEN_TEST_CAPTURE; with that server stopped (SIGSTOP) in the middle of
// the tune and before it, and without any sound server (SHAPEGEN_TEST_SOUND
// is "server", "stopped mid-tune", "stopped" or "none": the script runs the
// program once for each).
#include <gtest/gtest.h>
#include <windows.h>

#include <mmsystem.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "platform/host/player.h"
#include "platform/host/windows/audio_waveout.h"
#include "platform/sound.h"
#include "sound/alarm_tones.h"

namespace {

using namespace alarm_tones;

// What a run may take beyond the schedule: Wine's audio driver loaded, the
// device opened, the lead-in, and the end. A stalled device or a blocking
// open takes more.
constexpr double start_and_end_seconds = 1.0;

std::string sound_mode() {
    const char* mode = std::getenv("SHAPEGEN_TEST_SOUND");
    return mode == nullptr ? "" : mode;
}

// waveOut's device, remembering what its open came to and how long it took.
device_opening last_opening = device_opening::absent;
int opened_count = 0;
double open_seconds = 0;
const sound_device recorded_waveout = {
    [](const sample_source* source, int* rate_hz) {
        ++opened_count;
        const auto start = std::chrono::steady_clock::now();
        last_opening = waveout_sound_device.open(source, rate_hz);
        open_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return last_opening;
    },
    [] { waveout_sound_device.start(); },
    [] { waveout_sound_device.close(); },
};
const sound_device* const recorded_devices[] = {&recorded_waveout};

// Plays the alarm tune through the recorded device and gives the seconds
// play_music took.
double play_alarm() {
    use_sound_devices(recorded_devices);
    const auto start = std::chrono::steady_clock::now();
    play_music(alarm_tune);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return taken.count();
}

std::vector<std::int16_t> read_samples(const std::string& path, std::size_t from) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples;
    for (std::size_t i = from * 2; i + 1 < bytes.size(); i += 2) {
        samples.push_back(
            static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return samples;
}

std::size_t recorded_samples(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<std::size_t>(file.tellg()) / 2 : 0;
}

TEST(WaveOutDecisions, OpeningsAndUnheardSamples) {
    struct opening_case {
        const char* name;
        MMRESULT result;
        device_opening expected;
    };
    const opening_case openings[] = {
        {"opened", MMSYSERR_NOERROR, device_opening::opened},
        {"no device", MMSYSERR_BADDEVICEID, device_opening::absent},
        {"no driver", MMSYSERR_NODRIVER, device_opening::absent},
        {"device in use", MMSYSERR_ALLOCATED, device_opening::absent},
        {"format refused", WAVERR_BADFORMAT, device_opening::absent},
        {"no memory", MMSYSERR_NOMEM, device_opening::absent},
    };
    for (const opening_case& c : openings) {
        EXPECT_EQ(waveout_opening_of(c.result), c.expected) << c.name;
    }

    struct unheard_case {
        const char* name;
        std::int64_t written;
        std::uint32_t played;
        std::int64_t expected;  // with a margin of 240
    };
    const unheard_case unheard[] = {
        {"nothing played", 4800, 0, 4800 + 240},
        {"part played", 4800, 1000, 3800 + 240},
        {"all played", 4800, 4800, 240},
        {"the position ahead of what was written", 4800, 4900, 240},
        {"the position wrapped past 32 bits", (std::int64_t{1} << 32) + 100, 4294967196U,
         200 + 240},
        {"written past 32 bits, the position not yet", (std::int64_t{1} << 32) + 100, 4294967000U,
         396 + 240},
    };
    for (const unheard_case& c : unheard) {
        EXPECT_EQ(waveout_unheard_samples(c.written, c.played, 240), c.expected) << c.name;
    }
}

TEST(WaveOutThroughPulseAudio, TheFiveTonesPlayAndPlayMusicReturnsOnceTheReturnPointIsHeard) {
    if (sound_mode() != "server") {
        GTEST_SKIP() << "run by with_sound_server.py";
    }
    const char* capture = std::getenv("SHAPEGEN_TEST_CAPTURE");
    ASSERT_NE(capture, nullptr);
    const std::size_t before = recorded_samples(capture);
    const double taken = play_alarm();
    const std::size_t at_return = recorded_samples(capture);
    stop_sound();
    EXPECT_EQ(last_opening, device_opening::opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the recording's tail
    const std::vector<std::int16_t> samples = read_samples(capture, before);

    expect_five_alarm_tones(samples);
    EXPECT_GE(taken, return_ticks * tick_seconds);
    EXPECT_LT(taken, return_ticks * tick_seconds + start_and_end_seconds);

    // The figures for docs/sound.md: where the recording was when play_music
    // returned, against the first tone's start in it (it reads low by the
    // recorder's latency), and play_music's whole time, against the schedule.
    const std::vector<sample_span> tones = find_tones(samples, 48);
    if (!tones.empty()) {
        std::printf(
            "server: open: %.1f ms; from the first tone: %+.1f ms; from the call: %+.1f ms\n",
            open_seconds * 1000,
            ms(static_cast<double>(at_return - before) - static_cast<double>(tones.front().start)) -
                ticks_ms(return_ticks),
            taken * 1000 - ticks_ms(return_ticks));
    }
}

TEST(WaveOutWithoutAServerThatAnswers, TheTuneKeepsItsTimeOnTheClock) {
    struct case_ {
        const char* mode;
        device_opening expected;
    };
    const case_ cases[] = {
        // The open waits for the server no longer than its bound.
        {"stopped", device_opening::unanswered},
        {"none", device_opening::absent},
    };
    bool ran = false;
    for (const case_& c : cases) {
        if (sound_mode() != c.mode) {
            continue;
        }
        ran = true;
        const double taken = play_alarm();
        stop_sound();
        EXPECT_EQ(opened_count, 1) << c.mode;
        EXPECT_EQ(last_opening, c.expected) << c.mode;
        EXPECT_GE(taken, return_ticks * tick_seconds) << c.mode;
        EXPECT_LT(taken, return_ticks * tick_seconds + start_and_end_seconds) << c.mode;
        std::printf("%s: open: %.1f ms; from the call: %+.1f ms\n", c.mode, open_seconds * 1000,
                    taken * 1000 - ticks_ms(return_ticks));
    }
    if (!ran) {
        GTEST_SKIP() << "run by with_sound_server.py";
    }
}

TEST(WaveOutWithAServerThatStopsMidTune, TheTuneKeepsItsTimeAndTheDeviceClosesAllTheSame) {
    if (sound_mode() != "stopped mid-tune") {
        GTEST_SKIP() << "run by with_sound_server.py";
    }
    const double taken = play_alarm();
    const auto closing = std::chrono::steady_clock::now();
    stop_sound();
    const std::chrono::duration<double> closed = std::chrono::steady_clock::now() - closing;
    EXPECT_EQ(last_opening, device_opening::opened);
    EXPECT_GE(taken, return_ticks * tick_seconds);
    EXPECT_LT(taken, return_ticks * tick_seconds + start_and_end_seconds);
    // Wine's driver holds a stopped server's stream for half a minute; the
    // close must not wait for it. A generous bound, not a goal.
    EXPECT_LT(closed.count(), 5.0);
    std::printf("stopped mid-tune: from the call: %+.1f ms; the close: %.1f ms\n",
                taken * 1000 - ticks_ms(return_ticks), closed.count() * 1000);
}

}  // namespace

// The tests' end, as shapegen.exe ends: at once, once everything is written,
// without the libraries' own ends.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}
