#!/usr/bin/env python3
"""shapegen-screen.exe show's window under Wine, on an Xvfb of the test's own.

    check_viewer.py WINE_RUN CMD_EXE WINDOWS_SCREEN LINUX_SCREEN LINUX_SHAPEGEN LINUX_RENDER

Three viewers run one after another in one Wine prefix, through Wine's cmd.exe,
on screen files made by the Linux shapegen-screen and drawn on by Linux runs
of shapegen (SHAPEGEN_SCREEN, the time of day pinned with libfaketime):

1. A window: 960 x 720, showing the figure as the Linux shapegen-render draws
   it at 4:3; a Linux run's new figure redrawn; changes written in place by a
   controller (the test, through the sequence lock) redrawn, timed from the
   change to the picture on the screen; shapegen-screen create --force back
   to text mode shown black; Alt+Enter to full screen (the figure over the
   whole monitor) and back to the window's place; Escape ends it, status 0.
2. --fullscreen --monitor \\\\.\\DISPLAY1: the figure over the whole monitor;
   the desktop's close request (WM_DELETE_WINDOW, Wine's WM_CLOSE) ends it,
   status 0.
3. --monitor 2 on a missing file: status 1, the displays listed on standard
   error, no file made.

Prints the times from a change to its redraw.
"""

import glob
import mmap
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

# The shared module beside this one, with no compiled copy left in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x_screens import (WindowPictures, XConnection, find_window, start_xvfb,  # noqa: E402
                       stop)

# Generous safety limits, never goals.
LONGEST_START_S = 60
LONGEST_REDRAW_S = 10
LONGEST_END_S = 30
SCREEN_SIZE = (1280, 1024)
# Three figures of different kinds, by the time of day a run starts at.
TIMES = ["10:31:07", "08:15:00", "23:59:59"]
TIMED_CHANGES = 12


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def faketime_library():
    found = glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + \
        glob.glob("/usr/lib/faketime/libfaketime.so.1")
    return found[0] if found else None


class Checker:
    def __init__(self, display, work, pictures):
        self.display = display
        self.work = work
        self.pictures = pictures
        self.x = XConnection(display)
        self.problems = []

    def problem(self, text):
        print("FAIL: " + text, flush=True)
        self.problems.append(text)

    def look(self, area=None):
        x, y, w, h = area if area else (0, 0) + SCREEN_SIZE
        return w, h, self.x.rows(x, y, w, h)

    def wait_for_picture(self, picture, area=None, what=""):
        """Seconds until the area (the screen) shows picture; None when it
        does not within the limit, with the problem noted."""
        start = time.monotonic()
        while True:
            found = self.pictures.check_figure(self.look(area), picture)
            if not found:
                return time.monotonic() - start
            if time.monotonic() - start > LONGEST_REDRAW_S:
                self.problem("%s: %s" % (what, "; ".join(found)))
                return None
            time.sleep(0.001)

    def wait_for_black(self, area, what):
        start = time.monotonic()
        while True:
            w, h, rows = self.look(area)
            if all(row == bytes(len(row)) for row in rows):
                return True
            if time.monotonic() - start > LONGEST_REDRAW_S:
                self.problem(what + ": the window is not black")
                return False
            time.sleep(0.01)

    def wait_for_window(self, title, place, what):
        """The X window titled title once it is at place (x, y, width,
        height; None: anywhere, a width and height of 0: any size there).
        Wine first maps a framed window at its whole size and then at its
        client area, where the frame is the desktop's."""
        deadline = time.monotonic() + LONGEST_START_S
        found = None
        while time.monotonic() < deadline:
            found = find_window(self.display, title)
            if found and (place is None or found[1:] == place):
                return found
            time.sleep(0.05)
        if found is None:
            self.problem(what + ": no window titled " + title)
        else:
            self.problem("%s: the window is at %r, not at %r" % (what, found[1:], place))
        return found

    def press(self, keys, window):
        _, x, y, w, h = window
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "key", keys],
                       env=dict(os.environ, DISPLAY=self.display), check=True, timeout=30)

    def wait_for_status(self, name, what):
        path = os.path.join(self.work, name + ".rc")
        deadline = time.monotonic() + LONGEST_END_S
        while time.monotonic() < deadline:
            # cmd's echo is done once the line is whole
            text = open(path, "rb").read() if os.path.exists(path) else b""
            if text.endswith(b"\n"):
                return text.decode(errors="replace").strip()
            time.sleep(0.05)
        self.problem(what + ": the viewer did not end")
        return None


