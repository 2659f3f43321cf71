"""A private X display for tests that run the real program: Xvfb at a
resolution of its own, optionally with a real window manager (openbox) and
window rules, and what a test asks of the X server through the usual
command-line tools (xdotool, xprop, xwininfo, wmctrl, ImageMagick's import).

Every wait is bounded, and everything started is ended when the session is
left, on every way out.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

STEP_LIMIT = 10.0  # seconds that one awaited state may take to show

# Variables that would change how Qt places, scales or styles the window, or
# lead it to the caller's desktop.
CLEARED = ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
           "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
           "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_DEVICE_PIXEL_RATIO",
           "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
           "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "XAUTHORITY")

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <applications>%s</applications>
</openbox_config>
"""


class Failure(Exception):
    pass


def _terminated(*_):
    raise Failure("terminated")


def _die_with_us():
    """Children end with the test, even when it is killed outright."""
    import ctypes
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGKILL)


def wait_for(what, probe, limit=STEP_LIMIT):
    """Polls `probe` until it gives something true, which is returned."""
    end = time.monotonic() + limit
    seen = None
    while True:
        seen = probe()
        if seen:
            return seen
        if time.monotonic() > end:
            raise Failure("%s: not within %.0f s (last seen: %r)" % (what, limit, seen))
        time.sleep(0.05)


class XSession:
    """Xvfb, and openbox when `rules` is not None (the <application> rules of
    its configuration). `dpi` sets both the screen's and Xft's resolution."""

    def __init__(self, dpi=96, rules=None, size="1280x1024"):
        self.dpi, self.rules, self.size = dpi, rules, size
        self.processes = []
        self.work = None
        self.env = None

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="quelbriner-x-")
        signal.signal(signal.SIGTERM, _terminated)
        try:
            self._start_xvfb()
            if self.rules is not None:
                self._start_openbox()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
        return False

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size + "x24",
             "-dpi", str(self.dpi), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), preexec_fn=_die_with_us, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "xvfb.log"), "w")))
        os.close(write_end)
        number = b""
        end = time.monotonic() + STEP_LIMIT
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < end:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise Failure("Xvfb gave no display number")
        env = {k: v for k, v in os.environ.items() if k not in CLEARED}
        env.update(DISPLAY=":" + number.decode().strip(), QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=self.work, HOME=self.work)
        self.env = env
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % self.dpi, env=env,
                       check=True, timeout=STEP_LIMIT)

    def _start_openbox(self):
        config = os.path.join(self.work, "rc.xml")
        with open(config, "w") as f:
            f.write(OPENBOX_RC % self.rules)
        self.processes.append(subprocess.Popen(
            ["openbox", "--sm-disable", "--config-file", config], env=self.env,
            preexec_fn=_die_with_us, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "openbox.log"), "w")))
        wait_for("openbox managing the screen",
                 lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop("-root"))

    def start(self, *command, **env):
        process = subprocess.Popen(list(command), env=dict(self.env, **env), preexec_fn=_die_with_us,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.work, "program.log"), "a"))
        self.processes.append(process)
        return process

    def program_log(self):
        with open(os.path.join(self.work, "program.log")) as f:
            return f.read()

    def run(self, *command, check=True):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=STEP_LIMIT)
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(command), done.stderr.strip()))
        return done.stdout

    def xprop(self, *args):
        return self.run("xprop", *args, check=False)

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def keys(self, *names):
        self.xdotool("key", "--delay", "20", *names)

    def window(self, wm_class="quelbriner"):
        """The program's top-level window, mapped or iconic, once it has one."""
        def find():
            out = self.run("xdotool", "search", "--class", "^%s$" % wm_class, check=False)
            for line in out.split():
                if "window state" in self.xprop("-id", line, "WM_STATE"):
                    return int(line)
            return None
        return wait_for("the program's window", find)

    def client(self, window):
        """The client area's place and size on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def frame_extents(self, window):
        """Left, right, top, bottom, as the window manager reports them."""
        out = self.xprop("-id", str(window), "_NET_FRAME_EXTENTS")
        if "=" not in out:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in out.split("=")[1].split(","))

    def outer(self, window):
        """The outer place and size, frame and caption included."""
        x, y, w, h = self.client(window)
        left, right, top, bottom = self.frame_extents(window)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def states(self, window):
        out = self.xprop("-id", str(window), "_NET_WM_STATE")
        return {s.strip() for s in out.partition("=")[2].split(",") if s.strip()}

    def active_window(self):
        out = self.xprop("-root", "_NET_ACTIVE_WINDOW")
        try:
            return int(out.split("#")[1].split(",")[0], 16)
        except (IndexError, ValueError):
            return None

    def pixels(self, x, y, w, h):
        """The screen's pixels in a rectangle, rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "-depth", "8", "rgb:-"], env=self.env, capture_output=True,
                             timeout=STEP_LIMIT, check=True).stdout
        if len(raw) != w * h * 3:
            raise Failure("import gave %d bytes for %dx%d pixels" % (len(raw), w, h))
        return [[tuple(raw[(row * w + col) * 3:(row * w + col) * 3 + 3]) for col in range(w)]
                for row in range(h)]

    def pixel(self, x, y):
        return self.pixels(x, y, 1, 1)[0][0]
