// Making and replacing screen files, for shapegen-screen: each host makes
// them with its own file API (posix/screen_create.cpp,
// windows/screen_create.cpp), a new file by the steps that both hosts share
// (screen_create_steps.h).
#pragma once

#include <cstdint>

// What kept a screen file from being made.
enum class screen_create_failure {
    none,
    exists,        // the file is there, and was not to be replaced
    not_regular,   // to be replaced, but not a regular file (file_kind says what)
    other_links,   // to be replaced, but it has other names too (links says how many)
    shortened,     // a screen file shortened while it was being rewritten
    system_error,  // a call failed (error says why)
};

struct screen_create_outcome {
    screen_create_failure failure = screen_create_failure::none;
    int error = 0;  // the errno value, for system_error
    // What the file is, as words that follow its name ("is a directory"),
    // for not_regular.
    const char* file_kind = "not a regular file";
    std::uint64_t links = 0;  // for other_links
};

// Makes a screen file (permissions 0600) in the given mode; graphics mode
// comes with the default palette, every mode with zero pixels. Written in
// full under a temporary name, synced and linked into place, so that nobody
// ever maps a half-written screen.
//
// An existing file is left alone unless replace is set. Even then only a
// regular file with a single link is replaced, never through a symbolic link.
// A screen file is rewritten in place as one change, so that the programs
// that have it mapped see it and redraw (its counter goes on, left even); any
// other file is replaced by a new one, renamed over it. Nothing is changed
// before the storage for the whole file is had, so a full file system or a
// file-size limit leaves an existing file as it was.
//
// The signals that would end the process are held back meanwhile: one that
// comes takes effect once the file is in place and the temporary name gone.
screen_create_outcome create_screen_file(const char* path, std::uint32_t mode, bool replace);

// Whether path names something that is there but is no regular file (a
// directory, a device, ...): a FILE of the wrong kind.
bool names_other_than_regular_file(const char* path);
