// How shapegen-screen puts a new screen file in place, said once for every
// host (screen_create_steps.cpp): the file is written in full under a
// temporary name beside its path, stored, then moved to the path's name, and
// the temporary name is removed whatever fails. The steps are each host's
// own, defined with its file API in its screen_create.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/screen_create.h"

// A screen file being made under a temporary name: the host's handle on it
// and the name.
struct screen_temporary;

// Closes the file and removes its temporary name, unless the name moved away
// with the file.
struct screen_temporary_remover {
    void operator()(screen_temporary* temporary) const;
};
using owned_screen_temporary = std::unique_ptr<screen_temporary, screen_temporary_remover>;

// The host's steps.

// A new file beside path, under a name that nothing else has, open for
// writing; null when the folder gives none (errno or GetLastError says why).
owned_screen_temporary make_screen_temporary(const char* path);

// Writes the image into the file in full at byte 0, once its storage is had,
// and waits until it is stored: no failure, or the call's error.
screen_create_outcome write_screen_temporary(screen_temporary& temporary,
                                             const std::vector<std::uint8_t>& image);

// Gives the file path's name, lastingly: over whatever has it when replace is
// set, else only where nothing has it (the failure exists otherwise). No
// failure, or the call's error.
screen_create_outcome move_screen_temporary(screen_temporary& temporary, const char* path,
                                            bool replace);

// What every host shares.

screen_create_outcome screen_create_failed(screen_create_failure failure);

// A whole screen file in the mode: graphics mode with the default palette,
// every mode with zero pixels, the counter at zero.
std::vector<std::uint8_t> new_screen_image(std::uint32_t mode);

// Puts a new file holding image at path by the steps above, over what is
// there when replace is set. No value when no temporary name can be made
// beside path, for the host's own way on (errno or GetLastError says why).
std::optional<screen_create_outcome> put_new_screen_file(const char* path,
                                                         const std::vector<std::uint8_t>& image,
                                                         bool replace);
