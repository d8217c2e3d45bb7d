// The same floor as floor.c, with the C++ runtime (libstdc++) loaded:
// the record goes through a std::vector, so operator new binds the program to
// it, as it binds every C++ program that allocates.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <vector>

int main() {
    std::timespec start{};
    std::timespec_get(&start, TIME_UTC);
    std::vector<unsigned char> record(1024);
    int file = open("RETURN.DTA", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || pread(file, record.data(), record.size(), 0) < 0 || close(file) != 0) {
        return 1;
    }
    record[0] = static_cast<unsigned char>(start.tv_sec & 1);
    file = open("CONTROL.DTA", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 ||
        pwrite(file, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()) ||
        close(file) != 0) {
        return 1;
    }
    return 0;
}
