// shapegen: one step of the controller's procedure. It takes no command line
// from the controller; -h, --help and --version are answered for people, and
// any other argument (a controller may pass some) is ignored.
#include <cstring>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "shapegen_version.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        write_console_lines(
            "Usage: shapegen\n"
            "       shapegen -h | --help | --version\n"
            "Reads RETURN.DTA in the current directory, then either plays the alarm tune\n"
            "or draws one random figure on the 320 x 200 screen, and writes CONTROL.DTA.\n"
            "SHAPEGEN_SCREEN=FILE uses a shared screen file as the display.\n"
            "SHAPEGEN_MONITOR=N|NAME opens the window on that display (1 is the first).\n"
            "SHAPEGEN_LOG=FILE appends one JSON line about the run to FILE.\n"
            "The run takes no arguments: any other than these, such as a controller may\n"
            "pass, is ignored and the run goes ahead.\n"
            "Exit status: 0 after a run on either path, 1 after an error report.\n");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        write_console_lines("shapegen ");
        write_console_lines(shapegen_version);
        write_console_lines("\n");
        return 0;
    }
    start_program();
    run_shapegen();
}
