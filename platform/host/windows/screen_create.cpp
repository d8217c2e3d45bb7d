// Making and replacing screen files on Windows, as on POSIX
// (posix/screen_create.cpp): a new file is written in full under a temporary
// name, flushed and moved into place, so that nobody maps a half-written
// screen; an existing screen file is rewritten in place as one change; any
// other regular file is replaced by a new one moved over it.
//
// What differs: the new file takes the folder's inherited permissions (there
// is no 0600 on Windows; a user's own folders admit only that user and the
// administrators). A file with a second hard link or a reparse point (a
// symbolic link, a junction) is never replaced, as on POSIX.
#include "platform/host/screen_create.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/screen_create_steps.h"
#include "platform/host/screen_file.h"
#include "platform/host/windows/system_text.h"

namespace {

constexpr DWORD shared_with_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An open handle, closed when its owner goes.
class owned_handle {
public:
    explicit owned_handle(HANDLE handle) : handle_(handle) {}
    ~owned_handle() { close(); }
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    HANDLE get() const { return handle_; }
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (is_open()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

screen_create_outcome not_regular(const char* kind) {
    screen_create_outcome outcome = screen_create_failed(screen_create_failure::not_regular);
    outcome.file_kind = kind;
    return outcome;
}

// The outcome of the Windows call that just failed.
screen_create_outcome screen_create_error() {
    screen_create_outcome outcome = screen_create_failed(screen_create_failure::system_error);
    outcome.error = errno_of_system_error(GetLastError());
    return outcome;
}

const screen_create_outcome done{};

// Writes the whole image at byte 0 once its storage is had, and flushes it.
bool write_image(HANDLE handle, const std::vector<std::uint8_t>& image) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(image.size());
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) ==
        0) {
        const DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return false;
    }
    OVERLAPPED start{};
    DWORD written = 0;
    if (WriteFile(handle, image.data(), static_cast<DWORD>(image.size()), &written, &start) == 0 ||
        written != image.size()) {
        if (written != image.size() && GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_DISK_FULL);
        }
        return false;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(image.size());
    return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0 &&
           FlushFileBuffers(handle) != 0;
}

screen_create_outcome create_new(const char* path, const std::wstring& name,
                                 const std::vector<std::uint8_t>& image) {
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return screen_create_failed(screen_create_failure::exists);
    }
    if (const auto placed = put_new_screen_file(path, image, false)) {
        return *placed;
    }
    return screen_create_error();
}

bool holds_screen_file(HANDLE handle) {
    LARGE_INTEGER length{};
    if (GetFileSizeEx(handle, &length) == 0 ||
        length.QuadPart != static_cast<LONGLONG>(screen_file_size)) {
        return false;
    }
    std::vector<std::uint8_t> bytes(screen_file_size);
    OVERLAPPED start{};
    DWORD read = 0;
    return ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &start) != 0 &&
           read == bytes.size() &&
           check_screen_image(bytes.data(), bytes.size()) == screen_file_problem::none;
}

// A screen file, which others may have mapped, is rewritten in place as one
// change: they keep seeing it, and see its counter move on.
screen_create_outcome rewrite_screen_file(const char* path,
                                          const std::vector<std::uint8_t>& image) {
    screen_mapping mapping;
    std::string ignored;
    if (map_screen_file(path, true, mapping, ignored) != screen_file_problem::none) {
        if (errno != ENOSPC) return screen_create_failed(screen_create_failure::shortened);
        screen_create_outcome outcome = screen_create_failed(screen_create_failure::system_error);
        outcome.error = ENOSPC;
        return outcome;
    }
    write_screen_image(mapping, image.data());
    const bool flushed =
        FlushViewOfFile(mapping.bytes, screen_file_size) != 0 &&
        FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(mapping.fd))) != 0;
    const screen_create_outcome outcome = flushed ? done : screen_create_error();
    unmap_screen_file(mapping);
    return outcome;
}

// Any other regular file is replaced by a new screen file moved over it.
screen_create_outcome replace_other_file(const char* path, const std::vector<std::uint8_t>& image) {
    if (const auto placed = put_new_screen_file(path, image, true)) {
        return *placed;
    }
    return screen_create_error();
}

screen_create_outcome replace_existing(const char* path, const std::wstring& name,
                                       const std::vector<std::uint8_t>& image) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return create_new(path, name, image);
        }
        return screen_create_error();
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return not_regular("is a symbolic link");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return not_regular("is a directory");
    }
    owned_handle file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, shared_with_all,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.is_open()) {
        return screen_create_error();
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return not_regular("not a regular file");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file.get(), &information) == 0) {
        return screen_create_error();
    }
    if (information.nNumberOfLinks != 1) {
        screen_create_outcome outcome = screen_create_failed(screen_create_failure::other_links);
        outcome.links = information.nNumberOfLinks;
        return outcome;
    }
    const bool screen = holds_screen_file(file.get());
    file.close();
    return screen ? rewrite_screen_file(path, image) : replace_other_file(path, image);
}

}  // namespace

// The steps of putting a new screen file in place (screen_create_steps.h).

struct screen_temporary {
    std::wstring name;
    owned_handle file;
    bool moved = false;  // moved to its path's name
};

void screen_temporary_remover::operator()(screen_temporary* temporary) const {
    temporary->file.close();
    if (!temporary->moved) {
        DeleteFileW(temporary->name.c_str());
    }
    delete temporary;
}

owned_screen_temporary make_screen_temporary(const char* path) {
    const std::wstring beside = wide_system_name(path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = beside + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount() + attempt);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, shared_with_all,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return owned_screen_temporary(new screen_temporary{std::move(name), owned_handle(file)});
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return nullptr;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return nullptr;
}

screen_create_outcome write_screen_temporary(screen_temporary& temporary,
                                             const std::vector<std::uint8_t>& image) {
    return write_image(temporary.file.get(), image) ? done : screen_create_error();
}

screen_create_outcome move_screen_temporary(screen_temporary& temporary, const char* path,
                                            bool replace) {
    temporary.file.close();
    const std::wstring name = wide_system_name(path);
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name made meanwhile.
    const DWORD how =
        replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(temporary.name.c_str(), name.c_str(), how) == 0) {
        const DWORD error = GetLastError();
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            return screen_create_failed(screen_create_failure::exists);
        }
        return screen_create_error();
    }
    temporary.moved = true;
    return done;
}

screen_create_outcome create_screen_file(const char* path, std::uint32_t mode, bool replace) {
    const std::vector<std::uint8_t> image = new_screen_image(mode);
    const std::wstring name = wide_system_name(path);
    return replace ? replace_existing(path, name, image) : create_new(path, name, image);
}

bool names_other_than_regular_file(const char* path) {
    const DWORD attributes = GetFileAttributesW(wide_system_name(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}
