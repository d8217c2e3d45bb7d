// Temporary directories and whole files, for the tests of every host: only
// the C++ library, so that the Windows tests build them as well.
#pragma once

#include <filesystem>
#include <string>

// A fresh directory under the system's temporary directory (or under base),
// removed with everything in it when the object goes.
class temp_dir {
public:
    temp_dir() : temp_dir(std::filesystem::temp_directory_path()) {}
    explicit temp_dir(const std::filesystem::path& base);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Makes or truncates the file to hold exactly these bytes.
void write_file(const std::filesystem::path& path, const std::string& bytes);
