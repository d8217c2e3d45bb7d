#!/usr/bin/env python3
"""A small controller for SHAPEGEN, in plain Python 3 with the standard library.

Each step prepares RETURN.DTA, runs shapegen once on a shared screen file and
reads the CONTROL.DTA that the run wrote. The controller raises counter_a from
step to step until the run reports the alarm (counter_a reaches 8000), and
prints one line per step.

    python3 examples/controller.py --shapegen build-programs/driver/shapegen --steps 6

The record layouts are in docs/records.md; docs/controllers.md explains the
timing, the locks and the screen file.
"""

import argparse
import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RECORD_SIZE = 1024
SCREEN_SIZE = 64800
GRAPHICS_MODE = 19  # 320 x 200 with 256 colours


# ---- the records -------------------------------------------------------------


def return_record(check_flag, counter_a, counter_b):
    """RETURN.DTA: check_flag (16 bits at 0), counter_a and counter_b (32 bits at 6 and 10)."""
    record = bytearray(RECORD_SIZE)
    struct.pack_into("<h", record, 0, check_flag)
    struct.pack_into("<ii", record, 6, counter_a, counter_b)
    return bytes(record)


def decode_control(record):
    """CONTROL.DTA: reported_limit (32 bits at 0) and alarm_flag (16 bits at 14)."""
    (reported_limit,) = struct.unpack_from("<i", record, 0)
    (alarm_flag,) = struct.unpack_from("<h", record, 14)
    return reported_limit, alarm_flag


def write_record(path, record):
    """Writes a record at byte 0 under an exclusive lock. The file is never
    truncated, and the lock is held only for the write: a run that meets it
    fails with "Permission denied" instead of waiting."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX)
        os.pwrite(fd, record, 0)
    finally:
        os.close(fd)  # closing releases the lock


def read_record(path):
    """Reads a record under a shared lock, zero-filled as a run reads it."""
    with open(path, "rb") as file:
        fcntl.lockf(file, fcntl.LOCK_SH)
        return file.read(RECORD_SIZE).ljust(RECORD_SIZE, b"\0")


# ---- the screen file -----------------------------------------------------------


def make_screen(path):
    """A screen file in the 320 x 200 mode, as if the controller showed that
    screen: the figure then stays on it after the run. The run stores the
    palette itself when it sets up the mode. The file is written under another
    name and linked into place, so that nobody maps it half written."""
    header = b"SGSCREEN" + struct.pack("<III", 1, GRAPHICS_MODE, 0)
    image = header.ljust(SCREEN_SIZE, b"\0")
    partial = path.with_name(path.name + ".partial")
    partial.write_bytes(image)
    partial.chmod(0o600)
    try:
        os.link(partial, path)
    finally:
        partial.unlink()


# ---- the steps -----------------------------------------------------------------


def run_step(shapegen, work_dir, screen):
    """Runs shapegen once. Returns its exit status, its output and the seconds it took."""
    environment = dict(os.environ, SHAPEGEN_SCREEN=str(screen))
    started = time.monotonic()
    result = subprocess.run(
        [str(shapegen)],
        cwd=work_dir,
        env=environment,
        stdin=subprocess.DEVNULL,  # no console: an error report waits for no key
        capture_output=True,
        text=True,
    )
    return result.returncode, result.stdout + result.stderr, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shapegen", default="shapegen", help="the shapegen program")
    parser.add_argument("--steps", type=int, default=10, help="at most this many steps")
    parser.add_argument("--work-dir", type=Path, help="where the records go (a new directory)")
    parser.add_argument("--screen", type=Path, help="the screen file (WORK_DIR/screen)")
    parser.add_argument("--start", type=int, default=0, help="counter_a in the first step")
    parser.add_argument("--increase", type=int, default=2000, help="added to counter_a each step")
    args = parser.parse_args()

    # Each run starts in the work directory: a path to shapegen is taken from
    # where the controller was started, before that. A bare name is looked up
    # on the PATH.
    shapegen = args.shapegen
    if os.sep in shapegen:
        shapegen = os.path.abspath(shapegen)

    work_dir = args.work_dir or Path(tempfile.mkdtemp(prefix="shapegen-controller-"))
    work_dir.mkdir(parents=True, exist_ok=True)
    screen = (args.screen or work_dir / "screen").resolve()
    if not screen.exists():
        make_screen(screen)
    print(f"controller: {args.shapegen} in {work_dir}, screen {screen}")

    counter_a = args.start
    last_start = None
    for step in range(1, args.steps + 1):
        # The figure comes from the start time rounded to whole seconds: only
        # runs that start more than a second apart are sure to draw different
        # ones.
        if last_start is not None:
            time.sleep(max(0.0, last_start + 1.1 - time.time()))
        last_start = time.time()

        write_record(work_dir / "RETURN.DTA", return_record(-1, counter_a, 0))
        try:
            status, output, seconds = run_step(shapegen, work_dir, screen)
        except OSError as error:
            print(f"controller: cannot run {args.shapegen}: {error}", file=sys.stderr)
            return 2
        if status != 0:
            print(f"step {step}: counter_a {counter_a}: shapegen failed (exit status {status}):")
            print("  " + output.strip())
            return 1

        reported_limit, alarm_flag = decode_control(read_record(work_dir / "CONTROL.DTA"))
        path = "alarm" if alarm_flag == -1 else "figure"
        clock = time.strftime("%H:%M:%S", time.localtime(last_start))
        print(
            f"step {step}: {clock} counter_a {counter_a:>5}: {path:<6} "
            f"(reported_limit {reported_limit}, {seconds * 1000:.0f} ms)"
        )
        if alarm_flag == -1:
            # On the alarm path the run sets both counters back to 0.
            counters = struct.unpack_from("<ii", read_record(work_dir / "RETURN.DTA"), 6)
            print(f"alarm at step {step}; RETURN.DTA now holds counter_a {counters[0]}, "
                  f"counter_b {counters[1]}")
            return 0
        counter_a += args.increase
    print(f"no alarm in {args.steps} steps")
    return 0


if __name__ == "__main__":
    sys.exit(main())
