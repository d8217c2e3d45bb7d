/*
 * Checks one run of a tool against its table case, and a manual page against the help text, with
 * EXPECT checks that report a mismatch and let the rest run.
 */
#include "support/conventions.h"

#include <gtest/gtest.h>

#include <algorithm>

std::string convention_case_name(const std::string& program, const convention_case& c) {
    std::string name = program;
    for (const auto& argument : c.arguments) name += " [" + argument + "]";
    if (c.output_on_terminal) name += " on a terminal";
    return name;
}

void expect_convention_ending(const std::string& program, const convention_case& c,
                              const run_result& result) {
    const int exit_status = c.ends == convention_ending::done     ? 0
                            : c.ends == convention_ending::failed ? 1
                                                                  : 2;
    EXPECT_EQ(result.exit_status, exit_status) << result.standard_error;
    // rfind from position 0 can match only at the very start, so an empty output_starts accepts
    // any output.
    EXPECT_EQ(result.standard_output.rfind(c.output_starts, 0), 0U)
        << result.standard_output.substr(0, 80);
    EXPECT_NE(result.standard_error.find(c.error_has), std::string::npos) << result.standard_error;
    if (c.ends == convention_ending::done) {
        // An empty error_has is found in any text, so a silent success needs this check of its
        // own.
        if (c.error_has.empty()) {
            EXPECT_EQ(result.standard_error, "");
        }
        return;
    }
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error.rfind(program + ": ", 0), 0U) << result.standard_error;
    // The comparison works both ways: the hint must be there after a usage error and absent after
    // a refusal, which shares its status 2.
    EXPECT_EQ(result.standard_error.ends_with("\nTry '" + program + " --help'.\n"),
              c.ends == convention_ending::usage)
        << result.standard_error;
}

void expect_manual_page_agrees_with_help(const std::string& program, const std::string& help) {
    const std::string page = read_file(source_directory() / "man" / (program + ".1.scd"));
    auto in_help = option_names_in(help);
    auto in_page = option_names_in(page);
    // Sorted, so that the page may name the options in another order than the help.
    std::sort(in_help.begin(), in_help.end());
    std::sort(in_page.begin(), in_page.end());
    EXPECT_EQ(in_page, in_help);
    for (const char* status : {"# EXIT STATUS\n\n*0*", "\n*1*\n", "\n*2*\n"}) {
        EXPECT_NE(page.find(status), std::string::npos) << status;
    }
}
