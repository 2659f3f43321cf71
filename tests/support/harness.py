"""What every test that runs the real program shares, and bench/run with them.

- `environment()`: the environment the program gets, the caller's with
  everything in CLEARED taken out, so that it runs alike in every test and in
  the benchmarks, whatever desktop the caller sits at;
- `Processes`: what a test starts, in a work folder of its own; everything is
  ended when the test leaves it, on every way out, and by the kernel should
  the test be killed outright;
- `wait_for()`: the one bounded wait; `run_budget()` bounds a whole run;
- `Failure`: the one way a check fails, and `main()`, which reports it
  (`main_on_paths()` for a test whose arguments are paths);
- `XSession`: a private X display (Xvfb, with openbox when asked), keys and
  pointer through xdotool, and one `XConnection` for pictures of the screen,
  window properties and the close request;
- `ClipboardManager`: the tests' clipboard manager on such a display, which
  keeps what a program hands over at its end and serves it for a paste;
- `BreakingDisplay`: a program's X connection passed on by the test, which
  can stop taking the program's writes, as a connection that broke.

The standard library, python3-xlib for the X server and python3-pil (Pillow)
for its pictures.
"""

import ctypes
import io
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# Debian's python3-xlib and python3-pil belong to /usr/bin/python3; another
# Python that CTest or a shell may have found first (a pyenv's, say) goes on
# in that one.
try:
    import PIL.Image
    import Xlib.display
    import Xlib.error
    import Xlib.protocol.event
    import Xlib.Xatom
    from Xlib import X
except ImportError:
    if (os.path.exists("/usr/bin/python3")
            and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3")):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.orig_argv[1:]])
    raise

STEP_LIMIT = 10.0  # seconds that one awaited state may take to show

# What would change how Qt places, scales or styles the window, which
# desktop's theme it follows, or lead the program to the caller's display,
# buses, session or folders.
CLEARED = (
    "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
    "QT_DEVICE_PIXEL_RATIO", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
    "QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_DECORATION",
    "QT_WAYLAND_DISABLE_WINDOWDECORATION",
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION",
    "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "WAYLAND_DEBUG",
    "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "QT_ACCESSIBILITY",
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "SESSION_MANAGER", "DESKTOP_STARTUP_ID",
    "XDG_ACTIVATION_TOKEN",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
)


def environment(home, **extra):
    """The caller's environment without CLEARED, with `home` as both the home
    and the runtime folder, and `extra` on top."""
    env = {k: v for k, v in os.environ.items() if k not in CLEARED}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    env.update(extra)
    return env


class Failure(Exception):
    """A check that did not hold. With `expected`, `seen` says what was there
    instead. `logs` gets what the test's processes wrote, to be shown with it."""

    def __init__(self, what, expected=None, seen=None):
        self.what, self.expected, self.seen = what, expected, seen
        self.logs = ""
        text = what if expected is None else "%s\n  expected: %s\n  seen:     %s" % (
            what, expected, seen)
        super().__init__(text)


def expect(what, expected, seen):
    if expected != seen:
        raise Failure(what, repr(expected), repr(seen))


def main(body, *args):
    """Runs a test's body; gives the exit code: 1 after a Failure, which is
    reported with the logs of what it ran, else 0."""
    sys.stdout.reconfigure(line_buffering=True)
    try:
        body(*args)
    except Failure as failure:
        print("FAIL: %s" % failure)
        if failure.logs:
            print(failure.logs, end="")
        return 1
    return 0


def main_on_paths(body, usage):
    """For a test whose arguments are all paths, named in `usage` ("QUELBRINER
    SESSION_MANAGER"): runs `body` on them, made absolute, through main(),
    and exits with its code; the wrong number of them exits with the usage."""
    if len(sys.argv) != len(usage.split()) + 1:
        sys.exit("usage: %s %s" % (os.path.basename(sys.argv[0]), usage))
    sys.exit(main(body, *(os.path.realpath(a) for a in sys.argv[1:])))


def _stop(number, _frame):
    raise Failure("stopped by signal %d" % number)


def fail_on_signals():
    """SIGTERM and SIGHUP (CTest's timeout, a closed terminal) end the test
    as a failure does, through every clean-up on the way out."""
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _stop)


