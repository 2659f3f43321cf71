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

Needs Xvfb, xdotool, xclip and libX11; the standard library only.
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import xsession

RUN_BUDGET = 45.0  # seconds; CTest's own timeout lies above it
STEP_LIMIT = 10.0  # seconds that one expected picture or text may take to show

CAPTION = "Quelbriner"
WINDOW = (432, 194, 589, 433)  # outer place and size; no frame without a WM

# The window definition, as far as the checks aim at it: (left, top, width,
# height) relative to the parent. The group boxes sit in the window's client
# area; the colour group's controls in their group box.
GROUP_BOX = {"V": (0, 0), "H": (288, 0)}
IN_GROUP = {
    "sbRot": (56, 16, 17, 169),
    "sbGruen": (128, 16, 17, 169),
    "sbBlau": (200, 16, 17, 169),
    "txtRot": (8, 192, 65, 21),
    "txtGruen": (80, 192, 65, 21),
    "txtBlau": (152, 192, 65, 21),
    "pnlRot": (8, 16, 49, 169),
    "pnlGruen": (80, 16, 49, 169),
    "pnlBlau": (152, 16, 49, 169),
    "pnlWhole": (224, 16, 57, 201),
    "txtRgb": (8, 224, 273, 21),
    "txtHex": (8, 248, 273, 21),
}
WHOLE_SWATCH = {"V": "pnlVordergrund", "H": "pnlHintergrund"}
PNL_ERGEBNIS = (0, 280, 577, 113)
LBL_VORDERGRUND = (88, 32, 388, 75)  # inside pnlErgebnis

class Failure(Exception):
    def __init__(self, what, expected, seen):
        super().__init__(what)
        self.what, self.expected, self.seen = what, expected, seen


def hexcolour(rgb):
    return "#%02X%02X%02X" % rgb


def control_rect(name, suffix):
    """A colour group's control in screen pixels, from the window definition."""
    gx, gy = GROUP_BOX[suffix]
    left, top, width, height = IN_GROUP[name]
    return (WINDOW[0] + gx + left, WINDOW[1] + gy + top, width, height)


def window_rect(rect):
    left, top, width, height = rect
    return (WINDOW[0] + left, WINDOW[1] + top, width, height)


def centre(rect):
    return (rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)


class Clock:
    def __init__(self, budget):
        self.end = time.monotonic() + budget

    def left(self, cap=STEP_LIMIT):
        remaining = self.end - time.monotonic()
        if remaining <= 0:
            raise Failure("time", "the whole run within %.0f s" % RUN_BUDGET, "budget used up")
        return min(cap, remaining)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessage), ("pad", ctypes.c_long * 24)]


XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XConnection:
    """What the script asks of the X server itself: the screen's pixels, as
    the server has them, and a window manager's polite close."""

    def __init__(self, display_name):
        self.x11 = x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        # Xlib's own handler would end the script on a protocol error, past
        # the clean-up; a failed request shows as a failed call instead.
        self.error_handler = XErrorHandler(lambda _display, _event: 0)
        x11.XSetErrorHandler(self.error_handler)
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure("X connection", "a connection to " + display_name, "none")

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def capture(self):
        x11 = self.x11
        width, height = x11.XDisplayWidth(self.display, 0), x11.XDisplayHeight(self.display, 0)
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = x11.XGetImage(self.display, x11.XDefaultRootWindow(self.display), 0, 0,
                              width, height, all_planes, z_pixmap)
        if not image:
            raise Failure("screen", "a picture of the root window", "XGetImage failed")
        try:
            return Screen(image.contents)
        finally:
            x11.XFree(image.contents.data)
            x11.XFree(image)

    def send_delete_window(self, window):
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)):
            raise Failure("close", "WM_DELETE_WINDOW sent", "XSendEvent refused it")
        self.x11.XFlush(self.display)


class Screen:
    """One picture of the root window."""

    def __init__(self, image):
        if image.depth != 24 or image.bits_per_pixel not in (24, 32):
            raise Failure("screen", "a 24-bit TrueColor screen", "depth %d, %d bits a pixel"
                          % (image.depth, image.bits_per_pixel))
        self.width, self.height, self.stride = image.width, image.height, image.bytes_per_line
        self.pixel_bytes = image.bits_per_pixel // 8
        self.order = "little" if image.byte_order == 0 else "big"
        self.shifts = [(m, (m & -m).bit_length() - 1)
                       for m in (image.red_mask, image.green_mask, image.blue_mask)]
        self.pixels = ctypes.string_at(image.data, self.stride * self.height)

    def at(self, x, y):
        start = y * self.stride + x * self.pixel_bytes
        value = int.from_bytes(self.pixels[start:start + self.pixel_bytes], self.order)
        return tuple((value & m) >> s for m, s in self.shifts)

    def crop_png(self, rect):
        left, top, width, height = rect
        rows = bytearray()
        for y in range(top, top + height):
            rows.append(0)
            for x in range(left, left + width):
                rows.extend(self.at(x, y))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        return (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                + chunk(b"IEND", b""))


