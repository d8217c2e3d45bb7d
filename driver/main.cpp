// shapegen: one step of the controller's procedure. It takes no command line
// from the controller; -h, --help (and /? on Windows) and --version are
// answered for people, and any other argument (a controller may pass some) is
// ignored.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "shapegen_version.h"

namespace {

constexpr const char* help_text =
    "Usage: shapegen\n"
    "  or:  shapegen -h | --help | --version\n"
    "\n"
    "Reads RETURN.DTA in the current directory, then either plays the alarm tune\n"
    "or draws one random figure on the 320 x 200 screen, and writes CONTROL.DTA.\n"
    "The run takes no arguments: any other than these, such as a controller may\n"
    "pass, is ignored and the run goes ahead.\n"
    "\n"
    "Options:\n"
    "  -h, --help  shows this help (on Windows, /? too)\n"
    "  --version   shows the version\n"
    "A long option may be shortened to a unique prefix.\n"
    "\n"
    "Environment:\n"
    "  SHAPEGEN_SCREEN=FILE       uses a shared screen file as the display\n"
    "  SHAPEGEN_MONITOR=N|NAME    opens the window on that display (1 is the first)\n"
    "  SHAPEGEN_LOG=FILE          appends one JSON line about the run to FILE\n"
    "\n"
    "Exit status:\n"
    "  0  a run on either path, or the help or the version shown\n"
    "  1  an error report; or the help or the version could not all be written\n"
    "  2  --help or --version given a value; nothing is run\n";

enum class person_request { none, help, version };

// What the first argument asks of a person's options, as GNU's programs read
// them: -h, the host's help switch, or --help or --version, each also as a
// unique prefix ("--vers"). An argument with "=VALUE" on one of these is
// refused with the exit status for a usage error.
person_request request_of(const char* argument, int& usage_status) {
    usage_status = 0;
    if (std::strcmp(argument, "-h") == 0 || is_host_help_switch(argument)) {
        return person_request::help;
    }
    const std::string text = argument;
    if (text.size() < 3 || !text.starts_with("--")) {
        return person_request::none;
    }
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    for (const auto& [long_name, request] : {std::pair{"--help", person_request::help},
                                             std::pair{"--version", person_request::version}}) {
        if (std::string_view(long_name).starts_with(name)) {
            if (equals != std::string::npos) {
                std::fprintf(stderr, "shapegen: %s takes no value\nTry 'shapegen --help'.\n",
                             long_name);
                usage_status = 2;
            }
            return request;
        }
    }
    return person_request::none;
}

int answer(const std::string& text) {
    if (write_console_answer(text.c_str())) {
        return 0;
    }
    std::fprintf(stderr, "shapegen: standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        int usage_status = 0;
        const person_request request = request_of(argv[1], usage_status);
        if (usage_status != 0) {
            return usage_status;
        }
        if (request == person_request::help) {
            return answer(help_text);
        }
        if (request == person_request::version) {
            return answer(std::string("shapegen ") + shapegen_version + "\n" +
                          shapegen_version_notice);
        }
    }
    start_program();
    run_shapegen();
}
