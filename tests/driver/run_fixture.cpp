/*
 * Runs shapegen against a screen file and looks up a running child's open files through /proc.
 */
#include "driver/run_fixture.h"

run_result run_shapegen_in(const temp_dir& directory, run_options options) {
    const auto screen = directory / "screen";
    if (!std::filesystem::exists(screen)) {
        write_file(screen, screen_test::screen_image(3));
    }
    options.directory = directory.path();
    // emplace keeps a SHAPEGEN_SCREEN the test has already set, such as a missing file for a run
    // without a display.
    options.environment.emplace("SHAPEGEN_SCREEN", screen.string());
    options.unset_environment.push_back("DISPLAY");
    options.unset_environment.push_back("WAYLAND_DISPLAY");
    return run_program(shapegen_in(directory.path()), options);
}

bool child_holds_file(pid_t child, const std::filesystem::path& file) {
    std::error_code error;
    // The links in /proc hold resolved absolute paths, so the wanted path must be resolved too.
    const auto wanted = std::filesystem::canonical(file, error);
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
        // The child may close a descriptor after it is listed; the error code keeps that from
        // throwing.
        std::error_code unread;
        if (!error && std::filesystem::read_symlink(entry.path(), unread) == wanted) return true;
    }
    return false;
}
