#!/usr/bin/env python3
"""The real quelbriner under a real window manager (openbox on a private
Xvfb), worked with real keys, its geometry read back from the X server.

    window_manager_test.py SCENARIO QUELBRINER

Scenarios:
  place       opens at its stored outer place and size, which openbox's frame
              already has as it is first mapped; the first focus is on the
              first scroll bar; moved by the user, then maximised and
              restored, it comes back where the user left it; Alt+F4 ends it
              with exit code 0
  keys        in a window smaller than its content, keys in an edit scroll
              nothing, keys on a scroll bar still move its channel
  maximized   a window rule maps it maximised; it keeps that, takes the first
              focus, and restores to its stored outer place and size
  minimized   a window rule maps it minimised; it takes no focus, and restores
              to its stored place and size with the first focus
  display-argument
              Qt's -display names the display with openbox while DISPLAY
              names another live X server: the window opens on the named one,
              its frame asked of that display's window manager, at its stored
              outer place and size from its first mapping
  place-unasked, maximized-unasked, minimized-unasked
              the same with a window manager that does not offer to tell the
              frame before the first mapping (openbox, with
              _NET_REQUEST_FRAME_EXTENTS taken from what it says it supports):
              the window is placed once the frame comes with the mapping
  selection   an edit's selection shows only while the edit has the focus
  scaled      on a 192 dpi screen Qt doubles every pixel: the window is its
              stored size in device-independent pixels, from its first mapping
  fit-WxH-SCALE[-panel]
              on a W by H screen at a scale (Xft.dpi, or Qt's QT_SCALE_FACTOR
              for 1.75), below a panel where named, with no window manager
              where "bare": where the stored place fits the work area the
              window opens exactly there; where it does not, moved by the
              least amount that makes it fit, its size kept, as first mapped;
              maximised and restored it comes back there
  fit-unknown-screen
              with no window manager, on screens where the one under the
              stored place's middle does not tell where the window goes (the
              middle beyond a small screen, no RandR, a second X screen, two
              monitors side by side with the middle under neither): it opens
              wholly on the first screen, moved by the least amount, or at
              its left or top edge where it is larger than the screen
  place-like-plain-qt-1.5 PLAIN_WINDOW
              at Qt's scale factor 1.5, the window's outer top left lands
              where that of a plain Qt window asked for the same place lands,
              which is the stored place scaled and rounded
  unscaled    on a 120 dpi screen with Qt's scaling off, the layout grows with
              the window font while the outer size stays as stored
  server-first
              the session ends with the X server gone before the program's
              own SIGTERM comes, after the program found its connection
              broken: it still ends with exit code 0
  server-lost the X server goes away with no end signal for the program (a
              crashed server, a lost remote display): whether it ends at once
              or after its wait for a session's end, it ends with a non-zero
              exit code; and so it does when the loss is reported and no
              signal follows within its wait
  writes-broken
              the X connection breaks on the program's way out only (the
              test passes it on, and stops taking the program's writes): the
              program's next write gives an error, not SIGPIPE, the loss is
              reported and it ends with exit code 1, or 0 where SIGTERM
              follows the report
  server-races CLIPBOARD_MANAGER
              the X server goes while the program is busy with it, rounds in
              a row on fresh servers: while it draws (a held scroll-bar
              arrow), with the session's end after the loss or none; during
              the clipboard's hand-over that the session's end began; with
              the end signal waiting in the stopped program: it ends by its
              exit code each time (0 after a session's end, 1 without), never
              by a signal; and once with the server stopped as the session
              ends, a notation to keep: it ends with 0 all the same
  icewm       the same window under icewm, whose reports of a first mapping
              come in another order: it opens at its stored outer place and
              size, from its first mapping; maximised and restored it comes
              back there, and once the user has moved it, back where the user
              left it
  clipboard-manager CLIPBOARD_MANAGER
              a notation copied from an edit can still be pasted after the
              program ends, closed with Alt+F4 or by SIGTERM or SIGHUP (a
              session's end), also with SIGHUP coming during the hand-over
              that SIGTERM began: it hands the clipboard to the desktop's
              clipboard manager (here the test's own) on its way out, and
              ends with exit code 0
  thick-openbox[-unasked|-maximized|-minimized|-WxH-SCALE[-panel]]
              under openbox with a theme of the test's own whose frame is far
              thicker than the one the stored outer size was made for (on a W
              by H screen at a scale, below a panel where named; started as
              named, or with a window manager that does not tell the frame
              before the first mapping): the client area has the content's
              whole size, with none of the window's own scroll bars and the
              whole background swatch and preview in view; the outer
              rectangle is that frame around it, at the stored place moved by
              the least amount that keeps it in the work area, from its first
              mapping where the frame was told beforehand; maximised and
              restored it comes back to the same place and size
  thick-xfwm4-xhdpi
              the same under xfwm4 with its theme for 144 dpi screens
              (Default-xhdpi), at 144 dpi
  failed-start NO_MEMORY_FOR_WINDOW
              memory runs out while the window is made (the preloaded
              library's doing): the program says so in a message box and on
              its error output, and ends with exit code 1 once the box is
              closed
"""

import random
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, expect, wait_for  # noqa: E402
from Xlib import X  # noqa: E402
from window_layout import CONTENT, OUTER  # noqa: E402
from window_layout import place as control_place  # noqa: E402

# Places in the window's content: the foreground's red swatch, its decimal
# edits and hex notation, and the left edge of the background's group box.
RED_SWATCH = control_place("pnlRotV")
TXT_ROT = control_place("txtRotV")
TXT_GRUEN = control_place("txtGruenV")
TXT_VORDERGRUND_HEX = control_place("txtVordergrundHex")
BACKGROUND_GROUP_LEFT = control_place("groupHintergrund")[0]

BLACK, WHITE, RED = (0, 0, 0), (255, 255, 255), (255, 0, 0)
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
# What Qt says when the X server has gone.
LOST_CONNECTION = "The X11 connection broke"


