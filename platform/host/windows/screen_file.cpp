// The screen file on Windows: the same 64800 bytes and the same sequence lock
// as on POSIX (both hosts' platform/host/screen_file_image.cpp), so that a
// file written here reads there and back. The file is opened shared
// (CreateFileW with every FILE_SHARE_ flag, as another program may map it or
// replace its name meanwhile), mapped with CreateFileMapping and
// MapViewOfFile, and the change counter is changed in place with interlocked
// operations on the mapped word.
//
// Two things are simpler than on POSIX:
// - A file that some process has mapped cannot be shortened on Windows
//   (SetEndOfFile fails with ERROR_USER_MAPPED_FILE), so a mapping never
//   loses pages under it and needs no guard against that; the file is whole
//   for as long as it is mapped.
// - A FIFO, socket or device cannot be opened by a name that reaches a file
//   here; anything that is not a disk file is refused as "not a regular file".
//
// And one is poorer: Windows has no wait on an address shared between
// processes (WaitOnAddress wakes only threads of one process), so a watcher
// looks at the counter every few milliseconds instead of being woken.
#include "platform/host/screen_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/host/screen_file_access.h"
#include "platform/host/screen_file_text.h"
#include "platform/host/windows/system_text.h"

namespace {

// How often a wait for a change looks at the counter.
constexpr auto counter_look_interval = std::chrono::milliseconds(2);

// The lock of a run on the screen: one byte far beyond the file's end. A
// Windows lock keeps other handles from reading and writing the bytes it
// covers (mapped views aside); beyond the end it keeps nothing out but
// another run's lock, as flock does on POSIX.
constexpr DWORD run_lock_offset_high = 0x7FFF'FFFF;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::string describe_system_error(const char* path, DWORD error) {
    return describe_screen_file(path, std::strerror(errno_of_system_error(error)));
}

// Opens the file shared with every other program; INVALID_HANDLE_VALUE with
// error set when it cannot be opened.
HANDLE open_shared(const std::wstring& name, bool writable, DWORD& error) {
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return handle;
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool run_guarded_access(const std::uint8_t*, screen_access access) {
    // The mapped file keeps every byte for as long as it is mapped.
    access.run(access.context);
    return true;
}

bool screen_file_is_whole(const screen_mapping&) { return true; }

void wait_on_screen_counter(const screen_mapping& mapping, std::uint32_t stored_value,
                            std::chrono::nanoseconds most) {
    const auto counter = std::atomic_ref<std::uint32_t>(
        *reinterpret_cast<std::uint32_t*>(mapping.bytes + screen_file_counter_offset));
    const auto until = std::chrono::steady_clock::now() + most;
    while (counter.load(std::memory_order_acquire) == stored_value) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(left, counter_look_interval));
    }
}

// Nobody to wake: watchers look at the counter.
void wake_screen_watchers(const screen_mapping&) {}

bool reserve_screen_storage(int fd) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return true;
    }
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(screen_file_size);
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) !=
        0) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        errno = ENOSPC;
        return false;
    }
    // A file system that cannot allocate ahead is written without.
    return true;
}

screen_file_problem map_screen_file(const char* path, bool writable, screen_mapping& mapping,
                                    std::string& message) {
    mapping = {};
    const std::wstring name = wide_system_name(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        message = describe_screen_file(path, "not a regular file");
        return screen_file_problem::unreadable;
    }
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle = open_shared(name, writable, error);
    if (handle == INVALID_HANDLE_VALUE) {
        message = describe_system_error(path, error);
        return is_missing(error) ? screen_file_problem::missing : screen_file_problem::unreadable;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        message = describe_screen_file(path, "not a regular file");
        return screen_file_problem::unreadable;
    }
    LARGE_INTEGER length{};
    if (GetFileSizeEx(handle, &length) == 0) {
        message = describe_system_error(path, GetLastError());
        CloseHandle(handle);
        return screen_file_problem::unreadable;
    }
    if (length.QuadPart != static_cast<LONGLONG>(screen_file_size)) {
        CloseHandle(handle);
        message = describe_screen_problem(path, screen_file_problem::wrong_size,
                                          static_cast<std::size_t>(length.QuadPart), nullptr);
        return screen_file_problem::wrong_size;
    }
    // The view keeps the mapping object alive; its handle is not needed.
    const HANDLE section = CreateFileMappingW(
        handle, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
    void* view = nullptr;
    if (section != nullptr) {
        view = MapViewOfFile(section, FILE_MAP_READ | (writable ? FILE_MAP_WRITE : 0), 0, 0,
                             screen_file_size);
        error = GetLastError();
        CloseHandle(section);
    } else {
        error = GetLastError();
    }
    if (view == nullptr) {
        message = describe_system_error(path, error);
        CloseHandle(handle);
        return screen_file_problem::unreadable;
    }
    auto* image = static_cast<std::uint8_t*>(view);
    // The mapping keeps the file as a C runtime descriptor, as on POSIX; the
    // descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                   writable ? _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        message = describe_screen_file(path, std::strerror(EMFILE));
        UnmapViewOfFile(view);
        CloseHandle(handle);
        return screen_file_problem::unreadable;
    }
    screen_file_problem problem = check_screen_header(image);
    if (problem == screen_file_problem::none && writable && !reserve_screen_storage(fd)) {
        message = describe_screen_file(path, std::strerror(errno));
        problem = screen_file_problem::unbacked;
    } else if (problem != screen_file_problem::none) {
        message = describe_screen_problem(path, problem, screen_file_size, image);
    }
    if (problem != screen_file_problem::none) {
        UnmapViewOfFile(view);
        _close(fd);
        return problem;
    }
    mapping.bytes = image;
    mapping.fd = fd;
    return screen_file_problem::none;
}

void unmap_screen_file(screen_mapping& mapping) {
    if (mapping.bytes != nullptr) {
        UnmapViewOfFile(mapping.bytes);
    }
    if (mapping.fd >= 0) {
        _close(mapping.fd);
    }
    mapping = {};
}

bool lock_screen_file(const screen_mapping& mapping, int timeout_ms) {
    const HANDLE handle = handle_of(mapping.fd);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        OVERLAPPED position{};
        position.OffsetHigh = run_lock_offset_high;
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &position) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            // No locks on this file system: nothing to wait for.
            return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
