// shapegen-record's record files on Windows, without the tool: the run's
// locks against another handle's, the files that are missing or are no
// record, and a change made, cut and taken back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/record_file.h"
#include "windows/folder_test.h"

namespace {

namespace fs = std::filesystem;

class RecordFile : public FolderTest {};

// What the other handle holds while the tool locks.
enum class other_lock { none, shared, exclusive };

// Each row locks the same file against another handle of this process. The rows change nothing in
// the file, so each stands by itself.
TEST_F(RecordFile, TheToolsLockGivesWayToAConflictingOne) {
    struct lock_case {
        const char* name;
        other_lock other;
        record_lock mine;
        std::optional<std::string> failure;  // after "PATH: "
    };
    // A refused exclusive lock adds "nothing written" to its message; a refused shared lock,
    // wanted only for reading, does not.
    const lock_case cases[] = {
        {"nothing held, shared", other_lock::none, record_lock::shared, std::nullopt},
        {"nothing held, exclusive", other_lock::none, record_lock::exclusive, std::nullopt},
        {"shared beside shared", other_lock::shared, record_lock::shared, std::nullopt},
        {"exclusive beside shared", other_lock::shared, record_lock::exclusive,
         "locked: another program holds a conflicting lock; nothing written"},
        {"shared beside exclusive", other_lock::exclusive, record_lock::shared,
         "locked: another program holds a conflicting lock"},
    };
    const std::string file = path("RETURN.DTA");
    write_file(file, std::string(1024, 'r'));
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shares reading, writing and deleting, so that open_existing gets through and only the
        // locks can conflict.
        const HANDLE other = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        // Zeroed offsets and the largest length lock everything from byte 0, so the range overlaps
        // whatever part of the file the tool locks.
        OVERLAPPED start{};
        if (c.other != other_lock::none) {
            EXPECT_TRUE(
                LockFileEx(other,
                           (c.other == other_lock::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                               LOCKFILE_FAIL_IMMEDIATELY,
                           0, MAXDWORD, MAXDWORD, &start));
        }
        std::optional<std::string> failure;
        try {
            // Lives inside the try block, so it is gone before the next row opens and locks the
            // file.
            record_file record;
            EXPECT_TRUE(record.open_existing(file, c.mine == record_lock::exclusive));
            record.lock(c.mine);
            if (c.mine == record_lock::shared) {
                // The last byte of the record, which shows that a whole record can be read under
                // the shared lock, also beside another shared one.
                EXPECT_EQ(record.read_record()[1023], 'r');
            }
        } catch (const record_file_failure& refusal) {
            failure = refusal.message;
        }
        // A missing message equals only a missing expectation, so a row that should succeed fails
        // on any refusal, and the other way round.
        EXPECT_EQ(failure, c.failure ? std::optional(file + ": " + *c.failure) : std::nullopt);
        // Closing the handle releases its lock; the next row starts with nothing held.
        CloseHandle(other);
    }
}

// A missing file is an ordinary answer, false without an exception, because a caller may go on to
// create it. A missing folder or a folder in the file's place is thrown as a failure.
TEST_F(RecordFile, MissingFilesFoldersAndOtherNames) {
    struct open_case {
        const char* name;
        std::string path;
        bool exists;
        std::optional<std::string> failure;
    };
    fs::create_directory(folder_ / "a-folder");
    const open_case cases[] = {
        {"a missing file", path("absent.dta"), false, std::nullopt},
        {"a missing folder", path("no-folder") + "\\RETURN.DTA", false,
         path("no-folder") + "\\RETURN.DTA: Path not found (a run there ends with this error "
                             "report)"},
        {"a folder", path("a-folder"), false, path("a-folder") + ": not a regular file"},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> failure;
        // Stays false when open_existing throws, which is why the failing rows also expect false.
        bool exists = false;
        try {
            record_file record;
            exists = record.open_existing(c.path, false);
        } catch (const record_file_failure& refusal) {
            failure = refusal.message;
        }
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(failure, c.failure);
    }
    // The base name starts after the last backslash, slash or drive colon, so "C:RETURN.DTA" loses
    // its "C:" although it holds no separator.
    EXPECT_EQ(file_base_name("C:\\work\\RETURN.DTA"), "RETURN.DTA");
    EXPECT_EQ(file_base_name("C:RETURN.DTA"), "RETURN.DTA");
    EXPECT_EQ(file_base_name("run/CONTROL.DTA"), "CONTROL.DTA");
}

TEST_F(RecordFile, AChangeIsStoredWholeCutOrTakenBackWithTheFileItMade) {
    const std::string long_file = path("long.dta");
    write_file(long_file, std::string(1500, 'A'));
    {
        // The block ends the record file, and with it its hold on the file, before the result is
        // read by name.
        record_file record;
        record.open_or_create(long_file);
        record.lock(record_lock::exclusive);
        EXPECT_EQ(record.length(), 1500u);
        const record_file_record old_record = record.read_record();
        // Zero but for byte 0, so the old 'A' at byte 1 must turn to 0: the whole record is
        // replaced, not just the byte that was set.
        record_file_record changed{};
        changed[0] = 7;
        // The steps run in this order: room for the record, the record with the old one and the
        // old length at hand, then the cut from 1500 to 1024 bytes, and last the flush that covers
        // them all.
        record.reserve_record();
        record.write_record(changed, old_record, 1500);
        record.cut_to_record();
        record.make_durable();
    }
    const std::string stored = read_file(long_file);
    // Stops the test on a wrong size, as the next lines index into the bytes.
    ASSERT_EQ(stored.size(), 1024u);
    EXPECT_EQ(stored[0], 7);
    EXPECT_EQ(stored[1], 0);

    const std::string made = path("made.dta");
    {
        record_file record;
        // Nothing has this name yet, so the file is made here with length 0, and its record reads
        // as all zeros.
        record.open_or_create(made);
        record.lock(record_lock::exclusive);
        EXPECT_EQ(record.length(), 0u);
        EXPECT_EQ(record.read_record(), record_file_record{});
        // Removes the file because this object made it. It is called while the file is still open
        // and locked, and the name must be gone once the block ends.
        record.remove_if_created();
    }
    EXPECT_FALSE(fs::exists(made));
}

}  // namespace
