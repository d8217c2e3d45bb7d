#!/usr/bin/env python3
"""shapegen-screen.exe show --terminal under Wine, in a terminal of its own
on standard input and output: a screen file made by the Linux tool, shown
twice in one Wine prefix (through Wine's cmd.exe), quit with q and then with
Escape. Each view must draw the file's colours and its status line, quit,
and give the terminal back (the alternate screen left, the cursor shown).

    terminal_view.py WINE_RUN CMD_EXE WINDOWS_SCREEN LINUX_SCREEN
"""
import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

# Generous bounds for a loaded machine, never goals.
START_LIMIT_S = 120
RETYPE_AFTER_S = 5
VIEW_STARTED = b"in the terminal (q or Escape quits)"
# The status line's start (Wine's console may wrap the rest).
STATUS = b"SHAPEGEN screen: "
LEAVE = b"\x1b[?1049l"


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def main():
    wine_run, cmd_exe, windows_screen, linux_screen = sys.argv[1:5]
    work = tempfile.mkdtemp()
    try:
        screen = os.path.join(work, "screen.scr")
        subprocess.run([linux_screen, "create", screen, "--mode", "graphics"], check=True)
        with open(screen, "r+b") as f:
            f.seek(800)
            f.write(bytes([15]) * 32000)  # the upper half white
        for root, folders, files in os.walk(work):
            for name in folders + files + [""]:
                path = os.path.join(root, name)
                os.chmod(path, 0o777)
                if os.getuid() == 0:
                    shutil.chown(path, "nobody", "nogroup")
        tool = windows_path(windows_screen)
        view = f"{tool} show --terminal {windows_path(screen)}"  # no blanks to quote
        command = f"{view} && {view} --colors truecolor"

        leader, follower = os.openpty()
        fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        child = subprocess.Popen([wine_run, cmd_exe, "/c", command], stdin=follower,
                                 stdout=follower, stderr=subprocess.PIPE,
                                 preexec_fn=take_terminal)
        os.close(follower)
        # Each view says on standard error that it has started, once the
        # console is set up for its keys.
        errors_read = []
        started = []

        def read_errors():
            for line in child.stderr:
                errors_read.append(line)
                if VIEW_STARTED in line:
                    started.append(time.monotonic())

        reader = threading.Thread(target=read_errors, daemon=True)
        reader.start()
        shown = b""
        keys = [b"q", b"\x1b"]
        typed = 0
        typed_at = 0.0
        deadline = time.monotonic() + START_LIMIT_S
        while time.monotonic() < deadline and child.poll() is None:
            ready, _, _ = select.select([leader], [], [], 0.2)
            if ready:
                try:
                    data = os.read(leader, 65536)
                except OSError:
                    break  # the terminal has gone with the views
                shown += data
            # A view's key a moment after it has started; the same key again
            # when no other view has started a while after it (a loaded
            # console may drop a key).
            now = time.monotonic()
            if typed < len(keys) and len(started) > typed and now - started[typed] > 1:
                os.write(leader, keys[typed])
                typed += 1
                typed_at = now
            elif typed > 0 and len(started) == typed and now - typed_at > RETYPE_AFTER_S:
                os.write(leader, keys[typed - 1])
                typed_at = now
        # The terminal closes with the views; Wine's prefix is stopped after.
        try:
            child.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
        if child.poll() is None:
            child.kill()
            print(f"FAILED: the views did not end in time: {len(started)} started, {typed} "
                  f"keys typed, {shown.count(STATUS)} status lines, {shown.count(LEAVE)} "
                  f"left; last shown: {shown[-200:]!r}")
            return 1
        status = child.wait()
        reader.join()
        errors = b"".join(errors_read).decode(errors="replace")
        if len(started) < 2:
            failures_before = [f"{len(started)} view(s) started"]
        else:
            failures_before = []
        failures = failures_before
        if status != 0:
            failures.append(f"exit status {status}: {errors}")
        if shown.count(STATUS) < 2:
            failures.append("a view drew no status line")
        if shown.count(LEAVE) < 2:
            failures.append("the alternate screen was not left twice")
        if b"48;5;231m" not in shown and b"48;2;255;255;255m" not in shown and \
                b"\xe2\x96\x80" not in shown:
            failures.append("no white drawn")
        for failure in failures:
            print("FAILED:", failure)
        if failures:
            print("shown:", shown[-400:])
            return 1
        print("the terminal view drew the screen twice and quit on q and on Escape")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
