// SDL, loaded when the display or the speaker first needs it rather than at
// program start: its many dependent libraries take longer to load than a whole
// run on a screen file takes otherwise, and most runs need only one half of it.
#pragma once

#include <SDL.h>

#define SHAPEGEN_SDL_FUNCTIONS(X) \
    X(CloseAudioDevice)           \
    X(CreateRenderer)             \
    X(CreateTexture)              \
    X(CreateWindow)               \
    X(DestroyRenderer)            \
    X(DestroyTexture)             \
    X(DestroyWindow)              \
    X(GL_GetProcAddress)          \
    X(GetCurrentAudioDriver)      \
    X(GetCurrentVideoDriver)      \
    X(GetDisplayBounds)           \
    X(GetError)                   \
    X(GetHint)                    \
    X(GetNumRenderDrivers)        \
    X(GetRenderDriverInfo)        \
    X(GetRendererInfo)            \
    X(GetRendererOutputSize)      \
    X(GetTicks64)                 \
    X(InitSubSystem)              \
    X(LockTexture)                \
    X(OpenAudioDevice)            \
    X(PauseAudioDevice)           \
    X(PollEvent)                  \
    X(QuitSubSystem)              \
    X(RenderClear)                \
    X(RenderCopy)                 \
    X(RenderPresent)              \
    X(RenderTargetSupported)      \
    X(SetHint)                    \
    X(SetRenderDrawColor)         \
    X(SetRenderTarget)            \
    X(SetTextureScaleMode)        \
    X(ShowCursor)                 \
    X(UnlockTexture)              \
    X(WaitEventTimeout)           \
    X(getenv)                     \
    X(strcasecmp)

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
// the environment." to standard error when SDL looks for a Wayland display
// without a runtime directory. Loads that library first, so that SDL's own
// dlopen of it finds this copy, and gives it a log handler that says nothing.
// Without libwayland-client there is nothing to quieten.
void quieten_wayland();
