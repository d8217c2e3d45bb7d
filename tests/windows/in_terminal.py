#!/usr/bin/env python3
"""Runs a command with a terminal of its own on standard input, into which
nothing is ever typed; standard output and error stay the caller's. What the
command shows on the terminal is read and dropped. The exit status is the
command's (128 + N when signal N ended it).

    in_terminal.py COMMAND [ARGUMENT]...
"""
import fcntl
import os
import subprocess
import sys
import termios
import threading


def main():
    leader, follower = os.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(sys.argv[1:], stdin=follower, preexec_fn=take_terminal)
    os.close(follower)

    def drop_what_is_shown():
        try:
            while os.read(leader, 4096):
                pass
        except OSError:
            pass  # the terminal has gone with the command

    threading.Thread(target=drop_what_is_shown, daemon=True).start()
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
