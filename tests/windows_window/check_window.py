#!/usr/bin/env python3
"""SHAPEGEN's own window on Windows, under Wine on X servers of the test's own.

    check_window.py WINE_RUN WINDOW_CASES_EXE LINUX_RENDER

On each of two Xvfb screens, one that takes the picture at whole multiples
(1920 x 1200: 5 x 6, bars left and right) and one that does not (1280 x 1024:
4 x 4.8, bars above and below), test_window_cases.exe opens the window case by
case in one Wine prefix. Once a case says its figure is on view, the root
window's screenshot (xwd) must show the seed's figure as the Linux
shapegen-render draws it: over the whole monitor at 4:3, every pixel of it a
pixel of the figure in its colour (no blend of two: sharp), the bars black.
Once it says the window is closed, the screen must be black again. A
SHAPEGEN_MONITOR that names no monitor must keep the window from opening, with
one line on standard error. Prints the times from the mode set-up to the
figure on view.
"""

import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# Generous safety limits, never goals.
LONGEST_START_S = 20
LONGEST_CASE_S = 60
LONGEST_CLOSE_S = 10


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_png_rgb(path):
    """A 320 x 200 8-bit RGB PNG (shapegen-render -o) as rows of RGB bytes."""
    data = open(path, "rb").read()
    position = 8
    width = height = 0
    compressed = b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour_type != 2:
                fail(path + ": not an 8-bit RGB PNG")
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    raw = zlib.decompress(compressed)
    stride = width * 3
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - 3] if x >= 3 else 0
            up = previous[x]
            up_left = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                row[x] = (row[x] + predictor) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, rows


def take_screenshot(display):
    """The root window as (width, height, rows of 0xRRGGBB ints as BGR0 bytes)."""
    # xwd looks at every window on the screen, and fails when one goes away
    # meanwhile (Wine's, as a window closes): it is asked again.
    for attempt in range(5):
        taken = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if taken.returncode == 0:
            break
    else:
        fail("xwd failed: " + taken.stderr.decode(errors="replace"))
    shot = taken.stdout
    fields = struct.unpack(">25I", shot[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolours = fields[19]
    if bits_per_pixel != 32 or byte_order != 0:
        fail("unexpected screenshot layout: %d bits, byte order %d" % (bits_per_pixel, byte_order))
    start = header_size + ncolours * 12
    rows = []
    for y in range(height):
        row = bytearray(shot[start + y * bytes_per_line:start + y * bytes_per_line + width * 4])
        row[3::4] = bytes(width)
        rows.append(bytes(row))
    return width, height, rows


def colour_grid(palette):
    """All 256 colours in a 16 x 16 grid, as window_cases.cpp draws them, each
    6-bit channel scaled to 8 bits: round(v * 255 / 63)."""
    def scaled(v):
        return (v * 255 * 2 + 63) // (63 * 2)
    rows = []
    for y in range(200):
        row = bytearray()
        for x in range(320):
            colour = x // 20 + 16 * (y * 16 // 200)
            row += bytes(scaled(v) for v in palette[colour * 3:colour * 3 + 3])
        rows.append(bytes(row))
    return rows


def screen_is_black(shot):
    return all(row == bytes(len(row)) for row in shot[2])


def picture_place(width, height):
    """Where the 320 x 200 picture goes at 4:3, as the window places it."""
    if width * 3 <= height * 4:
        w, h = width, min(height, (width * 3 * 2 + 4) // 8)
    else:
        w, h = min(width, (height * 4 * 2 + 3) // 6), height
    return (width - w) // 2, (height - h) // 2, w, h


def scaled_rows(figure_rows, x, w, width):
    """Each figure row across the screen, as BGR0 bytes, at a whole multiple."""
    black_left = bytes(4 * x)
    black_right = bytes(4 * (width - x - w))
    factor = w // 320
    rows = []
    for row in figure_rows:
        pixels = bytearray()
        for column in range(320):
            r, g, b = row[column * 3:column * 3 + 3]
            pixels += bytes((b, g, r, 0)) * factor
        rows.append(black_left + bytes(pixels) + black_right)
    return rows


def check_figure(shot, figure_rows):
    """Problems with the screenshot as the figure on view; empty when none."""
    width, height, rows = shot
    x, y, w, h = picture_place(width, height)
    if w % 320 != 0:
        return ["the test's screens scale across by whole multiples only"]
    expected = scaled_rows(figure_rows, x, w, width)
    black = bytes(4 * width)
    problems = []
    for screen_y in range(height):
        if screen_y < y or screen_y >= y + h:
            if rows[screen_y] != black:
                problems.append("row %d: the bar is not black" % screen_y)
            continue
        source = (screen_y - y) * 200 // h
        if h % 200 == 0:
            candidates = [source]
        else:
            # Rows between two whole multiples: whichever source row is
            # dropped or doubled, each screen row is one of them unblended.
            candidates = [r for r in (source, source - 1, source + 1) if 0 <= r < 200]
        if not any(rows[screen_y] == expected[r] for r in candidates):
            line = rows[screen_y]
            first = next(i for i in range(width) if line[i * 4:i * 4 + 4] !=
                         expected[source][i * 4:i * 4 + 4])
            got = line[first * 4:first * 4 + 3][::-1].hex()
            wanted = expected[source][first * 4:first * 4 + 3][::-1].hex()
            problems.append("row %d (figure row %d): first at x %d, %s where %s" %
                            (screen_y, source, first, got, wanted))
        if len(problems) >= 5:
            break
    return problems


def start_xvfb(size, folder):
    reader, writer = os.pipe()
    log = open(os.path.join(folder, "xvfb.log"), "wb")
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", size + "x24",
                               "-nolisten", "tcp", "-br", "-noreset"],
                              pass_fds=(writer,), stdout=log, stderr=log)
    os.close(writer)
    number = b""
    deadline = time.monotonic() + LONGEST_START_S
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([reader], [], [], 1)
        if ready:
            chunk = os.read(reader, 16)
            if not chunk:
                break
            number += chunk
    os.close(reader)
    if not number.endswith(b"\n"):
        server.kill()
        server.wait()
        fail("Xvfb did not start")
    return server, ":" + number.decode().strip()


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Lines:
    """A program's standard output, line by line, with a bound on each wait."""

    def __init__(self, stream):
        self.stream = stream
        self.buffer = b""

    def next(self, seconds):
        deadline = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.stream], [], [], left)
            if ready:
                chunk = os.read(self.stream.fileno(), 4096)
                if not chunk:
                    return None
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace").rstrip("\r")


def run_screen(wine_run, cases_exe, size, cases, figures, work):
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
            for problem in check_figure(shot, picture):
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
    if len(sys.argv) != 4:
        print("usage: check_window.py WINE_RUN WINDOW_CASES_EXE LINUX_RENDER")
        return 2
    wine_run, cases_exe, linux_render = sys.argv[1:]
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    try:
        # A figure of each kind of drawing: dots, lines, frames, bars.
        seeds = ["1234", "0", "43210", "86400"]
        figures = {}
        for seed in seeds:
            path = os.path.join(work, seed + ".png")
            subprocess.run([linux_render, "--seed", seed, "-o", path], check=True,
                           stdout=subprocess.DEVNULL, timeout=60)
            figures[seed] = read_png_rgb(path)[2]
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
            found, measured = run_screen(wine_run, cases_exe, size, cases, figures, work)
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