def inside(rect, dx=0, dy=0):
    """A point well inside a rectangle of the content, past its edge."""
    return (rect[0] + rect[2] // 2 + dx, rect[1] + rect[3] // 2 + dy)


class FirstMapping:
    """Where the window manager's frame stood, and how large it was, when it
    was first mapped: watched from before the program starts, on a connection
    of its own that hears every change among the root window's children."""

    def __init__(self, x):
        self.connection = x.listener(X.SubstructureNotifyMask)
        self.geometry = {}  # a top-level window's place and size just now
        self.first = {}     # ... when it was first mapped

    def read(self):
        for event in self.connection.events(sync=True):
            if event.type in (X.CreateNotify, X.ConfigureNotify):
                self.geometry[event.window.id] = (event.x, event.y, event.width, event.height)
            elif event.type == X.MapNotify:
                self.first.setdefault(event.window.id, self.geometry.get(event.window.id))

    def of(self, window):
        """The first mapping of the frame around `window`."""
        self.read()
        frame = self.connection.top_level(window)
        if frame not in self.first:
            raise Failure("the first mapping of window 0x%x's frame 0x%x" % (window, frame),
                          "seen", "not seen")
        return self.first[frame]


def withhold_frame_request(x):
    """Takes _NET_REQUEST_FRAME_EXTENTS from what the window manager says
    it supports, so the program does not ask it for the frame."""
    supported = x.x.property(x.x.root, "_NET_SUPPORTED") or []
    request = x.x.atom("_NET_REQUEST_FRAME_EXTENTS")
    expect("openbox offers to tell the frame before the mapping", True, request in supported)
    x.x.set_atoms(x.x.root, "_NET_SUPPORTED", [a for a in supported if a != request])


class Window:
    """The running program and its window."""

    def __init__(self, x, program, *args, **env):
        self.x = x
        self.process = x.start(program, *args, **env)
        self.id = x.window()

    def content_pixel(self, point):
        cx, cy, _, _ = self.x.client(self.id)
        return self.x.pixel(cx + point[0], cy + point[1])

    def await_pixel(self, what, point, colour):
        wait_for(what, lambda: self.content_pixel(point), accept=lambda seen: seen == colour,
                 expected=repr(colour))

    def await_outer(self, outer, where="at the stored place"):
        wait_for("outer place and size " + where, lambda: self.x.outer(self.id),
                 accept=lambda seen: seen == outer, expected=repr(outer))

    def await_focus(self):
        self.x.await_active(self.id)

    def expect_first_focus_on_first_scroll_bar(self):
        # End on the focused first scroll bar takes red to 255: the
        # foreground's red swatch turns red.
        self.x.keys("End")
        self.await_pixel("red swatch red after End on the first scroll bar",
                         inside(RED_SWATCH), RED)
        self.x.keys("Home")
        self.await_pixel("red swatch black after Home", inside(RED_SWATCH), BLACK)

    def maximize_and_restore(self):
        for change, seen in (("add", True), ("remove", False)):
            self.x.run("wmctrl", "-i", "-r", str(self.id), "-b",
                       change + ",maximized_vert,maximized_horz")
            wait_for("maximised" if seen else "restored",
                     lambda: (MAXIMIZED <= self.x.states(self.id)) == seen)

    def expect_restored_where_moved(self):
        """Moved by the user, then maximised and restored, the window comes
        back where the user left it, not at the stored place."""
        self.x.xdotool("windowmove", str(self.id), "100", "100")
        moved = wait_for("moved by the user", lambda: self.x.outer(self.id),
                         accept=lambda outer: outer[:2] != OUTER[:2])
        self.maximize_and_restore()
        self.await_outer(moved, "where the user left it, after maximised and restored")

    def close_with_alt_f4(self):
        # openbox closes the window it holds active; until it has seen the
        # window take the focus, Alt+F4 closes nothing.
        self.await_focus()
        self.x.keys("alt+F4")
        try:
            code = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            active = self.x.active_window()
            raise Failure("still running 10 s after Alt+F4 (active window: %s, the program's: "
                          "0x%x)" % ("none" if active is None else "0x%x" % active, self.id))
        expect("exit code after Alt+F4", 0, code)


def highlighted(x, window, rect):
    """How many pixels of an edit show a selection: the highlight is the one
    saturated colour an edit of black text on white draws."""
    cx, cy, _, _ = x.client(window.id)
    rows = x.pixels(cx + rect[0] + 3, cy + rect[1] + 3, rect[2] - 6, rect[3] - 6)
    return sum(1 for row in rows for p in row if max(p) - min(p) > 60)


def place(program, asked=True):
    with XSession(rules="") as x:
        if not asked:
            withhold_frame_request(x)
        first = FirstMapping(x)
        w = Window(x, program)
        w.await_outer(OUTER)
        if x.frame_extents(w.id) == (0, 0, 0, 0):
            raise Failure("openbox gave the window no frame")
        mapped = first.of(w.id)
        if asked:
            # Told the frame beforehand, the window appears at its final
            # size: nothing jumps after the first mapping.
            expect("the frame's place and size as first mapped", OUTER, mapped)
        elif mapped == OUTER:
            # Only a window placed before its mapping is mapped in place: the
            # program asked for the frame after all, and the way without an
            # answer went untried.
            raise Failure("the frame's place and size as first mapped", "not yet the stored "
                          "ones, with no frame told beforehand", repr(mapped))
        w.await_focus()
        w.expect_first_focus_on_first_scroll_bar()
        w.expect_restored_where_moved()
        w.close_with_alt_f4()


def display_argument(program):
    with XSession() as elsewhere, XSession(rules="") as x:
        first = FirstMapping(x)
        w = Window(x, program, "-display", x.env["DISPLAY"], DISPLAY=elsewhere.env["DISPLAY"])
        w.await_outer(OUTER)
        expect("the frame's place and size as first mapped", OUTER, first.of(w.id))
        expect("the program's windows on DISPLAY's server", [], elsewhere.windows())
        w.await_focus()
        w.close_with_alt_f4()


def icewm(program):
    with XSession(manager="icewm") as x:
        first = FirstMapping(x)
        w = Window(x, program)
        w.await_outer(OUTER)
        expect("the frame's place and size as first mapped", OUTER, first.of(w.id))
        w.await_focus()
        w.expect_first_focus_on_first_scroll_bar()
        w.maximize_and_restore()
        w.await_outer(OUTER)
        w.expect_restored_where_moved()
        x.close_window(w.id)
        try:
            code = w.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("still running 10 s after icewm closed its window")
        expect("exit code after icewm closed the window", 0, code)


def keys(program):
    with XSession(rules="") as x:
        w = Window(x, program)
        w.await_outer(OUTER)
        w.await_focus()
        x.xdotool("windowsize", str(w.id), "300", "250")
        wait_for("client area 300x250", lambda: x.client(w.id)[2:] == (300, 250))
        x.keys("Tab", "Tab", "Tab")
        wait_for("txtRotV focused, its text selected", lambda: highlighted(x, w, TXT_ROT) > 0)
        # None of these does anything in a single-line edit; typing 7 over
        # the selection afterwards shows that they were all taken.
        x.keys("Up", "Prior", "Down", "Down", "Down", "Down", "Down", "Next", "Next", "7")
        w.await_pixel("red swatch (7,0,0) at its place", inside(RED_SWATCH), (7, 0, 0))
        for dy in (-80, 0, 80):
            expect("red swatch where the definition puts it (%+d)" % dy, (7, 0, 0),
                   w.content_pixel(inside(RED_SWATCH, dy=dy)))
        expect("the group box's face above the swatch", False,
               w.content_pixel((RED_SWATCH[0] + 20, RED_SWATCH[1] - 4)) == (7, 0, 0))
        # Back on the scroll bar its keys move the channel, and only it.
        x.keys("shift+Tab", "shift+Tab", "shift+Tab")
        for names, value in ((("Down",) * 5, 12), (("Next", "Next"), 14), (("Up",), 13),
                             (("Prior",), 12), (("End",), 255), (("Home",), 0)):
            x.keys(*names)
            w.await_pixel("red %d after %s on sbRotV" % (value, "+".join(names)),
                          inside(RED_SWATCH), (value, 0, 0))
        for dy in (-80, 80):
            expect("red swatch still at its place (%+d)" % dy, BLACK,
                   w.content_pixel(inside(RED_SWATCH, dy=dy)))
        w.close_with_alt_f4()


def maximized(program, asked=True):
    rule = '<application class="quelbriner"><maximized>yes</maximized></application>'
    with XSession(rules=rule) as x:
        if not asked:
            withhold_frame_request(x)
        w = Window(x, program)
        wait_for("maximised by the rule", lambda: MAXIMIZED <= x.states(w.id))
        w.await_focus()
        w.expect_first_focus_on_first_scroll_bar()
        x.run("wmctrl", "-i", "-r", str(w.id), "-b", "remove,maximized_vert,maximized_horz")
        w.await_outer(OUTER)
        w.close_with_alt_f4()


def minimized(program, asked=True):
    rule = '<application class="quelbriner"><iconic>yes</iconic></application>'
    with XSession(rules=rule) as x:
        if not asked:
            withhold_frame_request(x)
        w = Window(x, program)
        wait_for("minimised by the rule", lambda: "_NET_WM_STATE_HIDDEN" in x.states(w.id))
        # Once the program has handled all that its start brought, and openbox
        # what the program asked meanwhile, a focus taken wrongly would show.
        x.settled(w.id)
        focus = x.x.input_focus()
        expect("the window active or focused after a minimised start", False,
               x.active_window() == w.id or (focus is not None and x.x.holds(w.id, focus)))
        expect("still minimised after a minimised start", True,
               "_NET_WM_STATE_HIDDEN" in x.states(w.id))
        x.run("wmctrl", "-i", "-a", str(w.id))
        wait_for("restored", lambda: "_NET_WM_STATE_HIDDEN" not in x.states(w.id))
        w.await_outer(OUTER)
        w.await_focus()
        w.expect_first_focus_on_first_scroll_bar()
        w.close_with_alt_f4()


def selection(program):
    with XSession(rules="") as x:
        w = Window(x, program)
        w.await_focus()
        x.keys("Tab", "Tab", "Tab")
        wait_for("txtRotV's text selected on Tab", lambda: highlighted(x, w, TXT_ROT) > 0)
        # Another window, clear of ours, takes the activation: the selection
        # hides.
        other = x.start("xmessage", "-geometry", "+0+0", "another window")
        wait_for("the other window active",
                 lambda: x.active_window() not in (None, w.id))
        wait_for("no selection shown in an inactive window",
                 lambda: highlighted(x, w, TXT_ROT) == 0)
        other.terminate()
        other.wait(timeout=10)
        w.await_focus()
        wait_for("the selection shown again with the window active",
                 lambda: highlighted(x, w, TXT_ROT) > 0)
        # The focus moves on inside the window: the selection goes with it.
        x.keys("Tab")
        wait_for("txtGruenV's text selected", lambda: highlighted(x, w, TXT_GRUEN) > 0)
        expect("pixels of a selection left in txtRotV", 0, highlighted(x, w, TXT_ROT))
        w.close_with_alt_f4()


# Where the background's red swatch shows red at 96 dpi: its left edge in
# the content and its width, inside its one-pixel raised edge.
RED_RUN_AT_96 = (BACKGROUND_GROUP_LEFT + RED_SWATCH[0] + 1, RED_SWATCH[2] - 2)


def red_run(x, window, y, start_x):
    """Where the background group's red swatch starts and how wide its red
    is, along one row of the content starting at start_x, once the window
    has painted it: a window in place may not have painted yet."""
    def reds():
        cx, cy, width, _ = x.client(window.id)
        row = x.pixels(cx, cy + y, width, 1)[0]
        return [i for i in range(start_x, width) if row[i] == RED]

    found = wait_for("the red swatch on row %d" % y, reds)
    return found[0], found[-1] - found[0] + 1


def scaled(program):
    with XSession(dpi=192, rules="", size="2400x1800") as x:
        first = FirstMapping(x)
        w = Window(x, program)
        # Device pixels: every stored pixel is two. Qt keeps the client area
        # in whole device-independent pixels while openbox's frame is in
        # device pixels of odd widths, so each edge may be one pixel off.
        doubled = tuple(2 * v for v in OUTER)

        def about_doubled(outer):
            return (all(abs(a - b) <= 1 for a, b in zip(outer[:2], doubled[:2]))
                    and all(abs(a - b) <= 2 for a, b in zip(outer[2:], doubled[2:])))
        wait_for("outer place and size about %r" % (doubled,), lambda: x.outer(w.id),
                 accept=about_doubled, expected=repr(doubled))
        mapped = first.of(w.id)
        if not about_doubled(mapped):
            raise Failure("the frame's place and size as first mapped", "about %r" % (doubled,),
                          repr(mapped))
        left, width = red_run(x, w, 2 * 100, 2 * BACKGROUND_GROUP_LEFT)
        # Inside its raised edge, one stored pixel wide, which Qt draws one
        # or two device pixels wide.
        if abs(left - 2 * RED_RUN_AT_96[0]) > 2 or abs(width - 2 * RED_RUN_AT_96[1]) > 4:
            raise Failure("red swatch at %d, %d wide; expected %d, %d wide"
                          % (left, width, 2 * RED_RUN_AT_96[0], 2 * RED_RUN_AT_96[1]))
        w.close_with_alt_f4()


# The screens of the fit scenarios: Xvfb's size, Xft.dpi, Qt's own scale
# factor, and the height of a panel at the bottom, in device pixels; None: no
# window manager at all.
FIT_SCREENS = {
    "fit-1280x1024-1": ("1280x1024", 96, None, 0),
    "fit-1366x768-1.25": ("1366x768", 120, None, 0),
    "fit-1366x768-1.25-panel": ("1366x768", 120, None, 40),
    "fit-1920x1080-1.75": ("1920x1080", 96, "1.75", 0),
    "fit-1920x1080-2": ("1920x1080", 192, None, 0),
    "fit-1920x1080-2-bare": ("1920x1080", 192, None, None),
}


def half_up(value):
    return int(value + 0.5)


def fitted_start(start, size, begin, length):
    """Where an outer edge goes along one axis of the work area: moved by the
    least amount that puts the window inside, or to the area's start where
    the window is larger."""
    if size >= length:
        return begin
    return min(max(start, begin), begin + length - size)


def fit(program, screen):
    size, dpi, factor, panel = FIT_SCREENS[screen]
    scale = dpi / 96 * (float(factor) if factor else 1)
    width, height = (int(v) for v in size.split("x"))
    managed = panel is not None
    with XSession(dpi=dpi, rules="" if managed else None, size=size, panel=panel or 0) as x:
        env = {"QT_SCALE_FACTOR": factor} if factor else {}
        if managed:
            area = tuple(wait_for("openbox's work area",
                                  lambda: x.x.property(x.x.root, "_NET_WORKAREA"))[:4])
            expect("openbox's work area", (0, 0, width, height - panel), area)
        else:
            area = (0, 0, width, height)
        first = FirstMapping(x)
        w = Window(x, program, **env)
        if managed:
            w.await_focus()
        else:
            wait_for("the window viewable", lambda: x.x.viewable(w.id))
        outer = x.outer(w.id)
        # The size is Qt's: whole device-independent pixels for the client
        # area, which is the stored size less the frame, the frame in device
        # pixels; the frame's two sides and the client area may each round
        # by a device-independent pixel.
        stored = tuple(half_up(v * scale) for v in OUTER)
        if any(abs(a - b) > 2 * scale for a, b in zip(outer[2:], stored[2:])):
            raise Failure("outer size", "about %r" % (stored[2:],), repr(outer[2:]))
        if scale == 1:
            expect("outer size at 100 %", OUTER[2:], outer[2:])
        expected = (fitted_start(stored[0], outer[2], area[0], area[2]),
                    fitted_start(stored[1], outer[3], area[1], area[3])) + outer[2:]
        inside_area = (area[0] <= outer[0] and outer[0] + outer[2] <= area[0] + area[2]
                       and area[1] <= outer[1] and outer[1] + outer[3] <= area[1] + area[3])
        if not inside_area:
            raise Failure("the window inside the work area %r" % (area,), repr(expected),
                          repr(outer))
        if scale != int(scale) and all(abs(a - b) <= 1 for a, b in zip(outer, expected)):
            # At a fractional scale Qt may round the client area's size down
            # by a device pixel after the place was fitted to the size it
            # asked for: the window is then one pixel short of the far edge.
            expected = outer
        expect("outer place and size", expected, outer)
        expect("the frame's place and size as first mapped", expected, first.of(w.id))
        if scale == 1 and not panel:
            expect("the stored place where it fits", OUTER, outer)
        if not managed:
            x.close_window(w.id)
            expect("exit code after the window was closed", 0, w.process.wait(timeout=10))
            return
        w.maximize_and_restore()
        w.await_outer(expected, "where it first opened, after maximised and restored")
        w.close_with_alt_f4()


# A theme for openbox whose frame is far thicker than the one the stored
# outer size was made for (6 pixels each side, 34 above): 14 pixels each side,
# 76 above and 32 below at 96 dpi.
THICK_THEMERC = """border.width: 10
padding.width: 4
padding.height: 20
window.handle.width: 8
window.client.padding.width: 4
window.client.padding.height: 4
"""
# xfwm4's settings, which xfconfd reads from the session's home: the theme
# that Xfce gives 144 dpi screens, and no compositing, which Xvfb has no use
# for.
XFWM4_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="theme" type="string" value="Default-xhdpi"/>
    <property name="use_compositing" type="bool" value="false"/>
  </property>
</channel>
"""
XFWM4_THEME = Path("/usr/share/themes/Default-xhdpi/xfwm4/themerc")

# The thick-frame scenarios: Xvfb's size, Xft.dpi, the height of a panel at
# the bottom in device pixels, the window manager, and how the window starts:
# normal, maximised or minimised by a rule, or with the frame untold before
# the first mapping.
THICK_SCREENS = {
    "thick-openbox": ("1280x1024", 96, 0, "openbox", "normal"),
    "thick-openbox-unasked": ("1280x1024", 96, 0, "openbox", "unasked"),
    "thick-openbox-maximized": ("1280x1024", 96, 0, "openbox", "maximized"),
    "thick-openbox-minimized": ("1280x1024", 96, 0, "openbox", "minimized"),
    "thick-openbox-1366x768-1.25-panel": ("1366x768", 120, 40, "openbox", "normal"),
    "thick-openbox-1920x1080-2": ("1920x1080", 192, 0, "openbox", "normal"),
    "thick-xfwm4-xhdpi": ("1920x1080", 144, 0, "xfwm4", "normal"),
}

# Where the content shows the background's colour (white at the start) all
# through, 3 pixels inside the edges: the background swatch, and the
# preview's part right of its caption and its part below it. The window's
# own scroll bars, or a content cut off or scrolled, would show there.
PREVIEW = control_place("pnlErgebnis")
CAPTION_RIGHT = sum(control_place("lblVordergrund")[0:3:2])
CAPTION_BOTTOM = sum(control_place("lblVordergrund")[1:4:2])
BACKGROUND_AREAS = [
    ("the background swatch", control_place("pnlHintergrund")),
    ("the preview right of its caption",
     (CAPTION_RIGHT, PREVIEW[1], PREVIEW[0] + PREVIEW[2] - CAPTION_RIGHT, PREVIEW[3])),
    ("the preview below its caption",
     (PREVIEW[0], CAPTION_BOTTOM, PREVIEW[2], PREVIEW[1] + PREVIEW[3] - CAPTION_BOTTOM)),
]


def not_white(x, window, scale):
    """The places of BACKGROUND_AREAS that do not show white, each with
    its first pixel that does not; the client area's pixels, the areas'
    edges scaled to the screen's pixels."""
    cx, cy, width, height = x.client(window.id)
    rows = x.pixels(cx, cy, width, height)
    wrong = []
    for name, (left, top, w, h) in BACKGROUND_AREAS:
        xs = range(int(-(-(left + 3) * scale // 1)), int((left + w - 3) * scale))
        ys = range(int(-(-(top + 3) * scale // 1)), int((top + h - 3) * scale))
        seen = next(((px, py, rows[py][px] if px < width and py < height else "outside")
                     for py in ys for px in xs
                     if px >= width or py >= height or rows[py][px] != WHITE), None)
        if seen is not None:
            wrong.append("%s: %r at %d,%d" % (name, seen[2], seen[0], seen[1]))
    return wrong


def thick_expected(frame, area, scale):
    """The outer rectangle in the screen's pixels inside `frame` (left,
    right, top, bottom, the screen's pixels): the client area the stored
    outer size less the frame, but never less than the content, at the
    stored place moved by the least amount into the work area."""
    left, right, top, bottom = (half_up(v / scale) for v in frame)
    client = (max(OUTER[2] - left - right, CONTENT[0]), max(OUTER[3] - top - bottom, CONTENT[1]))
    width = half_up(client[0] * scale) + frame[0] + frame[1]
    height = half_up(client[1] * scale) + frame[2] + frame[3]
    return (fitted_start(half_up(OUTER[0] * scale), width, area[0], area[2]),
            fitted_start(half_up(OUTER[1] * scale), height, area[1], area[3]), width, height)


def thick(program, scenario):
    size, dpi, panel, manager, start = THICK_SCREENS[scenario]
    scale = dpi / 96
    width, height = (int(v) for v in size.split("x"))
    rule = {"maximized": "<maximized>yes</maximized>", "minimized": "<iconic>yes</iconic>"}
    if manager == "openbox":
        session = XSession(
            dpi=dpi, size=size, panel=panel, theme="Thick",
            home={".themes/Thick/openbox-3/themerc": THICK_THEMERC},
            rules=('<application class="quelbriner">%s</application>' % rule[start]
                   if start in rule else ""))
    else:
        if not XFWM4_THEME.exists():
            raise Failure("xfwm4's theme for 144 dpi", "installed (package xfwm4)",
                          "no %s" % XFWM4_THEME)
        session = XSession(
            dpi=dpi, size=size, manager="xfwm4",
            bus=True, home={".config/xfce4/xfconf/xfce-perchannel-xml/xfwm4.xml": XFWM4_SETTINGS})
    with session as x:
        if start == "unasked":
            withhold_frame_request(x)
        area = tuple(wait_for("the work area", lambda: x.x.property(x.x.root, "_NET_WORKAREA"))[:4])
        expect("the work area", (0, 0, width, height - panel), area)
        first = FirstMapping(x)
        w = Window(x, program)
        if start == "maximized":
            wait_for("maximised by the rule", lambda: MAXIMIZED <= x.states(w.id))
            w.await_focus()
            x.run("wmctrl", "-i", "-r", str(w.id), "-b", "remove,maximized_vert,maximized_horz")
            wait_for("restored", lambda: not MAXIMIZED & x.states(w.id))
        elif start == "minimized":
            wait_for("minimised by the rule", lambda: "_NET_WM_STATE_HIDDEN" in x.states(w.id))
            x.settled(w.id)
            x.run("wmctrl", "-i", "-a", str(w.id))
            wait_for("restored", lambda: "_NET_WM_STATE_HIDDEN" not in x.states(w.id))
        if manager == "openbox":
            # Alt+F4 closes the window at the end.
            w.await_focus()
        else:
            # xfwm4 closes it through the window manager, and nothing here
            # needs the focus, which xfwm4 once left on none of the windows
            # on a busy machine.
            x.settled(w.id)

        frame = x.frame_extents(w.id)
        across, down = (half_up((frame[0] + frame[1]) / scale),
                        half_up((frame[2] + frame[3]) / scale))
        if across <= OUTER[2] - CONTENT[0] or down <= OUTER[3] - CONTENT[1]:
            raise Failure("a frame thicker than the stored outer size allows for each way",
                          "more than %d across and %d down" % (OUTER[2] - CONTENT[0],
                                                               OUTER[3] - CONTENT[1]),
                          "%r in the screen's pixels" % (frame,))
        # At a fractional scale Qt rounds the frame to whole device-independent
        # pixels, and may round the client area's size down by a device pixel
        # after the place was fitted to the size it asked for.
        slack = 0 if scale == int(scale) else 1
        expected = thick_expected(frame, area, scale)
        outer = wait_for("the outer rectangle about %r" % (expected,), lambda: x.outer(w.id),
                         accept=lambda seen: all(abs(a - b) <= slack
                                                 for a, b in zip(seen, expected)),
                         expected=repr(expected))
        client = x.client(w.id)
        if any(c < v * scale - slack for c, v in zip(client[2:], CONTENT)):
            raise Failure("the client area at least the content's %dx%d" % CONTENT,
                          "at least %r in the screen's pixels"
                          % tuple(v * scale - slack for v in CONTENT), repr(client[2:]))
        if not (area[0] <= outer[0] and outer[0] + outer[2] <= area[0] + area[2]
                and area[1] <= outer[1] and outer[1] + outer[3] <= area[1] + area[3]):
            raise Failure("the window inside the work area %r" % (area,), repr(expected),
                          repr(outer))
        if start == "normal":
            expect("the frame's place and size as first mapped", outer, first.of(w.id))

        def whole(when):
            wait_for("the whole content in view, with no scroll bars of the window's own, "
                     + when, lambda: not_white(x, w, scale), accept=lambda wrong: not wrong,
                     expected="white all through", show="; ".join)
        whole("as opened")
        w.maximize_and_restore()
        w.await_outer(outer, "where it first opened, after maximised and restored")
        whole("after maximised and restored")
        if manager == "openbox":
            w.close_with_alt_f4()
        else:
            x.close_window(w.id)
            try:
                expect("exit code after xfwm4 closed the window", 0, w.process.wait(timeout=10))
            except subprocess.TimeoutExpired:
                raise Failure("still running 10 s after xfwm4 closed its window") from None


# Screens of Xvfb where the stored place's middle does not tell the screen:
# the first screen's size, Xvfb's further arguments, and what the case is.
# The window must open on that first screen, the primary one.
UNKNOWN_SCREENS = [
    ("640x480", (), "the middle beyond the screen's right and bottom edge"),
    ("1024x400", (), "higher than the screen, the middle below it"),
    ("320x240", (), "wider and higher than the screen"),
    ("640x480", ("-screen", "1", "1280x1024x24"), "a second X screen under the middle"),
    ("1280x1024", ("-screen", "1", "640x480x24"), "the stored place fits; a smaller second X screen"),
    ("800x300", ("+xinerama", "-screen", "1", "800x300x24"),
     "two monitors side by side, the middle under neither"),
    # Last: python-xlib cannot open a display with RandR in a process that
    # has opened one without it, whose events it numbers otherwise.
    ("640x480", ("-extension", "RANDR"), "no RandR: Qt's screen made from the root window"),
]


def fit_unknown_screen(program):
    wrong = []
    for size, more, case in UNKNOWN_SCREENS:
        width, height = (int(v) for v in size.split("x"))
        expected = (fitted_start(OUTER[0], OUTER[2], 0, width),
                    fitted_start(OUTER[1], OUTER[3], 0, height)) + OUTER[2:]
        with XSession(size=size, xvfb=more) as x:
            first = FirstMapping(x)
            w = Window(x, program)
            wait_for("the window viewable", lambda: x.x.viewable(w.id))
            outer, mapped = x.outer(w.id), first.of(w.id)
            x.close_window(w.id)
            try:
                expect("exit code after the window was closed", 0, w.process.wait(timeout=10))
            except subprocess.TimeoutExpired:
                raise Failure("still running 10 s after its window was closed") from None
        on_screen = (0 <= outer[0] and (outer[0] + outer[2] <= width or outer[0] == 0)
                     and 0 <= outer[1] and (outer[1] + outer[3] <= height or outer[1] == 0))
        print("%s %s (%s): opened at %r, first mapped at %r, expected %r"
              % ("ok:" if (outer, mapped) == (expected, expected) else "WRONG:",
                 size, case, outer, mapped, expected))
        if (outer, mapped) != (expected, expected) or not on_screen:
            wrong.append("%s, %s: expected %r, opened at %r, first mapped at %r"
                         % (size, case, expected, outer, mapped))
    if wrong:
        raise Failure("%d of %d screens: the window not where it fits the first screen:\n  %s"
                      % (len(wrong), len(UNKNOWN_SCREENS), "\n  ".join(wrong)))


def place_like_plain_qt(program, plain_window, factor):
    with XSession(rules="", size="1920x1080") as x:
        scale = float(factor)
        plain = x.start(plain_window, *(str(v) for v in OUTER), QT_SCALE_FACTOR=factor)
        plain_id = x.window("plain_window")
        wait_for("the plain window active", lambda: x.active_window() == plain_id)
        landed = x.outer(plain_id)
        expect("the plain window's outer top left, the stored place scaled",
               tuple(half_up(v * scale) for v in OUTER[:2]), landed[:2])
        x.close_window(plain_id)
        expect("the plain window's exit code", 0, plain.wait(timeout=10))
        w = Window(x, program, QT_SCALE_FACTOR=factor)
        w.await_focus()
        expect("the outer top left, as the plain window's", landed[:2], x.outer(w.id)[:2])
        w.close_with_alt_f4()


def unscaled(program):
    with XSession(dpi=120, rules="") as x:
        w = Window(x, program, QT_ENABLE_HIGHDPI_SCALING="0")
        w.await_outer(OUTER)
        left, width = red_run(x, w, 100, BACKGROUND_GROUP_LEFT)
        ratio = left / RED_RUN_AT_96[0]
        # The font grew with the resolution, and every edge with its text
        # height, in one ratio.
        if ratio < 1.1:
            raise Failure("layout not scaled on a 120 dpi screen: red swatch at %d" % left)
        if abs(width - RED_RUN_AT_96[1] * ratio) > 3:
            raise Failure("swatch width %d does not follow the ratio %.3f of its place %d"
                          % (width, ratio, left))
        w.close_with_alt_f4()


def server_first(program):
    with XSession(rules="") as x:
        w = Window(x, program)
        w.await_focus()
        x.end_server()
        wait_for("quelbriner to find its connection broken",
                 lambda: w.process.poll() is not None or LOST_CONNECTION in x.program_log())
        if w.process.poll() is None:
            w.process.terminate()
        try:
            code = w.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("still running 10 s after the session ended")
        expect("exit code when the session ended with the X server gone first", 0, code)


def server_lost(program):
    with XSession(rules="") as x:
        w = Window(x, program)
        w.await_focus()
        x.end_server()
        # The program waits a few seconds for a session's end signal that
        # never comes; well beyond that it must have ended.
        try:
            code = w.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("still running 60 s after the X server went away")
        if LOST_CONNECTION not in x.program_log():
            raise Failure("no report of the broken connection (%s): %r"
                          % (harness.outcome(w.process), x.program_log()))
        if code == 0:
            raise Failure("exit code 0 after the X server went away with no session's end")


# The ends that hand a copied notation over: what ends the program, the red
# of the notation it copies first (a value of its own, so that no end can
# pass on what an earlier one left with the manager), and what comes while
# the manager holds the hand-over. A session ends its programs with SIGTERM
# and SIGHUP one after the other; the second must not cut the first's
# hand-over short.
PROGRAM_ENDS = (
    ("Alt+F4", 11, lambda w: w.x.keys("alt+F4"), None),
    ("SIGTERM", 22, lambda w: w.process.send_signal(signal.SIGTERM), None),
    ("SIGHUP", 33, lambda w: w.process.send_signal(signal.SIGHUP), None),
    ("SIGTERM, then SIGHUP during the hand-over", 44,
     lambda w: w.process.send_signal(signal.SIGTERM),
     lambda w: w.process.send_signal(signal.SIGHUP)),
)


def clipboard_manager(program, manager):
    with XSession(rules="") as x:
        keeper = harness.ClipboardManager(x, manager, hold=True)
        for what, red, end, meanwhile in PROGRAM_ENDS:
            w = Window(x, program)
            w.await_focus()
            cx, cy, _, _ = x.client(w.id)
            hex_edit = inside(TXT_VORDERGRUND_HEX)
            copied = x.copy_red_notation(red, (cx + hex_edit[0], cy + hex_edit[1]))
            end(w)
            keeper.expect("the clipboard manager asked to keep the clipboard after %s" % what,
                          "asked")
            if meanwhile:
                meanwhile(w)
            keeper.go()
            keeper.expect("what the clipboard manager kept after %s" % what, "saved: " + copied)
            try:
                code = w.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("still running 10 s after %s" % what) from None
            expect("exit code after %s" % what, 0, code)
            expect("the paste after %s" % what, copied, x.clipboard())
            print("ok: %s: %s kept and pasted, exit code 0" % (what, copied))


def writes_broken(program):
    """The connection breaks on the program's way out only: its next write,
    an answer to the window manager's ping, is the first to find the break."""
    for end, expected in ((None, 1), (signal.SIGTERM, 0)):
        with XSession(rules="") as x, harness.BreakingDisplay(x) as broken:
            w = Window(x, program, DISPLAY=broken.display)
            w.await_focus()
            broken.break_writes()
            x.x.ping(w.id, 1)
            what = "writes broken, then %s" % ("SIGTERM" if end else "no end")
            wait_for("%s: the broken connection reported" % what,
                     lambda: w.process.poll() is not None or LOST_CONNECTION in x.program_log())
            if end is not None and w.process.poll() is None:
                w.process.send_signal(end)
            end_by_its_code(w, what, expected)
            if LOST_CONNECTION not in x.program_log():
                raise Failure("%s: no report of the broken connection: %r"
                              % (what, x.program_log()))
            print("ok: %s: reported, exit code %d" % (what, expected))


# The program's end where the X server goes while the program is busy with
# it: rounds of each race, on a fresh server each. Whatever the program was
# writing to its connection when it broke, it ends by its exit code: 0 where
# the session's end came first or came after the loss was reported, 1 where
# the display was lost and no end came; never by a signal.
RACE_ROUNDS = 5
SB_ROT = control_place("sbRotV")
# A point on the first scroll bar's lower arrow: held, the bar steps on and
# the program draws, from a timer of its own, until the server goes.
LOWER_ARROW = (SB_ROT[0] + SB_ROT[2] // 2, SB_ROT[1] + SB_ROT[3] - 4)


def end_by_its_code(w, what, expected, limit=15):
    try:
        code = w.process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        raise Failure("%s: still running %d s after the X server went" % (what, limit)) from None
    if code < 0:
        raise Failure("%s: ended by its exit code" % what, "exit code %d" % expected,
                      harness.outcome(w.process))
    expect("%s: exit code" % what, expected, code)


def drawing(x, program, rng):
    """Draws on, its arrow held, until the server goes."""
    w = Window(x, program)
    w.await_focus()
    cx, cy, _, _ = x.client(w.id)
    x.xdotool("mousemove", cx + LOWER_ARROW[0], cy + LOWER_ARROW[1], "mousedown", 1)
    wait_for("the held arrow stepping red on", lambda: w.content_pixel(inside(RED_SWATCH)),
             accept=lambda seen: seen != BLACK)
    time.sleep(rng.uniform(0, 0.3))  # somewhere in the drawing, not a wait for a state
    return w


def race_drawing_then_end(x, program, manager, rng):
    w = drawing(x, program, rng)
    x.end_server()
    wait_for("the broken connection reported",
             lambda: w.process.poll() is not None or LOST_CONNECTION in x.program_log())
    if w.process.poll() is None:
        w.process.terminate()
    return w, 0


def race_drawing_no_end(x, program, manager, rng):
    w = drawing(x, program, rng)
    x.end_server()
    return w, 1


def without_leak_check(x):
    """For a sanitizer build: the X server gone while Qt's teardown hands the
    clipboard over, Qt 6.8 leaves the memory of its X connection unfreed, and
    LeakSanitizer's report would take the place of the exit code that the
    race is about."""
    options = x.env.get("ASAN_OPTIONS", "")
    return {"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"}


def race_handing_over(x, program, manager, rng):
    keeper = harness.ClipboardManager(x, manager, hold=True)
    w = Window(x, program, **without_leak_check(x))
    w.await_focus()
    cx, cy, _, _ = x.client(w.id)
    hex_edit = inside(TXT_VORDERGRUND_HEX)
    x.copy_red_notation(rng.randrange(1, 256), (cx + hex_edit[0], cy + hex_edit[1]))
    w.process.send_signal(signal.SIGTERM)
    keeper.expect("the clipboard manager asked to keep the clipboard", "asked")
    x.end_server()
    return w, 0


def race_end_pending(x, program, manager, rng):
    """The end signal waits in a stopped program while the server goes; the
    program goes on to find both."""
    w = drawing(x, program, rng)
    w.process.send_signal(signal.SIGSTOP)
    w.process.send_signal(signal.SIGTERM)
    x.end_server()
    w.process.send_signal(signal.SIGCONT)
    return w, 0


RACES = (
    ("the server gone while drawing, then the session's end", race_drawing_then_end),
    ("the server gone while drawing, no end", race_drawing_no_end),
    ("the server gone during the clipboard's hand-over at the session's end",
     race_handing_over),
    ("the server gone with the session's end waiting in the stopped program",
     race_end_pending),
)


def server_hung_at_the_end(program, manager):
    """The X server stops answering as the session ends, with a notation to
    keep: the hand-over cannot even ask; its bound ends the program."""
    with XSession(rules="") as x:
        harness.ClipboardManager(x, manager)
        w = Window(x, program)
        w.await_focus()
        cx, cy, _, _ = x.client(w.id)
        hex_edit = inside(TXT_VORDERGRUND_HEX)
        x.copy_red_notation(55, (cx + hex_edit[0], cy + hex_edit[1]))
        x.server.send_signal(signal.SIGSTOP)
        try:
            w.process.send_signal(signal.SIGTERM)
            end_by_its_code(w, "SIGTERM with the X server stopped", 0, limit=30)
        finally:
            x.server.send_signal(signal.SIGCONT)
    print("ok: the X server stopped at the session's end: exit code 0")


def server_races(program, manager):
    seed = random.randrange(1 << 30)
    print("seed %d" % seed)
    rng = random.Random(seed)
    for round_ in range(1, RACE_ROUNDS + 1):
        for what, race in RACES:
            with XSession(rules="") as x:
                w, expected = race(x, program, manager, rng)
                end_by_its_code(w, "round %d, %s" % (round_, what), expected)
                if LOST_CONNECTION not in x.program_log() and expected == 1:
                    raise Failure("round %d, %s: no report of the broken connection: %r"
                                  % (round_, what, x.program_log()))
        print("ok: round %d" % round_)
    server_hung_at_the_end(program, manager)


def failed_start(program, no_memory_for_window):
    with XSession(rules="") as x:
        process = x.start(program, LD_PRELOAD=no_memory_for_window)
        box = x.window()
        x.await_active(box)
        # The application's title: the executable's name, kept as it is
        # when it is all in lower case.
        expect("the message box's title", "quelbriner", x.name(box))
        expect("running while the message box is open", None, process.poll())
        x.keys("Return")
        try:
            code = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("still running 10 s after the message box was closed")
        expect("exit code after a failed start", 1, code)
        said = x.program_log().splitlines()
        if "quelbriner: fatal error: std::bad_alloc" not in said:
            raise Failure("no line 'quelbriner: fatal error: std::bad_alloc' on the error "
                          "output: %r" % said)


SCENARIOS = {f.__name__.replace("_", "-"): f
             for f in (place, keys, maximized, minimized, selection, scaled, unscaled,
                       server_first, server_lost, server_races, writes_broken,
                       clipboard_manager,
                       failed_start, icewm,
                       display_argument, fit_unknown_screen)}
SCENARIOS["place-like-plain-qt-1.5"] = lambda program, plain: place_like_plain_qt(
    program, plain, "1.5")
SCENARIOS.update({screen: lambda program, screen=screen: fit(program, screen)
                  for screen in FIT_SCREENS})
SCENARIOS.update({scenario: lambda program, scenario=scenario: thick(program, scenario)
                  for scenario in THICK_SCREENS})
SCENARIOS.update({f.__name__ + "-unasked": lambda program, f=f: f(program, asked=False)
                  for f in (place, maximized, minimized)})


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        sys.exit("usage: window_manager_test.py {%s} QUELBRINER [HELPER]" % ",".join(SCENARIOS))
    code = harness.main(SCENARIOS[sys.argv[1]], *sys.argv[2:])
    if code == 0:
        print("ok:", sys.argv[1])
    sys.exit(code)


if __name__ == "__main__":
    main()
