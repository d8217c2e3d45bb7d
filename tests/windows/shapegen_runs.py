#!/usr/bin/env python3
"""shapegen.exe's runs under Wine, a table of cases in one Wine prefix:

    shapegen_runs.py --shapegen SHAPEGEN.exe --step-helper STEP_HELPER.exe
                     [--reference LINUX_SHAPEGEN]

Each case is a step directory: the files a controller left there (and a lock
that another Windows program holds on one), then one run. What the run leaves
is checked: the exit status, standard output and error, RETURN.DTA and
CONTROL.DTA as bytes, and the run log's one line, read strictly. With
--reference, the cases that a Linux run can meet as they stand run with the
Linux build's shapegen as well, and both runs must leave the same. Neither
run has a display: the figure path ends with "Illegal function call" on both.

As root, the prefix and the step directories belong to the unprivileged user
nobody, who runs Wine (so that a read-only file binds the run); the prefix's
own wineserver is stopped at the end and everything is removed.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

RECORD_SIZE = 1024
# The alarm tune's schedule, 1457 ticks; a run on the alarm path lasts at
# least this (a lower bound, which no load can break).
ALARM_MILLISECONDS = 2501
# Generous safety limits, never goals: a run ends within this.
RUN_LIMIT_SECONDS = 60
# The exit status that a Linux caller sees for STATUS_CONTROL_C_EXIT
# (0xC000013A), Windows' status of a console program that Ctrl+C ends.
CONTROL_EVENT_STATUS = 0xC000013A & 0xFF

LOG_FIELDS = ["date", "start", "seed", "path", "figure", "generator", "check_flag",
              "counter_a", "counter_b", "alarm_flag", "outcome", "address", "signal",
              "exit_status", "wall_time_ms", "display_lost"]
# The fields that depend on when a run starts and how long it takes.
TIMED_FIELDS = {"date", "start", "seed", "wall_time_ms"}


def return_record(check, counter_a, counter_b, size=RECORD_SIZE):
    """A return record with filler in every other byte, so that a change shows."""
    data = bytearray(((i * 37 + 11) & 0xFF) for i in range(max(size, 30)))
    data[26:30] = b"TAG!"
    data[0:2] = struct.pack("<h", check)
    data[6:14] = struct.pack("<ii", counter_a, counter_b)
    return bytes(data[:size])


def control_record(check_flag_set, alarm):
    head = struct.pack("<ihhh", 8010 if check_flag_set else 10, 500, 0, -1)
    head += b"\x02\x03\x03\x03" + struct.pack("<hh", -1 if alarm else 0, 0)
    return head + bytes(RECORD_SIZE - len(head))


def zero_counters(data):
    data = bytearray(data)
    data[6:14] = bytes(min(8, max(0, len(data) - 6)))
    return bytes(data.ljust(RECORD_SIZE, b"\0"))


def report(message, address):
    return f"\r\n{message} in module SHAPEGEN at address {address}\r\n".encode()


class Case:
    """A step directory's files and what the run must leave.

    files: name -> bytes, or None for a directory; read_only: names made
    read-only; lock: (name, "shared" | "exclusive") held by another program;
    log_before: the log's bytes before the run (None: no log yet).
    The expected outcome is None for an ok run, else (message, address).
    """

    def __init__(self, name, files, *, alarm, check_flag_set=None, read_only=(), lock=None,
                 failure=None, control_written=None, log_name="run.log", log_before=None,
                 error_output=b"", closed_streams=False, reference=True):
        self.name = name
        self.directory = name
        self.files = files
        self.alarm = alarm
        self.read_only = read_only
        self.lock = lock
        self.log_name = log_name
        self.log_before = log_before
        self.error_output = error_output
        self.closed_streams = closed_streams
        self.reference = reference and not read_only and lock is None
        # Without a display, the figure path ends at the mode set-up.
        if failure is None and not alarm:
            failure = ("Illegal function call", "1A2F:0210")
        self.failure = failure
        self.check_flag_set = check_flag_set
        self.control_written = failure is None if control_written is None else control_written


# The step cases that the Linux records test reads as well.
SHARED_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                            "return_record_cases.json")


def shared_record_cases():
    """The records table of tests/data/return_record_cases.json."""
    with open(SHARED_CASES, encoding="utf-8") as f:
        table = json.load(f)
    cases = []
    for entry in table:
        record = entry["return_record"]
        files = {} if record is None else {"RETURN.DTA": return_record(
            record.get("check_flag", 0), record.get("counter_a", 0), record.get("counter_b", 0),
            record.get("size", RECORD_SIZE))}
        cases.append(Case(entry["name"], files, alarm=entry["alarm"],
                          check_flag_set=entry["check_flag_set"]))
    return cases


def record_cases():
    """The records table shared with the Linux tests, and the error reports that
    Windows meets."""
    rec = return_record
    cases = shared_record_cases() + [
        Case("a long CONTROL.DTA keeps what lies past the record",
             {"RETURN.DTA": rec(1, 8000, 0), "CONTROL.DTA": b"\x5a" * 3000}, alarm=True,
             check_flag_set=True),
        # The error reports of docs/errors.md that a step directory can show.
        Case("RETURN.DTA locked by another program", {"RETURN.DTA": rec(1, 8000, 0)},
             alarm=True, lock=("RETURN.DTA", "exclusive"),
             failure=("Permission denied", "1A2F:0052")),
        Case("RETURN.DTA read-locked by another program: the alarm's rewrite",
             {"RETURN.DTA": rec(1, 8000, 0)}, alarm=True, lock=("RETURN.DTA", "shared"),
             failure=("Permission denied", "1A2F:00E4")),
        Case("CONTROL.DTA locked by another program",
             {"RETURN.DTA": rec(1, 8000, 0), "CONTROL.DTA": b"\x33" * 1500}, alarm=True,
             lock=("CONTROL.DTA", "exclusive"), failure=("Permission denied", "1A2F:0176")),
        Case("read-only RETURN.DTA, figure path", {"RETURN.DTA": rec(1, 7999, 0)}, alarm=False,
             read_only=("RETURN.DTA",)),
        Case("read-only RETURN.DTA, alarm path", {"RETURN.DTA": rec(1, 8000, 0)}, alarm=True,
             read_only=("RETURN.DTA",), failure=("Path/File access error", "1A2F:00E4")),
        Case("read-only CONTROL.DTA",
             {"RETURN.DTA": rec(1, 8000, 0), "CONTROL.DTA": b"\x33" * 1500}, alarm=True,
             read_only=("CONTROL.DTA",), failure=("Path/File access error", "1A2F:0176")),
        # A record's name that cannot be opened as a file fails at the open.
        Case("RETURN.DTA is a directory", {"RETURN.DTA": None}, alarm=False,
             failure=("Path/File access error", "1A2F:0034")),
        Case("CONTROL.DTA is a directory", {"RETURN.DTA": rec(1, 8000, 0), "CONTROL.DTA": None},
             alarm=True, check_flag_set=True, failure=("Path/File access error", "1A2F:0158")),
        # The run log's own cases.
        Case("a log that ends within a line", {"RETURN.DTA": rec(0, 0, 0)}, alarm=False,
             log_before=b"cut short"),
        # The caller left standard input, output and error closed: the report is
        # lost, the rest is as ever.
        Case("closed standard streams, alarm path", {"RETURN.DTA": rec(1, 8000, 0)},
             alarm=True, check_flag_set=True, closed_streams=True),
        Case("closed standard streams, an error report", {"RETURN.DTA": rec(1, 0, 0)},
             alarm=False, closed_streams=True),
        Case("a log that is a directory", {"RETURN.DTA": rec(0, 0, 0), "logs": None},
             alarm=False, log_name="logs",
             error_output=b"shapegen: cannot write the run log logs: Is a directory\n"),
    ]
    for number, case in enumerate(cases, 1):
        case.directory = f"{number:02d}-" + re.sub(r"[^A-Za-z0-9]+", "-", case.name)
    return cases


class WinePrefix:
    """One Wine prefix, home and runtime directory in a new temporary directory,
    as scripts/wine-run makes them; as root, all of it is nobody's."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="shapegen-wine-runs.")
        self.as_user = []
        if os.getuid() == 0:
            self.as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        for name in ("home", "runtime", "steps"):
            os.mkdir(os.path.join(self.work, name))
        os.chmod(os.path.join(self.work, "runtime"), 0o700)
        self.give_away(self.work)

    def give_away(self, path):
        if self.as_user:
            for top, directories, files in os.walk(path):
                for name in [top] + [os.path.join(top, n) for n in directories + files]:
                    os.lchown(name, 65534, 65534)

    def command(self, *arguments, environment=()):
        w = self.work
        return self.as_user + [
            "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SHAPEGEN_SCREEN",
            "-u", "SHAPEGEN_LOG", f"HOME={w}/home", f"XDG_RUNTIME_DIR={w}/runtime",
            f"WINEPREFIX={w}/prefix", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;winealsa.drv=d",
            *environment, "wine", *arguments]

    def start(self):
        subprocess.run(self.command("wineboot", "--init"), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=self.work, check=True,
                       timeout=RUN_LIMIT_SECONDS * 2)

    def install(self, program):
        copy = os.path.join(self.work, os.path.basename(program))
        shutil.copy(program, copy)
        self.give_away(copy)
        return copy

    def finish(self):
        for how in ("-k", "-w"):
            subprocess.run(self.command()[:-1] + ["wineserver", how], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, cwd=self.work, timeout=RUN_LIMIT_SECONDS)
        shutil.rmtree(self.work, ignore_errors=True)


