#!/usr/bin/env python3
"""shapegen.exe's error report at the key prompt, under Wine on an X server
of the test's own, with its own window and with a screen file:

    check_key_prompt.py --shapegen SHAPEGEN.exe --step-helper STEP_HELPER.exe
                        --render LINUX_RENDER --screen LINUX_SCREEN
                        --reference LINUX_SHAPEGEN

In each case a figure run finds CONTROL.DTA locked by another Windows program
(step_helper.exe lock): the figure is drawn and presented, then the record's
write fails with "Permission denied" at 1A2F:0176, as a Linux run with the
file locked reports (the Linux shapegen is run in the same case first). The
run's standard input and output are a terminal of the test's own, so both are
Wine's console and the report waits for a key: the one moment at which the
run's own window can be looked at without a race. The run is started by
step_helper.exe console-modes, which shares the console and says what the
console's input mode was before and after the run.

While the prompt waits, the root window's screenshot (xwd) must show the
figure that the Linux shapegen-render draws for the seed that the run log
names, over the whole screen at 4:3 with whole pixels; with a screen file
(SHAPEGEN_SCREEN) the screen stays black and the file holds the figure in
mode 19. Then a key or Ctrl+C is typed at the terminal: the run ends with
status 1 for the key and STATUS_CONTROL_C_EXIT for Ctrl+C (which Wine's
console leaves to the terminal: its interrupt signal, which Wine hands to the
control handlers as CTRL_C_EVENT), the console's input mode and the
terminal's modes as they were, the window gone, CONTROL.DTA as it was, and
one line in the log naming the failure and the event. A screen file is back
in its start-up mode: a text screen byte for byte as the Linux run left it, a
graphics screen still holding the figure. Prints each case's times.
"""

import argparse
import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

# The shared modules beside this one and in ../windows, with no compiled
# copy left in the sources.
sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(os.path.dirname(here), "windows"))
from shapegen_runs import (CONTROL_EVENT_STATUS, TIMED_FIELDS, Checker,  # noqa: E402
                           WinePrefix, parse_log_line, read_or_none, report, return_record,
                           windows_name)
from shapegen_screen_runs import (MODE_GRAPHICS, PIXELS, SCREEN_NAME,  # noqa: E402
                                  linux_render, make_screen)
from x_screens import (WindowPictures, screen_is_black, start_xvfb, stop,  # noqa: E402
                       take_screenshot)

# Generous safety limits, never goals.
LIMIT_S = 60
# For the console to read the terminal once the prompt is shown (a 300 ms pause).
READ_LIMIT_S = 30
CLOSE_LIMIT_S = 20
# A screen that takes the picture at whole multiples: 5 x 6, bars left and right.
SCREEN_SIZE = "1920x1200"

FAILURE = ("Permission denied", "1A2F:0176")
PROMPT = b"\r\nHit any key to return to system"
CONTROL_BEFORE = b"\x33" * 1500
RETURN_BEFORE = return_record(0, 0, 0)
# What the prompt's wait turns off in the console's input mode, and must put back.
ENABLE_LINE_AND_ECHO_INPUT = 0x0002 | 0x0004
# A terminal's escape sequences, which Wine's console adds to what it shows.
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


class Case:
    """screen: None for the run's own window, else the screen file's mode at
    the start; typed: what is typed at the terminal once the prompt waits."""

    def __init__(self, name, screen, typed, status, event):
        self.name = name
        self.screen = screen
        self.typed = typed
        self.status = status
        self.event = event
        self.directory = re.sub(r"[^A-Za-z0-9]+", "-", name)


CASES = [
    Case("the window, a key", None, b"k", 1, None),
    Case("the window, Ctrl+C", None, b"\x03", CONTROL_EVENT_STATUS, "CTRL_C_EVENT"),
    Case("a text screen file, Ctrl+C", "text", b"\x03", CONTROL_EVENT_STATUS, "CTRL_C_EVENT"),
    Case("a graphics screen file, Ctrl+C", "graphics", b"\x03", CONTROL_EVENT_STATUS,
         "CTRL_C_EVENT"),
]


def shown_text(shown):
    """What the console showed, without its escape sequences and carriage
    returns (Wine's console adds one of its own before each line feed)."""
    return ESCAPES.sub(b"", shown).replace(b"\r", b"")


