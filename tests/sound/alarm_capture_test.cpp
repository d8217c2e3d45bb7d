// The alarm path of the real shapegen, heard through the disk capture (which
// writes what the device takes to a file), through ALSA's default made a file,
// through sound servers of the test's own (recorded from their null sink's
// monitor), and run without any audio device.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alarm_tones.h"
#include "support/json_reader.h"
#include "support/process.h"
#include "support/record_bytes.h"
#include "support/sound_server.h"
#include "tone_analysis.h"

namespace {

constexpr double rate_hz = 48000;
constexpr double tick_seconds = 2048.0 / 1193182.0;

// What a run may take beyond the 1457-tick schedule: its start (the sound
// library loaded, the device opened) and its end. A stalled stream or a
// blocking close takes more. In this machine's plain builds a run ends 15 to
// 65 ms past the schedule; under the sanitizers, whose runtimes slow down the
// loading of every library, 60 to 330 ms past it.
#ifdef SHAPEGEN_TEST_INSTRUMENTED
constexpr double start_and_end_seconds = 1.0;
#else
constexpr double start_and_end_seconds = 0.3;
#endif

double ms(double samples) { return samples / rate_hz * 1000; }
double ticks_ms(double ticks) { return ticks * tick_seconds * 1000; }

using alarm_tones::expect_five_alarm_tones;

// Raw little-endian 16-bit samples, as the capture files hold them on every
// host.
std::vector<std::int16_t> little_endian_samples(const std::string& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

TEST(AlarmCapture, TheDiskDriverHearsFiveTonesAndTheEndAtTheReturnPoint) {
    // On a memory file system: the syncs of CONTROL.DTA, after the tune, would
    // add a disk's time to the end.
    temp_dir dir(memory_directory());
    write_file(dir / "RETURN.DTA", alarm_return_record());
    run_options options;
    options.directory = dir.path();
    options.environment = {{"SDL_AUDIODRIVER", "disk"},
                           {"SDL_DISKAUDIOFILE", (dir / "alarm.raw").string()}};
    options.unset_environment = {"SHAPEGEN_SCREEN"};
    const run_result run = run_program(shapegen_binary(), options);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, "");

    const std::vector<std::int16_t> samples = little_endian_samples(read_file(dir / "alarm.raw"));
    ASSERT_GT(samples.size(), 0u);

    // The capture begins with the tune; the schedule counts from the first
    // tone.
    const std::vector<sample_span> tones = find_tones(samples, 48);
    ASSERT_EQ(tones.size(), 5u) << "the sixth tone, G, is never reached";
    const double first_ms = ms(static_cast<double>(tones[0].start));
    EXPECT_LT(first_ms, 1.0);

    const double frequencies_hz[] = {1760, 1047, 1976, 1397, 1397};
    for (std::size_t t = 0; t < tones.size(); ++t) {
        SCOPED_TRACE("tone " + std::to_string(t + 1));
        const sample_span steady{tones[t].start + 480, tones[t].end - 480};
        const double f = frequencies_hz[t];
        EXPECT_NEAR(measured_frequency_hz(samples, steady, rate_hz), f, f * 0.002);
        EXPECT_NEAR(ms(static_cast<double>(tones[t].length())), ticks_ms(262), 1.0);
        EXPECT_NEAR(ms(static_cast<double>(tones[t].start)) - first_ms,
                    ticks_ms(299.0 * static_cast<double>(t)), 1.0);
        if (t > 0) {
            EXPECT_NEAR(ms(static_cast<double>(tones[t].start - tones[t - 1].end)), ticks_ms(37),
                        1.0);
        }
    }

    // The capture is written 10 ms at a time, each when it is due, and
    // play_music returned at tick 1457, the last tick of the fifth tone, on
    // the clock; the program ended at once: the capture stops in the silence
    // after it, within the write that took the return point and the next one.
    EXPECT_GE(run.elapsed_seconds, 1457 * tick_seconds) << "ahead of the schedule";
    const double return_ms = first_ms + ticks_ms(1457);
    const double end_ms = ms(static_cast<double>(samples.size()));
    EXPECT_GE(end_ms, return_ms);
    EXPECT_LT(end_ms, return_ms + 20.0 + 2.0);
}

TEST(AlarmCapture, ThroughALSAsFileDeviceTheTuneIsWholeAndOnTheClock) {
    // ALSA's default made a file with the null device behind it: it takes
    // whatever it is given at once, far faster than real time. The tune must
    // still keep its time, and what the return point cuts must not be taken.
    struct case_ {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> unset;
    };
    const case_ cases[] = {
        {"ALSA named", {{"SDL_AUDIODRIVER", "alsa"}}, {}},
        {"the default choice without a sound server",
         {{"PULSE_SERVER", "unix:/nonexistent"}},
         {"SDL_AUDIODRIVER"}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir(memory_directory());  // timed: no disk's syncs
        const std::filesystem::path capture = dir / "alsa.raw";
        write_file(dir / ".asoundrc",
                   "pcm.!default {\n"
                   "  type file\n"
                   "  slave.pcm \"null\"\n"
                   "  file \"" +
                       capture.string() +
                       "\"\n"
                       "  format \"raw\"\n"
                       "}\n");
        write_file(dir / "RETURN.DTA", alarm_return_record());
        run_options options;
        options.directory = dir.path();
        options.environment = c.environment;
        options.environment["HOME"] = dir.path().string();
        options.unset_environment = c.unset;
        options.unset_environment.insert(
            options.unset_environment.end(),
            {"SHAPEGEN_SCREEN", "ALSA_CONFIG_PATH", "XDG_CONFIG_HOME"});
        const run_result run = run_program(shapegen_binary(), options);
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
        EXPECT_GE(run.elapsed_seconds, 1457 * tick_seconds) << "ahead of the schedule";
        EXPECT_LT(run.elapsed_seconds, 1457 * tick_seconds + start_and_end_seconds);

        // Five tones, and nothing of the sixth: the file ends between the
        // return point and the sixth tone's start, counted from the first
        // tone (after the device's short lead-in of silence).
        const std::vector<std::int16_t> samples = little_endian_samples(read_file(capture));
        expect_five_alarm_tones(samples);
        const std::vector<sample_span> tones = find_tones(samples, 48);
        ASSERT_FALSE(tones.empty());
        const double first_ms = ms(static_cast<double>(tones[0].start));
        EXPECT_LT(first_ms, 50.0);
        const double end_ms = ms(static_cast<double>(samples.size())) - first_ms;
        EXPECT_GE(end_ms, ticks_ms(1457));
        EXPECT_LT(end_ms, ticks_ms(1495)) << "the sixth tone's start";
        EXPECT_EQ(static_cast<unsigned char>(read_file(dir / "CONTROL.DTA")[14]), 0xFF)
            << "alarm_flag";
    }
}

TEST(AlarmCapture, WithoutAnAudioDeviceTheTuneKeepsItsTimeInSilence) {
    temp_dir dir;
    write_file(dir / "RETURN.DTA", alarm_return_record());
    run_options options;
    options.directory = dir.path();
    options.environment = {{"SDL_AUDIODRIVER", "no-such-driver"}};
    options.unset_environment = {"SHAPEGEN_SCREEN"};
    const run_result run = run_program(shapegen_binary(), options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, "") << "no report: the speaker cannot fail";
    // play_music waits for its return point on the clock.
    EXPECT_GE(run.elapsed_seconds, 1457 * tick_seconds);
    const std::string control = read_file(dir / "CONTROL.DTA");
    ASSERT_EQ(control.size(), 1024u);
    EXPECT_EQ(static_cast<unsigned char>(control[14]), 0xFF) << "alarm_flag";
}

TEST(AlarmCapture, ThroughASoundServerTheFiveTonesPlayAndTheRunEndsOnSchedule) {
    struct case_ {
        const char* name;
        sound_server_kind server;
        const char* audio_driver;  // nullptr: the default choice
    };
    const case_ cases[] = {
        {"PulseAudio", sound_server_kind::pulseaudio, "pulseaudio"},
        {"PulseAudio, the default choice", sound_server_kind::pulseaudio, nullptr},
        {"PipeWire's PulseAudio server", sound_server_kind::pipewire, nullptr},
        // ALSA's default device is then PulseAudio's ALSA plugin.
        {"ALSA named, through PulseAudio's ALSA plugin", sound_server_kind::pulseaudio, "alsa"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        sound_server server(c.server);
        if (!server.ready()) {
            ADD_FAILURE() << server.failure();
            continue;
        }
        if (!server.start_recording()) {
            ADD_FAILURE() << "the recorder on the null sink's monitor did not start";
            continue;
        }
        server.write_work_file("RETURN.DTA", alarm_return_record());
        run_options options;
        if (c.audio_driver != nullptr) {
            options.environment = {{"SDL_AUDIODRIVER", c.audio_driver}};
        }
        options.unset_environment = {"SHAPEGEN_SCREEN"};
        if (c.audio_driver == nullptr) {
            options.unset_environment.push_back("SDL_AUDIODRIVER");
        }
        const run_result run =
            server.run_as_user_ahead_of_the_load(shapegen_in(server.work_directory()), options);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the recording's tail
        const std::vector<std::int16_t> samples = server.stop_recording();

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
        expect_five_alarm_tones(samples);
        // From the program's start to its end: the schedule, and a margin that
        // only a stalled stream or a blocking close would use up. The exact
        // figures are the alarm benchmark's.
        EXPECT_GE(run.elapsed_seconds, 1457 * tick_seconds);
        EXPECT_LT(run.elapsed_seconds, 1457 * tick_seconds + start_and_end_seconds);
    }
}

// Waits until the recording holds a tone after its first `from` samples.
bool wait_for_tone(const sound_server& server, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::int16_t> samples = server.recording();
        if (std::any_of(
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, samples.size())),
                samples.end(), [](std::int16_t sample) { return sample > 4096; })) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(AlarmCapture, AServerThatDoesNotPlayInTimeHoldsNeitherTheRunNorItsRecords) {
    enum class moment { before_the_run, once_the_tune_is_heard };
    struct case_ {
        const char* name;
        sound_server_kind server;
        int signal_number;  // sent to the server; 0 for none
        moment when;
        const char* audio_driver = nullptr;  // nullptr: the default choice
    };
    const case_ cases[] = {
        {"PulseAudio stopped before the run connects", sound_server_kind::pulseaudio, SIGSTOP,
         moment::before_the_run},
        {"PulseAudio stopped while the tune plays", sound_server_kind::pulseaudio, SIGSTOP,
         moment::once_the_tune_is_heard},
        {"PulseAudio killed while the tune plays", sound_server_kind::pulseaudio, SIGKILL,
         moment::once_the_tune_is_heard},
        // Nothing records its monitor: it works 2 s ahead, and takes a new
        // stream only when that block is over.
        {"PulseAudio's idle null sink", sound_server_kind::pulseaudio, 0, moment::before_the_run},
        // Nothing records its monitor: it runs in the graph's large quantum.
        {"PipeWire's idle null sink", sound_server_kind::pipewire, 0, moment::before_the_run},
        {"PipeWire's PulseAudio server stopped before the run connects",
         sound_server_kind::pipewire, SIGSTOP, moment::before_the_run},
        {"PipeWire's PulseAudio server stopped while the tune plays", sound_server_kind::pipewire,
         SIGSTOP, moment::once_the_tune_is_heard},
        // ALSA's default device is PulseAudio's ALSA plugin, whose open waits
        // on the server.
        {"ALSA named, PulseAudio stopped before the run", sound_server_kind::pulseaudio, SIGSTOP,
         moment::before_the_run, "alsa"},
        {"ALSA named, PulseAudio stopped while the tune plays", sound_server_kind::pulseaudio,
         SIGSTOP, moment::once_the_tune_is_heard, "alsa"},
    };
    std::string expected_return = alarm_return_record();
    put_32(expected_return, 6, 0);
    put_32(expected_return, 10, 0);
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        sound_server server(c.server);
        if (!server.ready()) {
            ADD_FAILURE() << server.failure();
            continue;
        }
        const bool recorded = c.when == moment::once_the_tune_is_heard;
        if (recorded && !server.start_recording()) {
            ADD_FAILURE() << "the recorder on the null sink's monitor did not start";
            continue;
        }
        if (c.when == moment::before_the_run && c.signal_number != 0) {
            ASSERT_TRUE(server.signal_server(c.signal_number));
        }
        server.write_work_file("RETURN.DTA", alarm_return_record());
        run_options options;
        options.unset_environment = {"SHAPEGEN_SCREEN"};
        if (c.audio_driver != nullptr) {
            options.environment = {{"SDL_AUDIODRIVER", c.audio_driver}};
        } else {
            options.unset_environment.push_back("SDL_AUDIODRIVER");
        }
        const std::size_t recorded_before = recorded ? server.recorded_samples() : 0;
        run_result run;
        std::thread step(
            [&] { run = server.run_as_user(shapegen_in(server.work_directory()), options); });
        if (recorded) {
            EXPECT_TRUE(wait_for_tone(server, recorded_before)) << "the tune was never heard";
            EXPECT_TRUE(server.signal_server(c.signal_number));
        }
        step.join();
        server.signal_server(SIGCONT);

        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
        // The run keeps its schedule on the clock: the records are written
        // when they would have been with the server answering.
        EXPECT_GE(run.elapsed_seconds, 1457 * tick_seconds);
        EXPECT_LT(run.elapsed_seconds, 1457 * tick_seconds + start_and_end_seconds);
        const std::string control = read_file(server.work_directory() / "CONTROL.DTA");
        EXPECT_EQ(control.size(), 1024u);
        EXPECT_EQ(control.substr(0, 20), control_record_bytes(true, true));
        EXPECT_EQ(read_file(server.work_directory() / "RETURN.DTA"), expected_return)
            << "the counters are zeroed, nothing else changes";
    }
}

TEST(AlarmCapture, NoLimitOrFailingLibraryLosesTheAlarm) {
    // Beside a running PulseAudio server, as on a desktop, and as the
    // unprivileged user, whom a process limit binds. Under a limit the device,
    // its threads or the player's own thread cannot be had: the tune keeps its
    // time on the clock, and the run ends on its schedule with both records
    // and its log line, saying nothing on standard error, where libpulse would
    // complain. libpulse asserts, and ends the process, on a server address
    // this long: that happens before the counters are reset, so the alarm is
    // still due for the next run.
    enum class outcome { sounded, still_due };
    struct case_ {
        const char* name;
        std::vector<std::string> limits;  // prlimit's options; none: no prlimit
        std::map<std::string, std::string> environment;
        outcome expected;
    };
    const case_ cases[] = {
        {"30 MB of address space: no thread can be started",
         {"--as=30000000"},
         {},
         outcome::sounded},
        {"200 MB of address space: libpulse's memory pool fails",
         {"--as=200000000"},
         {},
         outcome::sounded},
        {"one process for the user: no thread can be started", {"--nproc=1"}, {}, outcome::sounded},
        {"four descriptors: libpulse's wake-up pipe fails", {"--nofile=4"}, {}, outcome::sounded},
        {"files of 2048 bytes at most: libpulse's shared memory file fails",
         {"--fsize=2048"},
         {},
         outcome::sounded},
        {"PULSE_SERVER of 20,000 characters",
         {},
         {{"PULSE_SERVER", std::string(20'000, 'x')}},
         outcome::still_due},
    };
    std::string zeroed_return = alarm_return_record();
    put_32(zeroed_return, 6, 0);
    put_32(zeroed_return, 10, 0);
    const std::filesystem::path prlimit = find_program("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit is not installed";
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.limits.empty() && !tight_limits_testable()) {
            std::cerr << "not checked in this build: " << c.name << "\n";
            continue;
        }
        sound_server server(sound_server_kind::pulseaudio);
        if (!server.ready()) {
            ADD_FAILURE() << server.failure();
            continue;
        }
        server.write_work_file("RETURN.DTA", alarm_return_record());
        const std::filesystem::path log = server.work_directory() / "run.log";
        run_options options;
        options.environment = c.environment;
        options.environment["SHAPEGEN_LOG"] = log.string();
        options.unset_environment = {"SHAPEGEN_SCREEN", "SDL_AUDIODRIVER"};
        // Only the standard streams, as from a shell: the limit counts the
        // run's own descriptors.
        for (int descriptor = 3; descriptor < 64; ++descriptor) {
            options.closed_descriptors.push_back(descriptor);
        }
        std::filesystem::path program = shapegen_in(server.work_directory());
        if (!c.limits.empty()) {
            options.arguments = c.limits;
            options.arguments.push_back(program.string());
            program = prlimit;
        }
        const run_result run = server.run_as_user(program, options);

        const std::string return_after = read_file(server.work_directory() / "RETURN.DTA");
        const bool control_written =
            std::filesystem::exists(server.work_directory() / "CONTROL.DTA");
        // A libpulse that no longer aborts there sounds the alarm as well.
        if (c.expected == outcome::still_due && run.signal != 0) {
            EXPECT_EQ(run.signal, SIGABRT);
            EXPECT_EQ(return_after, alarm_return_record()) << "the alarm is still due";
            EXPECT_FALSE(control_written);
            continue;
        }
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
        EXPECT_GE(run.elapsed_seconds, 1457 * tick_seconds) << "the tune kept its time";
        EXPECT_EQ(return_after, zeroed_return);
        const std::string control = read_file(server.work_directory() / "CONTROL.DTA");
        EXPECT_EQ(control.size(), 1024u);
        EXPECT_EQ(control.substr(0, 20), control_record_bytes(true, true));
        const std::optional<json_value> line = read_json(read_file(log));
        if (!line || line->member("outcome") == nullptr || line->member("alarm_flag") == nullptr) {
            ADD_FAILURE() << "no run log line: " << read_file(log);
            continue;
        }
        EXPECT_EQ(line->member("outcome")->text, "\"ok\"");
        EXPECT_EQ(line->member("alarm_flag")->text, "-1");
    }
}

TEST(AlarmCapture, NoAudioDeviceLeavesStandardErrorQuiet) {
    struct case_ {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> unset;
    };
    // No sound card on the test machines, and no server behind these names.
    const case_ cases[] = {
        {"ALSA", {{"SDL_AUDIODRIVER", "alsa"}}, {}},
        {"PulseAudio",
         {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:/nonexistent"}},
         {}},
        {"PipeWire", {{"SDL_AUDIODRIVER", "pipewire"}, {"PIPEWIRE_REMOTE", "/nonexistent"}}, {}},
        {"the program's choice without XDG_RUNTIME_DIR",
         {{"PULSE_SERVER", "unix:/nonexistent"}},
         {"SDL_AUDIODRIVER", "XDG_RUNTIME_DIR"}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir(memory_directory());  // timed: no disk's syncs
        write_file(dir / "RETURN.DTA", alarm_return_record());
        run_options options;
        options.directory = dir.path();
        options.environment = c.environment;
        options.unset_environment = c.unset;
        options.unset_environment.push_back("SHAPEGEN_SCREEN");
        const run_result run = run_program(shapegen_binary(), options);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
        EXPECT_LT(run.elapsed_seconds, 1457 * tick_seconds + start_and_end_seconds);
    }
}

}  // namespace
