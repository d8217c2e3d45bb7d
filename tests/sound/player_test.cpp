// The timer-driven player: on the clock when there is no device (a fake clock
// here, so nothing sleeps), and as the tone generator of a device (a fake
// device here, pulled by the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/player.h"
#include "platform/music.h"
#include "platform/sound.h"
#include "tone_analysis.h"

namespace {

constexpr auto patience = std::chrono::seconds(10);

std::int64_t ticks_ns(std::int64_t ticks) { return position_at_tick(ticks, 1'000'000'000); }

// The fake clock. Time jumps to each deadline the player waits for, up to the
// hold; past it the player thread waits until the hold is raised.
namespace fake_clock {
std::mutex mutex;
std::condition_variable changed;
std::int64_t now = 0;
std::int64_t hold = std::numeric_limits<std::int64_t>::max();
std::vector<std::int64_t> reached;  // every deadline time has jumped to

std::int64_t now_ns() {
    std::lock_guard lock(mutex);
    return now;
}

void wait_until(std::unique_lock<std::mutex>& player_lock, std::int64_t deadline_ns) {
    std::unique_lock lock(mutex);
    if (deadline_ns > hold) {
        player_lock.unlock();
        changed.wait(lock, [&] { return deadline_ns <= hold; });
        lock.unlock();
        player_lock.lock();
        lock.lock();
    }
    if (deadline_ns > now) {
        now = deadline_ns;
        reached.push_back(deadline_ns);
        changed.notify_all();
    }
}

void reset(std::int64_t start_ns, std::int64_t hold_ns) {
    std::lock_guard lock(mutex);
    now = start_ns;
    hold = hold_ns;
    reached.clear();
}

void release_hold() {
    std::lock_guard lock(mutex);
    hold = std::numeric_limits<std::int64_t>::max();
    changed.notify_all();
}

const player_clock clock = {now_ns, wait_until};
}  // namespace fake_clock

const sound_device no_device = {[](const sample_source*, int*) { return device_opening::absent; },
                                [] {}, [] {}};
const sound_device* const no_devices[] = {&no_device};

// The fake device: opened at a chosen rate, pulled by the test once started.
namespace fake_device {
std::mutex mutex;
std::condition_variable changed;
int rate_hz = 48000;
bool started = false;
bool closed = false;
std::vector<std::int16_t> last_pull;  // what the player gave while closing

device_opening open(const sample_source*, int* rate) {
    std::lock_guard lock(mutex);
    *rate = rate_hz;
    started = false;
    closed = false;
    return device_opening::opened;
}
void start() {
    std::lock_guard lock(mutex);
    started = true;
    changed.notify_all();
}
// A device may take one more buffer while it is being closed.
void close() {
    last_pull.assign(480, 1);
    player_take_samples(last_pull.data(), static_cast<int>(last_pull.size()));
    std::lock_guard lock(mutex);
    closed = true;
}
bool wait_started() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience, [] { return started; });
}

const sound_device device = {open, start, close};
const sound_device* const devices[] = {&device};
}  // namespace fake_device

class PlayerTest : public ::testing::Test {
protected:
    void TearDown() override {
        fake_clock::release_hold();
        stop_sound();
        use_player_clock(nullptr);
        use_sound_devices({});
    }
};

// --- On the clock, without a device -----------------------------------------

TEST_F(PlayerTest, OnTheClockPlayMusicReturnsAtItsPointAndTheThreadKeepsTheSchedule) {
    struct case_ {
        const char* music;
        std::vector<std::int64_t> boundaries_ticks;  // element ends, in order
        std::int64_t release_ticks;
    };
    const case_ cases[] = {
        {"a c b f f g", {262, 299, 561, 598, 860, 897, 1159, 1196, 1458, 1495, 1757, 1794}, 1457},
        {"a", {262, 299}, 261},
        {"e\tD", {262, 299, 561, 598}, 261},
        {"C d E", {262, 299, 561, 598, 860, 897}, 560},
    };
    const std::int64_t origin = 1'000'000;
    use_sound_devices(no_devices);
    use_player_clock(&fake_clock::clock);
    for (const case_& c : cases) {
        SCOPED_TRACE(c.music);
        const std::int64_t release = origin + ticks_ns(c.release_ticks);
        fake_clock::reset(origin, release);

        auto played = std::async(std::launch::async, [&] { play_music(c.music); });
        ASSERT_EQ(played.wait_for(patience), std::future_status::ready);
        std::vector<std::int64_t> expected;
        for (const std::int64_t ticks : c.boundaries_ticks) {
            if (ticks < c.release_ticks) {
                expected.push_back(origin + ticks_ns(ticks));
            }
        }
        expected.push_back(release);
        {
            std::lock_guard lock(fake_clock::mutex);
            EXPECT_EQ(fake_clock::now, release) << "play_music returned at another time";
            EXPECT_EQ(fake_clock::reached, expected);
        }

        // The rest of the string plays on after play_music has returned.
        fake_clock::release_hold();
        const std::int64_t end = origin + ticks_ns(c.boundaries_ticks.back());
        {
            std::unique_lock lock(fake_clock::mutex);
            ASSERT_TRUE(fake_clock::changed.wait_for(lock, patience,
                                                     [&] { return fake_clock::now >= end; }));
            EXPECT_EQ(fake_clock::reached.back(), end);
            EXPECT_EQ(fake_clock::reached.size(), c.boundaries_ticks.size() + 1);
        }
        stop_sound();
    }
}

TEST_F(PlayerTest, AStringWithoutNotesReturnsAtOnceAndStartsNothing) {
    use_sound_devices(no_devices);
    use_player_clock(&fake_clock::clock);
    fake_clock::reset(5000, 5000);
    play_music(" \t ");
    play_music("");
    std::lock_guard lock(fake_clock::mutex);
    EXPECT_EQ(fake_clock::now, 5000);
    EXPECT_TRUE(fake_clock::reached.empty());
}

TEST_F(PlayerTest, AStringLongerThanTheQueueWaitsForRoomAndKeepsItsSchedule) {
    // 100 notes: three times the queue. Tick 0 at origin; the return point is
    // the last tick of note 99.
    std::string music;
    for (int i = 0; i < 100; ++i) {
        music += "cdefgab"[i % 7];
    }
    const std::int64_t origin = 0;
    const std::int64_t release = ticks_ns(98 * 299 + 262 - 1);
    use_sound_devices(no_devices);
    use_player_clock(&fake_clock::clock);
    fake_clock::reset(origin, release);
    auto played = std::async(std::launch::async, [&] { play_music(music.c_str()); });
    ASSERT_EQ(played.wait_for(patience), std::future_status::ready);
    std::lock_guard lock(fake_clock::mutex);
    EXPECT_EQ(fake_clock::now, release);
    ASSERT_EQ(fake_clock::reached.size(), 2u * 98 + 1);
    for (int note = 0; note < 98; ++note) {
        ASSERT_EQ(fake_clock::reached[static_cast<std::size_t>(2 * note)],
                  ticks_ns(299 * note + 262))
            << note;
        ASSERT_EQ(fake_clock::reached[static_cast<std::size_t>(2 * note + 1)],
                  ticks_ns(299 * note + 299))
            << note;
    }
}

// --- Which device plays ------------------------------------------------------

// Three devices that say what they are told to and note who was opened and
// started.
namespace told_devices {
std::mutex mutex;
std::condition_variable changed;
device_opening told[3] = {};
std::string opened;   // the devices opened, in turn: "1", "12", ...
std::string started;  // the device started, if any

template <int index>
device_opening open(const sample_source*, int* rate_hz) {
    std::lock_guard lock(mutex);
    opened += static_cast<char>('1' + index);
    *rate_hz = 48000;
    return told[index];
}
template <int index>
void start() {
    std::lock_guard lock(mutex);
    started += static_cast<char>('1' + index);
    changed.notify_all();
}
const sound_device first = {open<0>, start<0>, [] {}};
const sound_device second = {open<1>, start<1>, [] {}};
const sound_device third = {open<2>, start<2>, [] {}};
const sound_device* const in_turn[] = {&first, &second, &third};
}  // namespace told_devices

TEST_F(PlayerTest, DevicesAreTriedInTurnAndTheClockKeepsTimeWhenNoneOpens) {
    using enum device_opening;
    struct case_ {
        const char* name;
        device_opening told[3];
        const char* opened;
        const char* started;  // empty: the tune went on the clock
    };
    const case_ cases[] = {
        {"the first that opens plays", {opened, opened, opened}, "1", "1"},
        {"an absent device hands on to the next", {absent, opened, absent}, "12", "2"},
        {"one that does not answer leaves the clock", {absent, unanswered, opened}, "12", ""},
        {"none there: the clock", {absent, absent, absent}, "123", ""},
    };
    use_sound_devices(told_devices::in_turn);
    use_player_clock(&fake_clock::clock);
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(told_devices::mutex);
            std::copy(std::begin(c.told), std::end(c.told), told_devices::told);
            told_devices::opened.clear();
            told_devices::started.clear();
        }
        fake_clock::reset(0, ticks_ns(261));
        auto played = std::async(std::launch::async, [] { play_music("a"); });
        if (*c.started != '\0') {
            // On a device, play_music waits for its samples: once the device
            // is started, stop_sound lets play_music go.
            {
                std::unique_lock lock(told_devices::mutex);
                EXPECT_TRUE(told_devices::changed.wait_for(
                    lock, patience, [] { return !told_devices::started.empty(); }));
            }
            stop_sound();
        }
        EXPECT_EQ(played.wait_for(patience), std::future_status::ready);
        fake_clock::release_hold();  // the clock's thread plays the rest
        stop_sound();
        std::lock_guard lock(told_devices::mutex);
        EXPECT_EQ(told_devices::opened, c.opened);
        EXPECT_EQ(told_devices::started, c.started);
    }
}

