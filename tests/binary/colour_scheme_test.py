#!/usr/bin/env python3
"""A colour scheme switched at run time by the desktop is the same as a start
in that scheme: the real quelbriner under openbox on a private Xvfb, its
colours set by qt6ct (QT_QPA_PLATFORMTHEME=qt6ct), whose settings live in a
private XDG_CONFIG_HOME.

    colour_scheme_test.py QUELBRINER

In every start the user tabs to the first edit, which selects its text, and
another window takes the activation: the selection hides. First two fresh
starts give the pictures to compare with, each of the window's client area
then: one in Fusion's own colours, one in qt6ct's dark scheme "darker". Then
the program starts in the light colours. qt6ct's settings
are then switched to the dark scheme and back, as its settings program
does; qt6ct sees its folder change and sets the new palette. After each
switch the inactive window must become, pixel for pixel, the fresh start's
picture in that scheme: the hidden selection included, which would show in
the scheme's highlight or in the last scheme's background.

Needs Xvfb, openbox, xmessage, wmctrl and qt6ct (through the shared harness).
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, expect, wait_for  # noqa: E402
from window_layout import place as control_place  # noqa: E402

TXT_ROT = control_place("txtRotV")

DARK_SCHEME = "/usr/share/qt6ct/colors/darker.conf"
SETTINGS = """[Appearance]
custom_palette=%s
color_scheme_path=%s
style=Fusion
standard_dialogs=default
"""


class Session:
    def __init__(self, x, program):
        self.x, self.program = x, program
        self.config = os.path.join(x.work, "config")
        os.makedirs(os.path.join(self.config, "qt6ct"))
        # Another window, clear of the program's, to take the activation.
        self.other_process = x.start("xmessage", "-geometry", "+0+0", "another window")
        self.other = x.window("xmessage")

    def use_scheme(self, dark):
        """Writes qt6ct's settings as its settings program does: a new file
        in place of the old, which qt6ct hears as a change of its folder."""
        folder = os.path.join(self.config, "qt6ct")
        draft = os.path.join(folder, ".qt6ct.conf.new")
        with open(draft, "w") as f:
            f.write(SETTINGS % ("true" if dark else "false", DARK_SCHEME))
        os.replace(draft, os.path.join(folder, "qt6ct.conf"))

    def start(self):
        process = self.x.start(self.program, QT_QPA_PLATFORMTHEME="qt6ct",
                               XDG_CONFIG_HOME=self.config)
        if process.poll() is not None:
            raise Failure("the program running", "running", "ended with %r" % process.poll())
        # A start loads qt6ct and its style: on a busy machine it takes longer
        # than a step.
        window = wait_for("the program's window",
                          lambda: [w for w in self.x.windows() if self.x.x.viewable(w)]
                          or process.poll(), limit=3 * harness.STEP_LIMIT)
        if process.poll() is not None:
            raise Failure("the program running", "running", "ended with %r" % process.poll())
        window = window[0]
        self.x.await_active(window)
        return process, window

    def activate_other(self):
        self.x.run("wmctrl", "-i", "-a", str(self.other))
        wait_for("the other window active", lambda: self.x.active_window() == self.other)

    def picture(self, window):
        """The client area's pixels, as bytes, with its place and size."""
        rect = self.x.client(window)
        return rect, self.x.capture(rect).image.tobytes()

    def close(self, process, window):
        self.x.close_window(window)
        expect("exit code after the window was closed", 0, process.wait(timeout=10))

    def select_and_leave(self, window):
        """Tab to the first edit, which selects its text, and activate the
        other window: the selection hides."""
        self.x.keys("Tab", "Tab", "Tab")
        wait_for("txtRotV's text selected on Tab",
                 lambda: highlighted(self.x, window, TXT_ROT) > 0)
        self.activate_other()
        wait_for("no selection shown in the inactive window",
                 lambda: highlighted(self.x, window, TXT_ROT) == 0)

    def fresh_picture(self, dark):
        self.use_scheme(dark)
        process, window = self.start()
        self.select_and_leave(window)
        # Once painted in the scheme: two pictures in a row agree.
        last = [None]

        def settled():
            now = self.picture(window)
            same, last[0] = now == last[0], now
            return same
        wait_for("a fresh start in the %s scheme painted" % ("dark" if dark else "light"),
                 settled)
        self.close(process, window)
        return last[0]


def differences(seen, expected):
    """How many pixels differ, and the first of them, in the client area."""
    (rect, a), (_, b) = seen, expected
    if len(a) != len(b):
        return "a client area of %r against %r" % (rect, expected[0])
    stride = len(a) // rect[3]
    per_pixel = stride // rect[2] if rect[2] else 4
    count, first = 0, None
    for i in range(0, len(a), per_pixel):
        if a[i:i + per_pixel] != b[i:i + per_pixel]:
            count += 1
            if first is None:
                first = ((i % stride) // per_pixel, i // stride,
                         a[i:i + per_pixel].hex(), b[i:i + per_pixel].hex())
    return ("%d pixels differ, the first at %r of the client area (seen, expected)"
            % (count, first))


def highlighted(x, window, rect):
    """How many pixels inside an edit are saturated: neither scheme's edit
    colours are, its highlight is."""
    cx, cy, _, _ = x.client(window)
    rows = x.pixels(cx + rect[0] + 3, cy + rect[1] + 3, rect[2] - 6, rect[3] - 6)
    return sum(1 for row in rows for p in row if max(p) - min(p) > 60)


def switch(program):
    with XSession(rules="") as x:
        s = Session(x, program)
        dark = s.fresh_picture(dark=True)
        light = s.fresh_picture(dark=False)
        if dark[1] == light[1]:
            raise Failure("the dark scheme's picture", "unlike the light one's", "the same")

        s.use_scheme(False)
        process, window = s.start()
        s.select_and_leave(window)
        for scheme, expected in (("light, at the start", light), ("dark", dark),
                                 ("light again", light), ("dark again", dark)):
            if scheme != "light, at the start":
                s.use_scheme(expected is dark)
            wait_for("the inactive window as a fresh start in the %s scheme" % scheme,
                     lambda: s.picture(window), accept=lambda seen: seen == expected,
                     expected="the fresh start's picture",
                     show=lambda seen: differences(seen, expected))
        # Back in the window, the selection is still there and shows.
        x.run("wmctrl", "-i", "-a", str(window))
        x.await_active(window)
        wait_for("the selection shown again with the window active",
                 lambda: highlighted(x, window, TXT_ROT) > 0)
        s.close(process, window)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: colour_scheme_test.py QUELBRINER")
    code = harness.main(switch, sys.argv[1])
    if code == 0:
        print("ok: colour scheme switched and back")
    sys.exit(code)


if __name__ == "__main__":
    main()
