#!/usr/bin/env python3
"""shapegen.exe's figure path on a screen file under Wine, in one Wine prefix:

    shapegen_screen_runs.py --shapegen SHAPEGEN.exe --screen LINUX_SHAPEGEN_SCREEN
                            --render LINUX_SHAPEGEN_RENDER --reference LINUX_SHAPEGEN

A few figure runs, one after another (so at different times: the seed comes
from the clock), each in a step directory of its own with a text-mode screen
file that the Linux shapegen-screen made, as a real step has it, and
SHAPEGEN_SCREEN naming it. The run log's line names the seed; afterwards the
file must hold exactly the pixels (shapegen-render --raw) and the palette
(the digest of shapegen-render --digest) that the Linux shapegen-render draws
for that seed, be back in text mode, and CONTROL.DTA must be what a Linux
run leaves. Then a run on a file that is no screen file, by the Windows and
the Linux shapegen alike: the same error, records and log.
"""
import argparse
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shapegen_runs import (RUN_LIMIT_SECONDS, Case, Checker, WinePrefix,  # noqa: E402
                           comparable, parse_log_line, prepare_step, return_record,
                           run_in_wine, step_outcome)

# The start-up modes of the figure runs, one after another.
FIGURE_RUNS = ("text", "graphics", "text", "graphics", "text", "graphics")
SCREEN_NAME = "screen.scr"
MODE_TEXT = 3
MODE_GRAPHICS = 19
PALETTE = slice(32, 800)
PIXELS = slice(800, 64800)


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def linux_render(render, seed):
    """The Linux shapegen-render's pixels, line and digest of the seed."""
    raw = subprocess.run([render, "--seed", str(seed), "--raw"], capture_output=True,
                         check=True, timeout=RUN_LIMIT_SECONDS)
    line = subprocess.run([render, "--seeds", f"{seed}-{seed}", "--digest"],
                          capture_output=True, check=True, text=True,
                          timeout=RUN_LIMIT_SECONDS).stdout.split()
    return raw.stdout, line


def make_screen(screen_tool, directory, mode="text"):
    subprocess.run([screen_tool, "create", os.path.join(directory, SCREEN_NAME), "--mode", mode],
                   check=True, capture_output=True, timeout=RUN_LIMIT_SECONDS)


def run_windows(prefix, shapegen, directory, case):
    result = run_in_wine(
        prefix.command(shapegen, environment=[f"SHAPEGEN_LOG={case.log_name}",
                                              f"SHAPEGEN_SCREEN={SCREEN_NAME}"]), directory)
    return step_outcome(directory, case, result)


def seed_now():
    """The seed a run would take now: the local time of day in seconds, rounded."""
    now = time.time()
    local = time.localtime(now)
    seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + now % 1
    return int(seconds + 0.5)


def wait_for_another_seed(seed):
    """Until the clock has moved on from this seed, so that the next run
    draws from another one."""
    deadline = time.monotonic() + 5
    while seed_now() == seed and time.monotonic() < deadline:
        time.sleep(0.01)


def figure_run(check, arguments, prefix, shapegen, linux, number, mode):
    """One figure run on a screen file that the Linux tool made in mode.

    In text mode the end of the run sets the text mode back, which clears the
    screen: the file must end as a Linux run leaves the same file. In graphics
    mode the figure stays: the file must hold the Linux render of the seed."""
    name = f"figure run {number}, {mode} mode"
    case = Case(name, {"RETURN.DTA": return_record(0, 0, 0)}, alarm=False,
                failure=("ok", None))
    directory = os.path.join(prefix.work, "steps", f"figure-{number}-{mode}")
    prepare_step(directory, case)
    make_screen(arguments.screen, directory, mode)
    prefix.give_away(directory)
    outcome = run_windows(prefix, shapegen, directory, case)
    check.expect_equal(name, "exit status and output",
                       (outcome["exit_status"], outcome["standard_output"],
                        outcome["standard_error"]), (0, b"", b""))
    check.expect_equal(name, "CONTROL.DTA, against Linux's run", outcome["CONTROL.DTA"],
                       linux["CONTROL.DTA"])
    try:
        fields = parse_log_line((outcome["log"] or b"").rstrip(b"\n"))
    except ValueError as error:
        check.expect(name, "the log's line is strict JSON", False, f"{error}")
        return None
    check.expect_equal(name, "the log's outcome", (fields["outcome"], fields["path"]),
                       ("ok", "figure"))
    seed = fields["seed"]
    pixels, line = linux_render(arguments.render, seed)
    check.expect_equal(name, f"the figure of seed {seed}", fields["figure"], int(line[3]))
    with open(os.path.join(directory, SCREEN_NAME), "rb") as f:
        screen = f.read()
    check.expect_equal(name, "the screen file's size", len(screen), 64800)
    if mode == "text":
        check.expect_equal(name, "the mode at the end", struct.unpack_from("<I", screen, 12)[0],
                           MODE_TEXT)
        check.expect(name, "the screen file as a Linux run leaves it",
                     screen == linux[mode], "")
    else:
        check.expect_equal(name, f"the mode at the end (seed {seed})",
                           struct.unpack_from("<I", screen, 12)[0], MODE_GRAPHICS)
        check.expect(name, f"the pixels of Linux's render of seed {seed}",
                     screen[PIXELS] == pixels,
                     f"{sum(a != b for a, b in zip(screen[PIXELS], pixels))} pixels differ")
        check.expect_equal(name, f"the digest of pixels and palette (seed {seed})",
                           fnv1a64(screen[PIXELS] + screen[PALETTE]), line[-1])
    return seed, fields["figure"], mode, fields["wall_time_ms"]


