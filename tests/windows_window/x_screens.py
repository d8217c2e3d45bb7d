"""What the tests of the Windows windows under Wine share: an Xvfb of their
own, screenshots of its root window (xwd, or a quick look at a part of it
through libX11), a desktop's close request for a window, and the check of a
screenshot against the picture that a window of its size shows of a screen,
as the Linux shapegen-screen's snapshot --window draws it.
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
    """An 8-bit RGB PNG (as the Linux tools write it) as (width, height,
    rows of RGB bytes)."""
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
    # Bytes added modulo 256 each, all at once in one integer: the low seven
    # bits of each add without reaching the next byte, the top bit by xor.
    low = int.from_bytes(b"\x7f" * stride, "big")
    high = int.from_bytes(b"\x80" * stride, "big")
    rows = []
    previous = bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = raw[start + 1:start + 1 + stride]
        if kind == 2:  # Up
            a, b = int.from_bytes(row, "big"), int.from_bytes(previous, "big")
            row = (((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(stride, "big")
        elif kind != 0:
            row = bytearray(row)
            for x in range(stride):
                left = row[x - 3] if x >= 3 else 0
                up = previous[x]
                up_left = previous[x - 3] if x >= 3 else 0
                if kind == 1:
                    row[x] = (row[x] + left) & 0xFF
                elif kind == 3:
                    row[x] = (row[x] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    p = left + up - up_left
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                    predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                    row[x] = (row[x] + predictor) & 0xFF
            row = bytes(row)
        rows.append(row)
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
    """All 256 colours in a 16 x 16 grid, as window_cases.cpp draws them: the
    screen (pixels, palette)."""
    pixels = bytes(x // 20 + 16 * (y * 16 // 200) for y in range(200) for x in range(320))
    return pixels, palette


def screen_is_black(shot):
    return all(row == bytes(len(row)) for row in shot[2])


class WindowPictures:
    """What a window of a given size shows of a screen (320 x 200 palette
    indexes, and a palette of 768 bytes 0..63, None for the default one), as
    the product's own scaler draws it: the Linux shapegen-screen's snapshot
    --window of a screen file that holds it. Each is kept for the next look
    at the same screen and size."""

    def __init__(self, screen_tool, folder):
        self.screen_tool = screen_tool
        self.folder = folder
        self.made = {}

    def rows(self, screen, width, height):
        """The picture's rows, as BGR0 bytes (as take_screenshot gives them)."""
        key = (screen, width, height)
        if key not in self.made:
            pixels, palette = screen
            path = os.path.join(self.folder, "expected.scr")
            subprocess.run([self.screen_tool, "create", path, "--mode", "graphics", "--force"],
                           check=True, timeout=60)
            with open(path, "r+b") as image:
                if palette is not None:
                    image.seek(32)
                    image.write(palette)
                image.seek(800)
                image.write(pixels)
            png = os.path.join(self.folder, "expected.png")
            subprocess.run([self.screen_tool, "snapshot", path, png,
                            "--window", "%dx%d" % (width, height)],
                           check=True, stdout=subprocess.DEVNULL, timeout=60)
            got_width, got_height, rgb_rows = read_png_rgb(png)
            if (got_width, got_height) != (width, height):
                fail("snapshot --window %dx%d gave %d x %d" %
                     (width, height, got_width, got_height))
            rows = []
            for rgb in rgb_rows:
                pixels_bgr0 = bytearray(4 * width)
                pixels_bgr0[0::4] = rgb[2::3]
                pixels_bgr0[1::4] = rgb[1::3]
                pixels_bgr0[2::4] = rgb[0::3]
                rows.append(bytes(pixels_bgr0))
            self.made[key] = rows
        return self.made[key]

    def check_figure(self, shot, screen, area=None):
        """Problems with the screenshot as a window over the whole screen,
        or over area (x, y, width, height) of it, shows the screen; empty
        when none. Every pixel must be the scaler's, the bars black."""
        if area is not None:
            left, top, width, height = area
            rows = [row[left * 4:(left + width) * 4] for row in shot[2][top:top + height]]
            shot = (width, height, rows)
        width, height, rows = shot
        expected = self.rows(screen, width, height)
        problems = []
        for y in range(height):
            if rows[y] == expected[y]:
                continue
            seen, wanted = rows[y], expected[y]
            first = next(x for x in range(width) if seen[x * 4:x * 4 + 3] != wanted[x * 4:x * 4 + 3])
            problems.append("row %d: first at x %d, %s where %s" %
                            (y, first, seen[first * 4:first * 4 + 3][::-1].hex(),
                             wanted[first * 4:first * 4 + 3][::-1].hex()))
            if len(problems) >= 5:
                break
        return problems


# The one starter of Xvfb that the scripts and the tests share.
XVFB_STARTER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "scripts", "start-xvfb")


def start_xvfb(size, folder):
    """A private Xvfb with one screen of size (WIDTHxHEIGHT), its log in
    folder: (the server's process, ":N")."""
    server = subprocess.Popen([XVFB_STARTER, folder, size + "x24"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    # The starter gives up on a silent server by itself; this bound only
    # keeps a broken starter from holding the test.
    line = Lines(server.stdout).next(9 * LONGEST_START_S)
    server.stdout.close()
    said = (line or "").split()
    if len(said) != 2 or not said[0].startswith(":") or said[1] != str(server.pid):
        server.kill()
        server.wait()
        fail("Xvfb did not start (%r)" % line)
    return server, said[0]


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