// A device that takes 100 ticks of the fake clock to find that it is not
// there, as a sound server that refuses does after a while.
namespace slow_absent_device {
constexpr std::int64_t looking_ticks = 100;
device_opening open(const sample_source*, int*) {
    std::lock_guard lock(fake_clock::mutex);
    fake_clock::now += ticks_ns(looking_ticks);
    return device_opening::absent;
}
const sound_device device = {open, [] {}, [] {}};
const sound_device* const devices[] = {&device};
}  // namespace slow_absent_device

TEST_F(PlayerTest, TheTimeSpentLookingForADeviceCountsAsPlayedWhereverItIsSpent) {
    // 50 ticks pass between the open and the tune (the records written) or
    // before play_music looks itself: either way the run goes on at the same
    // moment.
    struct case_ {
        const char* name;
        bool opened_ahead;
    };
    const case_ cases[] = {{"opened ahead by open_speaker", true},
                           {"looked for by play_music", false}};
    constexpr std::int64_t gap_ticks = 50;
    const std::int64_t origin = 1'000'000;
    const std::int64_t release = origin + ticks_ns(gap_ticks) + ticks_ns(261);
    use_sound_devices(slow_absent_device::devices);
    use_player_clock(&fake_clock::clock);
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        fake_clock::reset(origin, release);
        if (c.opened_ahead) open_speaker();
        {
            std::lock_guard lock(fake_clock::mutex);
            fake_clock::now += ticks_ns(gap_ticks);
        }
        auto played = std::async(std::launch::async, [] { play_music("a"); });
        EXPECT_EQ(played.wait_for(patience), std::future_status::ready);
        {
            std::lock_guard lock(fake_clock::mutex);
            EXPECT_EQ(fake_clock::now, release) << "play_music returned at another time";
        }
        fake_clock::release_hold();
        stop_sound();
    }
}

