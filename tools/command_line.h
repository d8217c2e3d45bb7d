// The command-line conventions that the tools share, on CLI11, as GNU's
// programs have them: -h and --help, --version, --opt=value as well as --opt
// value, a unique prefix of a long option for the option, "--" to end the
// options, one style for errors and one set of exit statuses.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/standard_output.h"
#include "tools/exit_status.h"

// The arguments after the program's name, with the host's own help switch
// (/? on Windows) before any "--" turned into --help.
std::vector<std::string> tool_arguments(int argc, char** argv);

// What --version prints: "PROGRAM VERSION", then the copyright and licence.
std::string version_text(const std::string& program);

// What a tool says about itself and where its messages come from.
struct tool_identity {
    std::string program;    // "shapegen-render"
    std::string command;    // "create" for a command of the tool, or empty
    std::string_view help;  // printed for -h and --help
};

// "PROGRAM: [COMMAND: ]MESSAGE" on standard error, then "Try 'PROGRAM --help'.";
// returns exit_usage.
int usage_error(const tool_identity& tool, const std::string& message);

// "PROGRAM: MESSAGE" on standard error; returns status.
int report_error(const tool_identity& tool, const std::string& message, int status);

// Parses arguments (without the program's name) with app, which gets -h,
// --help and --version here. Returns the exit status when the tool is done
// (after the help, the version or a reported usage error), or nothing when it
// goes on with the parsed options.
std::optional<int> parse_command_line(CLI::App& app, const tool_identity& tool,
                                      std::vector<std::string> arguments);

// A CLI11 check made from one of the value parsers: a text it refuses is
// reported as "OPTION: 'TEXT' is not WHAT".
template <typename Parser>
CLI::Validator accepted_by(Parser parse, const std::string& what) {
    return CLI::Validator(
        [parse, what](std::string& text) {
            return parse(text) ? std::string() : "'" + text + "' is not " + what;
        },
        "");
}

// "-" as a file operand: standard output.
inline bool names_standard_output(const std::string& path) { return path == "-"; }


// The message for binary output that would go to a terminal.
std::string binary_to_terminal_message(const std::string& what);

// Last thing in a tool's main, with the status it would end with: flushes
// standard output. When what the tool printed on standard output or standard
// error could not all be written (a full device, a closed stream, a broken
// pipe), a tool that was done has failed: it says so on standard error, if it
// can, and returns exit_failed. Any other status is kept.
int finish_output(const tool_identity& tool, int status);
