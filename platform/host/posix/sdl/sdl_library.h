// SDL, loaded when the display or the speaker first needs it rather than at
// program start: its many dependent libraries take longer to load than a whole
// run on a screen file takes otherwise, and most runs need only one half of it.
#pragma once

#include <SDL.h>

// Declared by SDL_syswm.h, which brings the X11 and Wayland headers along;
// only the files that use the window system's handles include it.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info);

#define SHAPEGEN_SDL_FUNCTIONS(X) \
    X(CloseAudioDevice)           \
    X(CreateRGBSurfaceWithFormat) \
    X(CreateRenderer)             \
    X(CreateSoftwareRenderer)     \
    X(CreateTexture)              \
    X(CreateWindow)               \
    X(DestroyRenderer)            \
    X(DestroyTexture)             \
    X(DestroyWindow)              \
    X(FreeSurface)                \
    X(GL_GetProcAddress)          \
    X(GetCurrentAudioDriver)      \
    X(GetCurrentVideoDriver)      \
    X(GetDisplayBounds)           \
    X(GetDisplayName)             \
    X(GetDisplayUsableBounds)     \
    X(GetError)                   \
    X(GetHint)                    \
    X(GetNumVideoDisplays)        \
    X(GetNumRenderDrivers)        \
    X(GetNumVideoDrivers)         \
    X(GetRenderDriverInfo)        \
    X(GetRendererInfo)            \
    X(GetRendererOutputSize)      \
    X(GetTicks64)                 \
    X(GetVideoDriver)             \
    X(GetWindowDisplayIndex)      \
    X(GetWindowFlags)             \
    X(GetWindowPosition)          \
    X(GetWindowSize)              \
    X(GetWindowSizeInPixels)      \
    X(GetWindowWMInfo)            \
    X(InitSubSystem)              \
    X(LockTexture)                \
    X(OpenAudioDevice)            \
    X(PauseAudioDevice)           \
    X(PollEvent)                  \
    X(PushEvent)                  \
    X(Quit)                       \
    X(QuitSubSystem)              \
    X(RaiseWindow)                \
    X(RegisterEvents)             \
    X(RenderClear)                \
    X(RenderCopy)                 \
    X(RenderPresent)              \
    X(RenderTargetSupported)      \
    X(SetHint)                    \
    X(SetRenderDrawColor)         \
    X(SetRenderTarget)            \
    X(SetTextureScaleMode)        \
    X(SetWindowBordered)          \
    X(SetWindowFullscreen)        \
    X(SetWindowInputFocus)        \
    X(SetWindowMinimumSize)       \
    X(SetWindowPosition)          \
    X(SetWindowSize)              \
    X(SetWindowTitle)             \
    X(ShowCursor)                 \
    X(ShowWindow)                 \
    X(UnlockTexture)              \
    X(WaitEvent)                  \
    X(WaitEventTimeout)

struct sdl_library {
#define SHAPEGEN_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    SHAPEGEN_SDL_FUNCTIONS(SHAPEGEN_SDL_POINTER)
#undef SHAPEGEN_SDL_POINTER
};

// The functions of SDL that the platform calls, valid once load_sdl succeeded.
extern sdl_library sdl;

// Loads SDL the first time; false when the library or any function of it is
// missing, which the callers treat as having no display or no audio device.
bool load_sdl();

// libwayland-client writes "error: XDG_RUNTIME_DIR is invalid or not set in
// the environment." to standard error when SDL's Wayland driver, named in
// SDL_VIDEODRIVER, looks for a display without a runtime directory. Without
// one (XDG_RUNTIME_DIR unset or not an absolute path) this loads that library
// first, so that SDL's own dlopen of it finds this copy, and gives it a log
// handler that says nothing. With a runtime directory, or without
// libwayland-client, there is nothing to quieten.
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
