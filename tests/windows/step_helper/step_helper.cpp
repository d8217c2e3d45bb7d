// What another Windows program does to a step, for the tests of shapegen.exe
// under Wine:
//   step_helper.exe lock FILE shared|exclusive
//     locks the whole of FILE with LockFileEx, writes "locked" and a line feed
//     on standard output, and keeps the lock until standard input ends;
//     status 0, or 1 when the file cannot be opened or locked.
//   step_helper.exe without-standard-handles PROGRAM
//     runs PROGRAM with no standard input, output or error (null handles, as
//     a caller that closed them leaves them) and exits with its status, or 1
//     when it cannot be started.
//   step_helper.exe console-modes REPORT PROGRAM
//     runs PROGRAM on this console (its standard handles this one's), Ctrl+C
//     and Ctrl+Break left to it, and writes to the file REPORT the console's
//     input mode before and after, "before XXXXXXXX" and "after XXXXXXXX"
//     in hex, a line each; exits with PROGRAM's status, or 1 when standard
//     input is no console or PROGRAM cannot be started.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int hold_lock(const char* name, const char* kind_name) {
    const HANDLE file =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const DWORD kind = std::strcmp(kind_name, "exclusive") == 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    OVERLAPPED start{};
    if (LockFileEx(file, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &start) == 0) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "locked\n", 7, &written, nullptr);
    char ignored[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &got, nullptr) != 0 &&
           got > 0) {
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &start);
    CloseHandle(file);
    return 0;
}

// Runs PROGRAM as startup says and gives its exit status, or 1 when it cannot
// be started.
int run_to_its_end(const char* program, STARTUPINFOA& startup) {
    startup.cb = sizeof startup;
    std::string command_line(1, '"');
    command_line += program;
    command_line += '"';
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &started) == 0) {
        return 1;
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<int>(status);
}

int run_without_standard_handles(const char* program) {
    STARTUPINFOA startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
    return run_to_its_end(program, startup);
}

// This process only waits for its program: a console control event is the
// program's to act on.
BOOL WINAPI leave_to_the_program(DWORD) { return TRUE; }

int run_reporting_console_modes(const char* report_name, const char* program) {
    SetConsoleCtrlHandler(leave_to_the_program, TRUE);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0;
    if (GetConsoleMode(input, &before) == 0) {
        return 1;
    }
    STARTUPINFOA startup{};
    const int status = run_to_its_end(program, startup);
    DWORD after = 0;
    GetConsoleMode(input, &after);
    if (FILE* report = std::fopen(report_name, "w"); report != nullptr) {
        std::fprintf(report, "before %08lx\nafter %08lx\n", static_cast<unsigned long>(before),
                     static_cast<unsigned long>(after));
        std::fclose(report);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "lock") == 0) {
        return hold_lock(argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "without-standard-handles") == 0) {
        return run_without_standard_handles(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "console-modes") == 0) {
        return run_reporting_console_modes(argv[2], argv[3]);
    }
    return 2;
}
