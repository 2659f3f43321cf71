#!/usr/bin/env python3
"""The installed quelbriner in the real desktops that most Debian users run,
as their users run them: GNOME Shell and KDE Plasma's KWin, each as a
headless Wayland session with Xwayland, the program a native Wayland client
(`native`) or an X11 client through Xwayland (`xwayland`), and at the
monitor scale 2 (`scaled`). What the compositor itself knows of the window
is read through a test extension of GNOME Shell or a KWin script:

  - the outer size: where Qt draws the frame (GNOME), the frame without its
    shadow as the compositor has it, 589x433 where Qt's frame casts no
    shadow (Qt 6.4), and where it casts one (Qt 6.8 and later) at most
    589x433, around the content's own size; where the compositor draws a
    frame of its own (KWin's server-side decoration) at most 589x433, with a
    client area that the whole content fits in (577x393) and no larger than
    it; through Xwayland, the window manager's frame around the stored
    outer size;
  - the application that the shell finds for the window: the installed
    desktop entry, "Quelbriner" with the program's icon;
  - the focus at start: keys reach the window; three Tabs lead to the
    foreground's red edit, a typed value shows in its swatch;
  - the compositor's close request ends the program with exit code 0;
  - at scale 2 the native window is drawn at twice the pixels: its picture is
    its picture at scale 1 with every pixel doubled (the scaled-edges check).

A screenshot of each run is kept in OUTPUT (`DESKTOP-SCENARIO.png`). Where
KWin takes no screenshot (KWin 6 without a GPU draws with QPainter, and its
screenshot effect needs OpenGL), the keys are checked over AT-SPI and the
scale in the program's own buffers instead; the checks that need a picture
are not made, and the test's last line says which.

    desktop_test.py gnome_shell native|xwayland|scaled BUILD OUTPUT
    desktop_test.py kwin native|xwayland|scaled BUILD OUTPUT FAKE_KEYS

BUILD is the build folder, installed into a prefix of the test's own
(`cmake --install`) whose share/ heads XDG_DATA_DIRS.
"""
import json
import os
import re
import shutil
import stat
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, expect, wait_for  # noqa: E402
import PIL.Image  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402
from window_layout import CAPTION, CONTENT, OUTER  # noqa: E402
from window_layout import place as control_place  # noqa: E402
import scaled_edges_test  # noqa: E402

HERE = Path(__file__).resolve().parent
START_LIMIT = 30.0  # a compositor's start, the shell's extensions included
MONITOR = {1: (1280, 1024), 2: (2560, 2048)}
# X11 keysyms of the keys the test presses.
KEYSYMS = {"Home": 0xff50, "Tab": 0xff09, "BackSpace": 0xff08, "End": 0xff57,
           "2": 0x32, "0": 0x30}
# Three Tabs from the first stop (the foreground's red bar, then at 255)
# reach its edit, which the Tab selects whole: 200 typed takes its place.
TYPED = ["Tab", "Tab", "Tab", "2", "0", "0"]
TYPED_RED = (200, 0, 0)


