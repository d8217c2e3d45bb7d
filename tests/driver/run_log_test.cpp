// The run log through the real binary: one JSON line per run, however the run
// ends, whole lines from concurrent runs, and a log that cannot be written
// changes nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "driver/run_fixture.h"
#include "support/json_reader.h"
#include "support/sound_server.h"
#include "window/xvfb.h"

namespace {

// The fields of a line, each value as its JSON text in the line (strings with
// their quotes), in the order of the line.
using json_fields = std::vector<std::pair<std::string, std::string>>;

struct logged_line {
    std::string text;                   // as in the file
    std::optional<json_fields> fields;  // none when it is not one JSON object on a line
};

std::vector<std::string> split_lines(const std::string& text);

// The fields of a line that is an ASCII JSON object with a line break after
// it; nothing for any other line, such as an unfinished last one.
std::optional<json_fields> fields_of(const std::string& line) {
    if (line.empty() || line.back() != '\n') return std::nullopt;
    for (const char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    const auto object = read_json(std::string_view(line).substr(0, line.size() - 1));
    if (!object || object->type != json_value::kind::object) return std::nullopt;
    json_fields fields;
    for (const auto& [key, value] : object->members) fields.emplace_back(key, value.text);
    return fields;
}

// The lines of the log, each read as JSON. A missing log has none.
std::vector<logged_line> read_log(const std::filesystem::path& log) {
    std::vector<logged_line> lines;
    if (!std::filesystem::exists(log)) return lines;
    for (const std::string& text : split_lines(read_file(log))) {
        lines.push_back({text, fields_of(text)});
    }
    return lines;
}

// The value of one field, or "(missing)".
std::string field(const json_fields& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return "(missing)";
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(text.substr(from, end + 1 - from));
    }
    if (from < text.size()) lines.push_back(text.substr(from));  // an unfinished line
    return lines;
}

// Every line has every field, in this order; what a run never got to is null.
const std::vector<std::string> line_keys = {
    "date",       "start",       "seed",         "path",        "figure",  "generator",
    "check_flag", "counter_a",   "counter_b",    "alarm_flag",  "outcome", "address",
    "signal",     "exit_status", "wall_time_ms", "display_lost"};

std::vector<std::string> keys_of(const json_fields& fields) {
    std::vector<std::string> keys;
    for (const auto& entry : fields) keys.push_back(entry.first);
    return keys;
}

long long number_field(const json_fields& fields, const std::string& name) {
    return std::atoll(field(fields, name).c_str());
}

// The one line that a single run leaves in the log, with every field in
// order; nothing when there is not exactly one such line.
std::optional<json_fields> only_line(const std::filesystem::path& log) {
    const std::vector<logged_line> lines = read_log(log);
    EXPECT_EQ(lines.size(), 1U) << (std::filesystem::exists(log) ? read_file(log) : "(no log)");
    if (lines.size() != 1) return std::nullopt;
    EXPECT_TRUE(lines[0].fields.has_value()) << "not one JSON object on a line: " << lines[0].text;
    if (!lines[0].fields) return std::nullopt;
    EXPECT_EQ(keys_of(*lines[0].fields), line_keys) << lines[0].text;
    return lines[0].fields;
}

// The audio device and the clock of a run under test: the dummy audio
// device (no device to find, nothing on standard error), and when a time of
// day is given the time of day pinned to it, with the steady clock left
// alone so that the alarm tune keeps its timing and the wall time is real.
void set_up_run(run_options& options, const char* time_of_day = nullptr) {
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    if (time_of_day != nullptr) screen_test::pin_clock(options, time_of_day);
}

struct logged_run_case {
    const char* name;
    const char* start_time;
    std::string return_record;  // empty: no RETURN.DTA
    std::function<void(const temp_dir&)> prepare;
    bool unprivileged;  // for read-only files, which do not stop root
    bool no_display;
    std::map<std::string, std::string> expected;  // field: JSON text
};

TEST(RunLog, EachRunAppendsOneLineWithWhatItDidAndHowItEnded) {
    // Read-only, with what it holds kept (an empty file when it is missing).
    const auto read_only = [](const std::string& name) {
        return [name](const temp_dir& d) {
            if (!std::filesystem::exists(d / name)) write_file(d / name, "");
            std::filesystem::permissions(d / name, std::filesystem::perms::owner_read);
        };
    };
    std::unique_ptr<held_lock> lock;
    const logged_run_case cases[] = {
        {"figure path, limit check off",
         "10:31:07.25",
         return_record_bytes(0, 9000, 9000),
         nullptr,
         false,
         false,
         {{"date", "\"2024-03-01\""},
          {"start", "\"10:31:07.25\""},
          {"seed", "37867"},
          {"path", "\"figure\""},
          {"figure", "7"},
          {"generator", "\"draw_frame\""},
          {"check_flag", "0"},
          {"counter_a", "9000"},
          {"counter_b", "9000"},
          {"alarm_flag", "0"},
          {"outcome", "\"ok\""},
          {"address", "null"},
          {"signal", "null"},
          {"exit_status", "0"}}},
        {"figure path, RETURN.DTA missing, the last seed of the day",
         "23:59:59.99",
         "",
         nullptr,
         false,
         false,
         {{"date", "\"2024-03-01\""},
          {"start", "\"23:59:59.99\""},
          {"seed", "86400"},
          {"path", "\"figure\""},
          {"figure", "10"},
          {"generator", "\"draw_twin_bars\""},
          {"check_flag", "0"},
          {"counter_a", "0"},
          {"counter_b", "0"},
          {"alarm_flag", "0"},
          {"outcome", "\"ok\""},
          {"exit_status", "0"}}},
        {"figure path, limit check on, counters just below",
         "00:00:03.00",
         return_record_bytes(-1, 7999, 8000),
         nullptr,
         false,
         false,
         {{"seed", "3"},
          {"path", "\"figure\""},
          {"figure", "2"},
          {"generator", "\"draw_mirrored_dots\""},
          {"check_flag", "-1"},
          {"counter_a", "7999"},
          {"counter_b", "8000"},
          {"alarm_flag", "0"},
          {"outcome", "\"ok\""},
          {"exit_status", "0"}}},
        {"figure path, the fields at their most negative",
         "00:00:00.00",
         return_record_bytes(-32768, INT32_MIN, INT32_MIN),
         nullptr,
         false,
         false,
         {{"start", "\"00:00:00.00\""},
          {"seed", "0"},
          {"path", "\"figure\""},
          {"check_flag", "-32768"},
          {"counter_a", "-2147483648"},
          {"counter_b", "-2147483648"},
          {"alarm_flag", "0"},
          {"outcome", "\"ok\""},
          {"exit_status", "0"}}},
        {"alarm path",
         "08:15:00.00",
         return_record_bytes(5, -3, 8001),
         nullptr,
         false,
         false,
         {{"start", "\"08:15:00.00\""},
          {"seed", "29700"},
          {"path", "\"alarm\""},
          {"figure", "null"},
          {"generator", "null"},
          {"check_flag", "5"},
          {"counter_a", "-3"},
          {"counter_b", "8001"},
          {"alarm_flag", "-1"},
          {"outcome", "\"ok\""},
          {"exit_status", "0"}}},
        {"RETURN.DTA locked by the controller",
         "10:31:07.25",
         return_record_bytes(-1, 8000, 0),
         [&lock](const temp_dir& d) {
             lock = std::make_unique<held_lock>(d / "RETURN.DTA", F_WRLCK, F_SETLK);
         },
         false,
         false,
         {{"start", "\"10:31:07.25\""},
          {"seed", "37867"},
          {"path", "null"},
          {"figure", "null"},
          {"generator", "null"},
          {"check_flag", "null"},
          {"counter_a", "null"},
          {"counter_b", "null"},
          {"alarm_flag", "null"},
          {"outcome", "\"Permission denied\""},
          {"address", "\"1A2F:0052\""},
          {"signal", "null"},
          {"exit_status", "1"}}},
        {"read-only CONTROL.DTA",
         "10:31:07.25",
         return_record_bytes(0, 0, 0),
         read_only("CONTROL.DTA"),
         true,
         false,
         {{"path", "\"figure\""},
          {"figure", "7"},
          {"generator", "\"draw_frame\""},
          {"check_flag", "0"},
          {"alarm_flag", "null"},
          {"outcome", "\"Path/File access error\""},
          {"address", "\"1A2F:0176\""},
          {"exit_status", "1"}}},
        {"read-only RETURN.DTA on the alarm path",
         "10:31:07.25",
         return_record_bytes(-1, 8000, 0),
         read_only("RETURN.DTA"),
         true,
         false,
         {{"path", "\"alarm\""},
          {"check_flag", "-1"},
          {"counter_a", "8000"},
          {"alarm_flag", "null"},
          {"outcome", "\"Path/File access error\""},
          {"address", "\"1A2F:00E4\""},
          {"exit_status", "1"}}},
        {"no display",
         "10:31:07.25",
         return_record_bytes(0, 0, 0),
         nullptr,
         false,
         true,
         {{"seed", "37867"},
          {"path", "\"figure\""},
          {"figure", "null"},
          {"generator", "null"},
          {"alarm_flag", "null"},
          {"outcome", "\"Illegal function call\""},
          {"address", "\"1A2F:0210\""},
          {"exit_status", "1"}}},
    };

    if (screen_test::faketime_library().empty()) {
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        if (!c.return_record.empty()) write_file(directory / "RETURN.DTA", c.return_record);
        if (c.prepare) c.prepare(directory);
        run_options options;
        if (c.unprivileged) options.in_child = run_unprivileged_in(directory.path());
        set_up_run(options, c.start_time);
        const auto log = directory / "run.log";
        options.environment["SHAPEGEN_LOG"] = log.string();
        if (c.no_display) options.environment["SHAPEGEN_SCREEN"] = (directory / "none").string();

        const run_result result = run_shapegen_in(directory, options);
        lock.reset();
        if (result.exit_status == 125) {
            ADD_FAILURE() << "the unprivileged user cannot be taken on here";
            continue;
        }

        const auto fields = only_line(log);
        if (!fields) continue;
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(field(*fields, name), value) << name;
        }
        EXPECT_EQ(field(*fields, "exit_status"), std::to_string(result.exit_status));
        // The wall time is a whole number of milliseconds: at least the tune's
        // 2.5 s on the alarm path, and no more than the run took.
        const std::string wall_time = field(*fields, "wall_time_ms");
        EXPECT_EQ(wall_time.find_first_not_of("0123456789"), std::string::npos) << wall_time;
        const long long minimum =
            c.expected.at("path") == "\"alarm\"" && c.expected.at("outcome") == "\"ok\"" ? 2400 : 0;
        EXPECT_GE(number_field(*fields, "wall_time_ms"), minimum);
        EXPECT_LE(number_field(*fields, "wall_time_ms"), result.elapsed_seconds * 1000 + 1);
        EXPECT_EQ(result.standard_error, "");
    }
}

