/*
 * Builds the image of a fresh screen and takes a new file through the host's steps: make the
 * temporary, write it, move it into place. The temporary is owned by a local variable, so its
 * remover runs on each return once it exists.
 */
#include "platform/host/screen_create_steps.h"

#include "platform/display.h"
#include "platform/host/screen_file.h"

screen_create_outcome screen_create_failed(screen_create_failure failure) {
    screen_create_outcome outcome;
    outcome.failure = failure;
    return outcome;
}

std::vector<std::uint8_t> new_screen_image(std::uint32_t mode) {
    static const std::uint8_t no_palette[screen_file_palette_size] = {};
    std::vector<std::uint8_t> image(screen_file_size);
    // Counter 0 is even, which readers take as a finished change.
    format_screen_image(image.data(), mode, 0,
                        mode == graphics_video_mode ? default_palette() : no_palette);
    return image;
}

std::optional<screen_create_outcome> put_new_screen_file(const char* path,
                                                         const std::vector<std::uint8_t>& image,
                                                         bool replace) {
    const owned_screen_temporary temporary = make_screen_temporary(path);
    // An empty owner runs no remover, so the host's error code is still there for the caller.
    if (!temporary) {
        return std::nullopt;
    }
    // Each step's outcome is had before the temporary name goes, with the
    // error of the call that failed.
    const screen_create_outcome written = write_screen_temporary(*temporary, image);
    if (written.failure != screen_create_failure::none) {
        return written;
    }
    return move_screen_temporary(*temporary, path, replace);
}