def between(low, high, value):
    return all(min(a, b) <= v <= max(a, b) for a, b, v in zip(low, high, value))


def colour_problems(screen, fg, bg):
    """What the picture shows wrongly for foreground fg and background bg."""
    problems = []
    expected = {}
    for suffix, (r, g, b) in (("V", fg), ("H", bg)):
        expected["pnlRot" + suffix] = (control_rect("pnlRot", suffix), (r, 0, 0))
        expected["pnlGruen" + suffix] = (control_rect("pnlGruen", suffix), (0, g, 0))
        expected["pnlBlau" + suffix] = (control_rect("pnlBlau", suffix), (0, 0, b))
        expected[WHOLE_SWATCH[suffix]] = (control_rect("pnlWhole", suffix), (r, g, b))
    for name, ((left, top, width, height), colour) in expected.items():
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
    left, top, width, height = window_rect(PNL_ERGEBNIS)
    label = (left + LBL_VORDERGRUND[0], top + LBL_VORDERGRUND[1],
             left + LBL_VORDERGRUND[0] + LBL_VORDERGRUND[2],
             top + LBL_VORDERGRUND[1] + LBL_VORDERGRUND[3])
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


class Session:
    def __init__(self, program, clock):
        self.program = program
        self.clock = clock
        self.xvfb = None
        self.app = None
        self.window = None
        self.x = None
        self.workdir = tempfile.mkdtemp(prefix="quelbriner-display-")
        self.env = None
        self.app_log = os.path.join(self.workdir, "quelbriner.log")

    # Processes

    @staticmethod
    def _die_with_us():
        # The children end with this script even when it is killed outright.
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

    def start_xvfb(self):
        try:
            self.xvfb = xsession.XSession().__enter__()
        except xsession.Failure as failure:
            raise Failure("Xvfb", "a display", str(failure)) from None
        self.env = dict(self.xvfb.env, QT_STYLE_OVERRIDE="Fusion")

    def start_app(self):
        with open(self.app_log, "wb") as log:
            self.app = subprocess.Popen([self.program], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT,
                                        preexec_fn=self._die_with_us)

    def stop(self):
        if self.x is not None:
            self.x.close()
        if self.app is not None and self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(3)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        if self.xvfb is not None:
            self.xvfb.__exit__(None, None, None)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def app_output(self):
        try:
            with open(self.app_log, "rb") as log:
                return log.read().decode(errors="replace").strip()
        except OSError:
            return ""

    # X tools

    def run(self, *command):
        if self.app is not None and self.app.poll() is not None:
            raise Failure("quelbriner", "still running", "ended with exit code %d" % self.app.returncode)
        try:
            done = subprocess.run(command, env=self.env, capture_output=True,
                                  timeout=self.clock.left())
        except subprocess.TimeoutExpired:
            raise Failure(" ".join(command), "an answer", "none in time") from None
        return done

    def xdotool(self, *args):
        done = self.run("xdotool", *args)
        if done.returncode != 0:
            raise Failure("xdotool " + " ".join(args), "success",
                          done.stderr.decode(errors="replace").strip())
        return done.stdout.decode().strip()

    def keys(self, *names):
        self.xdotool("key", "--delay", "20", *names)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def release_button(self):
        # Also on the way out of a failed drag, where the program may be gone;
        # the failure that got us here is the one to report.
        try:
            subprocess.run(["xdotool", "mouseup", "1"], env=self.env, capture_output=True,
                           timeout=self.clock.left(5.0))
        except (subprocess.TimeoutExpired, Failure):
            pass

    def capture(self):
        if self.app.poll() is not None:
            raise Failure("quelbriner", "still running", "ended with exit code %d" % self.app.returncode)
        if self.x is None:
            self.x = XConnection(self.env["DISPLAY"])
        return self.x.capture()

    # Waiting for what the window shows

    def expect_colours(self, what, fg, bg):
        end = time.monotonic() + self.clock.left()
        while True:
            screen = self.capture()
            problems = colour_problems(screen, fg, bg)
            if not problems:
                print("ok: %s: foreground %s, background %s" % (what, hexcolour(fg), hexcolour(bg)))
                return screen
            if time.monotonic() >= end:
                raise Failure(what, "foreground %s, background %s" % (hexcolour(fg), hexcolour(bg)),
                              "\n    ".join([""] + problems))
            time.sleep(0.05)

    def expect_drag_colours(self, what, fg, red, blue, low, high):
        """The background while its green channel is dragged: any value in
        low..high, but the same one in every place that shows it."""
        end = time.monotonic() + self.clock.left()
        while True:
            screen = self.capture()
            green = screen.at(*centre(control_rect("pnlGruen", "H")))[1]
            bg = (red, green, blue)
            problems = colour_problems(screen, fg, bg)
            if not low <= green <= high:
                problems.append("pnlGruenH: expected green in %d..%d, saw %d" % (low, high, green))
            if not problems:
                print("ok: %s: green %d" % (what, green))
                return green
            if time.monotonic() >= end:
                raise Failure(what, "one green value in %d..%d throughout" % (low, high),
                              "\n    ".join([""] + problems))
            time.sleep(0.05)

    def clipboard(self):
        done = self.run("xclip", "-o", "-selection", "clipboard")
        if done.returncode != 0:
            return "(no text: %s)" % done.stderr.decode(errors="replace").strip()
        return done.stdout.decode(errors="replace")

    def await_clipboard(self, what, text):
        end = time.monotonic() + self.clock.left()
        while True:
            seen = self.clipboard()
            if seen == text:
                return
            if time.monotonic() >= end:
                raise Failure(what, "clipboard %r" % text, "clipboard %r" % seen)
            time.sleep(0.05)

    def copy_and_expect(self, what, text, select_all=True):
        # A marker first, so that what is read afterwards was really copied
        # now. xclip serves it from the background until the program takes
        # the clipboard over.
        marker = "(cleared by the display test)"
        try:
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=self.env,
                           input=marker.encode(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=self.clock.left(), check=True)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
            raise Failure("xclip -i", "the clipboard cleared", "xclip failed") from None
        self.await_clipboard("clearing the clipboard", marker)
        self.keys(*(["ctrl+a"] if select_all else []), "ctrl+c")
        self.await_clipboard(what, text)
        print("ok: %s: clipboard %r" % (what, text))

    def close_window(self):
        """Sends WM_DELETE_WINDOW, as a window manager's close box does."""
        if self.x is None:
            self.x = XConnection(self.env["DISPLAY"])
        self.x.send_delete_window(self.window)


