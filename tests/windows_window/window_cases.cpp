// SHAPEGEN's own window on Windows, case by case in one process, for
// tests/windows_window/check_window.py, which runs it under Wine on an X
// server of its own:
//   test_window_cases.exe FOLDER CASE...
// A CASE is MONITOR:PICTURE. MONITOR is SHAPEGEN_MONITOR's value for the
// case ("-" leaves it unset); PICTURE a seed, whose figure is drawn,
// "colours" for all 256 colours of the palette in a 16 x 16 grid (colour
// x / 20 + 16 * (y * 16 / 200)), or "none" when the open must fail. For each
// case the program opens the window, draws the picture, presents it and prints
//   case N palette HEX
//   case N on view after MS ms
// (or "case N not opened"), then answers the window's messages until the file
// FOLDER\seen-N exists, closes the window, prints "case N closed" and waits
// for FOLDER\closed-N before the next case.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "figures/figures.h"
#include "platform/display.h"
#include "platform/host/display_backend.h"

namespace {

// The checker takes its screenshot within seconds; one that never comes is
// not waited for past this.
constexpr ULONGLONG longest_wait_for_checker_ms = 60000;

void say(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::wstring widened(const std::string& text) {
    std::wstring wide;
    for (const char c : text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Answers the window's messages, as the key prompt's wait does, until the
// checker makes the file.
void wait_for_file(const std::wstring& path) {
    const ULONGLONG deadline = GetTickCount64() + longest_wait_for_checker_ms;
    while (!file_exists(path) && GetTickCount64() < deadline) {
        program_window_display.service();
        Sleep(5);
    }
}

double milliseconds_between(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

// One case; false when it went other than asked.
bool run_case(int number, const std::string& monitor, const std::string& seed,
              const std::wstring& folder) {
    const std::string name = "case " + std::to_string(number);
    if (monitor == "-") {
        SetEnvironmentVariableW(L"SHAPEGEN_MONITOR", nullptr);
    } else {
        SetEnvironmentVariableW(L"SHAPEGEN_MONITOR", widened(monitor).c_str());
    }
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const bool opened = program_window_display.open();
    if (seed == "none") {
        say(name + (opened ? " opened" : " not opened"));
        if (opened) {
            program_window_display.restore();
        }
        return !opened;
    }
    if (!opened) {
        say(name + " not opened");
        return false;
    }
    if (seed == "colours") {
        reset_graphics_state();
        for (int y = 0; y < screen_height; ++y) {
            for (int x = 0; x < screen_width; ++x) {
                plot_point(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           x / 20 + 16 * (y * 16 / screen_height));
            }
        }
    } else {
        render_figure_of_seed(std::stoi(seed));
    }
    // The palette as the screen holds it, 0..63 a channel, for the checker to
    // scale on its own.
    std::string palette;
    const std::uint8_t* channels = screen_palette();
    for (int i = 0; i < palette_entry_count * 3; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", channels[i]);
        palette += digits;
    }
    say(name + " palette " + palette);
    program_window_display.present(screen_pixels(), screen_palette());
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    char milliseconds[32];
    std::snprintf(milliseconds, sizeof milliseconds, "%.1f", milliseconds_between(start, end));
    say(name + " on view after " + milliseconds + " ms");
    wait_for_file(folder + L"\\seen-" + std::to_wstring(number));
    program_window_display.restore();
    say(name + " closed");
    // The next case's window must not come up while the checker looks at the
    // screen without this one.
    wait_for_file(folder + L"\\closed-" + std::to_wstring(number));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        say("usage: test_window_cases.exe FOLDER MONITOR:SEED...");
        return 2;
    }
    const std::wstring folder = widened(argv[1]);
    bool all_as_asked = true;
    for (int i = 2; i < argc; ++i) {
        const std::string given = argv[i];
        const std::size_t colon = given.rfind(':');
        if (colon == std::string::npos) {
            say("bad case " + given);
            return 2;
        }
        all_as_asked = run_case(i - 1, given.substr(0, colon), given.substr(colon + 1), folder) &&
                       all_as_asked;
    }
    return all_as_asked ? 0 : 1;
}