class Bus:
    """A private D-Bus daemon: a session bus, or standing in for the system
    bus."""

    def __init__(self, session, name):
        folder = session.work
        self.address = "unix:path=%s" % os.path.join(folder, name + "-bus")
        session.spawn(["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                       "--nofork", "--nopidfile", "--address=" + self.address],
                      env=session.env, log=name + "-bus")
        wait_for("the %s bus" % name, lambda: os.path.exists(self.address[len("unix:path="):]))
        self.connection = None

    def connect(self):
        if self.connection is None:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self.connection

    def call(self, name, path, interface, method, args=None, reply="()", timeout=10.0):
        result = self.connect().call_sync(
            name, path, interface, method, args, GLib.VariantType(reply),
            Gio.DBusCallFlags.NONE, int(harness.time_left(timeout) * 1000), None)
        return result.unpack()

    def has_owner(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner",
                             GLib.Variant("(s)", (name,)), "(b)")[0]
        except GLib.Error:
            return False


def gnome_extension(folder, version):
    """The test extension, in the form that this shell's version loads: its
    older scripts up to 44, ES modules from 45 on."""
    uuid = "quelbriner-test@quelbriner"
    target = Path(folder) / ".local/share/gnome-shell/extensions" / uuid
    target.mkdir(parents=True)
    body = (HERE / "desktops" / "gnome_test_extension.js").read_text()
    (target / "metadata.json").write_text(json.dumps({
        "uuid": uuid, "name": "Quelbriner test", "description": "For the tests",
        "shell-version": [str(version)]}))
    if version < 45:
        script = ("const {Gio, GLib, Meta, Shell, Clutter} = imports.gi;\n"
                  "const Main = imports.ui.main;\n" + body
                  + "function init() {\n"
                  "  return testInterface({Gio, GLib, Meta, Shell, Clutter, Main, global});\n}\n")
    else:
        script = ("import Gio from 'gi://Gio';\nimport GLib from 'gi://GLib';\n"
                  "import Meta from 'gi://Meta';\nimport Shell from 'gi://Shell';\n"
                  "import Clutter from 'gi://Clutter';\n"
                  "import * as Main from 'resource:///org/gnome/shell/ui/main.js';\n"
                  "import {Extension} from "
                  "'resource:///org/gnome/shell/extensions/extension.js';\n" + body
                  + "export default class QuelbrinerTest extends Extension {\n"
                  "  enable() {\n"
                  "    this.test = testInterface({Gio, GLib, Meta, Shell, Clutter, Main, global});\n"
                  "    this.test.enable();\n  }\n"
                  "  disable() { this.test.disable(); this.test = null; }\n}\n")
    (target / "extension.js").write_text(script)
    return uuid


class Desktop(harness.Processes):
    """A desktop session of the test's own: its runtime folder (also its
    home), its session bus and a private bus standing in for the system bus,
    the program installed into a prefix there."""

    def __init__(self, build, scale):
        super().__init__("quelbriner-desktop-")
        self.build, self.scale = build, scale
        self.programs = []

    def begin(self):
        self.prefix = os.path.join(self.work, "prefix")
        installed = subprocess.run(["cmake", "--install", self.build, "--prefix", self.prefix],
                                   capture_output=True, timeout=60)
        if installed.returncode != 0:
            raise Failure("cmake --install", "exit code 0", installed.stderr.decode())
        data_dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
        self.env = harness.environment(
            self.work, XDG_DATA_DIRS=os.path.join(self.prefix, "share") + ":" + data_dirs,
            XDG_CONFIG_HOME=os.path.join(self.work, ".config"),
            XDG_SESSION_TYPE="wayland", LANG="C.UTF-8",
            # A desktop entry counts only where its Exec is on the PATH.
            PATH=os.path.join(self.prefix, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        self.system = Bus(self, "system")
        self.session = Bus(self, "session")
        self.env.update(DBUS_SESSION_BUS_ADDRESS=self.session.address,
                        DBUS_SYSTEM_BUS_ADDRESS=self.system.address)
        self.socket = "quelbriner-%d" % os.getpid()
        self.start_compositor()

    def screenshots(self):
        """Whether the compositor takes screenshots."""
        return True

    def program(self, platform, **extra):
        """The installed program, as the desktop would start it."""
        self.platform = platform
        env = dict(self.client_env(), QT_QPA_PLATFORM=platform, **extra)
        if platform == "xcb":
            env.update(self.x_env())
        process = self.spawn([os.path.join(self.prefix, "bin", "quelbriner")], env=env,
                             log="program")
        self.programs.append(process)
        return process


def x11_socket_folder():
    """The folder of X sockets as a booted system has it (systemd's tmpfiles
    make it), writable by all and sticky: mutter starts Xwayland only
    there. In a fresh root the first X server made it for itself alone."""
    folder = "/tmp/.X11-unix"
    os.makedirs(folder, exist_ok=True)
    if stat.S_IMODE(os.stat(folder).st_mode) != 0o1777 and os.geteuid() == 0:
        os.chmod(folder, 0o1777)


class GnomeShell(Desktop):
    KEY = "gnome_shell"

    def outer_problem(self, window):
        """Qt draws the frame, and the compositor's frame rectangle leaves its
        shadow out. A frame without a shadow (Qt 6.4's: the buffer is the
        frame rectangle) gives the stored outer size. Where the buffer holds
        a shadow beyond it (Qt 6.8 and later), which Qt does not tell apart,
        the window keeps its content's size: the frame rectangle, shadow
        left out, is no smaller than the content and within the stored outer
        size (the screenshot shows whether the content fits inside it)."""
        frame, buffer = tuple(window["frame"][2:]), tuple(window["buffer"][2:])
        if buffer == frame and frame != OUTER[2:]:
            return "the outer size as GNOME Shell has it is %dx%d, not %dx%d" % (
                frame + OUTER[2:])
        if not (CONTENT[0] <= frame[0] <= OUTER[2] and CONTENT[1] <= frame[1] <= OUTER[3]):
            return ("the outer size as GNOME Shell has it, its shadow left out, is %dx%d, "
                    "not from the content's %dx%d to %dx%d" % (frame + CONTENT + OUTER[2:]))
        return None

    def outer_of(self, window):
        return window["frame"]

    def start_compositor(self):
        x11_socket_folder()
        version = int(re.search(rb"(\d+)", subprocess.run(
            ["gnome-shell", "--version"], capture_output=True).stdout).group(1))
        uuid = gnome_extension(self.work, version)
        settings = dict(self.env, GSETTINGS_BACKEND="keyfile")
        for schema, key, value in (
                ("org.gnome.shell", "enabled-extensions", "['%s']" % uuid),
                ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"),
                # The shell's banner for a session as root would cover the window.
                ("org.gnome.desktop.notifications", "show-banners", "false"),
                ("org.gnome.desktop.interface", "scaling-factor", str(self.scale))):
            subprocess.run(["gsettings", "set", schema, key, value], env=settings,
                           check=True, timeout=10)
        width, height = MONITOR[self.scale]
        self.spawn(["gnome-shell", "--headless", "--wayland",
                    "--virtual-monitor", "%dx%d" % (width, height),
                    "--wayland-display", self.socket],
                   env=dict(settings, XDG_CURRENT_DESKTOP="GNOME"), log="gnome-shell")
        wait_for("the shell's test extension on the session bus",
                 lambda: self.session.has_owner("org.quelbriner.Test"), limit=START_LIMIT)
        self.start_portal(settings)
        # The shell starts in its overview; a user's first window leaves it.
        wait_for("the shell started, its overview left",
                 lambda: self.test_call("HideOverview", reply="(b)")[0], limit=START_LIMIT)

    PORTAL = "/usr/libexec/xdg-desktop-portal"

    def start_portal(self, env):
        """The desktop's portal, as a GNOME session starts it with the shell,
        where it is installed (Debian 13's Qt asks its settings for the
        frame's buttons)."""
        if not os.path.exists(self.PORTAL):
            return
        self.spawn([self.PORTAL], env=dict(env, XDG_CURRENT_DESKTOP="GNOME"), log="portal")
        wait_for("the desktop's portal on the session bus",
                 lambda: self.session.has_owner("org.freedesktop.portal.Desktop"),
                 limit=START_LIMIT)

    def test_call(self, method, args=None, reply="()"):
        return self.session.call("org.quelbriner.Test", "/org/quelbriner/Test",
                                 "org.quelbriner.Test", method, args, reply)

    def client_env(self):
        return dict(self.env, WAYLAND_DISPLAY=self.socket, XDG_CURRENT_DESKTOP="GNOME")

    def x_env(self):
        """Xwayland's display and its authorisation, as the shell has them."""
        return {name: self.test_call("Getenv", GLib.Variant("(s)", (name,)), "(s)")[0]
                for name in ("DISPLAY", "XAUTHORITY")}

    def windows(self):
        return [w for w in json.loads(self.test_call("Windows", reply="(s)")[0])
                if w["title"] == CAPTION]

    def key(self, name):
        self.test_call("Key", GLib.Variant("(u)", (KEYSYMS[name],)))

    def close(self):
        self.test_call("Close", GLib.Variant("(s)", (CAPTION,)))

    def screenshot(self, path):
        self.test_call("Screenshot", GLib.Variant("(s)", (path,)))


class TestService:
    """The test's own object on the session bus, which a KWin script
    reports to; the bus's calls are served on a thread of their own."""

    XML = """<node><interface name="org.quelbriner.Test">
      <method name="Report"><arg type="s" direction="in"/></method>
    </interface></node>"""

    def __init__(self, bus):
        import threading
        self.reports = []
        self.context = GLib.MainContext()
        self.context.push_thread_default()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                bus.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            info = Gio.DBusNodeInfo.new_for_xml(self.XML).interfaces[0]
            self.connection.register_object("/org/quelbriner/Test", info, self._called,
                                            None, None)
            self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "RequestName",
                                      GLib.Variant("(su)", ("org.quelbriner.Test", 4)),
                                      None, Gio.DBusCallFlags.NONE, 5000, None)
        finally:
            self.context.pop_thread_default()
        self.loop = GLib.MainLoop(self.context)
        threading.Thread(target=self.loop.run, daemon=True).start()

    def _called(self, _connection, _sender, _path, _interface, method, args, invocation):
        self.reports.append(json.loads(args.unpack()[0]))
        invocation.return_value(None)

    def stop(self):
        self.loop.quit()


class KWin(Desktop):
    KEY = "kwin"
    # KWin's frame is its own, and no client is told of it.
    SCRIPT = (HERE / "desktops" / "kwin_test_script.js").read_text()

    def start_compositor(self):
        x11_socket_folder()
        # The installed binary carries a file capability that a container
        # may refuse; a copy has none, and keeps the name KWin goes by.
        folder = os.path.join(self.work, "kwin")
        os.mkdir(folder)
        self.kwin = os.path.join(folder, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), self.kwin)
        self.x11_file = os.path.join(self.work, "x11")
        width, height = MONITOR[self.scale]
        # KWin 5's virtual output takes its scale at start, its size in
        # logical pixels; KWin 6's scales only the size so, and its output
        # takes the scale from the desktop's screen settings (kscreen-doctor).
        scale_at_start = int(self.kde_version()) < 6
        size = (width // self.scale, height // self.scale) if scale_at_start else (width, height)
        report_x11 = 'printf "%%s\\n%%s\\n" "$DISPLAY" "$XAUTHORITY" > %s.new && mv %s.new %s' % (
            self.x11_file, self.x11_file, self.x11_file)
        # KWin 6.7 takes the keys that an X11 client's XTEST fakes (xdotool's)
        # from Xwayland only where its settings let input emulation through
        # without asking; the session's user has said yes beforehand.
        # Earlier KWin passes them on anyway.
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "kwinrc"), "a") as settings:
            settings.write("[Xwayland]\nXwaylandEisNoPrompt=true\n")
        self.spawn([self.kwin, "--virtual", "--xwayland", "--no-lockscreen",
                    "--width", str(size[0]), "--height", str(size[1]),
                    "--scale", str(self.scale if scale_at_start else 1), "--socket", self.socket,
                    "sh -c '%s'" % report_x11],
                   # Its screenshots and fake input are for the test's own
                   # clients, which have no desktop entry that asks for them.
                   env=dict(self.env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                            KWIN_WAYLAND_NO_PERMISSION_CHECKS="1"), log="kwin")
        wait_for("KWin on the session bus", lambda: self.session.has_owner("org.kde.KWin"),
                 limit=START_LIMIT)
        self.service = TestService(self.session)
        self.scripts = 0
        if not scale_at_start and self.scale != 1:
            self.set_output_scale()

    def output_scale(self):
        info = self.session.call("org.kde.KWin", "/KWin", "org.kde.KWin",
                                 "supportInformation", None, "(s)")[0]
        found = re.search(r"\nScale: ([\d.]+)", info)
        return float(found.group(1)) if found else None

    def set_output_scale(self):
        done = subprocess.run(["kscreen-doctor", "output.Virtual-0.scale.%d" % self.scale],
                              env=dict(self.client_env(), QT_QPA_PLATFORM="wayland"),
                              capture_output=True, timeout=harness.time_left())
        if done.returncode != 0:
            raise Failure("kscreen-doctor's output scale", "exit code 0", "%d: %s" % (
                done.returncode, done.stderr.decode(errors="replace")))
        wait_for("KWin's output at the scale %d" % self.scale, self.output_scale,
                 accept=lambda seen: seen == self.scale)

    def screenshots(self):
        """KWin's screenshot effect needs OpenGL; KWin 6's virtual output has
        it only on a GPU's render node, and draws with QPainter without one."""
        info = self.session.call("org.kde.KWin", "/KWin", "org.kde.KWin",
                                 "supportInformation", None, "(s)")[0]
        kind = re.search(r"Compositing Type: (\S+)", info)
        return kind is None or kind.group(1) != "QPainter"

    def end(self, process):
        if getattr(self, "service", None) is not None:
            self.service.stop()
            self.service = None
        return super().end(process)

    def run_script(self, close=False):
        """What KWin knows of the program's windows, from a script loaded
        for this one question."""
        self.scripts += 1
        name = "quelbriner-test-%d" % self.scripts
        path = os.path.join(self.work, name + ".js")
        with open(path, "w") as f:
            f.write(self.SCRIPT.replace("const CLOSE = false;", "const CLOSE = %s;" % (
                "true" if close else "false")))
        before = len(self.service.reports)
        self.session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                          "loadScript", GLib.Variant("(ss)", (path, name)), "(i)")
        self.session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start")
        report = wait_for("the KWin script's report", lambda: self.service.reports[before:],
                          show=lambda r: "none")[0]
        self.session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                          "unloadScript", GLib.Variant("(s)", (name,)), "(b)")
        return report

    def windows(self):
        found = self.run_script()
        for window in found:
            window.update(self.desktop_entry(window["desktopFile"], window["resourceClass"]))
        return found

    def desktop_entry(self, name, window_class):
        """The application of a window, as Plasma finds it: the entry that
        KWin names for the window, or else the one whose StartupWMClass is
        the window's class (an X11 window names none); its Name and Icon."""
        for folder in self.env["XDG_DATA_DIRS"].split(":"):
            for path in sorted(Path(folder, "applications").glob("*.desktop")):
                keys = dict(re.findall(r"^(Name|Icon|StartupWMClass)=(.*)$",
                                       path.read_text(errors="replace"), re.M))
                if (path.name == "%s.desktop" % name if name
                        else keys.get("StartupWMClass") == window_class):
                    return {"appId": path.name, "appName": keys.get("Name"),
                            "appIcon": keys.get("Icon")}
        return {"appId": None, "appName": None, "appIcon": None}

    def outer_problem(self, window):
        """KWin draws the frame and tells no client of it: the window is no
        larger than the stored outer size, and its client area is the
        content's size."""
        frame, client = window["frame"], window["client"]
        if frame[2] > OUTER[2] or frame[3] > OUTER[3]:
            return "the outer size as KWin has it is %dx%d, larger than %dx%d" % (
                tuple(frame[2:]) + OUTER[2:])
        if tuple(client[2:]) != CONTENT:
            return "the client area as KWin has it is %dx%d, not the content's %dx%d" % (
                tuple(client[2:]) + CONTENT)
        return None

    def outer_of(self, window):
        return window["frame"]

    def client_env(self):
        return dict(self.env, WAYLAND_DISPLAY=self.socket, XDG_CURRENT_DESKTOP="KDE",
                    KDE_FULL_SESSION="true", KDE_SESSION_VERSION=self.kde_version())

    def kde_version(self):
        out = subprocess.run([self.kwin, "--version"], capture_output=True, env=self.env)
        return re.search(rb"(\d+)\.", out.stdout + out.stderr).group(1).decode()

    def x_env(self):
        lines = wait_for("Xwayland's display as KWin tells its session",
                         lambda: Path(self.x11_file).read_text().splitlines()
                         if os.path.exists(self.x11_file) else None)
        return {"DISPLAY": lines[0], "XAUTHORITY": lines[1] if len(lines) > 1 else ""}

    # Linux key codes of the keys the test presses.
    KEY_CODES = {"Home": 102, "End": 107, "Tab": 15, "BackSpace": 14, "2": 3, "0": 11}
    fake_keys = None

    def key(self, name):
        """A key through KWin's fake input, which reaches the native window
        that has the focus; to an X11 client through Xwayland's own XTEST
        device. (The device that KWin's fake input adds to Xwayland makes Qt
        6.8.2's X11 plugin crash as it reads the device.)"""
        if self.platform == "xcb":
            command = ["xdotool", "key", name]
            env = dict(self.env, **self.x_env())
        else:
            command = [self.fake_keys, str(self.KEY_CODES[name])]
            env = self.client_env()
        done = subprocess.run(command, env=env, capture_output=True, timeout=harness.time_left())
        if done.returncode != 0:
            raise Failure("the key %s" % name, "exit code 0",
                          "%d: %s" % (done.returncode, done.stderr.decode(errors="replace")))

    def close(self):
        self.run_script(close=True)

    def screenshot(self, path):
        """The whole screen in device pixels, through KWin's ScreenShot2."""
        width, height = MONITOR[self.scale]
        read, write = os.pipe()

        def capture():
            # The screenshot effect comes up a while after KWin itself.
            fds = Gio.UnixFDList()
            fds.append(write)
            try:
                return self.session.connect().call_with_unix_fd_list_sync(
                    "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                    "CaptureArea", GLib.Variant("(iiuua{sv}h)", (
                        0, 0, width // self.scale, height // self.scale,
                        {"native-resolution": GLib.Variant("b", True)}, 0)),
                    GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000,
                    fds, None)
            except GLib.Error as error:
                if "UnknownObject" not in error.message:
                    raise Failure("KWin's screenshot", "a picture", error.message) from None
                return None
        try:
            message = wait_for("KWin's screenshot service", capture, show=lambda _: "none")
        finally:
            os.close(write)
        meta = message[0].unpack()[0]
        data = b""
        with os.fdopen(read, "rb") as pipe:
            while True:
                chunk = pipe.read(1 << 20)
                if not chunk:
                    break
                data += chunk
        image = PIL.Image.frombuffer("RGBA", (meta["width"], meta["height"]), data, "raw",
                                     "BGRA", meta["stride"], 1)
        image.convert("RGB").save(path)