// Where the line goes: after whatever the log holds, through a symbolic link
// to the log, into a new file made readable to all and writable by the owner.
TEST(RunLog, TheLineIsAppendedToTheFileThePathLeadsTo) {
    struct place_case {
        const char* name;
        const char* existing;  // the log's content before the run; null: no log yet
        bool through_link;
    };
    const place_case cases[] = {
        {"a new log", nullptr, false},
        {"a log with lines of earlier runs", "{\"earlier\":1}\n{\"earlier\":2}\n", false},
        {"a log whose last line is unfinished", "{\"earl", false},
        {"a symbolic link to the log", "{\"earlier\":1}\n", true},
        {"a symbolic link to a log not made yet", nullptr, true},
    };
    const mode_t umask_now = umask(022);
    umask(umask_now);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const auto log = directory / "kept.log";
        if (c.existing != nullptr) write_file(log, c.existing);
        const auto named = c.through_link ? directory / "run.log" : log;
        if (c.through_link) std::filesystem::create_symlink(log, named);
        run_options options;
        set_up_run(options);
        options.environment["SHAPEGEN_LOG"] = named.string();

        const run_result result = run_shapegen_in(directory, options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_error, "");
        const std::string before = c.existing != nullptr ? c.existing : "";
        const std::string after = read_file(log);
        EXPECT_EQ(after.substr(0, before.size()), before);
        std::string added = after.substr(before.size());
        if (!before.empty() && before.back() != '\n') {
            EXPECT_EQ(added.substr(0, 1), "\n") << "the unfinished line is ended first";
            added.erase(0, 1);
        }
        EXPECT_EQ(split_lines(added).size(), 1U) << after;
        EXPECT_EQ(after.back(), '\n');
        EXPECT_EQ(std::filesystem::is_symlink(named), c.through_link);
        if (c.existing == nullptr) {
            struct stat status {};
            stat(log.c_str(), &status);
            EXPECT_EQ(status.st_mode & 0777, 0644 & ~umask_now);
        }
    }
}

