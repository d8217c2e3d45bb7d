/*
 * Ends the process in two ways, both closing files, stopping sound and restoring the display
 * before the exit; the failing way first prints a message with its code address.
 */
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/sound.h"
#include "platform/video.h"

void fail_run(const char* message, code_address where) {
    char location[64];
    std::snprintf(location, sizeof location, " in module SHAPEGEN at address %04X:%04X\r\n",
                  static_cast<unsigned>(where.segment), static_cast<unsigned>(where.offset));
    write_console("\r\n");
    write_console(message);
    write_console(location);
    close_all_files();
    stop_sound();
    if (console_is_interactive()) {
        write_console("\r\nHit any key to return to system");
        wait_for_key();
        write_console("\r\n");
    }
    restore_display();
    // _Exit runs no atexit handlers or static destructors, so the calls above must do the cleanup.
    std::_Exit(1);
}

void end_program() {
    close_all_files();
    stop_sound();
    restore_display();
    std::_Exit(0);
}