# Checks

END_LIMIT = 10.0
RED_PANEL = control_place("pnlRotH")  # red from the start: the background is white
PANEL_EDGE = 1  # a swatch's sunken edge, inside its place
# The red inside the swatch's edge, at scale 1.
RED_INSIDE = (RED_PANEL[2] - 2 * PANEL_EDGE, RED_PANEL[3] - 2 * PANEL_EDGE)


def red_patch(picture, colour=(255, 0, 0)):
    """The bounding box (left, top, right, bottom) of the largest patch of one
    colour in a picture, or None."""
    found = patches(picture, colour)
    return found[0] if found else None


def patches(picture, colour, least=400):
    """The bounding boxes of the patches of one colour of at least `least`
    pixels in a picture, the largest first."""
    image = picture.convert("RGB")
    width, height = image.size
    pixels = image.load()
    found, seen = [], set()
    for y in range(0, height, 4):
        for x in range(0, width, 4):
            if pixels[x, y] != colour or (x, y) in seen:
                continue
            stack, box, count = [(x, y)], [x, y, x, y], 0
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                count += 1
                box = [min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)]
                for n in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if (0 <= n[0] < width and 0 <= n[1] < height and n not in seen
                            and pixels[n] == colour):
                        seen.add(n)
                        stack.append(n)
            if count >= least:
                found.append((count, tuple(box)))
    return [box for _, box in sorted(found, reverse=True)]


