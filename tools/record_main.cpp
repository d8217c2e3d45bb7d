// shapegen-record: shows, reads, changes and makes the two exchange records.
// The command line is read here; the commands are in record_commands.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/record_file.h"
#include "tools/command_line.h"
#include "tools/record_commands.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: shapegen-record show [--json] [--kind KIND] [FILE...]\n"
    "  or:  shapegen-record get [--kind KIND] FILE FIELD...\n"
    "  or:  shapegen-record set [--kind KIND] FILE FIELD=VALUE...\n"
    "  or:  shapegen-record new [--kind KIND] FILE [FIELD=VALUE...]\n"
    "  or:  shapegen-record -h | --help | --version\n"
    "\n"
    "Shows, reads, changes and makes the exchange records of SHAPEGEN:\n"
    "RETURN.DTA (the return record, read by every run) and CONTROL.DTA (the\n"
    "control record, written by every run). Files are read and written as a run\n"
    "does it: 1024 bytes at byte 0, under a lock that never waits.\n"
    "\n"
    "show  prints each FILE (RETURN.DTA and CONTROL.DTA by default): its length,\n"
    "      the named fields and what the record means. With --json, one JSON\n"
    "      object per file, one to a line.\n"
    "get   prints the value of each FIELD of FILE, one to a line, as set takes\n"
    "      it back.\n"
    "set   changes the fields of FILE in place; a missing FILE is made as 1024\n"
    "      zero bytes.\n"
    "new   makes FILE exactly one record: 1024 zero bytes with the fields given;\n"
    "      a longer FILE is cut to 1024 bytes.\n"
    "set and new store the whole record, or leave FILE as it was.\n"
    "\n"
    "The record that FILE holds is told by --kind, else by the name (RETURN.DTA\n"
    "or CONTROL.DTA, in any case), else by the fields named, when all of them\n"
    "belong to one record.\n"
    "\n"
    "Options:\n"
    "  --json       with show: JSON lines instead of the table\n"
    "  --kind KIND  the record FILE holds, return or control, whatever its name\n"
    "  -h, --help   shows this help (on Windows, /? too)\n"
    "  --version    shows the version\n"
    "Options take their value as --opt VALUE or --opt=VALUE, before or after the\n"
    "operands; -- ends the options. A long option may be shortened to a unique\n"
    "prefix.\n"
    "\n"
    "Fields: check_flag, counter_a, counter_b, return_tag (return record);\n"
    "reported_limit, control_word_1 to control_word_5, control_codes, alarm_flag\n"
    "(control record). Numbers are decimal; alarm_flag is -1, 0, set or clear;\n"
    "return_tag is 4 characters (\\xNN for any byte); control_codes is 4\n"
    "hexadecimal bytes, such as 02,03,03,03.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the work could not be done: a file cannot be read or written, is\n"
    "     locked, is not a regular file, is missing (get) or has no directory;\n"
    "     or standard output cannot be written\n"
    "  2  a bad command line: an unknown command, option or field, a bad value,\n"
    "     or a FILE whose record cannot be told; nothing is written\n";

// The command is empty here because this identity serves messages given before a command is known:
// no command, an unknown one, or the tool's own options.
const tool_identity record_tool{"shapegen-record", "", usage_text};

tool_identity command_of_tool(const char* command) {
    return {record_tool.program, command, usage_text};
}

// The callback keeps a reference to kind, so kind must still exist when the app parses. Without
// --kind the callback does not run and kind stays empty, which tells the command to find the
// record kind another way.
void add_kind_option(CLI::App& app, kind_option& kind) {
    app.add_option_function<std::string>(
           "--kind", [&kind](const std::string& text) { kind = parse_record_kind(text); })
        ->check(accepted_by(parse_record_kind, "return or control"));
}

// Runs a command, with its refusals and failures reported in the tool's
// words.
template <typename Command>
int reported(const tool_identity& tool, Command command) {
    // Only these three types are turned into an exit status. A command that throws a new type
    // needs a handler here, or the exception passes through run_command and main uncaught.
    try {
        return command();
    } catch (const bad_argument& refusal) {
        return usage_error(tool, refusal.message);
    } catch (const file_failure& failure) {
        return report_error(tool, failure.message, exit_failed);
    } catch (const output_failure& failure) {
        // The text comes from the error number saved at the throw, since errno itself may have
        // changed by the time the handler runs.
        return report_error(tool, std::string("standard output: ") + std::strerror(failure.error),
                            exit_failed);
    }
}

