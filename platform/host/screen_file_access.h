// What each host's screen_file.cpp gives the sequence lock that both hosts
// share (screen_file_image.cpp): the guard around an access to a mapping, the
// look at the file's size, the wait on the change counter and the wake-up of
// its waiters. One function each, defined once in every host.
#pragma once

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "platform/host/screen_file.h"

// One access to a mapping: run(context).
struct screen_access {
    void (*run)(void* context);
    void* context;
};

// Runs the access on the mapping that starts at bytes; false when it touched a
// part of the mapping that the file no longer has. The access must own nothing
// that needs a destructor: on POSIX, a file shortened under it raises SIGBUS,
// and the access is left by a jump. A file that some process has mapped cannot
// be shortened on Windows: the access just runs.
bool run_guarded_access(const std::uint8_t* bytes, screen_access access);

// The same for a lambda (or any callable), which must own nothing that needs a
// destructor either.
template <typename Access>
bool guarded_access(const std::uint8_t* bytes, Access&& access) {
    using callable = std::remove_reference_t<Access>;
    return run_guarded_access(
        bytes, {[](void* context) { (*static_cast<callable*>(context))(); }, &access});
}

// The file still has every byte of the mapping.
bool screen_file_is_whole(const screen_mapping& mapping);

// Sleeps until the counter's word no longer holds stored_value (or a writer
// wakes the waiters), at most the given time. stored_value is the word as the
// file stores it, little-endian, read as a native word.
void wait_on_screen_counter(const screen_mapping& mapping, std::uint32_t stored_value,
                            std::chrono::nanoseconds most);

// After a change: wakes the programs that wait on the counter, where the host
// can.
void wake_screen_watchers(const screen_mapping& mapping);