# Bounded waits

_run_end = None
_run_budget = None


def run_budget(seconds):
    """Bounds the whole run: from now on no wait and no tool goes on past
    `seconds` from now."""
    global _run_end, _run_budget
    _run_end, _run_budget = time.monotonic() + seconds, seconds


def time_left(cap=STEP_LIMIT):
    """`cap` seconds, or what is left of the run's budget if that is less."""
    if _run_end is None:
        return cap
    remaining = _run_end - time.monotonic()
    if remaining <= 0:
        raise Failure("time", "the whole run within %.0f s" % _run_budget, "budget used up")
    return min(cap, remaining)


def wait_for(what, read, accept=bool, limit=STEP_LIMIT, expected=None, interval=0.05,
             show=repr):
    """Reads until `accept` takes the reading, which is returned. Gives up
    after `limit` seconds, or sooner where the run's budget ends, with the
    last reading (through `show`) as what was seen."""
    limit = time_left(limit)
    end = time.monotonic() + limit
    while True:
        seen = read()
        if accept(seen):
            return seen
        if time.monotonic() >= end:
            if expected is None:
                raise Failure("%s: not within %.0f s (last seen: %s)" % (what, limit, show(seen)))
            raise Failure("%s: not within %.0f s" % (what, limit), expected, show(seen))
        time.sleep(interval)


# Processes

def _die_with_us():
    """Children end with the test, even when it is killed outright."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGKILL)


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def end(process, limit=5.0):
    """Ends a process politely, then for sure; gives its exit status."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def outcome(process):
    """How a process stands: still running, its exit code, or the signal
    that killed it."""
    code = process.poll()
    if code is None:
        return "still running"
    return "killed by signal %d" % -code if code < 0 else "exit code %d" % code


def read_line(stream, what, limit=STEP_LIMIT):
    """One line from a pipe, as text, waiting at most `limit` seconds for it."""
    line, end_at = b"", time.monotonic() + time_left(limit)
    while not line.endswith(b"\n"):
        left = end_at - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise Failure("%s: not within %.0f s" % (what, limit), "a line", repr(line))
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            raise Failure(what, "a line", "the end of the output after %r" % line)
        line += chunk
    return line.decode(errors="replace").strip()


