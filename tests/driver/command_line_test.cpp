// shapegen's command line: -h, --help and --version answer a person and run
// nothing; any other argument, such as a controller may pass, is ignored and
// the step runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_fixture.h"

namespace {

TEST(CommandLine, HelpAndVersionAnswerAndOtherArgumentsAreIgnored) {
    struct argument_case {
        std::vector<std::string> arguments;
        const char* printed;  // start of standard output
        bool runs;            // the step runs and writes CONTROL.DTA
    };
    const argument_case cases[] = {
        {{"--help"}, "Usage: shapegen\n", false},
        {{"--version"}, "shapegen ", false},
        {{}, "", true},
        {{"--frobnicate"}, "", true},
        {{"step", "7", "-x"}, "", true},
        {{"--", "--help"}, "", true},
        {{"extra", "--help"}, "", true},
    };
    for (const auto& c : cases) {
        std::string name = "shapegen";
        for (const auto& argument : c.arguments) name += " " + argument;
        SCOPED_TRACE(name);
        temp_dir directory;
        run_options options;
        options.arguments = c.arguments;
        const run_result result = run_shapegen_in(directory, options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(result.standard_output.rfind(c.printed, 0), 0U) << result.standard_output;
        if (c.runs) {
            EXPECT_EQ(result.standard_output, "");
        }
        EXPECT_EQ(std::filesystem::exists(directory / "CONTROL.DTA"), c.runs);
    }
}

TEST(CommandLine, HelpSaysThatArgumentsAreIgnored) {
    temp_dir directory;
    run_options options;
    options.arguments = {"--help"};
    const run_result result = run_shapegen_in(directory, options);
    for (const char* part : {"-h", "--version", "ignored", "Exit status"}) {
        EXPECT_NE(result.standard_output.find(part), std::string::npos) << part;
    }
}

// The completion offers the options of the help as the first argument, and
// nothing after it, where they would be ignored.
TEST(CommandLine, BashCompletionOffersTheOptionsOfTheHelp) {
    temp_dir directory;
    write_file(directory / "RETURN.DTA", "");
    run_options options;
    options.arguments = {"--help"};
    const run_result help = run_shapegen_in(directory, options);
    const std::vector<std::string> help_options = option_names_in(help.standard_output);
    EXPECT_EQ(help_options, (std::vector<std::string>{"-h", "--help", "--version"}));
    struct completion_case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const completion_case cases[] = {
        {{"shapegen", ""}, help_options},
        {{"shapegen", "-"}, help_options},
        {{"shapegen", "--"}, {"--help", "--version"}},
        {{"shapegen", "--v"}, {"--version"}},
        {{"shapegen", "R"}, {}},
        {{"shapegen", "step", "-"}, {}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& word : c.words) name += "[" + word + "]";
        EXPECT_EQ(bash_completions("shapegen", c.words, directory.path()), c.offered) << name;
    }
}

}  // namespace
