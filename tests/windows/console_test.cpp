// The console on Windows: the report's bytes reach standard output as they
// stand, and the key prompt is only for a console on both ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/host/key_prompt.h"

namespace {

// Standard output into a pipe while it lives; what came through is read back.
class captured_output {
public:
    captured_output() : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        CreatePipe(&read_end_, &write_end_, nullptr, 1 << 16);
        SetStdHandle(STD_OUTPUT_HANDLE, write_end_);
    }
    ~captured_output() {
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(read_end_);
        if (write_end_ != nullptr) {
            CloseHandle(write_end_);
        }
    }
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;

    std::string text() {
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(write_end_);
        write_end_ = nullptr;
        std::string text;
        char chunk[256];
        DWORD got = 0;
        while (ReadFile(read_end_, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
            text.append(chunk, got);
        }
        return text;
    }

private:
    HANDLE saved_;
    HANDLE read_end_ = nullptr;
    HANDLE write_end_ = nullptr;
};

struct report_case {
    const char* name;
    std::string text;
};

const report_case report_cases[] = {
    {"a line break", "\r\n"},
    {"a report's location", "Disk full in module SHAPEGEN at address 1A2F:0176\r\n"},
    {"a lone line feed stays one byte", "a\nb"},
    {"the key prompt", "\r\nHit any key to return to system"},
};

TEST(Console, WritesTheReportByteForByte) {
    for (const report_case& c : report_cases) {
        captured_output output;
        write_console(c.text.c_str());
        EXPECT_EQ(output.text(), c.text) << c.name;
    }
}

// The console that the test runs in (CTest starts it in a terminal of its
// own), opened by its own names, and the standard handles put back as they
// were when it goes.
class attached_console {
public:
    attached_console()
        : saved_input_(GetStdHandle(STD_INPUT_HANDLE)),
          saved_output_(GetStdHandle(STD_OUTPUT_HANDLE)),
          input_(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr)),
          output_(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~attached_console() {
        SetStdHandle(STD_INPUT_HANDLE, saved_input_);
        SetStdHandle(STD_OUTPUT_HANDLE, saved_output_);
        CloseHandle(input_);
        CloseHandle(output_);
    }
    attached_console(const attached_console&) = delete;
    attached_console& operator=(const attached_console&) = delete;

    bool ready() const {
        DWORD mode = 0;
        return GetConsoleMode(input_, &mode) != 0 && GetConsoleMode(output_, &mode) != 0;
    }
    HANDLE input() const { return input_; }
    HANDLE output() const { return output_; }

private:
    HANDLE saved_input_;
    HANDLE saved_output_;
    HANDLE input_;
    HANDLE output_;
};

// What a standard handle is in a case.
enum class stream { console, pipe, null_device };

struct interactive_case {
    const char* name;
    stream input;
    stream output;
    bool interactive;
};

TEST(Console, IsInteractiveOnlyWithAConsoleOnBothEnds) {
    const interactive_case cases[] = {
        {"console in and out", stream::console, stream::console, true},
        {"output into a pipe", stream::console, stream::pipe, false},
        {"input from a pipe", stream::pipe, stream::console, false},
        {"pipes on both ends", stream::pipe, stream::pipe, false},
        {"output to NUL, a character device but no console", stream::console, stream::null_device,
         false},
        {"input from NUL", stream::null_device, stream::console, false},
    };
    attached_console console;
    ASSERT_TRUE(console.ready());
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    ASSERT_NE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0), 0);
    const HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
    const auto handle_of = [&](stream kind, HANDLE console_handle, HANDLE pipe_end) {
        return kind == stream::console ? console_handle
               : kind == stream::pipe  ? pipe_end
                                       : null_device;
    };
    for (const interactive_case& c : cases) {
        SetStdHandle(STD_INPUT_HANDLE, handle_of(c.input, console.input(), pipe_read));
        SetStdHandle(STD_OUTPUT_HANDLE, handle_of(c.output, console.output(), pipe_write));
        EXPECT_EQ(console_is_interactive(), c.interactive) << c.name;
    }
    CloseHandle(null_device);
    CloseHandle(pipe_read);
    CloseHandle(pipe_write);
}

INPUT_RECORD key_down(wchar_t character) {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = TRUE;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(VkKeyScanW(character) & 0xFF);
    event.Event.KeyEvent.uChar.UnicodeChar = character;
    return event;
}

// The pause before the wait services the display a fixed number of times
// (300 ms in steps of 15 ms); a call past that is in the wait itself.
constexpr int pause_service_calls = 20;

struct typing_run {
    HANDLE input = INVALID_HANDLE_VALUE;
    int service_calls = 0;
    bool echo_seen = false;
};

typing_run typing;

// Types one key during the pause, which the wait must discard, and one a few
// calls into the wait, which ends it.
void type_keys_while_waiting() {
    ++typing.service_calls;
    DWORD mode = 0;
    if (GetConsoleMode(typing.input, &mode) != 0 && (mode & ENABLE_ECHO_INPUT) != 0) {
        typing.echo_seen = true;
    }
    if (typing.service_calls == 1 || typing.service_calls == pause_service_calls + 5) {
        const INPUT_RECORD event = key_down(typing.service_calls == 1 ? L'x' : L'y');
        DWORD written = 0;
        WriteConsoleInputW(typing.input, &event, 1, &written);
    }
    // Shift alone, which is no key press of its own, before the key.
    if (typing.service_calls == pause_service_calls + 3) {
        INPUT_RECORD shift{};
        shift.EventType = KEY_EVENT;
        shift.Event.KeyEvent.bKeyDown = TRUE;
        shift.Event.KeyEvent.wVirtualKeyCode = VK_SHIFT;
        DWORD written = 0;
        WriteConsoleInputW(typing.input, &shift, 1, &written);
    }
}

TEST(Console, KeyWaitDiscardsTypedAheadKeysAndPutsTheModeBack) {
    attached_console console;
    ASSERT_TRUE(console.ready());
    SetStdHandle(STD_INPUT_HANDLE, console.input());
    SetStdHandle(STD_OUTPUT_HANDLE, console.output());
    DWORD mode_before = 0;
    GetConsoleMode(console.input(), &mode_before);
    typing = {console.input(), 0, false};

    wait_for_key("\r\nHit any key to return to system", type_keys_while_waiting);

    // The key typed in the pause did not end the wait, nor did Shift; the one
    // typed after them did, and nothing is left over.
    EXPECT_GE(typing.service_calls, pause_service_calls + 5);
    EXPECT_FALSE(typing.echo_seen);
    DWORD left_over = 0;
    GetNumberOfConsoleInputEvents(console.input(), &left_over);
    EXPECT_EQ(left_over, 0U);
    DWORD mode_after = 0;
    GetConsoleMode(console.input(), &mode_after);
    EXPECT_EQ(mode_after, mode_before);
}

}  // namespace
