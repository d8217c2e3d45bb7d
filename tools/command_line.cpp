#include "tools/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "shapegen_version.h"

namespace {

std::string prefixed(const tool_identity& tool, const std::string& message) {
    return tool.program + ": " + (tool.command.empty() ? "" : tool.command + ": ") + message;
}

// CLI11's wording for an option given without its value, twice, or with a
// value it does not take, in the tools' words. Other errors keep CLI11's.
std::string describe(const CLI::ParseError& error) {
    const std::string text = error.what();
    // Only ArgumentMismatch is reworded, by matching fragments of CLI11's English. A text that
    // matches none of them is passed on unchanged.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) == nullptr) {
        return text;
    }
    // Stops at a colon or a space, whichever comes first: "--scale: 1 required TEXT missing" gives
    // "--scale".
    const std::size_t end_of_name = text.find_first_of(": ");
    std::string name = text.substr(0, end_of_name);
    if (name.empty()) {
        return text;
    }
    if (name[0] != '-') {
        name = "--" + name;  // a flag is named without its dashes
    }
    if (text.ends_with(" missing")) {
        return name + " needs a value";
    }
    if (text.find("required but received") != std::string::npos) {
        return name + " is given more than once";
    }
    if (text.ends_with("disallowed flag override")) {
        return name + " takes no value";
    }
    return text;
}

// What the parser left over: options it does not know, and arguments that
// none of the tool's operands takes. The "--" that ends the options is not
// one of them.
std::optional<std::string> leftover_problem(const CLI::App& app) {
    // Each pass either skips the first "--" or returns, so one problem at most is reported. A lone
    // "-" counts as an argument, and so does "-x" after the "--".
    bool options_ended = false;
    for (const std::string& argument : app.remaining()) {
        if (argument == "--" && !options_ended) {
            options_ended = true;
            continue;
        }
        if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            return "unknown option '" + argument + "'";
        }
        return "unexpected argument '" + argument + "'";
    }
    return std::nullopt;
}

// GNU's long options: a unique prefix of a long option's name stands for
// the option ("--vers" for "--version"), with its "=VALUE" if it has one. A
// prefix that several names share is a usage error; one that no name has is
// left for the parser to find unknown.
std::optional<std::string> expand_long_option_prefixes(const CLI::App& app,
                                                       std::vector<std::string>& arguments) {
    std::vector<std::string> long_names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            long_names.push_back("--" + name);
        }
    }
    for (std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (!argument.starts_with("--")) {
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (std::find(long_names.begin(), long_names.end(), name) != long_names.end()) {
            continue;
        }
        std::vector<std::string> matches;
        for (const std::string& long_name : long_names) {
            if (long_name.starts_with(name)) {
                matches.push_back(long_name);
            }
        }
        if (matches.size() == 1) {
            argument = matches[0] + (equals == std::string::npos ? "" : argument.substr(equals));
        } else if (matches.size() > 1) {
            std::string possibilities;
            for (const std::string& match : matches) {
                possibilities += " '" + match + "'";
            }
            return "option '" + name + "' is ambiguous; possibilities:" + possibilities;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string version_text(const std::string& program) {
    return program + " " + shapegen_version + "\n" + shapegen_version_notice;
}

std::vector<std::string> tool_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        options_ended = options_ended || std::strcmp(argv[i], "--") == 0;
        arguments.emplace_back(!options_ended && is_host_help_switch(argv[i]) ? "--help" : argv[i]);
    }
    return arguments;
}

int usage_error(const tool_identity& tool, const std::string& message) {
    std::fprintf(stderr, "%s\nTry '%s --help'.\n", prefixed(tool, message).c_str(),
                 tool.program.c_str());
    return exit_usage;
}

int report_error(const tool_identity& tool, const std::string& message, int status) {
    std::fprintf(stderr, "%s: %s\n", tool.program.c_str(), message.c_str());
    return status;
}

std::optional<int> parse_command_line(CLI::App& app, const tool_identity& tool,
                                      std::vector<std::string> arguments) {
    app.set_help_flag("-h,--help")->disable_flag_override();
    app.set_version_flag("--version", version_text(tool.program))->disable_flag_override();
    app.allow_extras();
    if (const auto problem = expand_long_option_prefixes(app, arguments)) {
        return usage_error(tool, *problem);
    }
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        std::fwrite(tool.help.data(), 1, tool.help.size(), stdout);
        return exit_done;
    } catch (const CLI::CallForVersion& version) {
        std::fputs(version.what(), stdout);
        return exit_done;
    } catch (const CLI::ParseError& error) {
        return usage_error(tool, describe(error));
    }
    if (const auto problem = leftover_problem(app)) {
        return usage_error(tool, *problem);
    }
    return std::nullopt;
}

std::string binary_to_terminal_message(const std::string& what) {
    return "not writing " + what + " to a terminal; redirect standard output to a file or a pipe";
}

int finish_output(const tool_identity& tool, int status) {
    // Cleared first, so that a stale error is not taken for the flush's.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    // A flush can succeed after an earlier write has failed; the stream's error flag still tells
    // of it, though no longer why.
    const bool output_written = flushed && std::ferror(stdout) == 0;
    const bool errors_written = std::ferror(stderr) == 0;
    if (status != exit_done || (output_written && errors_written)) {
        return status;
    }
    if (!output_written) {
        std::fprintf(stderr, "%s: standard output: %s\n", tool.program.c_str(),
                     flushed || flush_error == 0 ? "not everything could be written"
                                                 : std::strerror(flush_error));
    }
    return exit_failed;
}
