#!/usr/bin/env python3
"""SHAPEGEN's own window on Windows, under Wine on X servers of the test's own.

    check_window.py WINE_RUN WINDOW_CASES_EXE LINUX_RENDER LINUX_SCREEN

On each of two Xvfb screens, one that takes the picture at whole multiples
(1920 x 1200: 5 x 6, bars left and right) and one that does not (1280 x 1024:
4 x 4.8, bars above and below), test_window_cases.exe opens the window case by
case in one Wine prefix. Once a case says its figure is on view, the root
window's screenshot (xwd) must show the seed's figure as the Linux
shapegen-render draws it, over the whole monitor at 4:3: every pixel as the
Linux shapegen-screen's snapshot --window draws the figure for a window of
the screen's size, the bars black.
Once it says the window is closed, the screen must be black again. A
SHAPEGEN_MONITOR that names no monitor must keep the window from opening, with
one line on standard error. Prints the times from the mode set-up to the
figure on view.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# The shared module beside this one, with no compiled copy left in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x_screens import (Lines, WindowPictures, colour_grid, screen_is_black,  # noqa: E402
                       start_xvfb, stop, take_screenshot)

# Generous safety limits, never goals.
LONGEST_CASE_S = 60
LONGEST_CLOSE_S = 10


def run_screen(wine_run, cases_exe, size, cases, figures, pictures, work):
    """Runs the cases on one Xvfb screen; returns (problems, times in ms)."""
    folder = tempfile.mkdtemp(dir=work)
    # Wine runs as another user when the test runs as root: it reads the
    # folder's files, the test writes them.
    os.chmod(folder, 0o755)
    server, display = start_xvfb(size, folder)
    problems = []
    times = []
    program = None
    try:
        environment = dict(os.environ, DISPLAY=display)
        environment.pop("SHAPEGEN_MONITOR", None)
        windows_folder = "Z:" + folder.replace("/", "\\")
        arguments = [monitor + ":" + seed for monitor, seed, _ in cases]
        errors = open(os.path.join(folder, "stderr.txt"), "wb")
        program = subprocess.Popen([wine_run, cases_exe, windows_folder] + arguments,
                                   stdout=subprocess.PIPE, stderr=errors, env=environment)
        lines = Lines(program.stdout)
        for number, (monitor, seed, name) in enumerate(cases, start=1):
            label = "%s, %s" % (size, name)
            prefix = "case %d " % number
            line = lines.next(LONGEST_CASE_S)
            if line is None or not line.startswith(prefix):
                problems.append("%s: no word from the case (%r)" % (label, line))
                break
            said = line[len(prefix):]
            palette = b""
            if said.startswith("palette "):
                palette = bytes.fromhex(said.split()[1])
                line = lines.next(LONGEST_CASE_S)
                said = line[len(prefix):] if line and line.startswith(prefix) else repr(line)
            if seed == "none":
                if said != "not opened":
                    problems.append("%s: %s, where the open should fail" % (label, said))
                continue
            if not said.startswith("on view after "):
                problems.append("%s: %s" % (label, said))
                continue
            times.append(float(said.split()[3]))
            shot = take_screenshot(display)
            picture = colour_grid(palette) if seed == "colours" else figures[seed]
            for problem in pictures.check_figure(shot, picture):
                problems.append("%s: %s" % (label, problem))
            open(os.path.join(folder, "seen-%d" % number), "w").close()
            line = lines.next(LONGEST_CASE_S)
            if line != prefix + "closed":
                problems.append("%s: %r where the window should be closed" % (label, line))
                break
            # Wine's X window goes with the next requests it sends.
            deadline = time.monotonic() + LONGEST_CLOSE_S
            while not screen_is_black(take_screenshot(display)):
                if time.monotonic() > deadline:
                    problems.append("%s: the screen is not black once the window closed" %
                                    label)
                    break
                time.sleep(0.05)
            open(os.path.join(folder, "closed-%d" % number), "w").close()
        try:
            status = program.wait(timeout=LONGEST_CASE_S)
        except subprocess.TimeoutExpired:
            status = None
        errors.close()
        if status != 0:
            problems.append("%s: the cases' program ended with status %s" % (size, status))
        said = open(os.path.join(folder, "stderr.txt"), "rb").read().decode(errors="replace")
        for monitor, seed, name in cases:
            if seed == "none":
                line = ('shapegen: SHAPEGEN_MONITOR: no display "%s"; the displays are '
                        "1 (\\\\.\\DISPLAY1)\r\n" % monitor)
                if line not in said:
                    problems.append("%s, %s: standard error has no %r in %r" %
                                    (size, name, line, said))
    finally:
        if program is not None:
            stop(program)
        stop(server)
    return problems, times


def main():
    if len(sys.argv) != 5:
        print("usage: check_window.py WINE_RUN WINDOW_CASES_EXE LINUX_RENDER LINUX_SCREEN")
        return 2
    wine_run, cases_exe, linux_render, linux_screen = sys.argv[1:]
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    try:
        # A figure of each kind of drawing: dots, lines, frames, bars.
        seeds = ["1234", "0", "43210", "86400"]
        figures = {}
        for seed in seeds:
            pixels = subprocess.run([linux_render, "--seed", seed, "--raw"], check=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    timeout=60).stdout
            figures[seed] = (pixels, None)
        pictures = WindowPictures(linux_screen, work)
        whole = [("-", "1234", "the primary monitor, SHAPEGEN_MONITOR unset"),
                 ("1", "0", "monitor 1"),
                 ("2", "none", "monitor 2 of 1"),
                 ("\\\\.\\display1", "43210", "the monitor's name in other letters"),
                 ("\\\\.\\DISPLAY9", "none", "a name of no monitor"),
                 ("-", "colours", "the 256 colours of the palette")]
        scaled = [("-", "1234", "the primary monitor, SHAPEGEN_MONITOR unset"),
                  ("\\\\.\\DISPLAY1", "86400", "the monitor's name"),
                  ("-", "colours", "the 256 colours of the palette"),
                  ("0", "none", "monitor 0")]
        problems = []
        times = []
        for size, cases in (("1920x1200", whole), ("1280x1024", scaled)):
            found, measured = run_screen(wine_run, cases_exe, size, cases, figures, pictures,
                                         work)
            problems += found
            times += measured
        for problem in problems:
            print("FAIL: " + problem)
        print("mode set-up to figure on view (ms): " + ", ".join("%.1f" % t for t in times))
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