def write_in_place(path, image):
    """A controller's change of the file in place, through the sequence lock:
    the counter made odd, the screen stored, the counter made even."""
    with open(path, "r+b") as f, mmap.mmap(f.fileno(), 64800) as screen:
        (counter,) = struct.unpack_from("<I", screen, 16)
        counter = (counter + (2 if counter & 1 else 1)) & 0xFFFFFFFF
        struct.pack_into("<I", screen, 16, counter)
        screen[0:16] = image[0:16]
        screen[20:] = image[20:]
        struct.pack_into("<I", screen, 16, (counter + 1) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 7:
        print("usage: check_viewer.py WINE_RUN CMD_EXE WINDOWS_SCREEN LINUX_SCREEN "
              "LINUX_SHAPEGEN LINUX_RENDER")
        return 2
    wine_run, cmd_exe, windows_screen, linux_screen, linux_shapegen, linux_render = [
        os.path.abspath(argument) for argument in sys.argv[1:]]
    faketime = faketime_library()
    if faketime is None:
        print("FAIL: libfaketime is not installed")
        return 1
    work = tempfile.mkdtemp()
    os.chmod(work, 0o777)
    server = None
    steps = None
    try:
        figures = []
        for moment in TIMES:
            pixels = subprocess.run([linux_render, "--time", moment, "--raw"], check=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    timeout=60).stdout
            figures.append((pixels, None))
        pictures_folder = tempfile.mkdtemp(dir=work)

        def linux_run(screen, moment):
            step = tempfile.mkdtemp(dir=work)  # no RETURN.DTA: the figure path
            environment = dict(os.environ, SHAPEGEN_SCREEN=screen, LD_PRELOAD=faketime,
                               FAKETIME="2024-03-01 " + moment, FAKETIME_DONT_FAKE_MONOTONIC="1",
                               TZ="UTC")
            subprocess.run([linux_shapegen], cwd=step, env=environment, check=True,
                           stdout=subprocess.DEVNULL, timeout=60)

        def linux_create(screen, *options):
            subprocess.run([linux_screen, "create", screen] + list(options), check=True,
                           timeout=60)
            os.chmod(screen, 0o644)  # the viewer, as Wine's user, reads it

        first = os.path.join(work, "first.scr")
        second = os.path.join(work, "second.scr")
        missing = os.path.join(work, "missing.scr")
        for screen, moment in ((first, TIMES[0]), (second, TIMES[2])):
            linux_create(screen, "--mode", "graphics")
            linux_run(screen, moment)

        tool = windows_path(windows_screen)
        cases = [("windowed", "show " + windows_path(first)),
                 ("fullscreen", "show %s --fullscreen --monitor \\\\.\\DISPLAY1" %
                  windows_path(second)),
                 ("monitor2", "show %s --monitor 2" % windows_path(missing))]
        with open(os.path.join(work, "steps.bat"), "w", newline="") as batch:
            batch.write("@echo off\r\ncd /d %s\r\n" % windows_path(work))
            for name, line in cases:
                batch.write('"%s" %s > %s.out 2> %s.err\r\necho %%ERRORLEVEL%% > %s.rc\r\n' %
                            (tool, line, name, name, name))
        if os.getuid() == 0:
            for path in [work] + [os.path.join(work, name) for name in os.listdir(work)]:
                if not path.endswith(".scr"):
                    shutil.chown(path, "nobody", "nogroup")

        server, display = start_xvfb("%dx%d" % SCREEN_SIZE, work)
        check = Checker(display, work, WindowPictures(linux_screen, pictures_folder))
        steps = subprocess.Popen([wine_run, cmd_exe, "/c", windows_path(os.path.join(work,
                                                                                    "steps.bat"))],
                                 env=dict(os.environ, DISPLAY=display),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        redraws = []

        # 1. The window.
        title = "SHAPEGEN screen: " + windows_path(first)
        # 960 x 720 inside, centred on the screen's work area (Wine leaves
        # room for the title bar above).
        left = (SCREEN_SIZE[0] - 960) // 2
        window = None
        deadline = time.monotonic() + LONGEST_START_S
        while time.monotonic() < deadline:
            window = find_window(display, title)
            if window and (window[1], window[3], window[4]) == (left, 960, 720):
                break
            time.sleep(0.05)
        else:
            check.problem("windowed: the window is at %r, not 960 x 720 at x %d" %
                          (window and window[1:], left))
            window = None
        if window:
            _, x, y, w, h = window
            area = (x, y, w, h)
            check.wait_for_picture(figures[0], area, "windowed, the file as made")
            linux_run(first, TIMES[1])
            check.wait_for_picture(figures[1], area, "windowed, a Linux run's figure")
            images = [None, open(first, "rb").read()]
            write_in_place(first, images[1])  # the same screen, a change all the same
            linux_run(first, TIMES[0])
            check.wait_for_picture(figures[0], area, "windowed, a second run's figure")
            images[0] = open(first, "rb").read()
            for change in range(TIMED_CHANGES):
                shown = (change + 1) % 2
                write_in_place(first, images[shown])
                took = check.wait_for_picture(figures[shown], area,
                                              "windowed, change %d in place" % (change + 1))
                if took is None:
                    break
                redraws.append(took * 1000)
            linux_create(first, "--force")
            check.wait_for_black(area, "windowed, the text mode")
            write_in_place(first, images[1])
            check.wait_for_picture(figures[1], area, "windowed, back to the 320 x 200 mode")
            check.press("alt+Return", window)
            check.wait_for_picture(figures[1], None, "windowed, Alt+Enter to full screen")
            check.press("alt+Return", (0, 0, 0) + SCREEN_SIZE)
            check.wait_for_picture(figures[1], area, "windowed, Alt+Enter back to the window")
            check.wait_for_window(title, window[1:], "windowed, back from full screen")
            check.press("Escape", window)
        status = check.wait_for_status("windowed", "windowed, Escape")
        if status != "0":
            check.problem("windowed: Escape ended it with status %s" % status)
        said = open(os.path.join(work, "windowed.out"), "rb").read().decode(errors="replace")
        if ("shapegen-screen: showing %s (Escape or closing the window quits)" %
                windows_path(first)) not in said:
            check.problem("windowed: standard output is %r" % said)

        # 2. Full screen on the monitor named, ended by the desktop's close.
        title = "SHAPEGEN screen: " + windows_path(second)
        window = check.wait_for_window(title, (0, 0) + SCREEN_SIZE, "fullscreen")
        if window:
            check.wait_for_picture(figures[2], None, "fullscreen")
            check.x.ask_to_close(window[0])
        status = check.wait_for_status("fullscreen", "fullscreen, closed")
        if status != "0":
            check.problem("fullscreen: the close ended it with status %s" % status)

        # 3. A monitor that is not there.
        status = check.wait_for_status("monitor2", "monitor 2")
        said = open(os.path.join(work, "monitor2.err"), "rb").read().decode(errors="replace")
        line = ('shapegen-screen: --monitor: no display "2"; the displays are '
                "1 (\\\\.\\DISPLAY1)")
        if status != "1" or line not in said:
            check.problem("monitor 2: status %s, standard error %r" % (status, said))
        if os.path.exists(missing):
            check.problem("monitor 2: the missing file was made")

        try:
            steps.wait(timeout=LONGEST_END_S)
        except subprocess.TimeoutExpired:
            check.problem("Wine's cmd.exe did not end")
        if redraws:
            print("change to redraw (ms): median %.1f, %.1f to %.1f over %d changes" %
                  (statistics.median(redraws), min(redraws), max(redraws), len(redraws)))
        check.x.close()
        return 1 if check.problems else 0
    finally:
        if steps is not None:
            stop(steps)
        if server is not None:
            stop(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