def write_step(directory, screen_tool, screen_mode):
    os.makedirs(directory)
    for name, data in (("RETURN.DTA", RETURN_BEFORE), ("CONTROL.DTA", CONTROL_BEFORE)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    if screen_mode is not None:
        make_screen(screen_tool, directory, screen_mode)


def linux_run(arguments, top):
    """The Linux shapegen in the same case: CONTROL.DTA locked by another
    program, on a text screen file (no window, no terminal: no prompt)."""
    directory = os.path.join(top, "linux")
    write_step(directory, arguments.screen, "text")
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment.update(SHAPEGEN_SCREEN=SCREEN_NAME, SHAPEGEN_LOG="run.log",
                       SDL_AUDIODRIVER="dummy")
    with open(os.path.join(directory, "CONTROL.DTA"), "r+b") as locked:
        fcntl.lockf(locked, fcntl.LOCK_EX)
        result = subprocess.run([arguments.reference], cwd=directory, env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT_S)
    return {
        "status": result.returncode,
        "output": result.stdout + result.stderr,
        "CONTROL.DTA": read_or_none(os.path.join(directory, "CONTROL.DTA")),
        "screen": read_or_none(os.path.join(directory, SCREEN_NAME)),
        "log": parse_log_line((read_or_none(os.path.join(directory, "run.log")) or b"")
                              .rstrip(b"\n")),
    }


class Terminal:
    """A terminal of the test's own (80 x 25), its side that the run gets
    kept open here to read its modes."""

    def __init__(self):
        self.leader, self.follower = os.openpty()
        fcntl.ioctl(self.follower, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.shown = b""

    def take(self):
        """In the child: the terminal as its controlling terminal."""
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def modes(self):
        return termios.tcgetattr(self.follower)[:4]

    def read_until(self, done, seconds, process):
        """Reads what the terminal shows until done() holds, the process ends
        or the time is up; returns whether done() held."""
        deadline = time.monotonic() + seconds
        while not done():
            if process.poll() is not None or time.monotonic() > deadline:
                self.read_for(0)
                return done()
            self.read_for(0.05)
        return True

    def read_for(self, seconds):
        ready, _, _ = select.select([self.leader], [], [], seconds)
        if ready:
            try:
                self.shown += os.read(self.leader, 65536)
            except OSError:
                pass

    def close(self):
        os.close(self.leader)
        os.close(self.follower)


def stable_picture(display, seconds):
    """A screenshot that is not black and that the next one repeats."""
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        shot = take_screenshot(display)
        if not screen_is_black(shot) and last is not None and shot[2] == last[2]:
            return shot
        last = shot
        time.sleep(0.05)
    return None


def screen_mode(screen):
    return struct.unpack_from("<I", screen, 12)[0] if screen and len(screen) >= 16 else None


# What run_case gives when Wine started the run without a console.
WITHOUT_A_CONSOLE = "without a console"


def run_case(check, arguments, prefix, tools, display, linux, case, attempt=1):
    name = case.name
    directory = os.path.join(prefix.work, "steps", f"{case.directory}-{attempt}")
    write_step(directory, arguments.screen, case.screen)
    prefix.give_away(directory)
    holder = subprocess.Popen(prefix.command(tools["step_helper"], "lock", "CONTROL.DTA",
                                             "exclusive"),
                              cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    terminal = Terminal()
    run = None
    times = {}
    try:
        if holder.stdout.readline() != b"locked\n":
            check.expect(name, "the other program locks CONTROL.DTA", False)
            return None
        terminal_before = terminal.modes()
        environment = [f"DISPLAY={display}", "SHAPEGEN_LOG=run.log"]
        if case.screen is not None:
            environment.append(f"SHAPEGEN_SCREEN={SCREEN_NAME}")
        errors = tempfile.TemporaryFile()
        started = time.monotonic()
        run = subprocess.Popen(
            prefix.command(tools["step_helper"], "console-modes", "modes.txt",
                           windows_name(tools["shapegen"]), environment=environment),
            cwd=directory, stdin=terminal.follower, stdout=terminal.follower, stderr=errors,
            preexec_fn=terminal.take)
        prompted = terminal.read_until(lambda: PROMPT.replace(b"\r", b"") in
                                       shown_text(terminal.shown), LIMIT_S, run)
        times["to the prompt"] = time.monotonic() - started
        if not prompted:
            errors.seek(0)
            if (run.poll() is not None and not terminal.shown and
                    not os.path.exists(os.path.join(directory, "modes.txt"))):
                # Ended before anything at all reached the terminal, not even
                # the console's own start: Wine gave the run no console.
                return WITHOUT_A_CONSOLE, run.poll()
            check.expect(name, "the key prompt", False,
                         f"{terminal.shown[-300:]!r}; the run's status {run.poll()}, "
                         f"its standard error {errors.read()[-300:]!r}, the log "
                         f"{read_or_none(os.path.join(directory, 'run.log'))!r}")
            return None
        # Wine's console takes keys from the terminal once it reads it, with
        # the terminal out of its line mode.
        if not terminal.read_until(lambda: not terminal.modes()[3] & termios.ICANON,
                                   READ_LIMIT_S, run):
            check.expect(name, "Wine's console reads the terminal at the prompt", False,
                         "(the terminal still in its line mode: no key typed reaches the wait)")
            return None
        screen_at_prompt = None
        if case.screen is None:
            shot = stable_picture(display, LIMIT_S)
            check.expect(name, "a picture on the screen at the prompt", shot is not None)
        else:
            shot = None
            check.expect(name, "no window with a screen file",
                         screen_is_black(take_screenshot(display)))
            screen_at_prompt = read_or_none(os.path.join(directory, SCREEN_NAME))
        typed = time.monotonic()
        os.write(terminal.leader, case.typed)
        terminal.read_until(lambda: False, LIMIT_S, run)
        try:
            status = run.wait(timeout=LIMIT_S)
        except subprocess.TimeoutExpired:
            status = None
        times["typed to the end"] = time.monotonic() - typed
        check.expect_equal(name, "exit status", status, case.status)
        gone = time.monotonic() + CLOSE_LIMIT_S
        while not screen_is_black(take_screenshot(display)) and time.monotonic() < gone:
            time.sleep(0.05)
        check.expect(name, "the screen black once the run has ended",
                     screen_is_black(take_screenshot(display)))
        # The console ends with the last program on it, and gives the terminal back.
        back = time.monotonic() + CLOSE_LIMIT_S
        while terminal.modes() != terminal_before and time.monotonic() < back:
            time.sleep(0.05)
        check.expect_equal(name, "the terminal's modes afterwards", terminal.modes(),
                           terminal_before)
        errors.seek(0)
        check.expect_equal(name, "standard error", errors.read(), b"")
        errors.close()
    finally:
        if run is not None and run.poll() is None:
            run.kill()
            run.wait()
        holder.stdin.close()
        holder.wait(timeout=LIMIT_S)
        terminal.close()

    expected_shown = report(*FAILURE) + PROMPT + (b"\r\n" if case.event is None else b"")
    check.expect_equal(name, "what the console showed", shown_text(terminal.shown),
                       expected_shown.replace(b"\r", b""))
    modes = (read_or_none(os.path.join(directory, "modes.txt")) or b"").split()
    if len(modes) == 4 and modes[0] == b"before" and modes[2] == b"after":
        before, after = int(modes[1], 16), int(modes[3], 16)
        check.expect(name, "line input and echo on before the run",
                     before & ENABLE_LINE_AND_ECHO_INPUT == ENABLE_LINE_AND_ECHO_INPUT,
                     f"{before:#x}")
        check.expect_equal(name, "the console's input mode afterwards", after, before)
    else:
        check.expect(name, "the console's modes reported", False, repr(modes))
    check.expect_equal(name, "RETURN.DTA", read_or_none(os.path.join(directory, "RETURN.DTA")),
                       RETURN_BEFORE)
    check.expect_equal(name, "CONTROL.DTA", read_or_none(os.path.join(directory, "CONTROL.DTA")),
                       CONTROL_BEFORE)

    log = read_or_none(os.path.join(directory, "run.log")) or b""
    check.expect(name, "one line in the log", log.count(b"\n") == 1 and log.endswith(b"\n"),
                 repr(log))
    try:
        fields = parse_log_line(log.rstrip(b"\n"))
    except ValueError as error:
        check.expect(name, "the log's line is strict JSON", False, f"{error}: {log!r}")
        return None
    seed = fields["seed"]
    pixels, line = linux_render(arguments.render, seed)
    check.expect_equal(name, f"the figure of seed {seed}", (fields["figure"], fields["generator"]),
                       (int(line[3]), line[4]))
    check.expect_equal(name, "the line's end", {k: fields[k] for k in (
        "path", "alarm_flag", "outcome", "address", "signal", "exit_status", "display_lost")}, {
        "path": "figure", "alarm_flag": None, "outcome": FAILURE[0], "address": FAILURE[1],
        "signal": case.event, "exit_status": 1 if case.event is None else None,
        "display_lost": None})
    ends_alike = {"signal", "exit_status"} if case.event is not None else set()
    untimed = set(fields) - TIMED_FIELDS - {"figure", "generator"} - ends_alike
    check.expect_equal(name, "the line against the Linux run's",
                       {k: fields[k] for k in untimed}, {k: linux["log"][k] for k in untimed})

    if case.screen is None:
        if shot is not None:
            pictures = WindowPictures(arguments.screen, prefix.work)
            for problem in pictures.check_figure(shot, (pixels, None)):
                check.expect(name, f"the figure of seed {seed} at the prompt: {problem}", False)
        return seed, times
    check.expect_equal(name, "the screen file's mode at the prompt",
                       screen_mode(screen_at_prompt), MODE_GRAPHICS)
    check.expect(name, f"the screen file holds the figure of seed {seed} at the prompt",
                 screen_at_prompt is not None and screen_at_prompt[PIXELS] == pixels)
    screen_after = read_or_none(os.path.join(directory, SCREEN_NAME))
    if case.screen == "text":
        check.expect(name, "the text screen as the Linux run leaves it",
                     screen_after == linux["screen"],
                     f"mode {screen_mode(screen_after)}")
    else:
        check.expect(name, "the graphics screen as it was at the prompt",
                     screen_after == screen_at_prompt, f"mode {screen_mode(screen_after)}")
    return seed, times


def main():
    parser = argparse.ArgumentParser()
    for option in ("--shapegen", "--step-helper", "--render", "--screen", "--reference"):
        parser.add_argument(option, required=True)
    arguments = parser.parse_args()
    for tool in ("render", "screen", "reference"):
        setattr(arguments, tool, os.path.abspath(getattr(arguments, tool)))

    check = Checker()
    prefix = WinePrefix()
    server = None
    results = []
    try:
        linux = linux_run(arguments, prefix.work)
        check.expect_equal("the Linux run", "status and report",
                           (linux["status"], linux["output"]), (1, report(*FAILURE)))
        check.expect_equal("the Linux run", "CONTROL.DTA", linux["CONTROL.DTA"], CONTROL_BEFORE)
        tools = {"shapegen": prefix.install(arguments.shapegen),
                 "step_helper": prefix.install(arguments.step_helper)}
        # Xvfb's log goes beside the prefix; Wine's desktop starts with the
        # prefix, so the X server comes first.
        os.chmod(prefix.work, 0o755)
        server, display = start_xvfb(SCREEN_SIZE, prefix.work)
        subprocess.run(prefix.command("wineboot", "--init", environment=[f"DISPLAY={display}"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=prefix.work,
                       check=True, timeout=LIMIT_S * 2)
        for case in CASES:
            result = run_case(check, arguments, prefix, tools, display, linux, case)
            if result is not None and result[0] == WITHOUT_A_CONSOLE:
                # Now and then, on a loaded machine, Wine 8 starts a program on
                # a terminal without the console that it gives it otherwise:
                # nothing of the case has run then, and it is run once more.
                print(f"{case.name}: Wine started the run without a console "
                      f"(status {result[1]}); once more", flush=True)
                result = run_case(check, arguments, prefix, tools, display, linux, case, 2)
                if result is not None and result[0] == WITHOUT_A_CONSOLE:
                    check.expect(case.name, "a console for the run", False,
                                 f"twice without one (status {result[1]})")
                    result = None
            results.append((case, result))
    finally:
        prefix.finish()
        if server is not None:
            stop(server)

    if check.failures:
        print("\n".join(check.failures))
        print(f"{len(check.failures)} checks failed")
        return 1
    for case, (seed, times) in results:
        spent = ", ".join(f"{what} {seconds:.2f} s" for what, seconds in times.items())
        print(f"{case.name}: seed {seed}, {spent}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