def check_window(session):
    # --onlyvisible: Qt's unmapped client-leader window is called "quelbriner",
    # and xdotool's name match ignores case.
    found = session.xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % CAPTION)
    windows = found.split()
    if len(windows) != 1:
        raise Failure("window", "one mapped window named %s" % CAPTION, found or "none")
    session.window = int(windows[0])
    caption = session.xdotool("getwindowname", windows[0])
    pid = session.xdotool("getwindowpid", windows[0])
    shell = dict(line.split("=", 1) for line in
                 session.xdotool("getwindowgeometry", "--shell", windows[0]).splitlines())
    geometry = tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    seen = "caption %r, pid %s, at %d,%d size %dx%d" % ((caption, pid) + geometry)
    expected = "caption %r, pid %d, at %d,%d size %dx%d" % ((CAPTION, session.app.pid) + WINDOW)
    if seen != expected:
        raise Failure("window", expected, seen)
    print("ok: window: " + seen)


def keys_on_first_stop(session):
    """The window takes the focus on sbRotV, whose keys move the red channel."""
    white = (255, 255, 255)
    # A window manager would give the new window the focus; the window then
    # puts it on its first tab stop.
    session.xdotool("windowfocus", "--sync", str(session.window))
    session.keys("Down", "Down", "Down")
    session.expect_colours("sbRotV, Down three times", (3, 0, 0), white)
    session.keys("End", "Down", "Prior", "Prior")
    session.expect_colours("sbRotV, End, Down at the bottom, Page Up twice", (253, 0, 0), white)
    session.keys("Home", "Up", "Next")
    session.expect_colours("sbRotV, Home, Up at the top, Page Down", (1, 0, 0), white)


def typing_into_red_edit(session):
    """Typed values reach the channel; refused ones give the text back."""
    white = (255, 255, 255)
    # Tab over sbGruenV and sbBlauV into txtRotV, which selects its text.
    session.keys("Tab", "Tab", "Tab")
    session.type("200")
    session.expect_colours("txtRotV, 200 typed over its text", (200, 0, 0), white)
    session.keys("ctrl+a")
    session.type("300")
    session.expect_colours("txtRotV, 300 typed: its last key refused", (30, 0, 0), white)
    session.copy_and_expect("txtRotV after 300", "30")
    session.keys("ctrl+a")
    session.type("200")
    session.keys("End")
    session.type("5")
    session.expect_colours("txtRotV, 5 typed after 200", (200, 0, 0), white)
    session.copy_and_expect("txtRotV after 2005 refused", "200")
    session.keys("ctrl+a", "Delete")
    session.copy_and_expect("txtRotV emptied", "200")