// --- On a device: the tone generator ----------------------------------------

// Plays a string on the fake device and pulls its samples in buffers of the
// given sizes, in turn, until total samples have been taken. Also checks that
// play_music returns after the buffer that takes the sample at release_ticks,
// and not before.
std::vector<std::int16_t> pull_tune(const char* music, int rate_hz,
                                    const std::vector<int>& buffer_sizes, std::size_t total,
                                    std::int64_t release_ticks) {
    fake_device::rate_hz = rate_hz;
    fake_device::started = false;
    use_sound_devices(fake_device::devices);
    auto played = std::async(std::launch::async, [&] { play_music(music); });
    EXPECT_TRUE(fake_device::wait_started());
    const auto release = static_cast<std::size_t>(position_at_tick(release_ticks, rate_hz));
    std::vector<std::int16_t> samples;
    bool returned = false;
    for (std::size_t b = 0; samples.size() < total; ++b) {
        if (!returned && samples.size() >= release) {
            EXPECT_EQ(played.wait_for(patience), std::future_status::ready)
                << "play_music still waits after " << samples.size() << " samples";
            returned = true;
        } else if (!returned) {
            EXPECT_NE(played.wait_for(std::chrono::seconds(0)), std::future_status::ready)
                << "play_music returned after only " << samples.size() << " samples";
        }
        std::vector<std::int16_t> buffer(
            std::min<std::size_t>(static_cast<std::size_t>(buffer_sizes[b % buffer_sizes.size()]),
                                  total - samples.size()));
        player_take_samples(buffer.data(), static_cast<int>(buffer.size()));
        samples.insert(samples.end(), buffer.begin(), buffer.end());
    }
    played.wait();
    stop_sound();
    return samples;
}