def screenshot(desktop, path):
    """The desktop's picture, kept at `path`. It is taken into a file of this
    run's own and then put in place whole, so that runs side by side in one
    build folder never read one another's picture, nor one half written."""
    own = "%s.%d.png" % (path, os.getpid())
    desktop.screenshot(own)
    with PIL.Image.open(own) as image:
        image.load()
        picture = image.convert("RGB")
    os.replace(own, path)
    return picture


class Picture:
    """A screenshot read by (x, y), as the scaled-edges check reads one."""

    def __init__(self, image):
        self.image = image

    def at(self, x, y):
        return self.image.getpixel((x, y))


def content_origin(picture, scale=1):
    """Where the content's top left is in a picture, from its red swatch
    inside the swatch's edge."""
    patch = red_patch(picture)
    if patch is None:
        raise Failure("the background's red swatch in the screenshot", "a red patch", "none")
    return (patch[0] - (RED_PANEL[0] + PANEL_EDGE) * scale,
            patch[1] - (RED_PANEL[1] + PANEL_EDGE) * scale)


def swatch_problem(picture):
    """Whether a picture lacks the red swatch at its own size: not yet
    painted, or drawn scaled (a compositor's picture of a window in the
    middle of a resize), where the swatch's place would not tell the
    content's."""
    patch = red_patch(picture)
    if patch is None:
        return "no red patch"
    size = (patch[2] - patch[0] + 1, patch[3] - patch[1] + 1)
    if size != RED_INSIDE:
        return "a red patch of %dx%d at %d,%d" % (size + patch[:2])
    return None


