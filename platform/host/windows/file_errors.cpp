#include "platform/host/windows/file_errors.h"

#include "platform/failure_sites.h"

namespace {

using namespace failure_message;

// Another handle keeps the file from this one: it was opened without sharing
// it, or it holds a lock on the bytes.
bool is_held_by_another(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

bool is_disk_full(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
           error == ERROR_FILE_TOO_LARGE;
}

const char* file_failure_message(file_step step, DWORD error) {
    if (is_held_by_another(error)) {
        return permission_denied;
    }
    // A part of the path that is a file, not a directory.
    if (error == ERROR_DIRECTORY && (step == file_step::open || step == file_step::create)) {
        return path_not_found;
    }
    switch (step) {
        case file_step::open:
            return access_error;
        case file_step::create:
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return file_not_found;
            }
            // No room for the new directory entry.
            return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? too_many_files
                                                                               : access_error;
        case file_step::write:
            return is_disk_full(error) ? disk_full : access_error;
        case file_step::read:
        case file_step::close:
            return access_error;
    }
    return access_error;
}

bool is_access_refusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

bool is_missing_file(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