def mouse_on_background(session, fg):
    """Arrow, trough and thumb of the background's scroll bars, all at 255."""
    left, top, width, height = control_rect("sbRot", "H")
    session.click(left + width // 2, top + 5)
    session.expect_colours("sbRotH, click on its top arrow", fg, (254, 255, 255))
    session.click(left + width // 2, top + height // 2)
    session.expect_colours("sbRotH, click in the trough above its thumb", fg, (253, 255, 255))

    # At 255 the thumb of sbGruenH rests on its bottom arrow. The window
    # follows the thumb while it is dragged, not only when it is let go.
    left, top, width, height = control_rect("sbGruen", "H")
    x, y = left + width // 2, top + height - 20
    session.xdotool("mousemove", "--sync", str(x), str(y), "mousedown", "1")
    try:
        session.xdotool("mousemove", "--sync", str(x), str(y - 60))
        session.expect_drag_colours("sbGruenH, thumb dragged up 60 pixels", fg, 253, 255, 32, 223)
        session.xdotool("mousemove", "--sync", str(x), str(top + 2))
        session.expect_colours("sbGruenH, thumb dragged past its top", fg, (253, 0, 255))
    finally:
        session.release_button()
    session.expect_colours("sbGruenH, thumb released", fg, (253, 0, 255))


def copying_notations(session, fg, bg):
    """The notations, copied the way a user copies them; typing into one
    changes nothing."""
    session.click(*centre(control_rect("txtHex", "V")))
    session.copy_and_expect("txtVordergrundHex", "#C80000;")
    session.click(*centre(control_rect("txtRgb", "H")))
    session.copy_and_expect("txtHintergrund", "rgb(253,0,255);")
    session.keys("End")
    session.type("x")
    session.copy_and_expect("txtHintergrund after x typed into it", "rgb(253,0,255);")
    session.expect_colours("after the notations were copied", fg, bg)


def typing_along_tab_order(session):
    """Dark blue on cream, typed into the six decimal edits along the tab
    order, which runs on through the notations and wraps to sbRotV."""
    session.click(*centre(control_rect("txtRot", "V")))
    session.keys("ctrl+a")
    session.type("32")
    for text in ("48", "96"):
        session.keys("Tab")
        session.type(text)
    # txtVordergrund, txtVordergrundHex, sbRotH, sbGruenH, sbBlauH, txtRotH
    session.keys(*["Tab"] * 6)
    session.type("250")
    for text in ("244", "227"):
        session.keys("Tab")
        session.type(text)
    navy, cream = (32, 48, 96), (250, 244, 227)
    session.expect_colours("all six channels typed", navy, cream)
    # Tab selects the whole notation, so copying needs no Ctrl+A.
    session.keys("Tab", "Tab")
    session.copy_and_expect("txtHintergrundHex entered by Tab", "#FAF4E3;", select_all=False)
    session.keys("Tab", "Down")
    session.expect_colours("Tab from the last stop to sbRotV, Down", (33, 48, 96), cream)
    session.keys("Up")
    session.xdotool("mousemove", "--sync", "0", "0")
    return session.expect_colours("sbRotV, Up", navy, cream)


def closing(session):
    session.close_window()
    try:
        code = session.app.wait(session.clock.left(5.0))
    except subprocess.TimeoutExpired:
        raise Failure("close", "the program ended after WM_DELETE_WINDOW", "still running") from None
    if code != 0:
        raise Failure("close", "exit code 0", "exit code %d" % code)
    print("ok: closed by WM_DELETE_WINDOW, exit code 0")


def drive(session, screenshot):
    session.start_xvfb()
    session.start_app()
    check_window(session)
    session.expect_colours("start", (0, 0, 0), (255, 255, 255))
    keys_on_first_stop(session)
    typing_into_red_edit(session)
    red = (200, 0, 0)
    mouse_on_background(session, red)
    copying_notations(session, red, (253, 0, 255))
    screen = typing_along_tab_order(session)
    if screenshot:
        with open(screenshot, "wb") as out:
            out.write(screen.crop_png(WINDOW))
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

    def stop_on_signal(number, _frame):
        raise SystemExit("stopped by signal %d" % number)

    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, stop_on_signal)

    session = Session(os.path.abspath(args.program), Clock(RUN_BUDGET))
    try:
        drive(session, args.screenshot)
        return 0
    except Failure as failure:
        print("FAIL: %s\n  expected: %s\n  seen: %s" % (failure.what, failure.expected, failure.seen))
        output = session.app_output()
        if output:
            print("quelbriner's output:\n" + output)
        return 1
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
