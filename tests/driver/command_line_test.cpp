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
        {{"-h"}, "Usage: shapegen\n", false},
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

}  // namespace