def painted(desktop, shot):
    """A screenshot once the window shows its red swatch at its own size."""
    return wait_for("the window painted, its red swatch shown at its %dx%d" % RED_INSIDE,
                    lambda: screenshot(desktop, shot),
                    accept=lambda p: swatch_problem(p) is None, show=swatch_problem)


def check_content_inside(picture, frame, scale=1):
    """The whole content shows inside the window's outer rectangle."""
    left, top = content_origin(picture, scale)
    inside = (frame[0] * scale <= left and frame[1] * scale <= top
              and left + CONTENT[0] * scale <= (frame[0] + frame[2]) * scale
              and top + CONTENT[1] * scale <= (frame[1] + frame[3]) * scale)
    if not inside:
        raise Failure("the content %dx%d inside the outer rectangle" % CONTENT,
                      "inside %r" % (frame,), "from %d,%d" % (left, top))
    return left, top


def the_window(desktop, platform):
    window = wait_for("the window mapped with a frame and focused", desktop.windows,
                      accept=lambda seen: len(seen) == 1 and seen[0]["frame"][2] > 0
                      and seen[0]["focused"], limit=20.0)[0]
    if "wayland" in window:
        expect("the window a native Wayland client", platform == "wayland", window["wayland"])
    return window


def undrawn(window):
    """Where the compositor tells the size it draws the window's picture at
    (GNOME Shell), whether that is not yet the size it gives the window: a
    screenshot would show the window as it was before its last resize, or
    scaled to that size."""
    drawn = window.get("drawn")
    if drawn is not None and drawn != window["buffer"][2:]:
        return "drawn at %dx%d, not yet at its %dx%d" % tuple(drawn + window["buffer"][2:])
    return None


