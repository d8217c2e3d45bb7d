// Which of the player's devices may play, as SDL_AUDIODRIVER names it: the
// variable keeps the meaning it had when another library's drivers played
// the tune, so that a script that sets it goes on working.
#pragma once

#include <cstdlib>
#include <cstring>

enum class audio_output {
    any,     // unset or empty: a sound server, and ALSA without one
    server,  // "pulseaudio" or "pipewire": a sound server's stream only
    alsa,    // "alsa": ALSA's default device only
    file,    // "disk": the file that SDL_DISKAUDIOFILE names
    none,    // any other name ("dummy"): the tune keeps its time in silence
};

inline audio_output chosen_audio_output() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || *driver == '\0') {
        return audio_output::any;
    }
    const auto named = [&](const char* name) { return std::strcmp(driver, name) == 0; };
    if (named("pulseaudio") || named("pipewire")) {
        return audio_output::server;
    }
    if (named("alsa")) {
        return audio_output::alsa;
    }
    if (named("disk")) {
        return audio_output::file;
    }
    return audio_output::none;
}