def prepare_step(directory, case):
    os.makedirs(directory)
    for name, data in case.files.items():
        path = os.path.join(directory, name)
        if data is None:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if case.log_before is not None:
        with open(os.path.join(directory, case.log_name), "wb") as f:
            f.write(case.log_before)


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return None


def step_outcome(directory, case, result):
    """What a run left, in a form that two hosts' runs can be compared in."""
    log = read_or_none(os.path.join(directory, case.log_name))
    return {
        "exit_status": result.returncode,
        "standard_output": result.stdout,
        "standard_error": result.stderr,
        "RETURN.DTA": read_or_none(os.path.join(directory, "RETURN.DTA")),
        "CONTROL.DTA": read_or_none(os.path.join(directory, "CONTROL.DTA")),
        "log": log,
    }


def windows_name(path):
    """A Linux path as Wine's programs name it: Z: is the Linux side's root."""
    return "Z:" + path.replace("/", "\\")


class WineRun:
    """A Windows program's run whose standard output and error go to files,
    not pipes: a Wine service that the run starts (explorer.exe for the
    desktop, a winedevice.exe for a driver) inherits its handles and lives on
    with the prefix, so a pipe would never come to its end."""

    def __init__(self, command, directory, stdin=subprocess.DEVNULL):
        self.output = tempfile.TemporaryFile()
        self.error = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, cwd=directory, stdin=stdin,
                                        stdout=self.output, stderr=self.error)

    def finish(self):
        """Waits for the run (killed past the limit), and gives it as
        subprocess.run would."""
        try:
            self.process.wait(timeout=RUN_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        streams = []
        for stream in (self.output, self.error):
            stream.seek(0)
            streams.append(stream.read())
            stream.close()
        return subprocess.CompletedProcess(self.process.args, self.process.returncode, *streams)


def run_in_wine(command, directory):
    return WineRun(command, directory).finish()


def close_standard_streams():
    for stream in (0, 1, 2):
        os.close(stream)


def run_windows_case(prefix, shapegen, step_helper, case):
    directory = os.path.join(prefix.work, "steps", case.directory)
    prepare_step(directory, case)
    prefix.give_away(directory)
    for name in case.read_only:
        os.chmod(os.path.join(directory, name), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    holder = None
    try:
        if case.lock is not None:
            holder = subprocess.Popen(prefix.command(step_helper, "lock", *case.lock),
                                      cwd=directory,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            if holder.stdout.readline() != b"locked\n":
                raise AssertionError(f"{case.name}: the other program could not lock")
        program = [shapegen]
        if case.closed_streams:
            program = [step_helper, "without-standard-handles", windows_name(shapegen)]
        result = run_in_wine(
            prefix.command(*program, environment=[f"SHAPEGEN_LOG={case.log_name}"]), directory)
    finally:
        if holder is not None:
            holder.stdin.close()
            holder.wait(timeout=RUN_LIMIT_SECONDS)
    return step_outcome(directory, case, result)


def run_linux_case(reference, top, case):
    directory = os.path.join(top, case.directory)
    prepare_step(directory, case)
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SHAPEGEN_SCREEN")}
    environment["SHAPEGEN_LOG"] = case.log_name
    environment["SDL_AUDIODRIVER"] = "dummy"
    result = subprocess.run([reference], cwd=directory, stdin=subprocess.DEVNULL,
                            capture_output=True, env=environment, timeout=RUN_LIMIT_SECONDS,
                            preexec_fn=close_standard_streams if case.closed_streams else None)
    return step_outcome(directory, case, result)


def reject_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate keys in {keys}")
    return pairs


def parse_log_line(text):
    """The line as (ordered field pairs, value of each), strictly: ASCII, one
    object, every field once in its order."""
    text.decode("ascii")
    pairs = json.loads(text, object_pairs_hook=reject_duplicates)
    if not isinstance(pairs, list) or [k for k, _ in pairs] != LOG_FIELDS:
        raise ValueError(f"fields {pairs}")
    return dict(pairs)


class Checker:
    def __init__(self):
        self.failures = []

    def expect(self, case_name, what, condition, detail=""):
        if not condition:
            self.failures.append(f"{case_name}: {what} {detail}")

    def expect_equal(self, case_name, what, actual, expected):
        if actual != expected:
            self.failures.append(f"{case_name}: {what}: got {actual!r:.300}, "
                                 f"expected {expected!r:.300}")


def expected_records(case):
    """RETURN.DTA and CONTROL.DTA as the case's run must leave them."""
    original = case.files.get("RETURN.DTA", b"")
    rewritten = case.alarm and case.failure is None or (
        case.failure is not None and case.failure[1] in ("1A2F:0158", "1A2F:0176", "1A2F:0185"))
    expected_return = zero_counters(original) if rewritten else original
    old_control = case.files.get("CONTROL.DTA")
    if case.control_written:
        new = control_record(case.check_flag_set, case.alarm)
        if old_control is not None and len(old_control) > RECORD_SIZE:
            new += old_control[RECORD_SIZE:]
        expected_control = new
    else:
        expected_control = old_control
    return expected_return, expected_control


def check_log_line(check, case, line, outcome_status):
    try:
        fields = parse_log_line(line)
    except ValueError as error:
        check.expect(case.name, "the log's line is strict JSON", False, f"{error}: {line!r}")
        return None
    name = case.name
    check.expect(name, "date", re.fullmatch(r"\d{4}-\d\d-\d\d", fields["date"] or ""),
                 fields["date"])
    start = re.fullmatch(r"(\d\d):(\d\d):(\d\d)\.(\d\d)", fields["start"] or "")
    check.expect(name, "start", start, fields["start"])
    if start:
        h, m, s, c = (int(g) for g in start.groups())
        seconds = h * 3600 + m * 60 + s + c / 100
        check.expect(name, "the seed is the start's seconds, rounded",
                     abs(fields["seed"] - seconds) <= 0.51, f"{fields['seed']} {seconds}")
    # A run that could not read RETURN.DTA knows neither its counters nor its path.
    read = case.failure is None or case.failure[1] not in ("1A2F:0034", "1A2F:0052")
    check.expect_equal(name, "path", fields["path"],
                       ("alarm" if case.alarm else "figure") if read else None)
    check.expect_equal(name, "figure", fields["figure"], None)
    check.expect_equal(name, "generator", fields["generator"], None)
    original = (case.files.get("RETURN.DTA") or b"").ljust(14, b"\0")
    check.expect_equal(name, "counters as read", (fields["check_flag"], fields["counter_a"],
                                                  fields["counter_b"]),
                       struct.unpack("<h4xii", original[:14]) if read else (None, None, None))
    check.expect_equal(name, "alarm_flag", fields["alarm_flag"],
                       (-1 if case.alarm else 0) if case.control_written else None)
    message, address = case.failure or ("ok", None)
    check.expect_equal(name, "outcome", fields["outcome"], message)
    check.expect_equal(name, "address", fields["address"], address)
    check.expect_equal(name, "signal", fields["signal"], None)
    check.expect_equal(name, "exit_status", fields["exit_status"], outcome_status)
    check.expect(name, "wall_time_ms", isinstance(fields["wall_time_ms"], int) and
                 fields["wall_time_ms"] >= 0, fields["wall_time_ms"])
    check.expect_equal(name, "display_lost", fields["display_lost"], None)
    if case.alarm and case.failure is None:
        check.expect(name, "the tune kept its time on the clock",
                     fields["wall_time_ms"] >= ALARM_MILLISECONDS - 10, fields["wall_time_ms"])
    return fields


def check_windows_case(check, case, outcome):
    name = case.name
    status = 0 if case.failure is None else 1
    check.expect_equal(name, "exit status", outcome["exit_status"], status)
    check.expect_equal(name, "standard output", outcome["standard_output"],
                       b"" if case.failure is None or case.closed_streams
                       else report(*case.failure))
    # Windows text: each line of a message ends in CR LF.
    check.expect_equal(name, "standard error", outcome["standard_error"],
                       case.error_output.replace(b"\n", b"\r\n"))
    expected_return, expected_control = expected_records(case)
    check.expect_equal(name, "RETURN.DTA", outcome["RETURN.DTA"], expected_return)
    check.expect_equal(name, "CONTROL.DTA", outcome["CONTROL.DTA"], expected_control)
    if case.error_output:
        return
    log = outcome["log"] or b""
    before = b"" if case.log_before is None else case.log_before + b"\n"
    check.expect(name, "the log holds what it held, then one line of its own",
                 log.startswith(before) and log.endswith(b"\n") and
                 log.count(b"\n") == before.count(b"\n") + 1, repr(log))
    check_log_line(check, case, log[len(before):], status)


def comparable(outcome):
    """A run's outcome without what depends on when it ran, its messages as
    lines (a Windows line ends in CR LF; the report's bytes are the same on
    both hosts)."""
    result = dict(outcome)
    result["standard_error"] = outcome["standard_error"].replace(b"\r\n", b"\n")
    if outcome["log"]:
        lines = outcome["log"].split(b"\n")
        try:
            fields = parse_log_line(lines[-2])
            result["log"] = (lines[:-2], {k: v for k, v in fields.items()
                                          if k not in TIMED_FIELDS})
        except (ValueError, IndexError):
            pass
    return result


def check_control_event(check, prefix, shapegen):
    """Ctrl+C during the alarm tune: the counters already zero, no control
    record, the log's line names the event, and Windows' status of a console
    program that Ctrl+C ends. Wine hands a SIGINT of its process to the
    console's control handlers as CTRL_C_EVENT."""
    name = "Ctrl+C during the alarm tune"
    directory = os.path.join(prefix.work, "steps", "control-event")
    original = return_record(1, 8000, 0)
    prepare_step(directory, Case(name, {"RETURN.DTA": original}, alarm=True))
    prefix.give_away(directory)
    wine_run = WineRun(prefix.command(shapegen, environment=["SHAPEGEN_LOG=run.log"]), directory)
    run = wine_run.process
    deadline = time.monotonic() + RUN_LIMIT_SECONDS
    rewritten = zero_counters(original)
    while read_or_none(os.path.join(directory, "RETURN.DTA")) != rewritten:
        if run.poll() is not None or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    if run.poll() is None:
        os.kill(run.pid, signal.SIGINT)
    result = wine_run.finish()
    standard_output, standard_error = result.stdout, result.stderr
    check.expect_equal(name, "exit status", run.returncode, CONTROL_EVENT_STATUS)
    check.expect_equal(name, "output", (standard_output, standard_error), (b"", b""))
    check.expect_equal(name, "RETURN.DTA", read_or_none(os.path.join(directory, "RETURN.DTA")),
                       rewritten)
    check.expect_equal(name, "CONTROL.DTA",
                       read_or_none(os.path.join(directory, "CONTROL.DTA")), None)
    log = read_or_none(os.path.join(directory, "run.log")) or b""
    check.expect(name, "one line in the log", log.count(b"\n") == 1 and log.endswith(b"\n"),
                 repr(log))
    try:
        fields = parse_log_line(log)
    except ValueError as error:
        check.expect(name, "the log's line is strict JSON", False, f"{error}: {log!r}")
        return
    check.expect_equal(name, "the line's end", {k: fields[k] for k in (
        "path", "alarm_flag", "outcome", "address", "signal", "exit_status")}, {
        "path": "alarm", "alarm_flag": None, "outcome": "signal", "address": None,
        "signal": "CTRL_C_EVENT", "exit_status": None})


def check_concurrent_runs(check, prefix, shapegen, runs=6):
    """Runs that end together into one log: each appends one whole line."""
    name = "runs that end together, one log"
    log = os.path.join(prefix.work, "steps", "shared.log")
    directories = []
    for number in range(runs):
        directory = os.path.join(prefix.work, "steps", f"together-{number}")
        prepare_step(directory, Case(name, {"RETURN.DTA": return_record(0, 0, 0)}, alarm=False))
        prefix.give_away(directory)
        directories.append(directory)
    environment = [f"SHAPEGEN_LOG={windows_name(log)}"]
    started = [WineRun(prefix.command(shapegen, environment=environment), d) for d in directories]
    errors = [run.finish().stderr for run in started]
    check.expect_equal(name, "standard error", errors, [b""] * runs)
    lines = (read_or_none(log) or b"").split(b"\n")
    check.expect_equal(name, "lines", len(lines), runs + 1)
    for line in lines[:-1]:
        try:
            fields = parse_log_line(line)
            check.expect_equal(name, "outcome", fields["outcome"], "Illegal function call")
        except ValueError as error:
            check.expect(name, "each line is whole", False, f"{error}: {line!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shapegen", required=True)
    parser.add_argument("--step-helper", required=True)
    parser.add_argument("--reference")
    arguments = parser.parse_args()

    cases = record_cases()
    check = Checker()
    prefix = WinePrefix()
    reference_top = tempfile.mkdtemp(prefix="shapegen-linux-runs.")
    try:
        shapegen = prefix.install(arguments.shapegen)
        step_helper = prefix.install(arguments.step_helper)
        prefix.start()
        # The alarm cases take the tune's 2.5 s each: the cases run side by
        # side, in the one prefix.
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            windows_runs = {case.name: pool.submit(run_windows_case, prefix, shapegen,
                                                   step_helper, case) for case in cases}
            linux_runs = {}
            if arguments.reference:
                linux_runs = {case.name: pool.submit(run_linux_case, arguments.reference,
                                                     reference_top, case)
                              for case in cases if case.reference}
            for case in cases:
                outcome = windows_runs[case.name].result()
                check_windows_case(check, case, outcome)
                if case.name in linux_runs:
                    linux = linux_runs[case.name].result()
                    for what, windows_part in comparable(outcome).items():
                        check.expect_equal(case.name, f"{what}, against Linux's run",
                                           windows_part, comparable(linux)[what])
        check_control_event(check, prefix, shapegen)
        check_concurrent_runs(check, prefix, shapegen)
    finally:
        prefix.finish()
        shutil.rmtree(reference_top, ignore_errors=True)

    compared = " (compared with Linux's runs)" if arguments.reference else ""
    if check.failures:
        print("\n".join(check.failures))
        print(f"{len(check.failures)} checks failed")
        return 1
    print(f"{len(cases)} cases, a Ctrl+C and runs into one log: shapegen.exe as expected"
          f"{compared}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
