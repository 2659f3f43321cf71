#!/usr/bin/env python3
"""Runs the real quelbriner on a private Xvfb and works it with real key and
mouse input, checking what the window shows by its pixels and its clipboard.

    drive_window.py QUELBRINER [--screenshot PNG]

With --screenshot, or with QUELBRINER_SCREENSHOT naming a file, the window as
it stands at the end (dark blue on cream) is also saved there as a PNG.

No window manager runs, so the script does the two things that one would do:
it gives the mapped window the input focus, and it closes the window by
sending it WM_DELETE_WINDOW. Every wait is bounded; the whole run gives up
after RUN_BUDGET seconds, and Xvfb and the program are ended on every way out.

Needs Xvfb, xdotool, xclip, python3-xlib and python3-pil (through the shared
harness).
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, time_left, wait_for  # noqa: E402
from window_layout import CAPTION, OUTER, centre, on_screen, place  # noqa: E402

RUN_BUDGET = 45.0  # seconds; CTest's own timeout lies above it

WHITE = (255, 255, 255)


def hexcolour(rgb):
    return "#%02X%02X%02X" % rgb


def on_screen_at(name):
    """A control's place on the screen: with no window manager the client
    area is where the window is."""
    return on_screen(place(name), OUTER)


def between(low, high, value):
    return all(min(a, b) <= v <= max(a, b) for a, b, v in zip(low, high, value))


def colour_problems(screen, fg, bg):
    """What the picture shows wrongly for foreground fg and background bg."""
    problems = []
    expected = {}
    for suffix, whole, (r, g, b) in (("V", "pnlVordergrund", fg), ("H", "pnlHintergrund", bg)):
        expected["pnlRot" + suffix] = (r, 0, 0)
        expected["pnlGruen" + suffix] = (0, g, 0)
        expected["pnlBlau" + suffix] = (0, 0, b)
        expected[whole] = (r, g, b)
    for name, colour in expected.items():
        left, top, width, height = on_screen_at(name)
        # The middle and four points near the corners, clear of the raised
        # edge one pixel wide.
        for x, y in ((left + width // 2, top + height // 2), (left + 3, top + 3),
                     (left + width - 4, top + 3), (left + 3, top + height - 4),
                     (left + width - 4, top + height - 4)):
            seen = screen.at(x, y)
            if seen != colour:
                problems.append("%s at (%d,%d): expected %s, saw %s"
                                % (name, x, y, hexcolour(colour), hexcolour(seen)))
                break

    # The preview: the panel in the background colour, the label on it in the
    # same colour with its letters in the foreground colour. Anti-aliased
    # edges of the letters blend the two, channel by channel.
    left, top, width, height = on_screen_at("pnlErgebnis")
    label_left, label_top, label_width, label_height = on_screen_at("lblVordergrund")
    label = (label_left, label_top, label_left + label_width, label_top + label_height)
    letters, outside, stray = 0, None, None
    for y in range(top + 1, top + height - 1):
        for x in range(left + 1, left + width - 1):
            seen = screen.at(x, y)
            if seen == bg:
                continue
            if not (label[0] <= x < label[2] and label[1] <= y < label[3]):
                outside = outside or (x, y, seen)
            elif seen == fg:
                letters += 1
            elif not between(fg, bg, seen):
                stray = stray or (x, y, seen)
    if outside:
        problems.append("pnlErgebnis at (%d,%d): expected %s, saw %s"
                        % (outside[0], outside[1], hexcolour(bg), hexcolour(outside[2])))
    # "Vordergrund" in bold 64-pixel letters covers some 6000 pixels fully.
    if fg != bg and letters < 1000:
        problems.append("lblVordergrund: expected letters in %s, saw %d such pixels"
                        % (hexcolour(fg), letters))
    if stray:
        problems.append("lblVordergrund at (%d,%d): expected %s, %s or a blend, saw %s"
                        % (stray[0], stray[1], hexcolour(fg), hexcolour(bg), hexcolour(stray[2])))
    # Above the capitals the label shows its own background, which must be
    # the panel's and no blend of anything.
    wrong = next(((x, y, screen.at(x, y)) for y in range(label[1] + 3, label[1] + 8)
                  for x in range(label[0] + 2, label[2] - 2) if screen.at(x, y) != bg), None)
    if wrong:
        problems.append("lblVordergrund's background at (%d,%d): expected %s, saw %s"
                        % (wrong[0], wrong[1], hexcolour(bg), hexcolour(wrong[2])))
    return problems


class Driven:
    """The program on its own display, and what the checks ask of it."""

    def __init__(self, x, program):
        self.x = x
        self.app = x.start(program, QT_STYLE_OVERRIDE="Fusion")
        x.watch(self.app)
        self.window = None

    def expect_colours(self, what, fg, bg):
        def read():
            screen = self.x.capture(OUTER)
            return screen, colour_problems(screen, fg, bg)

        screen, _ = wait_for(what, read, accept=lambda seen: not seen[1],
                             expected="foreground %s, background %s"
                             % (hexcolour(fg), hexcolour(bg)),
                             show=lambda seen: "\n    ".join([""] + seen[1]))
        print("ok: %s: foreground %s, background %s" % (what, hexcolour(fg), hexcolour(bg)))
        return screen

    def expect_drag_colours(self, what, fg, red, blue, low, high):
        """The background while its green channel is dragged: any value in
        low..high, but the same one in every place that shows it."""
        def read():
            screen = self.x.capture(OUTER)
            green = screen.at(*centre(on_screen_at("pnlGruenH")))[1]
            problems = colour_problems(screen, fg, (red, green, blue))
            if not low <= green <= high:
                problems.append("pnlGruenH: expected green in %d..%d, saw %d" % (low, high, green))
            return green, problems

        green, _ = wait_for(what, read, accept=lambda seen: not seen[1],
                            expected="one green value in %d..%d throughout" % (low, high),
                            show=lambda seen: "\n    ".join([""] + seen[1]))
        print("ok: %s: green %d" % (what, green))
        return green

    def await_clipboard(self, what, text):
        wait_for(what, self.x.clipboard, accept=lambda seen: seen == text,
                 expected="clipboard %r" % text, show=lambda seen: "clipboard %r" % seen)

    def copy_and_expect(self, what, text, select_all=True):
        # A marker first, so that what is read afterwards was really copied
        # now.
        marker = "(cleared by the display test)"
        self.x.set_clipboard(marker)
        self.await_clipboard("clearing the clipboard", marker)
        self.x.keys(*(["ctrl+a"] if select_all else []), "ctrl+c")
        self.await_clipboard(what, text)
        print("ok: %s: clipboard %r" % (what, text))


def check_window(session):
    windows = wait_for("the program's window", session.x.windows,
                       expected="one mapped window named %s" % CAPTION)
    if len(windows) != 1:
        raise Failure("window", "one mapped window named %s" % CAPTION,
                      "%d of them" % len(windows))
    session.window = windows[0]
    caption, pid = session.x.name(session.window), session.x.pid(session.window)
    geometry = session.x.client(session.window)
    seen = "caption %r, pid %s, at %d,%d size %dx%d" % ((caption, pid) + geometry)
    expected = "caption %r, pid %d, at %d,%d size %dx%d" % ((CAPTION, session.app.pid) + OUTER)
    if seen != expected:
        raise Failure("window", expected, seen)
    print("ok: window: " + seen)


def keys_on_first_stop(session):
    """The window takes the focus on sbRotV, whose keys move the red channel."""
    # A window manager would give the new window the focus; the window then
    # puts it on its first tab stop.
    session.x.focus(session.window)
    session.x.keys("Down", "Down", "Down")
    session.expect_colours("sbRotV, Down three times", (3, 0, 0), WHITE)
    session.x.keys("End", "Down", "Prior", "Prior")
    session.expect_colours("sbRotV, End, Down at the bottom, Page Up twice", (253, 0, 0), WHITE)
    session.x.keys("Home", "Up", "Next")
    session.expect_colours("sbRotV, Home, Up at the top, Page Down", (1, 0, 0), WHITE)


def typing_into_red_edit(session):
    """Typed values reach the channel; refused ones give the text back."""
    # Tab over sbGruenV and sbBlauV into txtRotV, which selects its text.
    session.x.keys("Tab", "Tab", "Tab")
    session.x.type("200")
    session.expect_colours("txtRotV, 200 typed over its text", (200, 0, 0), WHITE)
    session.x.keys("ctrl+a")
    session.x.type("300")
    session.expect_colours("txtRotV, 300 typed: its last key refused", (30, 0, 0), WHITE)
    session.copy_and_expect("txtRotV after 300", "30")
    session.x.keys("ctrl+a")
    session.x.type("200")
    session.x.keys("End")
    session.x.type("5")
    session.expect_colours("txtRotV, 5 typed after 200", (200, 0, 0), WHITE)
    session.copy_and_expect("txtRotV after 2005 refused", "200")
    session.x.keys("ctrl+a", "Delete")
    session.copy_and_expect("txtRotV emptied", "200")


def mouse_on_background(session, fg):
    """Arrow, trough and thumb of the background's scroll bars, all at 255."""
    left, top, width, height = on_screen_at("sbRotH")
    session.x.click(left + width // 2, top + 5)
    session.expect_colours("sbRotH, click on its top arrow", fg, (254, 255, 255))
    session.x.click(left + width // 2, top + height // 2)
    session.expect_colours("sbRotH, click in the trough above its thumb", fg, (253, 255, 255))

    # At 255 the thumb of sbGruenH rests on its bottom arrow. The window
    # follows the thumb while it is dragged, not only when it is let go.
    left, top, width, height = on_screen_at("sbGruenH")
    x, y = left + width // 2, top + height - 20
    session.x.press(x, y)
    try:
        session.x.move(x, y - 60)
        session.expect_drag_colours("sbGruenH, thumb dragged up 60 pixels", fg, 253, 255, 32, 223)
        session.x.move(x, top + 2)
        session.expect_colours("sbGruenH, thumb dragged past its top", fg, (253, 0, 255))
    finally:
        session.x.release()
    session.expect_colours("sbGruenH, thumb released", fg, (253, 0, 255))


def copying_notations(session, fg, bg):
    """The notations, copied the way a user copies them; typing into one
    changes nothing."""
    session.x.click(*centre(on_screen_at("txtVordergrundHex")))
    session.copy_and_expect("txtVordergrundHex", "#C80000;")
    session.x.click(*centre(on_screen_at("txtHintergrund")))
    session.copy_and_expect("txtHintergrund", "rgb(253,0,255);")
    session.x.keys("End")
    session.x.type("x")
    session.copy_and_expect("txtHintergrund after x typed into it", "rgb(253,0,255);")
    session.expect_colours("after the notations were copied", fg, bg)


def typing_along_tab_order(session):
    """Dark blue on cream, typed into the six decimal edits along the tab
    order, which runs on through the notations and wraps to sbRotV."""
    session.x.click(*centre(on_screen_at("txtRotV")))
    session.x.keys("ctrl+a")
    session.x.type("32")
    for text in ("48", "96"):
        session.x.keys("Tab")
        session.x.type(text)
    # txtVordergrund, txtVordergrundHex, sbRotH, sbGruenH, sbBlauH, txtRotH
    session.x.keys(*["Tab"] * 6)
    session.x.type("250")
    for text in ("244", "227"):
        session.x.keys("Tab")
        session.x.type(text)
    navy, cream = (32, 48, 96), (250, 244, 227)
    session.expect_colours("all six channels typed", navy, cream)
    # Tab selects the whole notation, so copying needs no Ctrl+A.
    session.x.keys("Tab", "Tab")
    session.copy_and_expect("txtHintergrundHex entered by Tab", "#FAF4E3;", select_all=False)
    session.x.keys("Tab", "Down")
    session.expect_colours("Tab from the last stop to sbRotV, Down", (33, 48, 96), cream)
    session.x.keys("Up")
    session.x.move(0, 0)
    return session.expect_colours("sbRotV, Up", navy, cream)


def closing(session):
    session.x.close_window(session.window)
    try:
        code = session.app.wait(time_left(5.0))
    except subprocess.TimeoutExpired:
        raise Failure("close", "the program ended after WM_DELETE_WINDOW", "still running") from None
    if code != 0:
        raise Failure("close", "exit code 0", "exit code %d" % code)
    print("ok: closed by WM_DELETE_WINDOW, exit code 0")


def drive(program, screenshot):
    harness.run_budget(RUN_BUDGET)
    with XSession() as x:
        session = Driven(x, program)
        check_window(session)
        session.expect_colours("start", (0, 0, 0), WHITE)
        keys_on_first_stop(session)
        typing_into_red_edit(session)
        red = (200, 0, 0)
        mouse_on_background(session, red)
        copying_notations(session, red, (253, 0, 255))
        screen = typing_along_tab_order(session)
        if screenshot:
            with open(screenshot, "wb") as out:
                out.write(screen.png(OUTER))
            print("saved the window to " + screenshot)
        closing(session)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the quelbriner executable")
    parser.add_argument("--screenshot", default=os.environ.get("QUELBRINER_SCREENSHOT"),
                        help="save the window at the end to this PNG")
    args = parser.parse_args()

    missing = [tool for tool in ("Xvfb", "xdotool", "xclip") if shutil.which(tool) is None]
    if missing:
        print("FAIL: needs %s on the PATH" % ", ".join(missing))
        return 1
    return harness.main(drive, os.path.abspath(args.program), args.screenshot)


if __name__ == "__main__":
    sys.exit(main())
