// shapegen-record's record files on Windows, as the run's files.cpp keeps
// them: shared with other programs for reading and writing, a LockFileEx lock
// over the whole file that never waits (shared for reading, exclusive for
// writing), every transfer at byte 0, flushed before the change is done.
// Unlike a run's, the tool's handle also shares deletion, so that a file it
// made can be removed again through its own handle when the change fails.
#include "platform/host/record_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/windows/system_text.h"

namespace {

using file_failure = record_file_failure;
constexpr std::size_t record_size = record_file_bytes;

constexpr DWORD shared_with_others = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The whole file, as far as a lock reaches.
constexpr DWORD whole_file_low = MAXDWORD;
constexpr DWORD whole_file_high = MAXDWORD;

std::string system_error(const std::string& path, DWORD error) {
    return path + ": " + std::strerror(errno_of_system_error(error));
}

file_failure path_not_found(const std::string& path) {
    return {path + ": Path not found (a run there ends with this error report)"};
}

HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

OVERLAPPED at_byte(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// Stores size bytes at offset; the count stored.
std::size_t write_at(HANDLE handle, const std::uint8_t* bytes, std::size_t size,
                     std::uint64_t offset, DWORD& error) {
    std::size_t stored = 0;
    while (stored < size) {
        OVERLAPPED position = at_byte(offset + stored);
        DWORD written = 0;
        if (WriteFile(handle, bytes + stored, static_cast<DWORD>(size - stored), &written,
                      &position) == 0) {
            error = GetLastError();
            return stored;
        }
        if (written == 0) {
            error = ERROR_DISK_FULL;
            return stored;
        }
        stored += written;
    }
    return stored;
}

bool set_length(HANDLE handle, std::uint64_t length) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

// A control event (Ctrl-C, Ctrl-Break, the console closed) that comes while
// a record is changed waits in its own thread until the change is done, and
// then ends the tool as it would have.
std::atomic<int> changes_held{0};

BOOL WINAPI wait_for_the_change(DWORD) {
    while (changes_held.load() > 0) {
        Sleep(1);
    }
    return FALSE;
}

}  // namespace

void hold_end_of_tool() {
    if (changes_held.fetch_add(1) == 0) SetConsoleCtrlHandler(wait_for_the_change, TRUE);
}

void release_end_of_tool() {
    // The handler stays: one that waits sees the count at zero and goes on.
    changes_held.fetch_sub(1);
}

record_file::~record_file() {
    if (descriptor_ >= 0) _close(descriptor_);
}

bool record_file::open_existing(const std::string& path, bool for_writing) {
    path_ = path;
    const std::wstring name = wide_system_name(path.c_str());
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw file_failure{path + ": not a regular file"};
    }
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | (for_writing ? GENERIC_WRITE | DELETE : 0),
                    shared_with_others, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) throw path_not_found(path);
        if (error == ERROR_FILE_NOT_FOUND) return false;
        throw file_failure{system_error(path, error)};
    }
    descriptor_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
    if (descriptor_ < 0) {
        CloseHandle(handle);
        throw file_failure{path + ": " + std::strerror(EMFILE)};
    }
    check_regular();
    return true;
}

void record_file::open_or_create(const std::string& path) {
    const std::wstring name = wide_system_name(path.c_str());
    // Twice at most: a file made by another program meanwhile is opened.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (open_existing(path, true)) return;
        const HANDLE handle =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, shared_with_others,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            descriptor_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
            if (descriptor_ < 0) {
                CloseHandle(handle);
                throw file_failure{path + ": " + std::strerror(EMFILE)};
            }
            created_ = true;
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            if (error == ERROR_PATH_NOT_FOUND) throw path_not_found(path);
            throw file_failure{system_error(path, error)};
        }
    }
    throw file_failure{path + ": made and removed again by another program meanwhile"};
}

// Through the tool's own handle: the file removed is the one it made.
void record_file::remove_if_created() const {
    if (!created_) return;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_of(descriptor_), FileDispositionInfo, &disposition,
                               sizeof disposition);
}

std::uint64_t record_file::length() const {
    LARGE_INTEGER length{};
    if (GetFileSizeEx(handle_of(descriptor_), &length) == 0) {
        throw file_failure{system_error(path_, GetLastError())};
    }
    return static_cast<std::uint64_t>(length.QuadPart);
}

void record_file::lock(record_lock kind) const {
    OVERLAPPED start = at_byte(0);
    const DWORD flags =
        (kind == record_lock::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(handle_of(descriptor_), flags, 0, whole_file_low, whole_file_high, &start) ==
        0) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ||
            error == ERROR_IO_PENDING) {
            throw file_failure{path_ + ": locked: another program holds a conflicting lock" +
                               (kind == record_lock::exclusive ? "; nothing written" : "")};
        }
        throw file_failure{system_error(path_, error)};
    }
}

record_file_record record_file::read_record() const {
    record_file_record record{};
    std::size_t got = 0;
    while (got < record_size) {
        OVERLAPPED position = at_byte(got);
        DWORD read = 0;
        if (ReadFile(handle_of(descriptor_), record.data() + got,
                     static_cast<DWORD>(record_size - got), &read, &position) == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            throw file_failure{system_error(path_, error)};
        }
        if (read == 0) break;
        got += read;
    }
    return record;
}

void record_file::reserve_record() const {
    const HANDLE handle = handle_of(descriptor_);
    if (length() >= record_size) return;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(record_size);
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) ==
        0) {
        const DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            throw file_failure{system_error(path_, error) + "; nothing written"};
        }
    }
}

void record_file::write_record(const record_file_record& record,
                               const record_file_record& old_record,
                               std::uint64_t old_length) const {
    const HANDLE handle = handle_of(descriptor_);
    DWORD error = ERROR_SUCCESS;
    const std::size_t stored = write_at(handle, record.data(), record_size, 0, error);
    if (stored == record_size) return;
    const std::size_t old_stored = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min<std::uint64_t>(stored, old_length), record_size));
    DWORD ignored = ERROR_SUCCESS;
    const bool restored =
        write_at(handle, old_record.data(), old_stored, 0, ignored) == old_stored &&
        (old_length >= stored || set_length(handle, old_length));
    throw file_failure{
        system_error(path_, error) +
        (restored ? "; the file is as it was" : "; the file may hold part of the new record")};
}

void record_file::cut_to_record() const {
    if (!set_length(handle_of(descriptor_), record_size)) {
        throw file_failure{system_error(path_, GetLastError())};
    }
}

void record_file::make_durable() const {
    if (FlushFileBuffers(handle_of(descriptor_)) == 0) {
        throw file_failure{system_error(path_, GetLastError())};
    }
}

void record_file::check_regular() const {
    if (GetFileType(handle_of(descriptor_)) != FILE_TYPE_DISK) {
        throw file_failure{path_ + ": not a regular file"};
    }
}

// Windows has no limit of a process on the size of its files.
void check_file_size_limit(const std::string&) {}

void report_file_size_limit_as_error() {}

std::string file_base_name(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}
