// Bounds on every wait on the display server, and the run's own handling of
// a server that goes away. A server that stops answering (stopped, frozen)
// would hold SDL in a read of its connection for ever, and Xlib ends the
// whole process when its connection breaks; the guard keeps both from taking
// the step with them.
#pragma once

struct SDL_Window;

// What the run does when its display goes, given by the program that opens
// the window before it opens it: fail_set_up ends the run at the mode set-up
// (it does not return); note_loss tells the run log how the display went,
// "no answer" or "connection closed".
struct display_loss_actions {
    void (*fail_set_up)() = nullptr;
    void (*note_loss)(const char* how) = nullptr;
};
void set_display_loss_actions(const display_loss_actions& actions);

// Before SDL's video starts: a broken connection to the X server is reported
// here instead of ending the process. False when the guard's watcher thread
// cannot be started (a process or memory limit): nothing would bound the
// waits on the display then, so the window is not to be opened.
bool start_display_guard();

// Once the window is set up: the end of its X connection is left to the run
// (on X11; nothing elsewhere). Before that, a connection that breaks is a
// display without the mode: the run fails at the mode set-up.
void guard_window_connection(SDL_Window* window);

// While one lives, the display server must have answered within timeout_ms.
// If it has not, the guard cuts the program's connections to it, so that the
// wait returns, and the display counts as lost.
class bounded_display_wait {
public:
    explicit bounded_display_wait(int timeout_ms);
    ~bounded_display_wait();
    bounded_display_wait(const bounded_display_wait&) = delete;
    bounded_display_wait& operator=(const bounded_display_wait&) = delete;
};

// Makes the call into the display (SDL's video) under a bounded wait of
// timeout_ms. If the X server breaks the connection or stays silent during
// it, the call is abandoned where Xlib found the loss: Xlib would otherwise
// return into SDL, which may wait there for events that never come. Returns
// whether the display is still there. The call must leave nothing to clean
// up if abandoned (no objects with destructors).
bool while_display_answers(int timeout_ms, void (*call)());

// The display server broke the connection or did not answer in time. Nothing
// more may be asked of SDL's video then.
bool display_lost();

// Marks the display lost when the server broke a connection that the guard
// could not see break (Wayland's, read by its own library).
void note_display_connection_closed();

// After the set-up: the one line on standard error, and the run log's note,
// saying that the display was lost. Once per run; nothing while the display
// is still there.
void report_lost_display();
