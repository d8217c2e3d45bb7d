// Full screen the way desktops honour it: the window manager's or the
// compositor's full-screen state, which puts the window over its whole
// display, above panels and other windows, undecorated. The video mode is
// never changed. Shared by SHAPEGEN's own window and the screen viewer.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Rect;

// Opens a window for the full-screen state over a display (0 the first;
// see monitor.h), with SDL's window flags besides (SDL_WINDOW_RESIZABLE for
// the viewer). Its
// presentation is opened before show_fullscreen_window shows it: a renderer
// of another kind may make SDL replace the window, and the replacement would
// not carry the state.
//
// On Wayland SDL asks the compositor (SDL_WINDOW_FULLSCREEN_DESKTOP) and the
// window is shown at once. On X11 the window is borderless and exactly over
// the display, which covers it where no window manager runs, and the window
// manager's state (_NET_WM_STATE_FULLSCREEN) is set just before the window is
// first mapped, when window managers read it: asking SDL for it would wait up
// to 100 ms for an answer, longer than a whole run takes otherwise. On X11
// a window for another display than the first is override-redirect, placed
// exactly over it by itself: window managers choose the monitor of a
// full-screen window themselves.
SDL_Window* open_fullscreen_window(const char* title, std::uint32_t flags, int display);
void show_fullscreen_window(SDL_Window* window);

// Switches a shown window into the full-screen state or back. Where a window
// manager or a compositor runs, it is asked and puts the window back itself;
// on X11 without one, going full screen keeps the window's place and size in
// windowed, and coming back puts the window there again.
bool set_desktop_fullscreen(SDL_Window* window, bool fullscreen, SDL_Rect& windowed);