class Processes:
    """What one test starts, with a work folder of its own. Leaving it ends
    every process that still runs, the last started first, and removes the
    folder; a Failure on the way out takes the tails of the logs along."""

    LOG_LINES = 30

    def __init__(self, prefix="quelbriner-"):
        self.prefix = prefix
        self.processes = []
        self.work = None

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix=self.prefix)
        fail_on_signals()
        try:
            self.begin()
        except BaseException as error:
            self.__exit__(type(error), error, error.__traceback__)
            raise
        return self

    def begin(self):
        """What a session starts before the test's own steps."""

    def __exit__(self, kind, value, trace):
        if isinstance(value, Failure) and not value.logs:
            value.logs = self.log_tails()
        for process in reversed(self.processes):
            self.end(process)
        self.processes = []
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
        return False

    def end(self, process):
        return end(process)

    def log_path(self, name):
        return os.path.join(self.work, name + ".log")

    def log(self, name):
        try:
            with open(self.log_path(name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_tails(self):
        shown = []
        for name in sorted(os.listdir(self.work)):
            if name.endswith(".log"):
                lines = self.log(name[:-4]).splitlines()[-self.LOG_LINES:]
                if lines:
                    shown.append("--- %s\n%s\n" % (name, "\n".join(lines)))
        return "".join(shown)

    def spawn(self, command, env, log=None, stdin=subprocess.DEVNULL, stdout=None,
              cwd=None, pass_fds=(), new_group=False):
        """Starts a command; its error output, and its output unless `stdout`
        says otherwise, go to the log `log` of the work folder."""
        output = open(self.log_path(log), "ab") if log else subprocess.DEVNULL
        try:
            process = subprocess.Popen(
                list(command), env=env, cwd=cwd, stdin=stdin,
                stdout=output if stdout is None else stdout, stderr=output,
                pass_fds=pass_fds, preexec_fn=_die_with_us, start_new_session=new_group)
        finally:
            if log:
                output.close()
        self.processes.append(process)
        return process


# The X server

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <margins><bottom>%d</bottom></margins>
  <applications>%s</applications>%s
</openbox_config>
"""


# python-xlib raises on a request whose reply brings an error (a window that
# has just gone); for the others, its default handler would print the error
# and go on. Those are quiet here: the requests that matter check their own.
def _ignore_error(_error, _request):
    pass


class Screen:
    """One picture of a rectangle of the screen; places are the screen's."""

    def __init__(self, image, left, top):
        self.image, self.left, self.top = image, left, top
        self.width, self.height = image.size

    def at(self, x, y):
        """The (r, g, b) of the screen's pixel x, y."""
        if not (0 <= x - self.left < self.width and 0 <= y - self.top < self.height):
            raise Failure("a pixel of the picture", "within %dx%d+%d+%d" % (
                self.width, self.height, self.left, self.top), "%d, %d" % (x, y))
        return self.image.getpixel((x - self.left, y - self.top))

    def rows(self):
        values = list(self.image.getdata())
        return [values[start:start + self.width] for start in range(0, len(values), self.width)]

    def png(self, rect):
        """A rectangle of the picture as a PNG file's bytes."""
        left, top, width, height = rect
        left, top = left - self.left, top - self.top
        out = io.BytesIO()
        self.image.crop((left, top, left + width, top + height)).save(out, "PNG")
        return out.getvalue()


class XConnection:
    """A connection to the X server: the screen's pixels as the server has
    them, window properties and places, the root window's events, and the
    requests a window manager or a pager sends. Windows are their numbers."""

    def __init__(self, display_name):
        try:
            self.display = Xlib.display.Display(display_name)
        except (Xlib.error.DisplayError, OSError) as error:
            raise Failure("X connection", "a connection to " + display_name, str(error)) from None
        self.display.set_error_handler(_ignore_error)
        self.screen = self.display.screen()
        self.root = self.screen.root.id

    def close(self):
        if self.display is not None:
            try:
                self.display.close()
            except (Xlib.error.ConnectionClosedError, OSError):
                pass  # the server has gone first
            self.display = None

    def _window(self, window):
        return self.display.create_resource_object("window", window)

    def atom(self, name):
        return self.display.get_atom(name)

    def atom_name(self, atom):
        try:
            return self.display.get_atom_name(atom)
        except Xlib.error.XError:
            return "atom %d" % atom

    def property(self, window, name):
        """A window's property: a list of numbers (format 32 or 16), bytes
        (format 8), or None where the window has none or is gone."""
        try:
            found = self._window(window).get_property(self.atom(name), X.AnyPropertyType,
                                                      0, 1 << 16)
        except Xlib.error.XError:
            return None
        if found is None:
            return None
        return bytes(found.value) if found.format == 8 else list(found.value)

    def set_atoms(self, window, name, atoms):
        """Replaces a window's property with a list of atoms."""
        self._window(window).change_property(self.atom(name), Xlib.Xatom.ATOM, 32, atoms)
        self.display.sync()

    def text(self, window, name):
        value = self.property(window, name)
        return value.decode(errors="replace") if isinstance(value, bytes) else None

    def name(self, window):
        """A window's title, as a task bar shows it."""
        found = self.text(window, "_NET_WM_NAME")
        return found if found is not None else self.text(window, "WM_NAME")

    def wm_class(self, window):
        value = self.property(window, "WM_CLASS")
        return tuple(v.decode(errors="replace") for v in value.split(b"\0")[:2]) if value else ()

    def viewable(self, window):
        try:
            return self._window(window).get_attributes().map_state == X.IsViewable
        except Xlib.error.XError:
            return False

    def _tree(self, window):
        try:
            return self._window(window).query_tree()
        except Xlib.error.XError:
            return None

    def parent(self, window):
        """The window's parent; None for the root or a window that is gone."""
        tree = self._tree(window)
        # The root's parent comes as the number 0, another as a window.
        return getattr(tree.parent, "id", None) if tree else None

    def top_level(self, window):
        """The child of the root that holds `window`: a window manager's frame
        around it, or the window itself where it has none."""
        while True:
            parent = self.parent(window)
            if parent is None or parent == self.root:
                return window
            window = parent

    def input_focus(self):
        """The window that has the input focus; None where the focus is on no
        window or follows the pointer."""
        return getattr(self.display.get_input_focus().focus, "id", None)

    def holds(self, outer, window):
        """Whether `window` is `outer` or lies inside it."""
        while window is not None and window != outer:
            window = self.parent(window)
        return window is not None

    def children(self, window):
        tree = self._tree(window)
        return [child.id for child in tree.children] if tree else []

    def clients(self, wm_class):
        """The top-level windows of a program by its class: with a window
        manager those it manages (mapped or iconic), without one the mapped
        ones, in stacking order."""
        managed = self.property(self.root, "_NET_SUPPORTING_WM_CHECK") is not None
        found, pending = [], self.children(self.root)
        while pending:
            window = pending.pop(0)
            if wm_class in self.wm_class(window):
                if (self.property(window, "WM_STATE") is not None if managed
                        else self.viewable(window)):
                    found.append(window)
            elif managed:
                # A window manager's frame holds the client.
                pending.extend(self.children(window))
        return found

    def client_area(self, window):
        """A window's place on the screen and size, its frame left out."""
        try:
            size = self._window(window).get_geometry()
            place = self.screen.root.translate_coords(window, 0, 0)
        except Xlib.error.XError:
            raise Failure("the place of window 0x%x" % window, "a window", "none") from None
        return (place.x, place.y, size.width, size.height)

    def capture(self, rect=None):
        """A picture of a rectangle of the screen, or of all of it."""
        if rect is None:
            rect = (0, 0, self.screen.width_in_pixels, self.screen.height_in_pixels)
        left, top, width, height = rect
        try:
            image = self.screen.root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF)
        except Xlib.error.XError as error:
            raise Failure("screen", "a picture of %dx%d+%d+%d" % (width, height, left, top),
                          str(error)) from None
        # Xvfb's 24-bit TrueColor keeps a pixel in 32 bits, blue in the first
        # byte; any other layout would need reading in another way.
        bits = {f.depth: f.bits_per_pixel for f in self.display.display.info.pixmap_formats}
        visual = next((v for d in self.screen.allowed_depths for v in d.visuals
                       if v.visual_id == image.visual), None)
        layout = (image.depth, bits.get(image.depth), self.display.display.info.image_byte_order,
                  visual and (visual.red_mask, visual.green_mask, visual.blue_mask))
        if layout != (24, 32, X.LSBFirst, (0xFF0000, 0xFF00, 0xFF)):
            raise Failure("screen", "a 24-bit TrueColor screen, 32 bits a pixel, blue first",
                          "depth %d, %s bits a pixel, byte order %d, masks %s" % layout)
        picture = PIL.Image.frombytes("RGB", (width, height), image.data, "raw", "BGRX")
        return Screen(picture, left, top)

    def send(self, window, to, kind, values, mask=0):
        """A client message of format 32 about `window`, sent to `to`."""
        data = list(values) + [0] * (5 - len(values))
        message = Xlib.protocol.event.ClientMessage(window=window, client_type=self.atom(kind),
                                                    data=(32, data))
        refused = Xlib.error.CatchError()
        self._window(to).send_event(message, event_mask=mask, onerror=refused)
        self.display.sync()
        if refused.get_error():
            raise Failure("%s to window 0x%x" % (kind, window), "sent",
                          str(refused.get_error()))

    def send_delete_window(self, window):
        """WM_DELETE_WINDOW, as a window manager's close box sends it."""
        self.send(window, window, "WM_PROTOCOLS", (self.atom("WM_DELETE_WINDOW"), X.CurrentTime))

    def ping(self, window, stamp):
        """_NET_WM_PING, as a window manager sends it; the client answers with
        the same message to the root window."""
        self.send(window, window, "WM_PROTOCOLS", (self.atom("_NET_WM_PING"), stamp, window))

    def ask_for_frame(self, window):
        """_NET_REQUEST_FRAME_EXTENTS to the window manager, which answers by
        setting _NET_FRAME_EXTENTS on the window."""
        self.send(window, self.root, "_NET_REQUEST_FRAME_EXTENTS", (),
                  X.SubstructureRedirectMask | X.SubstructureNotifyMask)

    def new_window(self):
        """An unmapped window of this connection's own."""
        window = self.screen.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.display.sync()
        return window.id

    def ask_to_close(self, window):
        """_NET_CLOSE_WINDOW to the window manager, as a pager asks it."""
        from_a_pager = 2
        self.send(window, self.root, "_NET_CLOSE_WINDOW", (X.CurrentTime, from_a_pager),
                  X.SubstructureRedirectMask | X.SubstructureNotifyMask)

    # The root window's events, for a connection that listens to them.

    def listen(self, mask):
        self.screen.root.change_attributes(event_mask=mask)
        self.display.sync()

    def fileno(self):
        return self.display.fileno()

    def events(self, sync=False):
        """The events that have come (python-xlib's); with sync, all that the
        server has made for this connection so far."""
        if sync:
            self.display.sync()
        while self.display.pending_events():
            yield self.display.next_event()


class XSession(Processes):
    """A private X display: Xvfb, and openbox when `rules` is not None (the
    <application> rules of its configuration), or another window manager
    named by `manager` (a name, or a command as a list) with its own default
    settings. `dpi` sets both the screen's and Xft's resolution. `panel`
    keeps that many device pixels at the bottom of the screen out of
    openbox's work area, as a desktop's panel does. `server_limit` bounds the
    wait for Xvfb's display number. `xvfb`: further arguments for Xvfb
    (another screen, an extension left out). `theme` names openbox's theme.
    `home`: files, by their path in the session's home, written there before
    the window manager starts (a theme, a window manager's settings). `bus`:
    a session bus of the session's own for the window manager, where its
    settings come over D-Bus (xfwm4's from xfconfd, which the bus starts);
    the program is not given it."""

    def __init__(self, dpi=96, rules=None, size="1280x1024", manager=None,
                 server_limit=STEP_LIMIT, panel=0, xvfb=(), theme=None, home=None, bus=False):
        super().__init__("quelbriner-x-")
        self.dpi, self.rules, self.size, self.panel = dpi, rules, size, panel
        self.xvfb = list(xvfb)
        self.manager = [manager] if isinstance(manager, str) else manager
        self.theme, self.home, self.bus = theme, dict(home or {}), bus
        self.server_limit = server_limit
        self.env = None
        self.server = None
        self.watched = []
        self._x = None
        self._listeners = []

    def begin(self):
        self._start_xvfb()
        for path, text in self.home.items():
            os.makedirs(os.path.dirname(os.path.join(self.work, path)), exist_ok=True)
            with open(os.path.join(self.work, path), "w") as f:
                f.write(text)
        if self.manager is not None:
            self._start_manager()
        elif self.rules is not None:
            self._start_openbox()

    def __exit__(self, kind, value, trace):
        self._close_connection()
        return super().__exit__(kind, value, trace)

    def _close_connection(self):
        if self._x is not None:
            self._x.close()
            self._x = None
        for listener in self._listeners:
            listener.close()
        self._listeners = []

    def listener(self, mask):
        """A connection of its own that hears the root window's events of
        `mask` from now on; closed with the session."""
        connection = XConnection(self.env["DISPLAY"])
        self._listeners.append(connection)
        connection.listen(mask)
        return connection

    @property
    def x(self):
        """The session's connection to the X server, opened when first asked."""
        if self._x is None:
            self._x = XConnection(self.env["DISPLAY"])
        return self._x

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            self.server = self.spawn(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size + "x24",
                 "-dpi", str(self.dpi), "-nolisten", "tcp", "-noreset", *self.xvfb],
                env=environment(self.work), log="xvfb", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            number = read_line(pipe, "Xvfb's display number", self.server_limit)
        if not number.isdigit():
            raise Failure("Xvfb's display number", "a number", repr(number))
        self.env = environment(self.work, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % self.dpi, env=self.env,
                       check=True, timeout=time_left())
        # The first key that xdotool sends switches the server's keyboard to
        # the XTEST one, and a window manager then hears that the keyboard's
        # map changed: openbox lets go of all its key grabs and takes them
        # again, and a key that comes in between (Alt+F4) can go past it to
        # the window. One key before anything else runs on the display makes
        # the switch with nobody there to hear it. (Without xdotool, as where
        # the installed package is tested, no key comes at all.)
        if shutil.which("xdotool"):
            subprocess.run(["xdotool", "key", "shift"], env=self.env, check=True,
                           timeout=time_left())

    def _start_openbox(self):
        config = os.path.join(self.work, "rc.xml")
        with open(config, "w") as f:
            theme = "\n  <theme><name>%s</name></theme>" % self.theme if self.theme else ""
            f.write(OPENBOX_RC % (self.panel, self.rules, theme))
        self.spawn(["openbox", "--sm-disable", "--config-file", config], env=self.env,
                   log="openbox")
        wait_for("openbox managing the screen",
                 lambda: self.x.property(self.x.root, "_NET_SUPPORTING_WM_CHECK") is not None)

    def _start_manager(self):
        name = os.path.basename(self.manager[0])
        env = self.environment(HOME=self.work)
        if self.bus:
            # NO_AT_BRIDGE: GTK would start an accessibility bus on it.
            env.update(DBUS_SESSION_BUS_ADDRESS=self.start_bus(), NO_AT_BRIDGE="1")
        self.spawn(self.manager, env=env, log=name)
        wait_for("%s managing the screen" % name,
                 lambda: self.x.property(self.x.root, "_NET_SUPPORTING_WM_CHECK") is not None)

    def start_bus(self):
        """A session bus of the session's own; gives its address."""
        read_end, write_end = os.pipe()
        try:
            self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_end],
                       env=self.environment(HOME=self.work), log="dbus", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            return read_line(pipe, "the session bus's address")

    def end_server(self):
        """Ends the X server first, as a session does that ends under its
        programs; the session's own connection is closed before."""
        self._close_connection()
        end(self.server, limit=10)

    # Programs

    def environment(self, **extra):
        """What a program on this display gets: the cleared environment, the
        display, and `extra` on top."""
        return dict(self.env, **extra)

    def start(self, *command, **env):
        """Starts a program on the display, its output in the log "program"."""
        return self.spawn(command, env=self.environment(**env), log="program")

    def watch(self, process, name="quelbriner"):
        """Every tool and picture from now on first checks that the process
        still runs."""
        self.watched.append((process, name))

    def _check_watched(self):
        for process, name in self.watched:
            if process.poll() is not None:
                raise Failure(name, "still running", "ended with exit code %d"
                              % process.returncode)

    def program_log(self):
        return self.log("program")

    def run(self, *command, check=True, timeout=STEP_LIMIT):
        """A tool's output; with check, a tool that fails is a Failure."""
        self._check_watched()
        try:
            done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                  timeout=time_left(timeout))
        except subprocess.TimeoutExpired:
            raise Failure(" ".join(command), "an answer", "none in time") from None
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(command), done.stderr.strip()))
        return done.stdout

    # Keys and pointer

    def xdotool(self, *args, timeout=STEP_LIMIT):
        return self.run("xdotool", *map(str, args), timeout=timeout)

    def keys(self, *names):
        self.xdotool("key", "--delay", "20", *names)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def move(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y, "click", button)

    def press(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y, "mousedown", button)

    def release(self, button=1):
        """Lets a button go, also on the way out of a failed drag, where the
        failure that got there is the one to report."""
        try:
            subprocess.run(["xdotool", "mouseup", str(button)], env=self.env,
                           capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            pass

    def focus(self, window):
        """Gives a window the input focus, as a window manager would."""
        self.xdotool("windowfocus", "--sync", window)

    # The clipboard

    def clipboard(self):
        """The clipboard's text, or "" where nobody offers one."""
        return self.run("xclip", "-o", "-selection", "clipboard", check=False)

    def copy_red_notation(self, red, hex_edit):
        """With the program's window active and its first focus on the first
        scroll bar, types `red` into the foreground's red edit, three Tabs on,
        and copies the foreground's hex notation from its edit, clicked at
        `hex_edit` on the screen. Gives the notation, once the clipboard has it."""
        notation = "#%02X0000;" % red
        self.keys("Tab", "Tab", "Tab")
        self.type(str(red))
        # Not click(): its --sync waits for the pointer to move, and the
        # pointer may already be there, from the window of an earlier run.
        self.xdotool("mousemove", *hex_edit, "click", 1)
        self.keys("ctrl+a", "ctrl+c")
        wait_for("%s copied" % notation, self.clipboard, accept=lambda seen: seen == notation,
                 expected=repr(notation))
        return notation

    def set_clipboard(self, text):
        """Puts a text on the clipboard, which xclip then serves from the
        background until another program takes the clipboard over."""
        self._check_watched()
        try:
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=self.env,
                           input=text.encode(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=time_left(), check=True)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
            raise Failure("xclip -i", "the clipboard set", "xclip failed") from None

    # Windows

    def windows(self, wm_class="quelbriner"):
        self._check_watched()
        return self.x.clients(wm_class)

    def window(self, wm_class="quelbriner"):
        """The program's top-level window once it has one."""
        return wait_for("the program's window", lambda: self.windows(wm_class))[0]

    def name(self, window):
        return self.x.name(window)

    def pid(self, window):
        value = self.x.property(window, "_NET_WM_PID")
        return value[0] if value else None

    def client(self, window):
        """The client area's place and size on the screen."""
        return self.x.client_area(window)

    def frame_extents(self, window):
        """Left, right, top, bottom, as the window manager reports them."""
        value = self.x.property(window, "_NET_FRAME_EXTENTS")
        return tuple(value) if value and len(value) == 4 else (0, 0, 0, 0)

    def outer(self, window):
        """The outer place and size, frame and caption included."""
        x, y, w, h = self.client(window)
        left, right, top, bottom = self.frame_extents(window)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def states(self, window):
        return {self.x.atom_name(a) for a in self.x.property(window, "_NET_WM_STATE") or []}

    def active_window(self):
        value = self.x.property(self.x.root, "_NET_ACTIVE_WINDOW")
        return value[0] if value else None

    def await_active(self, window):
        """Waits until `window` has the input focus and, where a window
        manager runs, is the one it calls active. Only then do keys reach the
        window, and the window manager's own keys (Alt+F4) act on it: openbox
        applies them to the client it last saw take the focus, and a window
        that is mapped, or even painted, may not have been given it yet."""
        managed = self.rules is not None or self.manager is not None

        def read():
            focus = self.x.input_focus()
            return (self.active_window() if managed else window, focus,
                    focus is not None and self.x.holds(window, focus))

        wait_for("window 0x%x active, with the input focus" % window, read,
                 accept=lambda seen: seen[0] == window and seen[2],
                 expected="active 0x%x, the input focus in it" % window,
                 show=lambda seen: "active %s, the input focus on %s" % tuple(
                     "none" if w is None else "0x%x" % w for w in seen[:2]))

    def settled(self, window):
        """Waits until the program that owns `window` has handled every event
        that the X server had sent it, with what it posted itself on the way,
        and the window manager every request that the program made meanwhile.
        The program answers a _NET_WM_PING after the events that came before
        it; a second ping comes after the first answer, so the program has
        gone round its event loop since, through what it posted and its timers
        that were due. The window manager answers a question for a frame after
        the requests that came before that. What either did to the focus on
        the way has then reached the X server."""
        # Qt sends its answer to the root window for those that hear the
        # root's own structure changing, or that redirect its children's.
        answers = self.listener(X.StructureNotifyMask)
        ping = self.x.atom("_NET_WM_PING")
        for stamp in (1, 2):
            self.x.ping(window, stamp)
            wait_for("the program's answer to ping %d" % stamp, lambda: any(
                e.type == X.ClientMessage and list(e.data[1][:2]) == [ping, stamp]
                for e in answers.events(sync=True)))
        probe = self.x.new_window()
        self.x.ask_for_frame(probe)
        wait_for("the window manager's answer to a question for a frame",
                 lambda: self.x.property(probe, "_NET_FRAME_EXTENTS") is not None)

    def close_window(self, window):
        """Closes a window as a user does: through the window manager where
        one runs, else with the WM_DELETE_WINDOW its close box would send."""
        self._check_watched()
        if self.rules is not None or self.manager is not None:
            self.x.ask_to_close(window)
        else:
            self.x.send_delete_window(window)

    # The screen

    def capture(self, rect=None):
        self._check_watched()
        return self.x.capture(rect)

    def pixels(self, x, y, w, h):
        """The screen's pixels in a rectangle, rows of (r, g, b)."""
        return self.capture((x, y, w, h)).rows()

    def pixel(self, x, y):
        return self.capture((x, y, 1, 1)).at(x, y)


class ClipboardManager:
    """The tests' clipboard manager (tests/binary/clipboard_manager.cpp) on a
    session's display, as a desktop runs one: it keeps what a program hands
    over at its end (SAVE_TARGETS) and then serves it as the clipboard. With
    `hold`, it says "asked" at each hand-over and goes on with it only when
    told to (go())."""

    def __init__(self, session, helper, hold=False):
        self.process = session.spawn([helper, *(["--hold"] if hold else [])],
                                     env=session.environment(), log="clipboard-manager",
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.expect("the clipboard manager's first word", "ready")

    def expect(self, what, line, limit=STEP_LIMIT):
        """The manager's next line is `line`."""
        expect(what, line, read_line(self.process.stdout, what, limit))

    def go(self):
        """Lets a held hand-over go on."""
        try:
            self.process.stdin.write(b"go\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise Failure("the clipboard manager told to go on", "running",
                          outcome(self.process)) from None


class BreakingDisplay:
    """A display of its own for one program, which the test passes on to the
    session's X server: every byte goes through, both ways, until
    break_writes(); from then on the program's writes fail (EPIPE), as on a
    connection that broke, while what the server sends still reaches it, so
    that nothing tells the program of the break before it writes. Used as a
    context; `display` is the name to give the program."""

    FIRST, LAST = 600, 699  # display numbers far above those Xvfb picks

    def __init__(self, session):
        # As an X client tries: the abstract socket first, then the file,
        # which an Xvfb of the same number that ends late may have removed.
        path = "/tmp/.X11-unix/X" + session.env["DISPLAY"].lstrip(":")
        self.server = ("\0" + path, path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for number in range(self.FIRST, self.LAST + 1):
            try:
                # The abstract socket that an X client tries first: nothing
                # on the file system to clean up.
                self.listener.bind("\0/tmp/.X11-unix/X%d" % number)
                break
            except OSError:
                continue
        else:
            raise Failure("a free display number for the breaking display",
                          "one of %d to %d" % (self.FIRST, self.LAST), "all taken")
        self.display = ":%d" % number
        self.listener.listen(8)
        self.clients = []
        self.errors = []
        self.lock = threading.Lock()
        self.broken = False
        threading.Thread(target=self._accept, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        # Shut first: a thread blocked in accept() keeps a socket that is only
        # closed listening, and its display number taken.
        for end in [self.listener, *self.clients]:
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            end.close()
        return False

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            upstream = self._connect_server()
            if upstream is None:
                client.close()
                continue
            with self.lock:
                self.clients.append(client)
            threading.Thread(target=self._pass, args=(client, upstream, True),
                             daemon=True).start()
            threading.Thread(target=self._pass, args=(upstream, client, False),
                             daemon=True).start()

    def _connect_server(self):
        for address in self.server:
            upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                upstream.connect(address)
                return upstream
            except OSError as error:
                upstream.close()
                with self.lock:
                    self.errors.append("the X server at %r: %s" % (address, error))
        return None

    def _pass(self, source, sink, from_client):
        while True:
            try:
                # With the file descriptors that X's shared memory passes.
                data, fds, _, _ = socket.recv_fds(source, 65536, 16)
            except OSError:
                return
            # After the break the server is not told: it keeps sending.
            if not data or (from_client and self.broken):
                return
            try:
                sent = socket.send_fds(sink, [data], fds) if fds else 0
                sink.sendall(data[sent:])
            except OSError:
                return
            finally:
                for fd in fds:
                    os.close(fd)

    def break_writes(self):
        """From now on, whatever the program writes fails."""
        with self.lock:
            if not self.clients:
                raise Failure("the program's connection to the breaking display", "made",
                              "; ".join(self.errors) or "none")
            self.broken = True
            for client in self.clients:
                client.shutdown(socket.SHUT_RD)
