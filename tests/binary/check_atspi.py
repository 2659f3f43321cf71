#!/usr/bin/env python3
"""Reads and works quelbriner's window through AT-SPI, as a screen reader does,
and closes the window at the end.

    check_atspi.py --pid PID [--budget SECONDS]

Runs inside the session that atspi_session_test.sh sets up: DISPLAY and
DBUS_SESSION_BUS_ADDRESS name the program's display and session bus, and PID
is the running program. Keys go in through xdotool. No window manager runs,
so the script gives the window the input focus itself and closes it by
sending WM_DELETE_WINDOW, as a window manager's close box does; how the
program ends is for the caller, its parent, to see.

Every wait is bounded; the whole run gives up after the budget.
"""

import argparse
import ctypes
import ctypes.util
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402  (needs the version pinned first)
import pyatspi  # noqa: E402

STEP_LIMIT = 10.0  # seconds that one expected state may take to show
CAPTION = "Quelbriner"

SCROLL_BAR = pyatspi.ROLE_SCROLL_BAR
TEXT = pyatspi.ROLE_TEXT
ROLE_NAMES = {SCROLL_BAR: "scroll bar", TEXT: "text"}  # as AT-SPI spells them

# The tab stops in focus order: accessible name, role, description.
TAB_STOPS = [
    ("Rot Vordergrund", SCROLL_BAR, "Rotanteil der Vordergrundfarbe, 0 bis 255"),
    ("Grün Vordergrund", SCROLL_BAR, "Grünanteil der Vordergrundfarbe, 0 bis 255"),
    ("Blau Vordergrund", SCROLL_BAR, "Blauanteil der Vordergrundfarbe, 0 bis 255"),
    ("Rot Vordergrund Wert", TEXT,
     "Rotanteil der Vordergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"),
    ("Grün Vordergrund Wert", TEXT,
     "Grünanteil der Vordergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"),
    ("Blau Vordergrund Wert", TEXT,
     "Blauanteil der Vordergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"),
    ("Vordergrund rgb", TEXT, "Vordergrundfarbe in rgb-Schreibweise zum Kopieren"),
    ("Vordergrund hex", TEXT, "Vordergrundfarbe in Hex-Schreibweise zum Kopieren"),
    ("Rot Hintergrund", SCROLL_BAR, "Rotanteil der Hintergrundfarbe, 0 bis 255"),
    ("Grün Hintergrund", SCROLL_BAR, "Grünanteil der Hintergrundfarbe, 0 bis 255"),
    ("Blau Hintergrund", SCROLL_BAR, "Blauanteil der Hintergrundfarbe, 0 bis 255"),
    ("Rot Hintergrund Wert", TEXT,
     "Rotanteil der Hintergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"),
    ("Grün Hintergrund Wert", TEXT,
     "Grünanteil der Hintergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"),
    ("Blau Hintergrund Wert", TEXT,
     "Blauanteil der Hintergrundfarbe als Zahl, 0 bis 255 oder $ und Hexadezimalziffern"),
    ("Hintergrund rgb", TEXT, "Hintergrundfarbe in rgb-Schreibweise zum Kopieren"),
    ("Hintergrund hex", TEXT, "Hintergrundfarbe in Hex-Schreibweise zum Kopieren"),
]

RED_SCROLL_BAR = "Rot Vordergrund"
RED_EDIT = "Rot Vordergrund Wert"
WHOLE_SWATCH = "Vordergrundfarbe"

MAX_NODES = 1000  # far more than the window holds; guards the walk


class Failure(Exception):
    def __init__(self, what, expected, seen):
        super().__init__(what)
        self.what, self.expected, self.seen = what, expected, seen


class Clock:
    def __init__(self, budget):
        self.budget = budget
        self.end = time.monotonic() + budget

    def left(self, cap=STEP_LIMIT):
        remaining = self.end - time.monotonic()
        if remaining <= 0:
            raise Failure("time", "the whole run within %.0f s" % self.budget, "budget used up")
        return min(cap, remaining)


def fresh(accessible):
    """The object with nothing cached: every property read asks the program."""
    accessible.clear_cache()
    return accessible


def states(accessible):
    return fresh(accessible).getState()


def state_names(state_set):
    return [pyatspi.stateToString(s) for s in state_set.getStates()]


def await_state(clock, what, read, accept, expected):
    """Reads until the reading is accepted; gives up after a step's time."""
    end = time.monotonic() + clock.left()
    while True:
        seen = read()
        if accept(seen):
            return seen
        if time.monotonic() >= end:
            raise Failure(what, expected, seen)
        time.sleep(0.05)