TEST(RunLog, AfterALineCutShortByAFullDiskTheNextLineStartsOnItsOwn) {
    // On a small tmpfs of the child's own, the log's first line ends 4 bytes
    // short of a page and the disk is full: the first run can store only
    // part of its line. Then room is made, and a second run appends.
    temp_dir directory;
    write_file(directory / "screen", screen_test::screen_image(3));
    std::filesystem::create_directory(directory / "work");
    std::filesystem::create_directory(directory / "after");
    std::string earlier = "{\"earlier\":\"" + std::string(4096 - 4 - 16, 'x') + "\"}\n";
    run_options options;
    set_up_run(options);
    options.directory = directory.path();
    options.environment["SHAPEGEN_SCREEN"] = (directory / "screen").string();
    options.environment["SHAPEGEN_LOG"] = "run.log";
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.in_child = [&earlier] {
        mount_small_filesystem("work", "size=16k,nr_inodes=16");
        const int log = open("run.log", O_WRONLY | O_CREAT, 0644);
        if (write(log, earlier.data(), earlier.size()) != static_cast<ssize_t>(earlier.size())) {
            _exit(125);
        }
        close(log);
        fill_filesystem();
    };
    options.arguments = {"-c",
                         "\"$0\"; rm filler; \"$0\"; status=$?; cp run.log ../after/ || exit 124; "
                         "exit $status",
                         shapegen_binary().string()};
    const run_result result = run_program("/bin/sh", options);
    if (result.exit_status == 125) GTEST_SKIP() << "the system does not allow the set-up";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.standard_error.find("only part of the line was written"), std::string::npos)
        << result.standard_error;

    const std::vector<logged_line> lines = read_log(directory / "after" / "run.log");
    ASSERT_EQ(lines.size(), 3U) << read_file(directory / "after" / "run.log");
    EXPECT_EQ(lines[0].text, earlier);
    EXPECT_FALSE(lines[1].fields.has_value()) << "the line cut short: " << lines[1].text;
    ASSERT_TRUE(lines[2].fields.has_value()) << "the next run's line: " << lines[2].text;
    EXPECT_EQ(keys_of(*lines[2].fields), line_keys);
    EXPECT_EQ(field(*lines[2].fields, "outcome"), "\"ok\"");
}