TEST_F(PlayerTest, OnADeviceEachElementStartsAtTheSampleNearestItsTick) {
    // 44100 Hz: boundaries where rounding element by element would be off.
    const std::size_t boundaries[] = {0,     19832, 22633,  42464,  45265,  65097, 67898,
                                      87729, 90530, 110362, 113163, 132994, 135795};
    const std::vector<std::int16_t> samples = pull_tune("a c b f f g", 44100, {441}, 140000, 1457);
    for (int element = 0; element < 12; ++element) {
        const std::size_t start = boundaries[element];
        const std::size_t end = boundaries[element + 1];
        SCOPED_TRACE("element " + std::to_string(element) + " at sample " + std::to_string(start));
        if (element % 2 == 1) {
            EXPECT_TRUE(std::all_of(samples.begin() + static_cast<long>(start),
                                    samples.begin() + static_cast<long>(end),
                                    [](std::int16_t s) { return s == 0; }))
                << "sound in a silence";
            continue;
        }
        EXPECT_NE(samples[start], 0) << "tone starts late";
        EXPECT_TRUE(std::any_of(samples.begin() + static_cast<long>(end) - 3,
                                samples.begin() + static_cast<long>(end),
                                [](std::int16_t s) { return s != 0; }))
            << "tone ends early";
        // No click: the tone rises from and falls back to nothing.
        EXPECT_LE(std::abs(samples[start]), 512);
        EXPECT_LE(std::abs(samples[end - 1]), 512);
    }
    EXPECT_TRUE(std::all_of(samples.begin() + 135795, samples.end(), [](std::int16_t s) {
        return s == 0;
    })) << "sound after the tune";
}

TEST_F(PlayerTest, OnADeviceTheTonesAreSquareWavesAtTheirFrequencies) {
    const int rate_hz = 48000;
    const std::vector<std::int16_t> samples =
        pull_tune("a c b f f g", rate_hz, {480}, 150000, 1457);
    const std::vector<sample_span> tones = find_tones(samples, 48);
    ASSERT_EQ(tones.size(), 6u);
    const double frequencies_hz[] = {1760, 1047, 1976, 1397, 1397, 1568};
    for (std::size_t t = 0; t < tones.size(); ++t) {
        SCOPED_TRACE("tone " + std::to_string(t + 1));
        const sample_span steady{tones[t].start + 480, tones[t].end - 480};
        const double f = frequencies_hz[t];
        EXPECT_NEAR(measured_frequency_hz(samples, steady, rate_hz), f, f * 1e-5);

        // Continuous phase: every cycle is the same length, to a sample.
        const std::vector<double> crossings = rising_crossings(samples, steady);
        for (std::size_t i = 1; i < crossings.size(); ++i) {
            ASSERT_NEAR(crossings[i] - crossings[i - 1], rate_hz / f, 0.5) << "cycle " << i;
        }

        // A quarter of full scale, and the odd harmonics of a square wave.
        const auto peak = *std::max_element(samples.begin() + static_cast<long>(steady.start),
                                            samples.begin() + static_cast<long>(steady.end));
        EXPECT_NEAR(peak, 32768 / 4, 32768 / 20);
        const double fundamental = component_amplitude(samples, steady, f, rate_hz);
        EXPECT_NEAR(fundamental, 8192 * 4 / std::numbers::pi, 8192 * 0.05);
        EXPECT_NEAR(component_amplitude(samples, steady, 3 * f, rate_hz) / fundamental, 1.0 / 3,
                    0.02);
        EXPECT_LT(component_amplitude(samples, steady, 2 * f, rate_hz) / fundamental, 1e-3);
    }
}

