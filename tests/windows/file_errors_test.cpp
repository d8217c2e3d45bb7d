// Windows' error codes, step by step, and the messages of docs/errors.md they
// are reported with.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/windows/file_errors.h"

namespace {

// Rows pair the error with the step because the step changes the message: ERROR_DISK_FULL is "Too
// many files" at create and "Disk full" at write, while ERROR_ACCESS_DENIED reads the same at each
// step listed.
struct mapping_case {
    const char* name;
    file_step step;
    DWORD error;
    std::string message;
};

// At create, ERROR_PATH_NOT_FOUND gives "File not found" and only ERROR_DIRECTORY gives "Path not
// found", so the two must not be merged.
const mapping_case mapping_cases[] = {
    {"open refused in every mode", file_step::open, ERROR_ACCESS_DENIED, "Path/File access error"},
    {"open of a file another handle does not share", file_step::open, ERROR_SHARING_VIOLATION,
     "Permission denied"},
    {"open through a file that is no folder", file_step::open, ERROR_DIRECTORY, "Path not found"},
    {"open with no free handle", file_step::open, ERROR_TOO_MANY_OPEN_FILES,
     "Path/File access error"},
    {"create in a missing folder", file_step::create, ERROR_PATH_NOT_FOUND, "File not found"},
    {"create reported not found", file_step::create, ERROR_FILE_NOT_FOUND, "File not found"},
    {"create through a file that is no folder", file_step::create, ERROR_DIRECTORY,
     "Path not found"},
    {"create on a full disk", file_step::create, ERROR_DISK_FULL, "Too many files"},
    {"create on a full volume", file_step::create, ERROR_HANDLE_DISK_FULL, "Too many files"},
    {"create refused", file_step::create, ERROR_ACCESS_DENIED, "Path/File access error"},
    {"create with no free handle", file_step::create, ERROR_TOO_MANY_OPEN_FILES,
     "Path/File access error"},
    {"read under another's lock", file_step::read, ERROR_LOCK_VIOLATION, "Permission denied"},
    {"read of a write-only handle", file_step::read, ERROR_ACCESS_DENIED,
     "Path/File access error"},
    {"read failing on the device", file_step::read, ERROR_READ_FAULT, "Path/File access error"},
    {"write under another's lock", file_step::write, ERROR_LOCK_VIOLATION, "Permission denied"},
    {"write to a read-only handle", file_step::write, ERROR_ACCESS_DENIED,
     "Path/File access error"},
    {"write on a full disk", file_step::write, ERROR_DISK_FULL, "Disk full"},
    {"write on a full volume", file_step::write, ERROR_HANDLE_DISK_FULL, "Disk full"},
    {"write past the largest file", file_step::write, ERROR_FILE_TOO_LARGE, "Disk full"},
    {"write failing on the device", file_step::write, ERROR_WRITE_FAULT, "Path/File access error"},
    {"close failing", file_step::close, ERROR_INVALID_HANDLE, "Path/File access error"},
};

TEST(FileErrors, AreSortedIntoTheMessagesOfTheFailureTable) {
    for (const mapping_case& c : mapping_cases) {
        // The expected side is a std::string, so texts are compared and not pointers. EXPECT lets
        // the later rows run after a mismatch, and the row's name tells which one failed.
        EXPECT_EQ(file_failure_message(c.step, c.error), c.message) << c.name;
    }
}

// The two answers an open acts on. Both false means the open ends with that error; no row has both
// true, as a refusal and a missing file lead to different next steps.
struct open_outcome_case {
    const char* name;
    DWORD error;
    bool refusal;
    bool missing;
};

// ERROR_PATH_NOT_FOUND counts as missing although a create cannot succeed there either: the
// failure then comes from the create step, which the table above reports as "File not found".
const open_outcome_case open_outcome_cases[] = {
    {"access denied tries the next mode", ERROR_ACCESS_DENIED, true, false},
    {"a write-protected medium tries the next mode", ERROR_WRITE_PROTECT, true, false},
    {"another handle's claim ends the open", ERROR_SHARING_VIOLATION, false, false},
    {"no such file is created", ERROR_FILE_NOT_FOUND, false, true},
    {"no such folder is created in, and fails there", ERROR_PATH_NOT_FOUND, false, true},
    {"no free handle ends the open", ERROR_TOO_MANY_OPEN_FILES, false, false},
};

TEST(FileErrors, DecideWhetherAnOpenTriesAgain) {
    for (const open_outcome_case& c : open_outcome_cases) {
        // Both questions are put for each code, so an error moved from one group to the other
        // fails on both lines.
        EXPECT_EQ(is_access_refusal(c.error), c.refusal) << c.name;
        EXPECT_EQ(is_missing_file(c.error), c.missing) << c.name;
    }
}

}  // namespace