// Starts shapegen on its screen file in the directory with the log, without
// waiting for it (see start_shapegen).
pid_t start_logged_run(const temp_dir& directory, const std::filesystem::path& log,
                       int* terminal = nullptr) {
    return start_shapegen(directory.path(),
                          {{"SHAPEGEN_LOG", log.string()}, {"SDL_AUDIODRIVER", "dummy"}}, terminal);
}

TEST(RunLog, ConcurrentRunsAppendWholeLines) {
    // Every third run fails at once and every third draws a figure, so that
    // the ends come close together; the rest take the alarm path and end
    // together after the tune.
    constexpr int run_count = 150;
    const temp_dir log_directory;
    const auto log = log_directory / "run.log";
    std::vector<std::unique_ptr<temp_dir>> directories;
    for (int i = 0; i < run_count; ++i) {
        directories.push_back(std::make_unique<temp_dir>());
        const temp_dir& directory = *directories.back();
        write_file(directory / "screen", screen_test::screen_image(3));
        if (i % 3 == 1) std::filesystem::create_directory(directory / "RETURN.DTA");
        if (i % 3 == 2) write_file(directory / "RETURN.DTA", alarm_return_record());
    }
    std::vector<pid_t> children;
    for (const auto& directory : directories) children.push_back(start_logged_run(*directory, log));
    std::map<std::string, int> exits;
    for (const pid_t child : children) {
        const int status = wait_for_child(child);
        ++exits[WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signal"];
    }
    EXPECT_EQ(exits, (std::map<std::string, int>{{"exit 0", 100}, {"exit 1", 50}}));

    std::map<std::string, int> outcomes;
    for (const logged_line& line : read_log(log)) {
        EXPECT_TRUE(line.fields.has_value()) << "not a whole line: " << line.text;
        if (!line.fields) continue;
        EXPECT_EQ(keys_of(*line.fields), line_keys) << line.text;
        ++outcomes[field(*line.fields, "path") + " " + field(*line.fields, "outcome")];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"\"alarm\" \"ok\"", 50},
                                                    {"\"figure\" \"ok\"", 50},
                                                    {"null \"Path/File access error\"", 50}}));
}

enum class run_kind { figure, alarm, failure, no_display };

struct unusable_log_case {
    const char* name;
    // Makes what the case needs in the directory and gives the log's path.
    std::function<std::filesystem::path(const temp_dir&)> make_log;
    const char* reason;  // null: the log is usable, or there is none
    run_kind run;
    std::function<void()> in_child;
};

TEST(RunLog, AnUnusableLogChangesNothingButOneLineOnStandardError) {
    const unusable_log_case cases[] = {
        {"a directory",
         [](const temp_dir& d) {
             std::filesystem::create_directory(d / "logs");
             return d / "logs";
         },
         "Is a directory", run_kind::figure, nullptr},
        {"in a missing directory", [](const temp_dir& d) { return d / "missing" / "run.log"; },
         "No such file or directory", run_kind::failure, nullptr},
        {"a read-only file",
         [](const temp_dir& d) {
             write_file(d / "run.log", "");
             std::filesystem::permissions(d / "run.log", std::filesystem::perms::owner_read);
             return d / "run.log";
         },
         "Permission denied", run_kind::alarm, nullptr},
        {"a full device", [](const temp_dir&) { return std::filesystem::path("/dev/full"); },
         "No space left on device", run_kind::figure, nullptr},
        {"a FIFO that nobody reads",
         [](const temp_dir& d) {
             mkfifo((d / "run.log").c_str(), 0600);
             return d / "run.log";
         },
         "No such device or address", run_kind::figure, nullptr},
        // No record is written first, which would have set SIGXFSZ aside.
        {"a file at the file-size limit",
         [](const temp_dir& d) {
             write_file(d / "run.log", std::string(100, 'x'));
             return d / "run.log";
         },
         "File too large", run_kind::no_display,
         [] {
             const rlimit limit{100, 100};
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
        // Cut short at the longest path (4095 bytes), the name would lead
        // to the file d/././.../run.log.
        {"a name longer than a path may be",
         [](const temp_dir& d) {
             const std::string leaf = "run.log";
             std::string name = d.path().string() + "/";
             if ((4095 - name.size() - leaf.size()) % 2 != 0) name += "/";
             while (name.size() + leaf.size() < 4095) name += "./";
             return std::filesystem::path(name + leaf + "/x");
         },
         "File name too long", run_kind::figure, nullptr},
        // The same comparison for a log that works, and for an empty name,
        // which is no log at all.
        {"a usable log", [](const temp_dir& d) { return d / "run.log"; }, nullptr, run_kind::alarm,
         nullptr},
        {"an empty name", [](const temp_dir&) { return std::filesystem::path(); }, nullptr,
         run_kind::failure, nullptr},
    };

    struct outcome {
        run_result result;
        std::string return_record, control_record, screen;
    };
    const auto run = [](const unusable_log_case& c, bool with_log) {
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        write_file(directory / "RETURN.DTA", c.run == run_kind::alarm
                                                 ? return_record_bytes(-1, 8000, 0)
                                                 : return_record_bytes(0, 0, 0));
        if (c.run == run_kind::failure)
            std::filesystem::create_directory(directory / "CONTROL.DTA");
        const std::filesystem::path log = c.make_log(directory);
        run_options options;
        // The read-only file must hold for root too; every case runs alike.
        const auto unprivileged = run_unprivileged_in(directory.path());
        options.in_child = [&] {
            if (unprivileged) unprivileged();
            if (c.in_child) c.in_child();
        };
        set_up_run(options, "10:31:07.25");
        if (with_log) options.environment["SHAPEGEN_LOG"] = log.string();
        if (c.run == run_kind::no_display) {
            options.environment["SHAPEGEN_SCREEN"] = (directory / "none").string();
        }
        options.timeout_seconds = 15;
        outcome o{run_shapegen_in(directory, options), read_file(directory / "RETURN.DTA"),
                  std::filesystem::is_regular_file(directory / "CONTROL.DTA")
                      ? read_file(directory / "CONTROL.DTA")
                      : "(none)",
                  read_file(directory / "screen")};
        std::error_code unreadable;
        const bool logged = std::filesystem::is_regular_file(log, unreadable) &&
                            read_file(log).find("\"wall_time_ms\"") != std::string::npos;
        return std::make_tuple(o, log, logged);
    };

    if (screen_test::faketime_library().empty()) {
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [without, unused_log, unused_logged] = run(c, false);
        const auto [with, log, logged] = run(c, true);
        EXPECT_FALSE(with.result.timed_out);
        EXPECT_EQ(with.result.exit_status, without.result.exit_status);
        EXPECT_EQ(with.result.signal, without.result.signal);
        EXPECT_EQ(with.result.standard_output, without.result.standard_output);
        EXPECT_TRUE(with.return_record == without.return_record);
        EXPECT_TRUE(with.control_record == without.control_record);
        EXPECT_TRUE(with.screen == without.screen);
        const std::string report = c.reason == nullptr ? ""
                                                       : "shapegen: cannot write the run log " +
                                                             log.string() + ": " + c.reason + "\n";
        EXPECT_EQ(with.result.standard_error, without.result.standard_error + report);
        EXPECT_EQ(logged, c.reason == nullptr && !log.empty());
    }
}

struct signalled_run_case {
    const char* name;
    int signal;
    std::function<void(const temp_dir&)> prepare;
    // True once the moment to send the signal has come; reads the terminal.
    std::function<bool(const temp_dir&, pid_t child, int terminal, std::string& output)> ready;
    std::map<std::string, std::string> expected;
};

// Reads what the terminal has for up to 10 ms.
void read_terminal(int terminal, std::string& output) {
    pollfd fd{terminal, POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0) return;
    char buffer[256];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
}

TEST(RunLog, ARunEndedByASignalLogsWhatItDidAndTheSignal) {
    const std::string alarm_record = return_record_bytes(-1, 8000, 0);
    std::string zeroed = alarm_record;
    put_32(zeroed, 6, 0);
    const signalled_run_case cases[] = {
        {"SIGTERM during the alarm tune",
         SIGTERM,
         [&](const temp_dir& d) { write_file(d / "RETURN.DTA", alarm_record); },
         [&](const temp_dir& d, pid_t child, int terminal, std::string& output) {
             read_terminal(terminal, output);
             return read_file(d / "RETURN.DTA") == zeroed &&
                    !child_holds_file(child, d / "RETURN.DTA");
         },
         {{"path", "\"alarm\""},
          {"check_flag", "-1"},
          {"counter_a", "8000"},
          {"alarm_flag", "null"},
          {"outcome", "\"signal\""},
          {"address", "null"},
          {"signal", "\"SIGTERM\""},
          {"exit_status", "null"}}},
        {"SIGINT at the key prompt of an error report",
         SIGINT,
         [](const temp_dir& d) { std::filesystem::create_directory(d / "RETURN.DTA"); },
         [](const temp_dir&, pid_t, int terminal, std::string& output) {
             read_terminal(terminal, output);
             return output.find("Hit any key") != std::string::npos;
         },
         {{"path", "null"},
          {"check_flag", "null"},
          {"outcome", "\"Path/File access error\""},
          {"address", "\"1A2F:0034\""},
          {"signal", "\"SIGINT\""},
          {"exit_status", "null"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        c.prepare(directory);
        const auto log = directory / "run.log";
        int terminal = -1;
        const pid_t child = start_logged_run(directory, log, &terminal);
        ASSERT_GT(child, 0);
        std::string output;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!c.ready(directory, child, terminal, output) &&
               std::chrono::steady_clock::now() < deadline) {
        }
        kill(child, c.signal);
        const int status = wait_for_child(child);
        close(terminal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;

        const auto fields = only_line(log);
        if (!fields) continue;
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(field(*fields, name), value) << name;
        }
    }
}

// However late a signal comes, the line (if the run got to write one) says
// how the process really ended.
TEST(RunLog, ASIGTERMAtAnyMomentLeavesAtMostOneLineThatTellsTheEnd) {
    constexpr int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const auto delay = std::chrono::microseconds(500) * step;
        SCOPED_TRACE("SIGTERM after " + std::to_string(delay.count()) + " us");
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        const auto log = directory / "run.log";
        const pid_t child = start_logged_run(directory, log);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(delay);
        kill(child, SIGTERM);
        const int status = wait_for_child(child);

        const std::vector<logged_line> lines = read_log(log);
        EXPECT_LE(lines.size(), 1U);
        if (lines.size() != 1) continue;
        EXPECT_TRUE(lines[0].fields.has_value()) << lines[0].text;
        if (!lines[0].fields) continue;
        const json_fields& fields = *lines[0].fields;
        if (WIFEXITED(status)) {
            EXPECT_EQ(field(fields, "exit_status"), std::to_string(WEXITSTATUS(status)));
            EXPECT_EQ(field(fields, "signal"), "null");
            EXPECT_EQ(field(fields, "outcome"), "\"ok\"");
        } else {
            EXPECT_EQ(field(fields, "exit_status"), "null");
            EXPECT_EQ(field(fields, "signal"), "\"SIGTERM\"");
        }
    }
}

// A signal at a moment that a preloaded library marks: the line says what the
// records hold when the signal ends the run. The control record's signal
// comes while its write is synced, and is held until the write is done: the
// file then holds the whole new record, and the line names it as written.
TEST(RunLog, ARunStoppedAtAMarkedMomentLogsWhatTheRecordsHold) {
    struct stopped_run_case {
        const char* name;
        const char* moment;  // STOP_RUN_AT
        std::string return_record;
        std::string control_record;  // what CONTROL.DTA holds after the run; empty: none
        std::map<std::string, std::string> expected;
    };
    const std::string figure_record = return_record_bytes(0, 9000, 9000);
    const std::string alarm_record = return_record_bytes(-1, 8000, 0);
    const stopped_run_case cases[] = {
        {"SIGTERM as the program's own code starts",
         "start",
         figure_record,
         "",
         {{"date", "null"},
          {"seed", "null"},
          {"path", "null"},
          {"check_flag", "null"},
          {"alarm_flag", "null"},
          {"outcome", "\"signal\""}}},
        {"SIGTERM as the figure's CONTROL.DTA is synced",
         "control sync",
         figure_record,
         control_record_bytes(false, false),
         {{"path", "\"figure\""}, {"alarm_flag", "0"}, {"outcome", "\"ok\""}}},
        {"SIGTERM as the alarm's CONTROL.DTA is synced",
         "control sync",
         alarm_record,
         control_record_bytes(true, true),
         {{"path", "\"alarm\""}, {"alarm_flag", "-1"}, {"outcome", "\"ok\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "RETURN.DTA", c.return_record);
        run_options options;
        set_up_run(options);
        const auto log = directory / "run.log";
        options.environment["SHAPEGEN_LOG"] = log.string();
        // In the AddressSanitizer build the sanitizer's runtime comes first.
#ifdef SHAPEGEN_TEST_PRELOAD_FIRST
        options.environment["LD_PRELOAD"] = SHAPEGEN_TEST_PRELOAD_FIRST ":" STOP_RUN_LIBRARY;
#else
        options.environment["LD_PRELOAD"] = STOP_RUN_LIBRARY;
#endif
        options.environment["STOP_RUN_AT"] = c.moment;

        const run_result result = run_shapegen_in(directory, options);
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_EQ(result.standard_error, "");
        if (c.control_record.empty()) {
            EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA"));
            EXPECT_TRUE(read_file(directory / "RETURN.DTA") == c.return_record);
        } else {
            EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), c.control_record);
        }
        const auto fields = only_line(log);
        if (!fields) continue;
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(field(*fields, name), value) << name;
        }
        EXPECT_EQ(field(*fields, "signal"), "\"SIGTERM\"");
        EXPECT_EQ(field(*fields, "exit_status"), "null");
    }
}

// At the descriptor limit, where the display's connection or the sound
// server's holds what the run could open besides its records, the line is
// written all the same, whether the run ends well or with its error report.
TEST(RunLog, TheLineIsNeverLostToTheDescriptorLimit) {
    enum class output { screen_file, window, sound_server };
    struct limit_case {
        const char* name;
        output through;  // the figure on a screen file or in a window; the alarm's tune
        int descriptor_limit;
    };
    const limit_case cases[] = {
        {"figure path on a screen file, 4 descriptors", output::screen_file, 4},
        {"figure path on a screen file, 5 descriptors", output::screen_file, 5},
        {"figure path in a window, 4 descriptors", output::window, 4},
        {"figure path in a window, 5 descriptors", output::window, 5},
        {"figure path in a window, 6 descriptors", output::window, 6},
        {"alarm path, 4 descriptors", output::sound_server, 4},
        {"alarm path, 5 descriptors", output::sound_server, 5},
        {"alarm path, 6 descriptors", output::sound_server, 6},
    };
    const std::filesystem::path prlimit = find_program("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    xvfb_server display;
    std::string display_error;
    ASSERT_TRUE(start_xvfb(640, 480, display, display_error)) << display_error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The run gets no descriptor of the test's (or of whatever started
        // the test): at these limits one more would leave it none.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        run_options options;
        options.arguments = {"--nofile=" + std::to_string(c.descriptor_limit)};
        run_result result;
        std::filesystem::path log;
        if (c.through == output::sound_server) {
            sound_server server(sound_server_kind::pulseaudio);
            if (!server.ready()) {
                ADD_FAILURE() << server.failure();
                continue;
            }
            server.write_work_file("RETURN.DTA", alarm_return_record());
            log = server.work_directory() / "run.log";
            options.environment["SHAPEGEN_LOG"] = log.string();
            options.unset_environment = {"SHAPEGEN_SCREEN", "SDL_AUDIODRIVER"};
            options.arguments.push_back(shapegen_in(server.work_directory()).string());
            result = server.run_as_user(prlimit, options);
            // The sound library's own words at the limit may come first; the
            // run log's report would be the last line.
            EXPECT_EQ(result.standard_error.find("run log"), std::string::npos)
                << result.standard_error;
            const auto fields = only_line(log);
            if (!fields) continue;
            EXPECT_EQ(field(*fields, "path"), "\"alarm\"");
            EXPECT_EQ(field(*fields, "exit_status"), std::to_string(result.exit_status));
            continue;
        }
        temp_dir directory;
        write_file(directory / "RETURN.DTA", return_record_bytes(0, 9000, 9000));
        log = directory / "run.log";
        options.environment["SHAPEGEN_LOG"] = log.string();
        if (c.through == output::screen_file) {
            write_file(directory / "screen", screen_test::screen_image(3));
            options.environment["SHAPEGEN_SCREEN"] = (directory / "screen").string();
            options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        } else {
            options.environment["DISPLAY"] = display.display;
            options.unset_environment = {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY"};
        }
        options.directory = directory.path();
        options.arguments.push_back(shapegen_binary().string());
        result = run_program(prlimit, options);
        EXPECT_EQ(result.standard_error, "");
        const auto fields = only_line(log);
        if (!fields) continue;
        EXPECT_EQ(field(*fields, "path"), "\"figure\"");
        EXPECT_EQ(field(*fields, "exit_status"), std::to_string(result.exit_status));
    }
    stop_xvfb(display);
}

// SHAPEGEN_LOG in a directory that others may write, where another user has
// put a link: the run appends nothing through it, as it reads and writes no
// record through such a link, and says so on standard error. The operator's
// own link, and one of the directory's owner, still lead to the log.
TEST(RunLog, ALogLinkThatAnotherUserPlantedIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to have another user plant links";
    constexpr uid_t other_user = 65534;
    struct planted_case {
        const char* name;
        uid_t link_owner;
        uid_t directory_owner;
        bool followed;
    };
    const planted_case cases[] = {
        {"a link another user planted", other_user, 0, false},
        {"the operator's own link", 0, 0, true},
        {"a link of the directory's owner", other_user, other_user, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir top;
        const auto shared = top / "shared";
        std::filesystem::create_directory(shared);
        std::filesystem::permissions(shared, std::filesystem::perms::all);
        ASSERT_EQ(chown(shared.c_str(), c.directory_owner, c.directory_owner), 0);
        const std::string victim = "root:x:0:0:root:/root:/bin/bash\n";
        write_file(top / "victim", victim);
        const auto link = shared / "run.log";
        std::filesystem::create_symlink("../victim", link);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);

        run_options options;
        set_up_run(options);
        options.environment["SHAPEGEN_LOG"] = link.string();
        const run_result result = run_shapegen_in(top, options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays";
        const std::string after = read_file(top / "victim");
        if (c.followed) {
            EXPECT_EQ(result.standard_error, "");
            EXPECT_EQ(after.substr(0, victim.size()), victim);
            EXPECT_EQ(split_lines(after).size(), 2U) << after;
            continue;
        }
        EXPECT_EQ(after, victim) << "nothing is appended through the link";
        EXPECT_EQ(result.standard_error,
                  "shapegen: cannot write the run log " + link.string() + ": Permission denied\n");
    }
}

// docs/run-log.md lists the line's fields in the line's order, and the manual
// page names the variable.
TEST(RunLog, TheDocumentationNamesEveryFieldInOrder) {
    const std::string page = read_file(source_directory() / "docs" / "run-log.md");
    std::vector<std::string> documented;
    std::istringstream rows(page);
    for (std::string row; std::getline(rows, row);) {
        if (row.rfind("| `", 0) == 0) documented.push_back(row.substr(3, row.find('`', 3) - 3));
    }
    EXPECT_EQ(documented, line_keys);
    const std::string manual = read_file(source_directory() / "man" / "shapegen.1.scd");
    EXPECT_NE(manual.find("# ENVIRONMENT\n"), std::string::npos);
    EXPECT_NE(manual.find("\n*SHAPEGEN_LOG*\n", manual.find("# ENVIRONMENT\n")), std::string::npos);
}

}  // namespace
