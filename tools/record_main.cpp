// shapegen-record: shows, edits and makes the two exchange records. The
// command line is read here; the commands are in record_commands.cpp.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "shapegen_version.h"
#include "tools/record_commands.h"

namespace {

const char* const description =
    "Shows, changes and makes the exchange records of SHAPEGEN: RETURN.DTA (the\n"
    "return record, read by every run) and CONTROL.DTA (the control record,\n"
    "written by every run). The record a file holds is told by its name, or by\n"
    "--kind for any other name. Files are read and written as a run does it:\n"
    "1024 bytes at byte 0, under a lock that never waits.";

const char* const footer =
    "Fields: check_flag, counter_a, counter_b, return_tag (return record);\n"
    "reported_limit, control_word_1 to control_word_5, control_codes, alarm_flag\n"
    "(control record). Numbers are decimal; alarm_flag is -1, 0, set or clear;\n"
    "return_tag is 4 characters (\\xNN for any byte); control_codes is 4 hexadecimal\n"
    "bytes, such as 02,03,03,03.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, or is locked;\n"
    "2 bad arguments, an unknown field or a bad value (nothing is written).";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{description, "shapegen-record"};
    app.footer(footer);
    app.set_version_flag("--version", std::string("shapegen-record ") + shapegen_version);
    app.require_subcommand(1);

    std::string kind_option;
    const auto add_kind = [&](CLI::App* command) {
        command->add_option("--kind", kind_option, "the record FILE holds, whatever its name")
            ->check(CLI::IsMember({"return", "control"}));
    };

    std::vector<std::string> show_files;
    bool json = false;
    CLI::App* show = app.add_subcommand(
        "show", "show the named fields of each FILE (RETURN.DTA and CONTROL.DTA by default)");
    show->add_option("FILE", show_files, "a record file");
    show->add_flag("--json", json, "one JSON object per file, one to a line");
    add_kind(show);

    std::string set_file;
    std::vector<std::string> set_values;
    CLI::App* set = app.add_subcommand(
        "set", "change fields of FILE in place (a missing FILE is made as 1024 zero bytes)");
    set->add_option("FILE", set_file, "a record file")->required();
    set->add_option("FIELD=VALUE", set_values, "a field and its new value")->required();
    add_kind(set);

    std::string new_file;
    std::vector<std::string> new_values;
    CLI::App* fresh = app.add_subcommand(
        "new", "make FILE exactly one record: 1024 zero bytes, with the fields given");
    fresh->add_option("FILE", new_file, "a record file")->required();
    fresh->add_option("FIELD=VALUE", new_values, "a field and its value");
    add_kind(fresh);

    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::Success& done) {
            return app.exit(done);
        } catch (const CLI::ParseError& error) {
            throw usage_error{error.what()};
        }
        if (show->parsed()) return show_records(show_files, kind_option, json);
        if (set->parsed()) return set_record_fields(set_file, kind_option, set_values);
        return make_new_record(new_file, kind_option, new_values);
    } catch (const usage_error& error) {
        std::fprintf(stderr, "shapegen-record: %s\nTry 'shapegen-record --help'.\n",
                     error.message.c_str());
        return exit_usage;
    } catch (const file_failure& failure) {
        std::fprintf(stderr, "shapegen-record: %s\n", failure.message.c_str());
        return exit_failed;
    }
}
