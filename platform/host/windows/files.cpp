#include "platform/files.h"

#include <windows.h>

#include <string>

#include "platform/host/run_log_line.h"
#include "platform/host/windows/end_signals.h"
#include "platform/host/windows/file_errors.h"
#include "platform/host/windows/own_links.h"
#include "platform/host/windows/system_text.h"
#include "platform/runtime.h"

// The exchange files on Windows' own file API, as the POSIX host keeps them:
// one handle at a time, shared for reading and writing with other programs,
// every transfer at byte 0 under a lock that never waits. Windows' error codes
// are sorted into the failure table's messages by file_errors.cpp. Every
// change of the handle and every transfer holds the console control events
// back (end_signals.h): their handler, on a thread of its own, finds the file
// either closed or open with a whole record in it.

namespace {

// The single file slot, owned by this file.
struct file_slot_state {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

file_slot_state slot;

constexpr DWORD shared_with_others = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The whole file, as far as a lock reaches.
constexpr DWORD whole_file_low = MAXDWORD;
constexpr DWORD whole_file_high = MAXDWORD;

// Opens name as the records do: under the rule for links (own_links.h).
HANDLE open_record(const std::wstring& name, DWORD access, DWORD disposition, DWORD& error) {
    return open_without_foreign_links(name.c_str(), access, shared_with_others, disposition, error);
}

// Read and write, else write only (only to write), else read only. Returns
// the handle, or INVALID_HANDLE_VALUE with the last refusal (or the first
// error that is not a refusal of the access mode) in error.
HANDLE open_with_fallbacks(const std::wstring& name, exchange_use use, DWORD& error) {
    constexpr DWORD access_modes[] = {GENERIC_READ | GENERIC_WRITE, GENERIC_WRITE, GENERIC_READ};
    for (const DWORD access : access_modes) {
        if (access == GENERIC_WRITE && use == exchange_use::read) {
            continue;
        }
        const HANDLE handle = open_record(name, access, OPEN_EXISTING, error);
        if (handle != INVALID_HANDLE_VALUE || !is_access_refusal(error)) {
            return handle;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A flush that a device or a pipe does not take leaves the file as durable as
// it gets.
bool flush_to_disk(HANDLE handle, DWORD& error) {
    if (FlushFileBuffers(handle) != 0) {
        return true;
    }
    error = GetLastError();
    return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED;
}

// Creates the missing file empty, its entry on the disk, or ends the run.
void create_empty(const std::wstring& name, code_address where) {
    DWORD error = ERROR_SUCCESS;
    const HANDLE created = open_record(name, GENERIC_WRITE, OPEN_ALWAYS, error);
    if (created == INVALID_HANDLE_VALUE) {
        fail_run(file_failure_message(file_step::create, error), where);
    }
    const bool flushed = flush_to_disk(created, error);
    CloseHandle(created);
    if (!flushed) {
        fail_run(file_failure_message(file_step::create, error), where);
    }
}

[[noreturn]] void fail_transfer(file_step step, DWORD error, code_address where) {
    if (step == file_step::write && is_disk_full(error)) {
        close_all_files();  // "Disk full" is reported with the file closed
    }
    fail_run(file_failure_message(step, error), where);
}

OVERLAPPED at_byte(std::size_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    return position;
}

void lock_for_transfer(file_step step, code_address where) {
    OVERLAPPED start = at_byte(0);
    const DWORD kind = step == file_step::write ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (LockFileEx(slot.handle, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, whole_file_low,
                   whole_file_high, &start) == 0) {
        fail_transfer(step, GetLastError(), where);
    }
}

void unlock_after_transfer() {
    OVERLAPPED start = at_byte(0);
    UnlockFileEx(slot.handle, 0, whole_file_low, whole_file_high, &start);
}

// A transfer stores all of its bytes or none: the space for the bytes that
// the file does not hold yet is allocated before the first byte, without
// changing the file's length, and a refusal is "Disk full" with the file as
// it was. A file system that cannot allocate ahead (or a file that is not on
// a disk) is written as it is.
void reserve_for_transfer(std::size_t size, code_address where) {
    LARGE_INTEGER length{};
    if (GetFileType(slot.handle) != FILE_TYPE_DISK || GetFileSizeEx(slot.handle, &length) == 0 ||
        length.QuadPart >= static_cast<LONGLONG>(size)) {
        return;
    }
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(slot.handle, FileAllocationInfo, &allocation,
                                   sizeof allocation) == 0) {
        const DWORD error = GetLastError();
        if (is_disk_full(error)) {
            fail_transfer(file_step::write, error, where);
        }
    }
}

}  // namespace

void open_exchange_file(const char* name, exchange_use use, code_address where) {
    const end_signals_held held;
    close_all_files();
    const std::wstring wide = wide_system_name(name);
    DWORD error = ERROR_SUCCESS;
    HANDLE handle = open_with_fallbacks(wide, use, error);
    if (handle == INVALID_HANDLE_VALUE && is_missing_file(error)) {
        // Missing: create it empty, close it, and open it again.
        create_empty(wide, where);
        handle = open_with_fallbacks(wide, use, error);
        if (handle == INVALID_HANDLE_VALUE && is_missing_file(error)) {
            fail_run(file_failure_message(file_step::create, error), where);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        fail_run(file_failure_message(file_step::open, error), where);
    }
    slot.handle = handle;
}

void read_exchange_file(std::uint8_t* record, std::size_t size, code_address where) {
    const end_signals_held held;
    lock_for_transfer(file_step::read, where);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED position = at_byte(done);
        DWORD got = 0;
        if (ReadFile(slot.handle, record + done, static_cast<DWORD>(size - done), &got,
                     &position) == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) {
                break;
            }
            fail_transfer(file_step::read, error, where);
        }
        if (got == 0) {
            break;  // end of file: the rest reads as zero
        }
        done += got;
    }
    for (std::size_t i = done; i < size; ++i) {
        record[i] = 0;
    }
    unlock_after_transfer();
}

void write_exchange_file(const std::uint8_t* record, std::size_t size, code_address where) {
    const end_signals_held held;
    lock_for_transfer(file_step::write, where);
    reserve_for_transfer(size, where);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED position = at_byte(done);
        DWORD stored = 0;
        if (WriteFile(slot.handle, record + done, static_cast<DWORD>(size - done), &stored,
                      &position) == 0) {
            fail_transfer(file_step::write, GetLastError(), where);
        }
        if (stored == 0) {
            fail_transfer(file_step::write, ERROR_DISK_FULL, where);
        }
        done += stored;
    }
    // Told while the end is still held: a run stopped from here on is logged
    // with what the file now holds.
    log_record_stored();
    // The stored bytes reach the disk before the transfer ends.
    DWORD error = ERROR_SUCCESS;
    if (!flush_to_disk(slot.handle, error)) {
        fail_transfer(file_step::write, error, where);
    }
    unlock_after_transfer();
}

void close_exchange_file(code_address where) {
    const end_signals_held held;
    if (slot.handle == INVALID_HANDLE_VALUE) {
        return;
    }
    const HANDLE handle = slot.handle;
    slot.handle = INVALID_HANDLE_VALUE;
    if (CloseHandle(handle) == 0) {
        fail_run(file_failure_message(file_step::close, GetLastError()), where);
    }
}

void close_all_files() {
    const end_signals_held held;
    if (slot.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(slot.handle);
        slot.handle = INVALID_HANDLE_VALUE;
    }
}