def settled(desktop, platform, problem):
    """The window once `problem` finds nothing wrong with it and the
    compositor draws it at its size: the program sizes its window as the
    desktop tells the frame, which may be after the window is shown and
    focused."""
    window = wait_for("the window's size", lambda: the_window(desktop, platform),
                      accept=lambda w: problem(w) is None and undrawn(w) is None,
                      show=lambda w: problem(w) or undrawn(w))
    print("the window as %s has it: %s" % (desktop.KEY, json.dumps(window)))
    return window


def xwayland_problem(window):
    """Through Xwayland the window manager tells the frame, and the outer
    size is the stored one."""
    if tuple(window["frame"][2:]) != OUTER[2:]:
        return "the outer size through Xwayland is %dx%d, not %dx%d" % (
            tuple(window["frame"][2:]) + OUTER[2:])
    return None


def check_application(desktop, window):
    """The shell's application for the window is the installed entry."""
    expect("the application found for the window",
           ("quelbriner.desktop", "Quelbriner", "quelbriner"),
           (window["appId"], window["appName"], window["appIcon"]))
    icons = sorted(Path(desktop.prefix, "share/icons/hicolor").glob("*/apps/quelbriner.png"))
    if not icons:
        raise Failure("the program's icon in the prefix", "hicolor/*/apps/quelbriner.png", "none")


