#!/usr/bin/env python3
"""The real quelbriner on a private Xvfb, asked for a scale that gives its
window no pixels, or more than an X11 window can have.

    bad_scale_test.py QUELBRINER

A QT_SCALE_FACTOR that Qt takes as a number but that is 0, negative, not a
number or huge is left out: under openbox (where Qt's first paint of a
window without pixels would crash) the program says so in one line, opens
at scale 1, at its stored outer place and size, and ends with exit code 0
once the window is closed. A screen
that Qt itself scales beyond what the window can be drawn at (Xft.dpi 96000,
the scale 1000) ends the start with one line and exit code 1. Each row's
error output is compared whole; nothing crashes. Every wait is bounded.
"""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, expect, outcome, wait_for  # noqa: E402
from window_layout import OUTER  # noqa: E402

END_LIMIT = 10.0

NEEDED = "the window needs a scale above 0 and at most 50"

# QT_SCALE_FACTOR as given, each refused.
REFUSED = ["0", "-1", " -1", "-0.5", "nan", "inf", "1e9", "51"]


# What LeakSanitizer adds at a clean exit in the sanitizer build, where it
# is told to show the suppressions it used: a block between two rules.
SUPPRESSIONS = re.compile(r"-{10,}\nSuppressions used:\n.*?\n-{10,}\n\n?\Z", re.DOTALL)


def own_output(text):
    """The program's error output without the leak checker's closing block."""
    return SUPPRESSIONS.sub("", text)


def ignored(value):
    return 'quelbriner: ignoring QT_SCALE_FACTOR "%s" (%s); starting at scale 1' % (value, NEEDED)


def started_at_scale_1(x, program, number, value):
    log = "program-%d" % number
    process = x.spawn([program], env=x.environment(QT_SCALE_FACTOR=value), log=log)
    window = wait_for("the window with QT_SCALE_FACTOR %r" % value,
                      lambda: process.poll() is not None or x.windows(),
                      expected="a window shown", show=lambda _: outcome(process))
    if process.poll() is not None:
        raise Failure("QT_SCALE_FACTOR %r" % value, "the window shown", outcome(process))
    wait_for("the outer place and size at scale 1 with QT_SCALE_FACTOR %r" % value,
             lambda: (process.poll(), x.outer(window[0])),
             accept=lambda seen: seen[0] is not None or seen[1] == OUTER,
             expected=repr(OUTER), show=lambda seen: "%r, %s" % (seen[1], outcome(process)))
    if process.poll() is not None:
        raise Failure("QT_SCALE_FACTOR %r" % value, "the window open", outcome(process))
    x.close_window(window[0])
    try:
        process.wait(timeout=END_LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("QT_SCALE_FACTOR %r: still running %.0f s after the window was closed"
                      % (value, END_LIMIT)) from None
    expect("QT_SCALE_FACTOR %r: the end" % value, "exit code 0", outcome(process))
    expect("QT_SCALE_FACTOR %r: the error output" % value, ignored(value) + "\n",
           own_output(x.log(log)))
    print("ok: QT_SCALE_FACTOR %r: one line, opened at scale 1" % value)


def output_name(x):
    """The name of Xvfb's one output, as xrandr tells it."""
    for line in x.run("xrandr").splitlines():
        if " connected" in line:
            return line.split()[0]
    raise Failure("xrandr", "a connected output", "none")


def screen_too_large(program):
    with XSession(dpi=96000) as x:
        process = x.start(program)
        try:
            process.wait(timeout=END_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("at Xft.dpi 96000", "the start ended", "still running") from None
        expect("at Xft.dpi 96000: the end", "exit code 1", outcome(process))
        expect("at Xft.dpi 96000: the error output",
               'quelbriner: cannot draw the window at the scale 1000 of the screen "%s" (%s)\n'
               % (output_name(x), NEEDED), own_output(x.program_log()))
        print("ok: Xft.dpi 96000: one line, exit code 1")


def bad_scales(program):
    with XSession(rules="") as x:
        for number, value in enumerate(REFUSED):
            started_at_scale_1(x, program, number, value)
    screen_too_large(program)


if __name__ == "__main__":
    harness.main_on_paths(bad_scales, "QUELBRINER")
