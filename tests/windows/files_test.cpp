// The exchange files on Windows: each case runs one transfer through the
// host's files service in a folder of its own, and checks the record read,
// the file left behind, or the failure reported.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_files.h"
#include "windows/reported_failure.h"

namespace {

constexpr std::size_t record_size = 1024;

enum class transfer { read, write };

// What another handle on the record does while the case runs.
enum class other_handle { none, exclusive_lock, shared_lock, unshared };

// Cycles through 23 characters from first, so 'a' gives a to w and then a again. As 23 does not
// divide 1024, byte 1024 does not start a new cycle (1024 % 23 is 12, an 'M' when first is 'A'),
// and data taken from the wrong side of the record's end shows up in a comparison.
std::string bytes_of(std::size_t count, char first) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(first + static_cast<char>(i % 23));
    }
    return bytes;
}

// Lower case for what is written and upper case for what the long file held before, so a mix of
// the two can be told apart. These must stay above files_cases, which copies them during the same
// in-order initialization.
const std::string written_record = bytes_of(record_size, 'a');
const std::string short_file = "0123456789";
const std::string long_file = bytes_of(1500, 'A');

// The record that a read should deliver: the 10 bytes of short_file gain 1014 zeros, the 1500 of
// long_file are cut to 1024, and an empty file gives 1024 zeros.
std::string padded(const std::string& bytes) {
    std::string record = bytes.substr(0, record_size);
    record.resize(record_size, '\0');
    return record;
}

struct files_case {
    const char* name;
    std::optional<std::string> before;  // no value: there is no file
    bool read_only;
    other_handle other;
    transfer what;
    const char* record_name;
    // Empty: the transfer succeeds.
    std::string failure;
    // Looked at only when failure is not empty; it picks the address expected in the report and
    // whether the open should have returned.
    bool fails_at_open;
    // The record read (when it succeeds), and the file afterwards (no value:
    // there is none).
    std::string record_read;
    // Checked after failures too. An empty string means a file of no bytes, which differs from no
    // file.
    std::optional<std::string> after;
};

// In the long write, the first 1024 of 1500 bytes are replaced and the last 476 stay, so the
// length is unchanged.
const files_case files_cases[] = {
    {"read of a missing file creates it empty", std::nullopt, false, other_handle::none,
     transfer::read, "RETURN.DTA", "", false, padded(""), ""},
    {"read of a short file pads it with zeros", short_file, false, other_handle::none,
     transfer::read, "RETURN.DTA", "", false, padded(short_file), short_file},
    {"read of a long file takes its first record", long_file, false, other_handle::none,
     transfer::read, "RETURN.DTA", "", false, padded(long_file), long_file},
    {"read of a read-only file", short_file, true, other_handle::none, transfer::read,
     "RETURN.DTA", "", false, padded(short_file), short_file},
    {"write of a missing file", std::nullopt, false, other_handle::none, transfer::write,
     "CONTROL.DTA", "", false, "", written_record},
    {"write of a short file grows it to one record", short_file, false, other_handle::none,
     transfer::write, "CONTROL.DTA", "", false, "", written_record},
    {"write of a long file keeps what lies past the record", long_file, false,
     other_handle::none, transfer::write, "CONTROL.DTA", "", false, "",
     written_record + long_file.substr(record_size)},
    {"write of a read-only file", short_file, true, other_handle::none, transfer::write,
     "CONTROL.DTA", "Path/File access error", false, "", short_file},
    {"read under another handle's exclusive lock", short_file, false,
     other_handle::exclusive_lock, transfer::read, "RETURN.DTA", "Permission denied", false, "",
     short_file},
    {"write under another handle's shared lock", short_file, false, other_handle::shared_lock,
     transfer::write, "CONTROL.DTA", "Permission denied", false, "", short_file},
    {"open of a file that another handle does not share", short_file, false,
     other_handle::unshared, transfer::read, "RETURN.DTA", "Permission denied", true, "",
     short_file},
    {"open in a missing folder", std::nullopt, false, other_handle::none, transfer::read,
     "missing\\RETURN.DTA", "File not found", true, "", std::nullopt},
};

struct addresses {
    code_address open, transfer, close;
};

