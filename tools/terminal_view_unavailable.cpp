// The terminal view where this build has none (Windows, so far: its console
// needs a view of its own): show --terminal says so and ends with status 1.
#include "tools/exit_status.h"
#include "tools/terminal_view.h"

int show_in_terminal(const screen_mapping&, const std::string&, terminal_colours,
                     std::string& error) {
    error = "show --terminal: the terminal view is not in this build for Windows";
    return exit_failed;
}