TEST_F(PlayerTest, OnADeviceHarmonicsAboveHalfTheRateDoNotFoldBack) {
    // B at 48000 Hz: a naive square wave folds its 13th harmonic, 25688 Hz,
    // back to 22312 Hz at 1/13 of the fundamental (-22 dB), the 25th to 1400
    // Hz at 1/25, and so on.
    const int rate_hz = 48000;
    const double f = 1976;
    const std::vector<std::int16_t> samples = pull_tune("b", rate_hz, {480}, 30000, 261);
    const std::vector<sample_span> tones = find_tones(samples, 48);
    ASSERT_EQ(tones.size(), 1u);
    const sample_span steady{tones[0].start + 480, tones[0].end - 480};
    const double fundamental = component_amplitude(samples, steady, f, rate_hz);
    double worst = 0;
    double worst_hz = 0;
    for (int harmonic = 13; harmonic < 200; harmonic += 2) {
        double folded = std::fmod(harmonic * f, static_cast<double>(rate_hz));
        if (folded > rate_hz / 2.0) {
            folded = rate_hz - folded;
        }
        // Skip images that land on or next to a true harmonic.
        const double nearest = std::round(folded / f);
        if (std::fabs(folded - nearest * f) < 100) {
            continue;
        }
        const double level = component_amplitude(samples, steady, folded, rate_hz) / fundamental;
        if (level > worst) {
            worst = level;
            worst_hz = folded;
        }
    }
    EXPECT_LT(20 * std::log10(worst), -60) << "folded component at " << worst_hz << " Hz";
}

TEST_F(PlayerTest, OnADeviceBufferSizesDoNotChangeTheSamples) {
    const std::vector<std::int16_t> whole = pull_tune("a c b f f g", 48000, {480}, 150000, 1457);
    const std::vector<std::int16_t> ragged =
        pull_tune("a c b f f g", 48000, {1, 37, 480, 1023, 7}, 150000, 1457);
    EXPECT_TRUE(whole == ragged);
}

TEST_F(PlayerTest, OnADeviceStopSoundSilencesAtOnceAndLetsPlayMusicGo) {
    fake_device::rate_hz = 48000;
    fake_device::started = false;
    use_sound_devices(fake_device::devices);
    auto played = std::async(std::launch::async, [] { play_music("a c b f f g"); });
    ASSERT_TRUE(fake_device::wait_started());
    std::vector<std::int16_t> buffer(480);
    for (int i = 0; i < 20; ++i) {  // into the first tone
        player_take_samples(buffer.data(), static_cast<int>(buffer.size()));
    }
    ASSERT_TRUE(std::any_of(buffer.begin(), buffer.end(), [](std::int16_t s) { return s != 0; }));
    stop_sound();
    EXPECT_EQ(played.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(fake_device::closed);
    EXPECT_TRUE(std::all_of(fake_device::last_pull.begin(), fake_device::last_pull.end(),
                            [](std::int16_t s) { return s == 0; }))
        << "sound while closing";

    // The next string opens the device again and starts afresh at its origin.
    fake_device::started = false;
    auto again = std::async(std::launch::async, [] { play_music("a"); });
    ASSERT_TRUE(fake_device::wait_started());
    player_take_samples(buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_NE(buffer[0], 0);
    for (int i = 0; i < 60; ++i) {
        player_take_samples(buffer.data(), static_cast<int>(buffer.size()));
    }
    EXPECT_EQ(again.wait_for(patience), std::future_status::ready);
}

}  // namespace
