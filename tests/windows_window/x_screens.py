"""What the tests of the Windows windows under Wine share: an Xvfb of their
own, screenshots of its root window (xwd, or a quick look at a part of it
through libX11), a desktop's close request for a window, the Linux
shapegen-render's PNGs read back, and the check of a screenshot against a
320 x 200 picture at 4:3.
"""

import ctypes
import ctypes.util
import os
import select
import signal
import struct
import subprocess
import sys
import time
import zlib

# Generous safety limits, never goals.
LONGEST_START_S = 20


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


def samples_along(size, screen_size):
    """Where each output pixel along an axis takes its colour from, as the
    windows' shared scaler has it (platform/host/picture_fit.h): the screen
    pixels under its two nearest pixels of the whole-multiple enlargement,
    and the second's weight in 256ths."""
    multiple = -(-size // screen_size)
    enlarged = multiple * screen_size
    unit = 2 * size
    samples = []
    for i in range(size):
        position = (2 * i + 1) * enlarged - size
        index, weight = (0, 0) if position < 0 else (position // unit, position % unit * 256 // unit)
        if index >= enlarged - 1:
            index, weight = enlarged - 1, 0
        second = index + 1 if index + 1 < enlarged else index
        samples.append((index // multiple, second // multiple, weight))
    return samples


_scaled = {}


def scaled_rows(figure_rows, w, h):
    """The figure scaled to w x h as the windows' shared scaler scales it,
    each row as BGR0 bytes (kept for the next look at the same figure and
    size)."""
    key = (id(figure_rows), w, h)
    if key in _scaled and _scaled[key][0] is figure_rows:
        return _scaled[key][1]
    across = samples_along(w, 320)
    across_rows = []
    for row in figure_rows:
        line = []
        for first, second, weight in across:
            for c in range(3):
                line.append(row[first * 3 + c] * (256 - weight) + row[second * 3 + c] * weight)
        across_rows.append(line)
    made = {}
    rows = []
    for upper, lower, weight in samples_along(h, 200):
        if (upper, lower, weight) not in made:
            top, bottom = across_rows[upper], across_rows[lower]
            values = [(t * (256 - weight) + b * weight + 32768) >> 16 for t, b in zip(top, bottom)]
            pixels = bytearray(4 * w)
            pixels[0::4] = bytes(values[2::3])
            pixels[1::4] = bytes(values[1::3])
            pixels[2::4] = bytes(values[0::3])
            made[(upper, lower, weight)] = bytes(pixels)
        rows.append(made[(upper, lower, weight)])
    _scaled[key] = (figure_rows, rows)
    return rows


def check_figure(shot, figure_rows, area=None):
    """Problems with the screenshot as the figure on view over the whole
    screen, or over area (x, y, width, height) of it; empty when none. The
    picture must be exactly the shared scaler's, the bars black."""
    if area is not None:
        left, top, width, height = area
        rows = [row[left * 4:(left + width) * 4] for row in shot[2][top:top + height]]
        shot = (width, height, rows)
    width, height, rows = shot
    x, y, w, h = picture_place(width, height)
    expected = scaled_rows(figure_rows, w, h)
    black = bytes(4 * width)
    problems = []
    for screen_y in range(height):
        if screen_y < y or screen_y >= y + h:
            if rows[screen_y] != black:
                problems.append("row %d: the bar is not black" % screen_y)
            continue
        line = rows[screen_y]
        wanted_row = expected[screen_y - y]
        if line[:4 * x] != bytes(4 * x) or line[4 * (x + w):] != bytes(4 * (width - x - w)):
            problems.append("row %d: a bar beside the picture is not black" % screen_y)
        elif line[4 * x:4 * (x + w)] != wanted_row:
            picture = line[4 * x:4 * (x + w)]
            first = next(i for i in range(w) if picture[i * 4:i * 4 + 3] != wanted_row[i * 4:i * 4 + 3])
            got = picture[first * 4:first * 4 + 3][::-1].hex()
            wanted = wanted_row[first * 4:first * 4 + 3][::-1].hex()
            problems.append("row %d (picture row %d): first at x %d, %s where %s" %
                            (screen_y, screen_y - y, x + first, got, wanted))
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


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XConnection:
    """A connection of the test's own to the X server, for quick looks at a
    part of the screen and for a desktop's requests to a window."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_long, ctypes.POINTER(_XEvent)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            fail("cannot connect to the X server " + display)
        self.root = self.x.XDefaultRootWindow(self.display)

    def rows(self, x, y, width, height):
        """The area's rows as BGR0 bytes, as take_screenshot gives them."""
        image = self.x.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            fail("XGetImage failed")
        got = image.contents
        data = ctypes.string_at(got.data, got.bytes_per_line * height)
        self.x.XFree(got.data)
        self.x.XFree(image)
        rows = []
        for row in range(height):
            line = bytearray(data[row * got.bytes_per_line:row * got.bytes_per_line + width * 4])
            line[3::4] = bytes(width)
            rows.append(bytes(line))
        return rows

    def ask_to_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        event = _XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)


def find_window(display, title):
    """The X window (id, x, y, width, height) of the top-level window whose
    name is title, or None."""
    listed = subprocess.run(["xwininfo", "-root", "-children", "-display", display],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    quoted = '"%s"' % title
    for line in listed.stdout.decode(errors="replace").splitlines():
        line = line.strip()
        if not line.startswith("0x") or (" %s:" % quoted) not in line:
            continue
        window = int(line.split()[0], 16)
        geometry = line.rsplit(")", 1)[1].split()[0]  # WxH+X+Y
        size, x, y = geometry.replace("-", "+-").split("+")[:3]
        width, height = size.split("x")
        return window, int(x), int(y), int(width), int(height)
    return None
