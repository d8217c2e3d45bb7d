// SDL, loaded when the display or the speaker first needs it rather than at
// program start: its many dependent libraries take longer to load than a whole
// run on a screen file takes otherwise, and most runs need only one half of it.
#pragma once

#include <SDL.h>

#include "platform/host/posix/loader/loaded_library.h"

// Declared by SDL_syswm.h, which brings the X11 and Wayland headers along;
// only the files that use the window system's handles include it.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info);

#define SHAPEGEN_SDL_SYMBOLS(SYMBOL)         \
    SYMBOL(SDL_, CloseAudioDevice)           \
    SYMBOL(SDL_, CreateRGBSurfaceWithFormat) \
    SYMBOL(SDL_, CreateRenderer)             \
    SYMBOL(SDL_, CreateSoftwareRenderer)     \
    SYMBOL(SDL_, CreateTexture)              \
    SYMBOL(SDL_, CreateWindow)               \
    SYMBOL(SDL_, DestroyRenderer)            \
    SYMBOL(SDL_, DestroyTexture)             \
    SYMBOL(SDL_, DestroyWindow)              \
    SYMBOL(SDL_, FreeSurface)                \
    SYMBOL(SDL_, GL_GetProcAddress)          \
    SYMBOL(SDL_, GetCurrentAudioDriver)      \
    SYMBOL(SDL_, GetCurrentVideoDriver)      \
    SYMBOL(SDL_, GetDisplayBounds)           \
    SYMBOL(SDL_, GetDisplayName)             \
    SYMBOL(SDL_, GetDisplayUsableBounds)     \
    SYMBOL(SDL_, GetError)                   \
    SYMBOL(SDL_, GetHint)                    \
    SYMBOL(SDL_, GetNumVideoDisplays)        \
    SYMBOL(SDL_, GetNumRenderDrivers)        \
    SYMBOL(SDL_, GetNumVideoDrivers)         \
    SYMBOL(SDL_, GetRenderDriverInfo)        \
    SYMBOL(SDL_, GetRendererInfo)            \
    SYMBOL(SDL_, GetRendererOutputSize)      \
    SYMBOL(SDL_, GetTicks64)                 \
    SYMBOL(SDL_, GetVideoDriver)             \
    SYMBOL(SDL_, GetWindowDisplayIndex)      \
    SYMBOL(SDL_, GetWindowFlags)             \
    SYMBOL(SDL_, GetWindowPosition)          \
    SYMBOL(SDL_, GetWindowSize)              \
    SYMBOL(SDL_, GetWindowSizeInPixels)      \
    SYMBOL(SDL_, GetWindowWMInfo)            \
    SYMBOL(SDL_, InitSubSystem)              \
    SYMBOL(SDL_, LockTexture)                \
    SYMBOL(SDL_, OpenAudioDevice)            \
    SYMBOL(SDL_, PauseAudioDevice)           \
    SYMBOL(SDL_, PollEvent)                  \
    SYMBOL(SDL_, PushEvent)                  \
    SYMBOL(SDL_, Quit)                       \
    SYMBOL(SDL_, QuitSubSystem)              \
    SYMBOL(SDL_, RaiseWindow)                \
    SYMBOL(SDL_, RegisterEvents)             \
    SYMBOL(SDL_, RenderClear)                \
    SYMBOL(SDL_, RenderCopy)                 \
    SYMBOL(SDL_, RenderPresent)              \
    SYMBOL(SDL_, RenderTargetSupported)      \
    SYMBOL(SDL_, SetHint)                    \
    SYMBOL(SDL_, SetRenderDrawColor)         \
    SYMBOL(SDL_, SetRenderTarget)            \
    SYMBOL(SDL_, SetTextureScaleMode)        \
    SYMBOL(SDL_, SetWindowBordered)          \
    SYMBOL(SDL_, SetWindowFullscreen)        \
    SYMBOL(SDL_, SetWindowInputFocus)        \
    SYMBOL(SDL_, SetWindowMinimumSize)       \
    SYMBOL(SDL_, SetWindowPosition)          \
    SYMBOL(SDL_, SetWindowSize)              \
    SYMBOL(SDL_, SetWindowTitle)             \
    SYMBOL(SDL_, ShowCursor)                 \
    SYMBOL(SDL_, ShowWindow)                 \
    SYMBOL(SDL_, UnlockTexture)              \
    SYMBOL(SDL_, WaitEvent)                  \
    SYMBOL(SDL_, WaitEventTimeout)

struct sdl_library {
    static constexpr library_file file{"libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_SDL_SYMBOLS)
};

// The functions of SDL that the platform calls, valid once load_sdl succeeded.
extern sdl_library sdl;

// Loads SDL the first time; false when the library or any function of it is
// missing, which the callers treat as having no display or no audio device.
bool load_sdl();

// The window systems' client libraries, which SDL's video drivers use, and
// from which the window's code takes a few functions of its own.
inline constexpr const char* wayland_client_soname = "libwayland-client.so.0";
inline constexpr const char* xlib_soname = "libX11.so.6";

// libwayland-client writes its errors to standard error: "error:
// XDG_RUNTIME_DIR is invalid or not set in the environment." when SDL's
// Wayland driver, named in SDL_VIDEODRIVER, looks for a display without a
// runtime directory, "socket path ... plus null terminator exceeds 108 bytes"
// for a WAYLAND_DISPLAY too long for a socket's name, and more of the kind.
// When Wayland may be tried, this loads that library first, so that SDL's own
// dlopen of it finds this copy, and gives it a log handler that says nothing.
void quieten_wayland();

// SDL's video started for a window that shows one frame and reads no keys.
// For the start only, three variables of the environment say so, and then
// are as they were:
// - DBUS_SESSION_BUS_ADDRESS names no bus. SDL would ask libdbus for the
//   session bus (the screen saver, input methods), and libdbus, finding none
//   announced, starts one with dbus-launch, which outlives the process; where
//   dbus-launch is missing it still looks for it along the whole PATH.
// - XMODIFIERS asks for no input method server, which SDL would connect to
//   (and wait on) for typed text.
// - LC_ALL is C: SDL opens Xlib's input method in the user's locale, which
//   reads and parses that locale's whole table of compose sequences.
// As SDL_InitSubSystem(SDL_INIT_VIDEO): 0 when started.
int start_video_for_one_frame();

// Whether SDL's video runs on the named driver ("x11", "wayland"); false
// while it runs on none.
bool video_driver_is(const char* name);
