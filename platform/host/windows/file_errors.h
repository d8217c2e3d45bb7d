// Windows' error codes sorted into the messages of the failure table, step by
// step, as the POSIX host sorts errno (docs/windows.md lists the mapping).
#pragma once

#include <windows.h>

// The step of a record's use at which Windows reported the error.
enum class file_step {
    open,    // opening a name that exists
    create,  // creating a missing file empty
    read,    // the read lock and the read
    write,   // the write lock, the reservation, the write and its flush
    close,
};

// The message that the error report gives for error at step.
const char* file_failure_message(file_step step, DWORD error);

// Whether an open with one access mode was refused, so that the next mode is
// tried: read and write, else write only, else read only.
bool is_access_refusal(DWORD error);

// Whether the error is a full disk (or a file grown past what it may hold):
// at a write, "Disk full", reported with the file closed.
bool is_disk_full(DWORD error);

// Whether an open found no file by that name, which is then created empty.
bool is_missing_file(DWORD error);
