// Full screen the way desktops honour it: the window manager's or the
// compositor's full-screen state, which puts the window over its whole
// display, above panels and other windows, undecorated. The video mode is
// never changed. Shared by SHAPEGEN's own window and the screen viewer.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Rect;

// Opens a window in the full-screen state over the first display, shown, with
// SDL's window flags besides (SDL_WINDOW_RESIZABLE for the viewer).
//
// On Wayland SDL asks the compositor (SDL_WINDOW_FULLSCREEN_DESKTOP). On X11
// the window is borderless and exactly over the display, which covers it
// where no window manager runs, and the window manager's state
// (_NET_WM_STATE_FULLSCREEN) is set before the window is first mapped, when
// window managers read it: asking SDL for it would wait up to 100 ms for an
// answer, longer than a whole run takes otherwise.
SDL_Window* open_fullscreen_window(const char* title, std::uint32_t flags);

// Switches a shown window into the full-screen state or back. Going full
// screen keeps the window's place and size in windowed, and coming back puts
// the window there again (SDL does that itself on Wayland).
bool set_desktop_fullscreen(SDL_Window* window, bool fullscreen, SDL_Rect& windowed);