def no_screen_run(check, arguments, prefix, shapegen, linux_top):
    """A file that is no screen file: the Windows run ends as the Linux one."""
    name = "a screen file that is no screen file"
    case = Case(name, {"RETURN.DTA": return_record(0, 0, 0), SCREEN_NAME: b"\x01" * 100},
                alarm=False)
    directory = os.path.join(prefix.work, "steps", "no-screen")
    prepare_step(directory, case)
    prefix.give_away(directory)
    windows = comparable(run_windows(prefix, shapegen, directory, case))
    linux_directory = os.path.join(linux_top, "no-screen")
    prepare_step(linux_directory, case)
    linux = comparable(step_outcome(linux_directory, case,
                                    run_linux(arguments.reference, linux_directory)))
    check.expect(name, "the run fails", windows["exit_status"] != 0, windows["exit_status"])
    for what, part in windows.items():
        check.expect_equal(name, f"{what}, against Linux's run", part, linux[what])
    return windows["standard_output"] + windows["standard_error"]


def run_linux(shapegen, directory):
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment.update(SHAPEGEN_SCREEN=SCREEN_NAME, SHAPEGEN_LOG="run.log",
                       SDL_AUDIODRIVER="dummy")
    return subprocess.run([shapegen], cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_LIMIT_SECONDS)


def linux_figure_runs(arguments, top):
    """What a Linux figure run leaves: CONTROL.DTA, and a text-mode screen file."""
    directory = os.path.join(top, "linux-figure")
    case = Case("Linux figure run", {"RETURN.DTA": return_record(0, 0, 0)}, alarm=False)
    prepare_step(directory, case)
    make_screen(arguments.screen, directory)
    result = run_linux(arguments.reference, directory)
    if result.returncode != 0:
        raise AssertionError(f"the Linux figure run failed: {result.stdout + result.stderr!r}")
    left = {}
    for name, what in (("CONTROL.DTA", "CONTROL.DTA"), (SCREEN_NAME, "text")):
        with open(os.path.join(directory, name), "rb") as f:
            left[what] = f.read()
    return left


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shapegen", required=True)
    parser.add_argument("--screen", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--reference", required=True)
    arguments = parser.parse_args()
    for tool in ("screen", "render", "reference"):
        setattr(arguments, tool, os.path.abspath(getattr(arguments, tool)))

    check = Checker()
    prefix = WinePrefix()
    linux_top = os.path.join(prefix.work, "linux")
    os.mkdir(linux_top)
    seeds = []
    try:
        linux = linux_figure_runs(arguments, linux_top)
        shapegen = prefix.install(arguments.shapegen)
        prefix.start()
        for number, mode in enumerate(FIGURE_RUNS, 1):
            seeds.append(figure_run(check, arguments, prefix, shapegen, linux, number, mode))
            if seeds[-1] is not None:
                wait_for_another_seed(seeds[-1][0])
        error = no_screen_run(check, arguments, prefix, shapegen, linux_top)
    finally:
        prefix.finish()

    if check.failures:
        print("\n".join(check.failures))
        print(f"{len(check.failures)} checks failed")
        return 1
    for seed, figure, mode, wall_time_ms in filter(None, seeds):
        print(f"seed {seed}, figure {figure}, {mode} mode: as on Linux, {wall_time_ms} ms")
    print(f"a file that is no screen file, as on Linux: {error!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
