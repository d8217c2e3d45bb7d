// A test with a folder of its own (support/test_files.h's temp_dir), made
// fresh for each test and removed with what is left in it after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

class FolderTest : public ::testing::Test {
protected:
    // A name in the folder, as the host's services take it.
    std::string path(const char* name) const { return (folder_ / name).string(); }

    const temp_dir folder_;
};
