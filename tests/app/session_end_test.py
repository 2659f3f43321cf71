#!/usr/bin/env python3
"""The end of the desktop session (SIGTERM, SIGHUP) ends the program at once
with exit code 0.

    session_end_test.py QUELBRINER

For each signal the program starts on Qt's offscreen platform; the signal
goes once the program catches it (its handler shows in /proc), however long
a loaded machine takes to get there. Every wait is bounded; the program is
ended on every way out.
"""
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, Processes, environment, outcome, wait_for  # noqa: E402

CATCH_LIMIT = 20.0  # from the start to the handler in place; hang protection only
END_LIMIT = 10.0


def catches(pid, number):
    """Whether the process catches the signal, by the mask of caught signals
    in /proc; None once the process has gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return (int(line.split()[1], 16) >> (number - 1)) & 1 == 1
    except OSError:
        return None
    return None


def end_by(program, number):
    name = signal.Signals(number).name
    with Processes() as p:
        app = p.spawn([program], env=environment(p.work, QT_QPA_PLATFORM="offscreen"),
                      log="program")
        wait_for("quelbriner catching %s" % name,
                 lambda: app.poll() is not None or catches(app.pid, number),
                 limit=CATCH_LIMIT)
        if app.poll() is not None:
            raise Failure("quelbriner before %s was sent" % name, "running",
                          "ended, " + outcome(app))
        app.send_signal(number)
        try:
            code = app.wait(timeout=END_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("after %s" % name, "the program ended", "still running") from None
        if code != 0:
            raise Failure("after %s" % name, "exit code 0", outcome(app))
        print("ok: %s ended the program with exit code 0" % name)


def session_end(program):
    for number in (signal.SIGTERM, signal.SIGHUP):
        end_by(program, number)


if __name__ == "__main__":
    harness.main_on_paths(session_end, "QUELBRINER")
