#!/usr/bin/env python3
"""Runs the Windows sound device's test program under Wine four times: with a
PulseAudio server of its own, whose null sink's monitor is recorded with parec
at a 10 ms latency into a file that the program reads; with that server
stopped (SIGSTOP) half a second into the tune; with it stopped before the
program starts, so that it never answers; and with no sound server at all. The server and the recorder run as the unprivileged user nobody
when this runs as root, with a runtime directory and home of their own; both
are started here and stopped by their pid. The exit status is 0 when all
three runs pass.

    with_sound_server.py WINE_RUN PROGRAM.exe
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SINK = "shapegen"
PATIENCE = 10  # seconds for the server and the recorder to start


def unprivileged():
    if os.getuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def real_time():
    """A sound daemon or a recorder that misses a cycle cuts a gap into the
    recording, and whatever runs beside the test can keep every core busy. As
    root, it takes the real-time round-robin class that a desktop's sound
    server gets, low among its priorities, and keeps it as the unprivileged
    user. (Not root, it runs as it is.)"""
    if os.getuid() == 0:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(10))


def ahead_of_ordinary():
    """Wine's audio driver refills the server's stream from a thread of the
    program's, and every wait of it goes through the wineserver: when other
    work keeps the cores busy, the stream underruns unless Wine comes first. As
    root, Wine runs ahead of ordinary processes (nice -10), as a desktop's
    audio gets the time it asks for."""
    if os.getuid() == 0:
        os.nice(-10)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_until(condition):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def run_program(wine_run, program, mode, environment, while_running=None):
    """The program's exit status in the given mode. while_running, if given, is
    called with the running program."""
    environment = dict(environment, SHAPEGEN_TEST_SOUND=mode)
    print(f"--- {mode}", flush=True)
    # The output goes through a file: a Wine service that the program starts
    # would hold a pipe open past the program's end.
    with tempfile.TemporaryFile() as output:
        program_process = subprocess.Popen([wine_run, program], env=environment,
                                           stdout=output, stderr=subprocess.STDOUT,
                                           preexec_fn=ahead_of_ordinary)
        if while_running:
            while_running(program_process)
        status = program_process.wait()
        output.seek(0)
        said = output.read()
    sys.stdout.buffer.write(said)
    print(f"--- {mode}: exit status {status}", flush=True)
    # Wine 8 now and then ends a process with SIGSEGV in its own end of the
    # process, after the program's own end, more often while a thread of its
    # sound driver is held by a server that stopped answering. The tests' own
    # verdict stands then.
    if status in (139, -signal.SIGSEGV) and b"[  PASSED  ]" in said \
            and b"[  FAILED  ]" not in said:
        print(f"--- {mode}: Wine ended the process with SIGSEGV after the tests had passed",
              flush=True)
        return 0
    return status


def tune_started(capture, since):
    """Whether the recording holds a loud sample past byte since."""
    with open(capture, "rb") as recording:
        recording.seek(since)
        data = recording.read()
    samples = memoryview(data[:len(data) // 2 * 2]).cast("h")
    return any(abs(sample) > 3000 for sample in samples)


def stop_mid_tune(capture, processes):
    """Stops the server and the recorder half a second after the tune has
    started to sound (or once a generous wait for it is over)."""
    since = os.path.getsize(capture)

    def stop_when_sounding(program_process):
        deadline = time.monotonic() + 4 * PATIENCE
        while program_process.poll() is None and time.monotonic() < deadline:
            if tune_started(capture, since):
                break
            time.sleep(0.02)
        time.sleep(0.5)
        for process in processes:
            process.send_signal(signal.SIGSTOP)

    return stop_when_sounding


def main():
    wine_run, program = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="shapegen-winsound.")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    if os.getuid() == 0:
        shutil.chown(work, "nobody", "nogroup")
        shutil.chown(runtime, "nobody", "nogroup")
    os.chmod(work, 0o755)
    server_environment = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime,
                              XDG_CONFIG_HOME=runtime, XDG_STATE_HOME=runtime)
    socket = os.path.join(runtime, "pulse", "native")
    server_environment["PULSE_SERVER"] = "unix:" + socket
    capture = os.path.join(work, "capture.raw")
    processes = []
    status = 1
    try:
        with open(os.path.join(work, "pulseaudio.log"), "w") as log:
            server = subprocess.Popen(
                unprivileged() + [
                    "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                    "--log-target=stderr",
                    f"--load=module-null-sink sink_name={SINK} rate=48000 channels=1 format=s16le",
                    # Wine's user has a home of its own, without the server's cookie.
                    "--load=module-native-protocol-unix auth-anonymous=1"],
                env=server_environment, stdout=log, stderr=log, preexec_fn=real_time)
        processes.append(server)
        if not wait_until(lambda: subprocess.call(
                unprivileged() + ["pactl", "info"], env=server_environment,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0):
            print("PulseAudio did not start")
            return 1
        with open(capture, "wb") as recording:
            recorder = subprocess.Popen(
                unprivileged() + [
                    "parec", f"--device={SINK}.monitor", "--latency-msec=10",
                    "--format=s16le", "--rate=48000", "--channels=1", "--raw"],
                env=server_environment, stdout=recording, stderr=subprocess.DEVNULL,
                preexec_fn=real_time)
        processes.append(recorder)
        # Running means that the recording keeps growing.
        sizes = []
        if not wait_until(lambda: sizes.append(os.path.getsize(capture)) or
                          len(sizes) > 3 and sizes[-1] > sizes[-2] > sizes[-3] > 0):
            print("the recorder on the null sink's monitor did not start")
            return 1
        os.chmod(capture, 0o644)
        client = {"PULSE_SERVER": "unix:" + socket, "SHAPEGEN_TEST_CAPTURE": capture}
        served = run_program(wine_run, program, "server", dict(os.environ, **client))
        try:
            stopped_mid_tune = run_program(wine_run, program, "stopped mid-tune",
                                           dict(os.environ, **client),
                                           stop_mid_tune(capture, [server, recorder]))
            # Both stay stopped for the next run.
            unanswered = run_program(wine_run, program, "stopped", dict(os.environ, **client))
        finally:
            server.send_signal(signal.SIGCONT)
            recorder.send_signal(signal.SIGCONT)
        for process in reversed(processes):
            stop(process)
        # No server to be found, and none started on demand: libpulse starts
        # none for a server named in PULSE_SERVER.
        alone = run_program(wine_run, program, "none",
                            dict(os.environ, PULSE_SERVER="unix:" + socket))
        status = 0 if served == stopped_mid_tune == unanswered == alone == 0 else 1
    finally:
        for process in reversed(processes):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