// The addresses handed to the service calls are also the ones expected back in the report, which
// ties a failure to the step that raised it.
addresses addresses_of(transfer what) {
    if (what == transfer::read) {
        return {failure_address::read_return_open, failure_address::read_return_read,
                failure_address::read_return_close};
    }
    return {failure_address::write_control_open, failure_address::write_control_write,
            failure_address::write_control_close};
}

// Binary mode keeps line ends and zeros as they are. A file that cannot be opened counts as
// absent, so other handles that deny access must be closed first.
std::optional<std::string> contents_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Opens the other handle on the record and takes its lock, if any.
HANDLE hold_other_handle(const std::filesystem::path& path, other_handle other) {
    if (other == other_handle::none) {
        return INVALID_HANDLE_VALUE;
    }
    // Sharing nothing makes a later open fail. The lock cases share both ways, so the open
    // succeeds and the failure comes at the transfer.
    const DWORD sharing = other == other_handle::unshared ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "the other handle";
    if (other == other_handle::exclusive_lock || other == other_handle::shared_lock) {
        OVERLAPPED start{};
        const DWORD kind = other == other_handle::exclusive_lock ? LOCKFILE_EXCLUSIVE_LOCK : 0;
        // The zeroed OVERLAPPED starts the lock at byte 0 and the two MAXDWORDs stretch it over
        // the largest range. Without the exclusive flag the lock is shared: other handles can
        // still read, but not write.
        EXPECT_NE(LockFileEx(handle, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                             &start),
                  0)
            << "the other handle's lock";
    }
    return handle;
}

TEST(ExchangeFiles, TransferOneRecordAtByteZero) {
    for (const files_case& c : files_cases) {
        SCOPED_TRACE(c.name);
        const temp_dir folder;
        const std::filesystem::path record_path = folder / c.record_name;
        if (c.before) {
            write_file(record_path, *c.before);
        }
        if (c.read_only) {
            // Set after the contents are written, since a read-only file refuses to be opened for
            // writing.
            SetFileAttributesW(record_path.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        const HANDLE other = hold_other_handle(record_path, c.other);
        const std::filesystem::path start_folder = std::filesystem::current_path();
        // The record names are relative, so the transfer finds its file through the current
        // folder.
        std::filesystem::current_path(folder.path());

        const addresses at = addresses_of(c.what);
        // Filled with a value other than zero, so the padding passes only if the read itself
        // stores the zeros.
        std::vector<std::uint8_t> record(record_size, 0xEE);
        std::optional<reported_failure> failure;
        bool opened = false;
        try {
            open_exchange_file(c.record_name,
                               c.what == transfer::read ? exchange_use::read : exchange_use::write,
                               at.open);
            opened = true;
            if (c.what == transfer::read) {
                read_exchange_file(record.data(), record.size(), at.transfer);
            } else {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(written_record.data());
                write_exchange_file(bytes, written_record.size(), at.transfer);
            }
            close_exchange_file(at.close);
        } catch (const reported_failure& reported) {
            failure = reported;
        }
        // Runs on both paths, because a throw from the open or the transfer skips
        // close_exchange_file.
        close_all_files();
        // Closing the handle also drops its lock, which contents_of needs in order to read the
        // file below.
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        }
        // Left before folder is destroyed at the end of the iteration, as Windows does not remove
        // a process's current folder.
        std::filesystem::current_path(start_folder);

        if (c.failure.empty()) {
            EXPECT_FALSE(failure) << (failure ? failure->message : "");
            if (c.what == transfer::read) {
                EXPECT_EQ(std::string(record.begin(), record.end()), c.record_read);
            }
        } else {
            EXPECT_TRUE(failure);
            if (failure) {
                const code_address expected = c.fails_at_open ? at.open : at.transfer;
                EXPECT_EQ(failure->message, c.failure);
                EXPECT_EQ(failure->where.segment, expected.segment);
                EXPECT_EQ(failure->where.offset, expected.offset);
            }
            EXPECT_EQ(opened, !c.fails_at_open);
        }
        EXPECT_EQ(contents_of(record_path), c.after);

        // Windows refuses a plain delete of a read-only file, so the attribute is cleared before
        // the folder goes. Where there is no file, the call fails harmlessly.
        SetFileAttributesW(record_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace
