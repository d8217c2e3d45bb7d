// The example controller, run with python3 against the built shapegen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Splits at each newline. A final newline adds no empty last line, so "a\nb\n" gives two lines and
// "a\n\nb" gives three; an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further newline, end is npos, and the oversized count makes substr take the
        // rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(ExampleController, RaisesTheCounterUntilTheAlarmFires) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    // The command of docs/controllers.md gives shapegen as a path relative to
    // where the controller starts, and lets it make its own work directory.
    struct controller_case {
        const char* name;
        bool as_documented;  // --shapegen build-programs/driver/shapegen, no --work-dir
        std::vector<std::string> options;
        std::vector<std::string> step_patterns;  // one a step, then the last line
        int exit_status;
    };
    // Ends in the padding before the counter, so each pattern that uses it goes on with the
    // counter's value.
    const std::string step = R"(step \d+: \d\d:\d\d:\d\d counter_a +)";
    // The counter goes 0, 4000, 8000, so the run ends at step 3 of the 5 allowed. The alarm must
    // take 2000 to 9999 ms: a step that returns before its music has played does not match.
    const std::vector<std::string> alarm_at_the_third_step = {
        step + R"(0: figure \(reported_limit 8010, \d+ ms\))",
        step + R"(4000: figure \(reported_limit 8010, \d+ ms\))",
        step + R"(8000: alarm  \(reported_limit 8010, [2-9]\d\d\d ms\))",
        R"(alarm at step 3; RETURN.DTA now holds counter_a 0, counter_b 0)"};
    // In the third case 7000 + 999 = 7999 stays one below the 8000 that sounds the alarm in the
    // first two. In the last, "." is a directory and no screen file; the address expected is the
    // set_mode_location of platform/video.cpp.
    const controller_case cases[] = {
        {"the documented command: a relative path, its own work directory", true,
         {"--steps", "5", "--increase", "4000"}, alarm_at_the_third_step, 0},
        {"two figures, then the alarm at 8000", false,
         {"--steps", "5", "--increase", "4000"},
         alarm_at_the_third_step, 0},
        {"the steps run out first", false,
         {"--steps", "2", "--start", "7000", "--increase", "999"},
         {step + R"(7000: figure .*)", step + R"(7999: figure .*)", "no alarm in 2 steps"},
         0},
        {"a run that fails ends the procedure", false,
         {"--steps", "3", "--screen", "."},
         {R"(step 1: counter_a 0: shapegen failed \(exit status 1\):)",
          R"(  Illegal function call in module SHAPEGEN at address 1A2F:0210)"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        run_options options;
        if (c.as_documented) {
            std::filesystem::create_directories(directory / "build-programs/driver");
            // The link lies under the directory the controller starts in, so the documented
            // relative path leads to the built program.
            std::filesystem::create_symlink(shapegen_binary(),
                                            directory / "build-programs/driver/shapegen");
            options.arguments = {EXAMPLE_CONTROLLER, "--shapegen", "build-programs/driver/shapegen"};
            // Ties the document to this case: a change to the command in either place must be made
            // in both.
            EXPECT_NE(read_file(source_directory() / "docs/controllers.md")
                          .find("$ python3 examples/controller.py --shapegen "
                                "build-programs/driver/shapegen --steps 5 --increase 4000\n"),
                      std::string::npos)
                << "docs/controllers.md prints another command";
        } else {
            options.arguments = {EXAMPLE_CONTROLLER, "--shapegen", shapegen_binary().string(),
                                 "--work-dir", directory.path().string()};
        }
        options.arguments.insert(options.arguments.end(), c.options.begin(), c.options.end());
        options.directory = directory.path();
        // The work directory that the controller makes goes into this test's own.
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"TMPDIR", directory.path().string()}};
        // Keeps the caller's screen file and desktop out of the result.
        options.unset_environment = {"SHAPEGEN_SCREEN", "DISPLAY", "WAYLAND_DISPLAY"};
        options.timeout_seconds = 60;
        const run_result result = run_program("/usr/bin/python3", options);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;

        const std::vector<std::string> lines = lines_of(result.standard_output);
        // One line more than the patterns, for the heading. This must be an ASSERT, since the loop
        // below indexes lines by pattern; a wrong count also ends the test before the remaining
        // cases.
        ASSERT_EQ(lines.size(), c.step_patterns.size() + 1) << result.standard_output;
        EXPECT_EQ(lines[0].rfind("controller: ", 0), 0U) << lines[0];
        for (std::size_t i = 0; i < c.step_patterns.size(); ++i) {
            // regex_match must cover the whole line, so a pattern that leaves the ending open
            // needs its own .* there.
            EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(c.step_patterns[i])))
                << "line " << i + 1 << ": " << lines[i + 1] << "\nexpected: " << c.step_patterns[i];
        }
    }
}

}  // namespace