int show_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("show");
    CLI::App app;
    std::vector<std::string> files;
    kind_option kind;
    bool json = false;
    add_kind_option(app, kind);
    // CLI11 would otherwise take --json=false as a way to switch the flag off; with this it is
    // refused.
    app.add_flag("--json", json)->disable_flag_override();
    app.add_option("FILE", files);
    // The test asks whether there is a status, not whether it is nonzero, so a status of 0 also
    // ends the command before any file is touched.
    if (const auto status = parse_command_line(app, tool, arguments)) {
        return *status;
    }
    return reported(tool, [&] { return show_records(files, kind, json); });
}

// get, set and new: FILE, then the fields.
struct file_and_fields {
    // Empty unless --kind was given.
    kind_option kind;
    std::string file;
    // In command-line order: bare names for get, FIELD=VALUE texts for set and new, not yet
    // checked when they are stored here.
    std::vector<std::string> fields;
};

// Returns a status when the command must stop, and nothing when parsed is filled and the command
// can run. The field_word appears only in the message about missing fields.
std::optional<int> parse_file_and_fields(const tool_identity& tool,
                                         const std::vector<std::string>& arguments,
                                         const char* field_word, bool fields_required,
                                         file_and_fields& parsed) {
    CLI::App app;
    std::vector<std::string> operands;
    add_kind_option(app, parsed.kind);
    // One list takes FILE and the fields together, and they are told apart by position after the
    // parse. Options are already removed by then, so they may stand between operands.
    app.add_option("FILE", operands);
    if (const auto status = parse_command_line(app, tool, arguments)) {
        return *status;
    }
    if (operands.empty()) {
        return usage_error(tool, "no FILE given");
    }
    // With RETURN.DTA as the only operand, get and set stop here, while new goes on with no fields
    // and makes a record of zero bytes.
    if (operands.size() == 1 && fields_required) {
        return usage_error(tool, std::string("no ") + field_word + " given");
    }
    parsed.file = operands[0];
    // From the operands A.DTA counter_a=5 counter_b=7, file becomes A.DTA and fields holds the
    // last two. The list is not empty here, so begin() + 1 is at most end().
    parsed.fields.assign(operands.begin() + 1, operands.end());
    return std::nullopt;
}

int get_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("get");
    file_and_fields parsed;
    if (const auto status = parse_file_and_fields(tool, arguments, "FIELD", true, parsed)) {
        return *status;
    }
    return reported(tool,
                    [&] { return get_record_fields(parsed.file, parsed.kind, parsed.fields); });
}

int set_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("set");
    file_and_fields parsed;
    if (const auto status = parse_file_and_fields(tool, arguments, "FIELD=VALUE", true, parsed)) {
        return *status;
    }
    return reported(tool,
                    [&] { return set_record_fields(parsed.file, parsed.kind, parsed.fields); });
}

int new_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("new");
    file_and_fields parsed;
    if (const auto status = parse_file_and_fields(tool, arguments, "FIELD=VALUE", false, parsed)) {
        return *status;
    }
    return reported(tool, [&] { return make_new_record(parsed.file, parsed.kind, parsed.fields); });
}

// Taken by value because the command word is erased before the rest is handed on.
int run_command(std::vector<std::string> arguments) {
    if (arguments.empty()) {
        return usage_error(record_tool, "no command given");
    }
    // A copy, not a reference: after the erase below, arguments[0] would be the next argument or
    // nothing.
    const std::string command = arguments[0];
    // The size test comes first, so an empty argument is never indexed. An empty argument or a
    // lone "-" falls through to the unknown command message.
    if (command.size() > 1 && command[0] == '-') {
        // Options of the tool itself: -h, --help and --version.
        CLI::App app;
        // The whole list is parsed by an app without --json or --kind, so those options belong
        // after the command word: "--json show" never reaches show_command.
        if (const auto status = parse_command_line(app, record_tool, arguments)) {
            return *status;
        }
        return usage_error(record_tool, "no command given");
    }
    arguments.erase(arguments.begin());
    if (command == "show") {
        return show_command(arguments);
    }
    if (command == "get") {
        return get_command(arguments);
    }
    if (command == "set") {
        return set_command(arguments);
    }
    if (command == "new") {
        return new_command(arguments);
    }
    return usage_error(record_tool, "unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    start_tool_streams();
    // Past the file-size limit a write fails and is reported, instead of
    // ending the tool part way.
    report_file_size_limit_as_error();
    const int status = run_command(tool_arguments(argc, argv));
    return finish_output(record_tool, status);
}