def program_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def run(clock, pid, *command):
    if not program_alive(pid):
        raise Failure("quelbriner", "still running", "ended")
    try:
        done = subprocess.run(command, capture_output=True, timeout=clock.left())
    except subprocess.TimeoutExpired:
        raise Failure(" ".join(command), "an answer", "none in time") from None
    if done.returncode != 0:
        raise Failure(" ".join(command), "success", done.stderr.decode(errors="replace").strip())
    return done.stdout.decode().strip()


def walk(root):
    """Every object under root, root included, depth first."""
    seen, pending = [], [root]
    while pending:
        node = pending.pop()
        seen.append(node)
        if len(seen) > MAX_NODES:
            raise Failure("the window's tree", "at most %d objects" % MAX_NODES, "more")
        fresh(node)
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        pending.extend(reversed([c for c in children if c is not None]))
    return seen


def find_application(clock, pid):
    """The program's entry on the registry's desktop."""
    desktop = pyatspi.Registry.getDesktop(0)

    def ours():
        fresh(desktop)
        found = []
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    found.append(app)
            except GLib.Error:
                pass  # an application that went away meanwhile
        return found

    apps = await_state(clock, "the registry's desktop", ours, lambda found: len(found) > 0,
                       "an application of process %d" % pid)
    if len(apps) != 1:
        raise Failure("the registry's desktop", "one application of process %d" % pid,
                      "%d of them" % len(apps))
    return apps[0]


def find_window(clock, app):
    def windows():
        fresh(app)
        children = [app.getChildAtIndex(i) for i in range(app.childCount)]
        return [c for c in children if c is not None and c.name == CAPTION]

    found = await_state(clock, "the application's windows", windows, lambda w: len(w) > 0,
                        "a window named %s" % CAPTION)
    if len(found) != 1:
        raise Failure("the application's windows", "one window named %s" % CAPTION,
                      "%d of them" % len(found))
    return found[0]


def check_tab_stops(window):
    """The 16 tab stops are there, each once, each named, described and of
    its role, and nothing else in the window takes the focus."""
    focusable = {}
    for node in walk(window):
        if node.getState().contains(pyatspi.STATE_FOCUSABLE):
            focusable.setdefault(node.name, []).append(node)
    expected = {name for name, _, _ in TAB_STOPS}
    extra = sorted(set(focusable) - expected)
    if extra:
        raise Failure("focusable objects", "only the 16 tab stops", "also %r" % extra)
    stops = {}
    for name, role, description in TAB_STOPS:
        nodes = focusable.get(name, [])
        if len(nodes) != 1:
            raise Failure("tab stop %r" % name, "one focusable object of that name",
                          "%d of them" % len(nodes))
        node = nodes[0]
        if node.getRole() != role:
            raise Failure("tab stop %r" % name, "role %s" % ROLE_NAMES[role],
                          "role %s" % node.getRoleName())
        if node.description != description:
            raise Failure("tab stop %r" % name, "description %r" % description,
                          repr(node.description))
        state = node.getState()
        for wanted in (pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE, pyatspi.STATE_SHOWING):
            if not state.contains(wanted):
                raise Failure("tab stop %r" % name, "state %s" % pyatspi.stateToString(wanted),
                              "states %s" % state_names(state))
        stops[name] = node
    print("ok: the 16 tab stops, each once, with its name, role and description")
    return stops


def find_named(window, name):
    found = [node for node in walk(window) if node.name == name]
    if len(found) != 1:
        raise Failure("object %r" % name, "one object of that name", "%d of them" % len(found))
    return found[0]


def scroll_value(scroll_bar):
    return fresh(scroll_bar).queryValue().currentValue


def edit_text(edit):
    return fresh(edit).queryText().getText(0, -1)


def description(node):
    return fresh(node).description


