// The command-line conventions that all four programs share, as one table
// through the real binaries: the help and the version (also as a unique
// prefix of the option), a value given to either, an unknown option, an
// option without its value, and the help or the version into a standard
// output that takes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shapegen_version.h"
#include "support/conventions.h"
#include "support/process.h"
#include "support/stream_faults.h"

namespace {

// The name does two jobs: the tests build the expected usage line, version line and error prefix
// from it, and the table of the tools picks its binary by it. It has to match what the program
// prints about itself.
struct program_case {
    const char* program;
    std::filesystem::path binary;
};

std::vector<program_case> programs() {
    return {
        {"shapegen", shapegen_binary()},
        {"shapegen-render", shapegen_render_binary()},
        {"shapegen-screen", shapegen_screen_binary()},
        {"shapegen-record", shapegen_record_binary()},
    };
}

// The variables for the screen, the log and the displays are removed, so that a result does not
// depend on the session in which the tests run. An empty in_child leaves the child as it is; the
// last test passes a stream fault through it.
run_result run_in(const std::filesystem::path& directory, const program_case& program,
                  const std::vector<std::string>& arguments, std::function<void()> in_child = {}) {
    run_options options;
    options.arguments = arguments;
    options.directory = directory;
    options.unset_environment = {"SHAPEGEN_SCREEN", "SHAPEGEN_LOG", "DISPLAY", "WAYLAND_DISPLAY"};
    options.in_child = std::move(in_child);
    return run_program(program.binary, options);
}

// Every program answers these alike; none runs a step or makes a file.
TEST(CommandLineConventions, HelpVersionAndTheirRefusalsAlikeInEveryProgram) {
    using enum convention_ending;
    for (const auto& program : programs()) {
        const std::string name = program.program;
        const std::string usage_start = "Usage: " + name;
        const std::string version_start = name + " " + shapegen_version +
                                          "\nCopyright (C) 2026 The SHAPEGEN developers\n"
                                          "License MIT: ";
        // Each row gives the arguments, the ending, and the text expected on standard output and
        // on standard error. The usage and version texts are only openings of the real output. An
        // abbreviation is resolved before its value is refused, so --he=yes is reported under the
        // full name --help.
        const convention_case cases[] = {
            {{"-h"}, done, usage_start, ""},
            {{"--help"}, done, usage_start, ""},
            {{"--he"}, done, usage_start, ""},
            {{"--version"}, done, version_start, ""},
            {{"--vers"}, done, version_start, ""},
            {{"--help=yes"}, usage, "", name + ": --help takes no value"},
            {{"--he=yes"}, usage, "", name + ": --help takes no value"},
            {{"--version=1"}, usage, "", name + ": --version takes no value"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(convention_case_name(name, c));
            // A new directory for each case keeps a file left by one run from failing the
            // emptiness check of the next.
            const temp_dir directory;
            const run_result result = run_in(directory.path(), program, c.arguments);
            expect_convention_ending(name, c, result);
            EXPECT_TRUE(std::filesystem::is_empty(directory.path())) << "a step ran";
        }
    }
}

// The whole help, and the version's lines, in the one layout of all four.
TEST(CommandLineConventions, HelpAndVersionLaidOutAlike) {
    for (const auto& program : programs()) {
        SCOPED_TRACE(program.program);
        const temp_dir directory;
        const std::string help = run_in(directory.path(), program, {"--help"}).standard_output;
        const std::string name = program.program;
        // Each part is searched for on its own, so their order in the help is not checked. The
        // spaces count: "  -h, --help  " and "  --version   " are both 14 characters wide, which
        // puts the descriptions in one column.
        for (const std::string& part :
             {"Usage: " + name, "\n  or:  " + name + " -h | --help | --version\n\n",
              std::string("\n\nOptions:\n"), std::string("\n  -h, --help  "),
              std::string("\n  --version   "), std::string("\n\nExit status:\n  0  "),
              std::string("\n  1  "), std::string("\n  2  ")}) {
            EXPECT_NE(help.find(part), std::string::npos) << part;
        }
        const std::string version =
            run_in(directory.path(), program, {"--version"}).standard_output;
        // The version is compared whole, so an extra line or a missing newline fails here, while
        // the table above compares only its opening.
        EXPECT_EQ(version, name + " " + shapegen_version + "\n" + shapegen_version_notice);
    }
}

// The tools' own refusals of a command line, as GNU's programs have them.
TEST(CommandLineConventions, UnknownAmbiguousAndValuelessOptionsInTheTools) {
    using enum convention_ending;
    struct tool_case {
        const char* program;
        convention_case c;
    };
    // shapegen has no rows because it ignores unknown arguments and runs its step. --se fits both
    // --seed and --seeds and is ambiguous, but --seed in full is an exact match and only lacks its
    // value. The time 10:31:07 gives the seed 10*3600 + 31*60 + 7 = 37867. After "--", --help is
    // an ordinary argument.
    const tool_case cases[] = {
        {"shapegen-render", {{"--frobnicate"}, usage, "", "unknown option '--frobnicate'"}},
        {"shapegen-screen", {{"--frobnicate"}, usage, "", "unknown option '--frobnicate'"}},
        {"shapegen-record", {{"--frobnicate"}, usage, "", "unknown option '--frobnicate'"}},
        {"shapegen-render", {{"--seed"}, usage, "", "--seed needs a value"}},
        {"shapegen-screen", {{"create", "new", "--mode"}, usage, "", "--mode needs a value"}},
        {"shapegen-record", {{"show", "--kind"}, usage, "", "show: --kind needs a value"}},
        {"shapegen-render",
         {{"--se", "1"},
          usage,
          "",
          "option '--se' is ambiguous; possibilities: '--seed' '--seeds'"}},
        {"shapegen-render", {{"--ti", "10:31:07"}, done, "seed 37867 figure 7", ""}},
        {"shapegen-render", {{"--ti=10:31:07", "--dig"}, done, "seed 37867 figure 7 ", ""}},
        {"shapegen-render", {{"--seed", "1", "--", "--help"}, usage, "", "unexpected argument"}},
        {"shapegen-screen", {{"create", "new", "--mo"}, usage, "", "--mode needs a value"}},
        {"shapegen-record", {{"show", "--js=1"}, usage, "", "--json takes no value"}},
    };
    for (const auto& [program_name, c] : cases) {
        SCOPED_TRACE(convention_case_name(program_name, c));
        for (const auto& program : programs()) {
            // The case runs only where both names agree, so a row has to spell its program as
            // programs() does. The std::string makes this a comparison of characters, not of
            // pointers.
            if (program.program != std::string(program_name)) continue;
            const temp_dir directory;
            const run_result result = run_in(directory.path(), program, c.arguments);
            expect_convention_ending(program_name, c, result);
            EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
        }
    }
}

// What a person asked to see and could not be given is a failure: status 1
// and the reason on standard error, never an end by SIGPIPE.
TEST(CommandLineConventions, HelpOrVersionThatCannotBeWrittenFails) {
    for (const auto& program : programs()) {
        for (const char* option : {"--help", "--version"}) {
            for (const auto& fault : stream_fault_cases()) {
                SCOPED_TRACE(std::string(program.program) + " " + option + ", standard output " +
                             fault.name);
                const temp_dir directory;
                // The fault is set up in the child, so the test's own standard output keeps
                // working.
                const run_result result = run_in(directory.path(), program, {option},
                                                 with_stream_fault(STDOUT_FILENO, fault.fault));
                // The signal is checked apart from the status, so that an end by SIGPIPE is named
                // as such in the failure message.
                EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
                EXPECT_EQ(result.exit_status, 1);
                // With a start position of 0, rfind can match only at the beginning, so a result
                // of 0 means that standard error starts with this text.
                EXPECT_EQ(result.standard_error.rfind(
                              std::string(program.program) + ": standard output: ", 0),
                          0U)
                    << result.standard_error;
                EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
            }
        }
    }
}

}  // namespace
