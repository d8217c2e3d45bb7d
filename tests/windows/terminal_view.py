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
import time

# Generous bounds for a loaded machine, never goals.
START_LIMIT_S = 120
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
        shown = b""
        keys = [b"q", b"\x1b"]
        statuses_at_last_key = 0
        deadline = time.monotonic() + START_LIMIT_S
        while time.monotonic() < deadline and child.poll() is None:
            ready, _, _ = select.select([leader], [], [], 0.2)
            if ready:
                try:
                    data = os.read(leader, 65536)
                except OSError:
                    break
                shown += data
            # The next key once a view has drawn its status line since the
            # last key.
            if keys and shown.count(STATUS) > statuses_at_last_key:
                time.sleep(0.5)
                os.write(leader, keys.pop(0))
                statuses_at_last_key = shown.count(STATUS)
        if child.poll() is None:
            child.kill()
            print("FAILED: the views did not end in time; typed", 2 - len(keys), "keys")
            return 1
        status = child.wait()
        errors = child.stderr.read().decode(errors="replace")
        failures = []
        if status != 0:
            failures.append(f"exit status {status}: {errors}")
        if keys:
            failures.append(f"{len(keys)} key(s) never typed: a view drew no status line")
        if shown.count(LEAVE) < 2:
            failures.append("the alternate screen was not left twice")
        if b"48;5;231m" not in shown and b"48;2;255;255;255m" not in shown and \
                b"\xe2\x96\x80" not in shown:
            failures.append("no white drawn")
        if "in the terminal (q or Escape quits)" not in errors:
            failures.append(f"no message on standard error: {errors!r}")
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