def check_keys(desktop, shot):
    """Keys reach the window that has the focus from the start: End takes
    the red bar, the first stop, to 255 (the first key of a new virtual
    keyboard may be lost, and End again changes nothing). Then three Tabs
    reach its edit, and 200 typed there shows in the foreground's swatch."""
    def red_at_end():
        desktop.key("End")
        return screenshot(desktop, shot)
    wait_for("the red bar at 255 after End", red_at_end,
             accept=lambda p: len(patches(p, (255, 0, 0))) >= 2,
             show=lambda p: "no second red patch")
    for key in TYPED:
        desktop.key(key)
    wait_for("the typed red %r in the foreground's swatch" % (TYPED_RED,),
             lambda: screenshot(desktop, shot),
             accept=lambda p: red_patch(p, TYPED_RED) is not None, show=lambda p: "none")


def check_close(desktop, program):
    desktop.close()
    try:
        code = program.wait(timeout=harness.time_left(END_LIMIT))
    except subprocess.TimeoutExpired:
        raise Failure("the program's end after the compositor's close request",
                      "exit code 0", "still running") from None
    expect("the program's exit code after the compositor's close request", 0, code)


# The checks that need a screenshot, where the compositor could take none.
NOT_CHECKED = []


def pictures_possible(desktop, what):
    if desktop.screenshots():
        return True
    NOT_CHECKED.append("%s: %s draws without OpenGL here (no GPU render node), and takes no "
                       "screenshot so" % (what, desktop.KEY))
    return False


# The program answers over AT-SPI from its start.
ACCESSIBLE = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def check_keys_over_atspi(desktop, program):
    """Where no screenshot can show them, the same keys with their effect
    read from the program over the session's AT-SPI bus: the red bar's
    value, then the red edit's text."""
    address = desktop.session.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                   "GetAddress", None, "(s)")[0]
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=desktop.session.address,
                      AT_SPI_BUS_ADDRESS=address)
    import pyatspi
    import check_atspi
    check_atspi.pyatspi, check_atspi.GLib = pyatspi, GLib
    window = check_atspi.find_window(check_atspi.find_application(program.pid))
    bar = check_atspi.find_named(window, check_atspi.RED_SCROLL_BAR)
    edit = check_atspi.find_named(window, check_atspi.RED_EDIT)

    def at_end():
        desktop.key("End")
        try:
            return check_atspi.scroll_value(bar)
        except (GLib.Error, NotImplementedError) as error:
            # Asked at once, the bar may not answer yet.
            return "no answer: %r, the program %s" % (error, harness.outcome(program))
    wait_for("the red bar at 255 after End", at_end, accept=lambda value: value == 255)
    for key in TYPED:
        desktop.key(key)
    wait_for("the typed 200 in the red edit", lambda: check_atspi.edit_text(edit),
             accept=lambda text: text == "200")


def run_program(desktop, output, platform, problem):
    """The program in the desktop: its size, its application, its content
    and the keys, the close request."""
    pictures = desktop.screenshots()
    program = desktop.program(platform, **({} if pictures else ACCESSIBLE))
    window = settled(desktop, platform, problem)
    check_application(desktop, window)
    if pictures:
        shot = os.path.join(output, "%s-%s.png" % (
            desktop.KEY, "native" if platform == "wayland" else "xwayland"))
        check_content_inside(painted(desktop, shot), desktop.outer_of(window))
        check_keys(desktop, shot)
    else:
        pictures_possible(desktop, "the content in a screenshot")
        check_keys_over_atspi(desktop, program)
    check_close(desktop, program)


