#!/usr/bin/env python3
"""quelbriner as a screen reader meets it: reads and works its window through
AT-SPI and closes it; the program must then end with exit code 0.

    check_atspi.py QUELBRINER

The program runs on a private Xvfb, in a private D-Bus session with its own
AT-SPI bus and registry, started the way a desktop session starts them, with
Qt's AT-SPI bridge on whether or not a screen reader has asked for it. Keys
go in through xdotool. No window manager runs, so the script gives the window
the input focus itself and closes it by sending WM_DELETE_WINDOW, as a window
manager's close box does.

Needs Xvfb, xdotool, dbus-daemon and dbus-send, at-spi2-core, and Debian's
python3-pyatspi. Every wait is bounded; the whole run gives up after
RUN_BUDGET seconds, and whatever it started is ended on every way out.
"""

import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

# Debian's python3-pyatspi belongs to /usr/bin/python3; another Python that
# CTest may have found (a pyenv's, say) has no gi.
try:
    import gi
    gi.require_version("Atspi", "2.0")
except (ImportError, ValueError):
    if (os.path.exists("/usr/bin/python3")
            and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3")):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, children_of, time_left, wait_for  # noqa: E402
from window_layout import (CAPTION, PREVIEW_NAME, SCROLL_BAR, SWATCH_NAMES, TAB_STOPS,  # noqa: E402
                           TEXT, preview_description)

RUN_BUDGET = 45.0  # seconds; CTest's own timeout lies above it

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRYD = "/usr/libexec/at-spi2-registryd"

SPOKEN = {control: name for control, name, _, _ in TAB_STOPS}
RED_SCROLL_BAR = SPOKEN["sbRotV"]
RED_EDIT = SPOKEN["txtRotV"]
WHOLE_SWATCH = SWATCH_NAMES["pnlVordergrund"]

MAX_NODES = 1000  # far more than the window holds; guards the walk

# Loaded once the session's bus is known: it connects to the bus that the
# environment names.
pyatspi = None
GLib = None


class AtspiSession(XSession):
    """Xvfb, a D-Bus session bus, and on it the AT-SPI bus and its registry,
    where applications announce themselves and screen readers find them."""

    def start_asked(self, program, **extra):
        """Starts the program, watched, and points this process's own AT-SPI
        questions at the session's display and buses."""
        app = self.start(program, **extra)
        self.watch(app)
        os.environ.update(DISPLAY=self.env["DISPLAY"],
                          DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])
        return app

    def begin(self):
        super().begin()
        address = self.start_bus()
        if not address.startswith("unix:"):
            raise Failure("the session bus's address", "unix:...", repr(address))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        self.launcher = self.spawn([LAUNCHER, "--launch-immediately"], env=self.env,
                                   log="at-spi-bus-launcher")
        wait_for("at-spi-bus-launcher to take org.a11y.Bus",
                 lambda: self.running(self.launcher, "at-spi-bus-launcher")
                 and self.owned("org.a11y.Bus", "--session"))
        a11y_bus = self.run("dbus-send", "--session", "--reply-timeout=5000",
                            "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress").strip()
        if not a11y_bus.startswith("unix:"):
            raise Failure("org.a11y.Bus.GetAddress", "an address", repr(a11y_bus))

        registry = self.spawn([REGISTRYD], env=self.env, log="at-spi2-registryd")
        wait_for("at-spi2-registryd to take org.a11y.atspi.Registry",
                 lambda: self.running(registry, "at-spi2-registryd")
                 and self.owned("org.a11y.atspi.Registry", "--bus=" + a11y_bus))
        print("ok: session up: display %s, AT-SPI bus %s" % (self.env["DISPLAY"], a11y_bus))

    @staticmethod
    def running(process, name):
        if process.poll() is not None:
            raise Failure(name, "running", "ended with exit code %d" % process.returncode)
        return True

    def owned(self, name, *bus):
        """Whether a name has an owner on the bus that the dbus-send options
        select."""
        answer = self.run("dbus-send", *bus, "--reply-timeout=2000", "--print-reply=literal",
                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.NameHasOwner", "string:" + name, check=False)
        return "true" in answer

    def end(self, process):
        # The AT-SPI bus goes first, while its launcher is there to reap it;
        # the launcher then ends by itself.
        if process is getattr(self, "launcher", None) and process.poll() is None:
            for child in children_of(process.pid):
                try:
                    os.kill(child, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                process.wait(timeout=2)
            except subprocess.TimeoutExpired:
                pass
        return super().end(process)


def fresh(accessible):
    """The object with nothing cached: every property read asks the program."""
    accessible.clear_cache()
    return accessible


def states(accessible):
    return fresh(accessible).getState()


def state_names(state_set):
    return [pyatspi.stateToString(s) for s in state_set.getStates()]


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


def find_application(pid):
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

    apps = wait_for("the registry's desktop", ours, expected="an application of process %d" % pid)
    if len(apps) != 1:
        raise Failure("the registry's desktop", "one application of process %d" % pid,
                      "%d of them" % len(apps))
    return apps[0]


def find_window(app):
    def windows():
        fresh(app)
        children = [app.getChildAtIndex(i) for i in range(app.childCount)]
        return [c for c in children if c is not None and c.name == CAPTION]

    found = wait_for("the application's windows", windows,
                     expected="a window named %s" % CAPTION)
    if len(found) != 1:
        raise Failure("the application's windows", "one window named %s" % CAPTION,
                      "%d of them" % len(found))
    return found[0]


def check_tab_stops(window):
    """The 16 tab stops are there, each once, each named, described and of
    its role, and nothing else in the window takes the focus."""
    roles = {SCROLL_BAR: pyatspi.ROLE_SCROLL_BAR, TEXT: pyatspi.ROLE_TEXT}
    focusable = {}
    for node in walk(window):
        if node.getState().contains(pyatspi.STATE_FOCUSABLE):
            focusable.setdefault(node.name, []).append(node)
    expected = {name for _, name, _, _ in TAB_STOPS}
    extra = sorted(set(focusable) - expected)
    if extra:
        raise Failure("focusable objects", "only the 16 tab stops", "also %r" % extra)
    stops = {}
    for _, name, role, description in TAB_STOPS:
        nodes = focusable.get(name, [])
        if len(nodes) != 1:
            raise Failure("tab stop %r" % name, "one focusable object of that name",
                          "%d of them" % len(nodes))
        node = nodes[0]
        if node.getRole() != roles[role]:
            raise Failure("tab stop %r" % name, "role %s" % role,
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


class Heard:
    """What a screen reader hears without asking: every description change
    that the program announces, as (the object's name, the new description)."""

    def __init__(self):
        from gi.repository import Atspi  # noqa: E402
        self.heard = []
        self.listener = Atspi.EventListener.new(self._heard)
        self.listener.register("object:property-change:accessible-description")

    def _heard(self, event):
        # The description as the event leaves it with the screen reader.
        self.heard.append((event.source.name, event.source.description))

    def until(self, what, expected):
        """Waits until every one of `expected` has been heard."""
        def read():
            while GLib.MainContext.default().iteration(False):
                pass
            return list(self.heard)
        wait_for(what, read, accept=lambda heard: all(e in heard for e in expected),
                 expected=repr(expected))


def check(x, pid):
    app = find_application(pid)
    window = find_window(app)
    if window.getRole() != pyatspi.ROLE_FRAME:
        raise Failure("the window's role", "frame", "role %s" % window.getRoleName())
    print("ok: application %r of process %d, window %r (role %s)"
          % (app.name, pid, window.name, window.getRoleName()))

    stops = check_tab_stops(window)
    red = stops[RED_SCROLL_BAR]
    red_edit = stops[RED_EDIT]
    swatch = find_named(window, WHOLE_SWATCH)
    preview = find_named(window, PREVIEW_NAME)

    value = fresh(red).queryValue()
    limits = (value.currentValue, value.minimumValue, value.maximumValue)
    if limits != (0, 0, 255):
        raise Failure(RED_SCROLL_BAR, "value 0 in 0..255", "value %g in %g..%g" % limits)
    text, told = edit_text(red_edit), description(swatch)
    if text != "0":
        raise Failure(RED_EDIT, "text '0'", repr(text))
    if told != "rgb(0,0,0);":
        raise Failure(WHOLE_SWATCH, "description 'rgb(0,0,0);'", repr(told))
    told = description(preview)
    if told != preview_description((0, 0, 0), (255, 255, 255)):
        raise Failure(PREVIEW_NAME, repr(preview_description((0, 0, 0), (255, 255, 255))),
                      repr(told))
    print("ok: at start %r is 0 in 0..255, %r says '0', %r says 'rgb(0,0,0);'"
          % (RED_SCROLL_BAR, RED_EDIT, WHOLE_SWATCH))
    print("ok: %r says %r" % (PREVIEW_NAME, told))

    # The X window behind it, to give it the input focus as a window manager
    # would.
    found = wait_for("the program's X window", x.windows)
    if len(found) != 1 or x.name(found[0]) != CAPTION:
        raise Failure("X windows", "one mapped window named %s" % CAPTION,
                      [x.name(w) for w in found] or "none")
    x_window = found[0]
    owner = x.pid(x_window)
    if owner != pid:
        raise Failure("X window 0x%x" % x_window, "of process %d" % pid, "of process %s" % owner)
    x.focus(x_window)

    # The first activation puts the focus on the first tab stop, and AT-SPI
    # says so: there, and nowhere else.
    def focused():
        return [name for name, node in stops.items()
                if states(node).contains(pyatspi.STATE_FOCUSED)]

    wait_for("the focus after activation", focused,
             accept=lambda names: names == [RED_SCROLL_BAR], expected=[RED_SCROLL_BAR])
    window_states = states(window)
    if not window_states.contains(pyatspi.STATE_ACTIVE):
        raise Failure("window %r" % CAPTION, "state active",
                      "states %s" % state_names(window_states))
    print("ok: the window is active and the focus is on %r" % RED_SCROLL_BAR)

    # One step down. The program handles the key with everything it sets off
    # before it answers the next question, so once the value has moved the
    # edit and the swatch must already tell the new colour.
    heard = Heard()
    x.keys("Down")
    moved = wait_for(RED_SCROLL_BAR + " after Down", lambda: scroll_value(red),
                     accept=lambda seen: seen != 0, expected="value 1")
    if moved != 1:
        raise Failure(RED_SCROLL_BAR + " after Down", "value 1", "value %g" % moved)
    text, told = edit_text(red_edit), description(swatch)
    if text != "1":
        raise Failure(RED_EDIT + " after Down", "text '1'", repr(text))
    if told != "rgb(1,0,0);":
        raise Failure(WHOLE_SWATCH + " after Down", "description 'rgb(1,0,0);'", repr(told))
    told = description(preview)
    if told != preview_description((1, 0, 0), (255, 255, 255)):
        raise Failure(PREVIEW_NAME + " after Down",
                      repr(preview_description((1, 0, 0), (255, 255, 255))), repr(told))
    print("ok: after Down %r is 1, %r says '1', %r says 'rgb(1,0,0);'"
          % (RED_SCROLL_BAR, RED_EDIT, WHOLE_SWATCH))
    # And a screen reader that did not ask hears the new colours told.
    expected = [("Rotanteil Vordergrund", "rgb(1,0,0);"), (WHOLE_SWATCH, "rgb(1,0,0);"),
                (PREVIEW_NAME, preview_description((1, 0, 0), (255, 255, 255)))]
    heard.until("the new colours told after Down", expected)
    print("ok: after Down the new descriptions are told: %s" % expected)

    x.close_window(x_window)
    print("ok: WM_DELETE_WINDOW sent to the window")


def answered(check, x, pid):
    """Runs check(x, pid) with pyatspi loaded for this module's helpers, on
    the buses that the session's start pointed this process at."""
    global pyatspi, GLib
    from gi.repository import GLib  # noqa: E402
    import pyatspi  # noqa: E402
    try:
        check(x, pid)
    except GLib.Error as error:
        # A question over AT-SPI that got no answer: the program is gone
        # or stopped answering.
        raise Failure("AT-SPI: %s" % error.message) from None


def start_checked(x, program, check):
    """Starts the program in the AT-SPI session `x`, with its accessibility
    on, and runs check(x, pid) as answered() does; gives the program's
    process."""
    app = x.start_asked(program, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    answered(check, x, app.pid)
    return app


def screen_reader(program):
    harness.run_budget(RUN_BUDGET)
    for tool in ("Xvfb", "xdotool", "dbus-daemon", "dbus-send", LAUNCHER, REGISTRYD):
        if shutil.which(tool) is None:
            raise Failure("%s is missing" % tool)
    with AtspiSession() as x:
        app = start_checked(x, program, check)
        try:
            code = app.wait(timeout=time_left())
        except subprocess.TimeoutExpired:
            raise Failure("quelbriner", "ended after its window was closed",
                          "still running") from None
        if code != 0:
            raise Failure("quelbriner's exit code after its window was closed", "0", str(code))
        print("ok: quelbriner ended with exit code 0 after its window was closed")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    return harness.main(screen_reader, os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