def close_window(display_name, window):
    """Sends WM_DELETE_WINDOW, as a window manager's close box does."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure("close", "a connection to " + display_name, "none")
    try:
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise Failure("close", "WM_DELETE_WINDOW sent", "XSendEvent refused it")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def check(pid, clock, display_name):
    app = find_application(clock, pid)
    window = find_window(clock, app)
    if window.getRole() != pyatspi.ROLE_FRAME:
        raise Failure("the window's role", "frame", "role %s" % window.getRoleName())
    print("ok: application %r of process %d, window %r (role %s)"
          % (app.name, pid, window.name, window.getRoleName()))

    stops = check_tab_stops(window)
    red = stops[RED_SCROLL_BAR]
    red_edit = stops[RED_EDIT]
    swatch = find_named(window, WHOLE_SWATCH)

    value = fresh(red).queryValue()
    limits = (value.currentValue, value.minimumValue, value.maximumValue)
    if limits != (0, 0, 255):
        raise Failure(RED_SCROLL_BAR, "value 0 in 0..255", "value %g in %g..%g" % limits)
    if edit_text(red_edit) != "0":
        raise Failure(RED_EDIT, "text '0'", repr(edit_text(red_edit)))
    if description(swatch) != "rgb(0,0,0);":
        raise Failure(WHOLE_SWATCH, "description 'rgb(0,0,0);'", repr(description(swatch)))
    print("ok: at start %r is 0 in 0..255, %r says '0', %r says 'rgb(0,0,0);'"
          % (RED_SCROLL_BAR, RED_EDIT, WHOLE_SWATCH))

    # The X window behind it, to give it the input focus as a window manager
    # would. --onlyvisible: Qt's unmapped client-leader window is called
    # "quelbriner", and xdotool's name match ignores case.
    found = run(clock, pid, "xdotool", "search", "--sync", "--onlyvisible",
                "--name", "^%s$" % CAPTION).split()
    if len(found) != 1:
        raise Failure("X windows", "one mapped window named %s" % CAPTION, found or "none")
    x_window = int(found[0])
    owner = run(clock, pid, "xdotool", "getwindowpid", found[0])
    if owner != str(pid):
        raise Failure("X window %s" % found[0], "of process %d" % pid, "of process %s" % owner)
    run(clock, pid, "xdotool", "windowfocus", "--sync", found[0])

    # The first activation puts the focus on the first tab stop, and AT-SPI
    # says so: there, and nowhere else.
    def focused():
        return [name for name, node in stops.items()
                if states(node).contains(pyatspi.STATE_FOCUSED)]

    await_state(clock, "the focus after activation", focused,
                lambda names: names == [RED_SCROLL_BAR], [RED_SCROLL_BAR])
    if not states(window).contains(pyatspi.STATE_ACTIVE):
        raise Failure("window %r" % CAPTION, "state active",
                      "states %s" % state_names(states(window)))
    print("ok: the window is active and the focus is on %r" % RED_SCROLL_BAR)

    # One step down. The program handles the key with everything it sets off
    # before it answers the next question, so once the value has moved the
    # edit and the swatch must already tell the new colour.
    run(clock, pid, "xdotool", "key", "Down")
    moved = await_state(clock, RED_SCROLL_BAR + " after Down", lambda: scroll_value(red),
                        lambda seen: seen != 0, "value 1")
    if moved != 1:
        raise Failure(RED_SCROLL_BAR + " after Down", "value 1", "value %g" % moved)
    if edit_text(red_edit) != "1":
        raise Failure(RED_EDIT + " after Down", "text '1'", repr(edit_text(red_edit)))
    if description(swatch) != "rgb(1,0,0);":
        raise Failure(WHOLE_SWATCH + " after Down", "description 'rgb(1,0,0);'",
                      repr(description(swatch)))
    print("ok: after Down %r is 1, %r says '1', %r says 'rgb(1,0,0);'"
          % (RED_SCROLL_BAR, RED_EDIT, WHOLE_SWATCH))

    if not program_alive(pid):
        raise Failure("quelbriner", "still running", "ended")
    close_window(display_name, x_window)
    print("ok: WM_DELETE_WINDOW sent to the window")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pid", type=int, required=True, help="the running quelbriner")
    parser.add_argument("--budget", type=float, default=30.0, help="seconds for the whole run")
    args = parser.parse_args()

    display_name = os.environ.get("DISPLAY")
    if not display_name or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("FAIL: DISPLAY and DBUS_SESSION_BUS_ADDRESS must name the program's session",
              file=sys.stderr)
        return 2
    try:
        check(args.pid, Clock(args.budget), display_name)
    except Failure as failure:
        print("FAIL: %s\n  expected: %s\n  seen:     %s"
              % (failure.what, failure.expected, failure.seen), file=sys.stderr)
        return 1
    except GLib.Error as error:
        # A question over AT-SPI that got no answer: the program is gone or
        # stopped answering.
        print("FAIL: AT-SPI: %s" % error.message, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
