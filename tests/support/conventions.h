// The tools' command-line conventions as a table of cases through a binary:
// what each case must end in, and the checks every ending shares.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

// What a case ends in: done (0), a usage error (2, with the hint to the
// help), a refusal of what was asked (2) or a failure to do the work (1).
enum class convention_ending { done, usage, refused, failed };

struct convention_case {
    std::vector<std::string> arguments;
    convention_ending ends;
    std::string output_starts;  // standard output begins with this
    std::string error_has;      // standard error holds this
    bool output_on_terminal = false;
};

// "PROGRAM [ARG] [ARG]...", and " on a terminal" where it applies.
std::string convention_case_name(const std::string& program, const convention_case& c);

// The exit status and the output of the case; after anything but done, one
// message naming the program, ended by the hint to the help after a usage
// error only, and nothing on standard output.
void expect_convention_ending(const std::string& program, const convention_case& c,
                              const run_result& result);

// The tool's manual page (man/PROGRAM.1.scd) names the options that its help
// names, and no others, and documents the exit statuses 0, 1 and 2.
void expect_manual_page_agrees_with_help(const std::string& program, const std::string& help);
