/*
 * Gives a test a directory of its own, and moves whole files in and out as raw bytes.
 */
#include "support/test_files.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

temp_dir::temp_dir(const std::filesystem::path& base) {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("shapegen-test-" + std::to_string(device()));
        // False means that the name is taken, so the loop draws another number; any other failure
        // throws.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // A directory without owner rights could not be emptied, so they are added first. Errors are
    // dropped: a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