def native(desktop_class, build, output):
    with desktop_class(build, 1) as desktop:
        run_program(desktop, output, "wayland", desktop.outer_problem)


def xwayland(desktop_class, build, output):
    with desktop_class(build, 1) as desktop:
        run_program(desktop, output, "xcb", xwayland_problem)


# In a Wayland client's protocol trace (libwayland 1.23 and later name an
# object name#id, earlier ones name@id): the buffers it makes, and how it
# tells the compositor their scale.
BUFFER = re.compile(r"create_buffer\(new id wl_buffer[@#]\d+, -?\d+, (\d+), (\d+),")
BUFFER_SCALE = re.compile(r"wl_surface[@#]\d+\.set_buffer_scale\((\d+)\)")
VIEWPORT = re.compile(r"wp_viewport[@#]\d+\.set_destination\((\d+), (\d+)\)")


def check_drawn_doubled(desktop):
    """Without pictures, from the program's own protocol trace: at scale 2 it
    draws its client area (the whole surface, as the compositor draws the
    frame) into buffers of twice the content's size each way, shown at the
    content's size (a buffer scale of 2, or a viewport of the content's
    size)."""
    program = desktop.program("wayland", WAYLAND_DEBUG="1")
    settled(desktop, "wayland", desktop.outer_problem)
    doubled = (2 * CONTENT[0], 2 * CONTENT[1])

    def trace():
        log = desktop.log("program")
        buffers = {(int(w), int(h)) for w, h in BUFFER.findall(log)}
        shown = ({int(v) for v in BUFFER_SCALE.findall(log)} == {2}
                 or (CONTENT in {(int(w), int(h)) for w, h in VIEWPORT.findall(log)}))
        return doubled in buffers and shown, sorted(buffers)
    wait_for("buffers of %dx%d shown at the content's %dx%d" % (doubled + CONTENT), trace,
             accept=lambda seen: seen[0], show=lambda seen: "buffers %r" % (seen[1],))
    check_close(desktop, program)


def scaled(desktop_class, build, output):
    """At scale 1 and at scale 2: the same window with every pixel doubled."""
    pictures = []
    for scale in (1, 2):
        with desktop_class(build, scale) as desktop:
            if not desktop.screenshots():
                if scale == 2:
                    pictures_possible(desktop, "the window at scale 2 against scale 1")
                    check_drawn_doubled(desktop)
                continue
            program = desktop.program("wayland")
            the_window(desktop, "wayland")
            shot = os.path.join(output, "%s-scaled-%d.png" % (desktop.KEY, scale))
            last = [None]

            def settled():
                now = screenshot(desktop, shot)
                same = last[0] is not None and now.tobytes() == last[0].tobytes()
                last[0] = now
                return same
            wait_for("the window painted", settled)
            picture = last[0]
            expect("the screenshot in device pixels", MONITOR[scale], picture.size)
            pictures.append((Picture(picture), content_origin(picture, scale)))
            check_close(desktop, program)
    if len(pictures) == 2:
        (plain, plain_origin), (double, double_origin) = pictures
        scaled_edges_test.compare_doubled(plain, plain_origin, double, double_origin, CONTENT)


DESKTOPS = {"gnome_shell": GnomeShell, "kwin": KWin}
SCENARIOS = {"native": native, "xwayland": xwayland, "scaled": scaled}


def main():
    if (len(sys.argv) != 5 + (sys.argv[1:2] == ["kwin"]) or sys.argv[1] not in DESKTOPS
            or sys.argv[2] not in SCENARIOS):
        sys.exit("usage: desktop_test.py gnome_shell %s BUILD OUTPUT\n"
                 "       desktop_test.py kwin %s BUILD OUTPUT FAKE_KEYS"
                 % (("|".join(SCENARIOS),) * 2))
    build, output = (os.path.realpath(a) for a in sys.argv[3:5])
    if len(sys.argv) > 5:
        KWin.fake_keys = os.path.realpath(sys.argv[5])
    os.makedirs(output, exist_ok=True)
    harness.run_budget(170)
    code = harness.main(SCENARIOS[sys.argv[2]], DESKTOPS[sys.argv[1]], build, output)
    if code == 0:
        print("ok: %s %s%s" % (sys.argv[1], sys.argv[2], "; not checked, with no picture: "
                               + "; ".join(NOT_CHECKED) if NOT_CHECKED else ""))
    sys.exit(code)


if __name__ == "__main__":
    main()
