#!/usr/bin/env python3
"""Runs quelbriner as a native Wayland client of a headless weston.

Starts weston (headless backend, pixman renderer, its own runtime directory and
socket), starts the program with QT_QPA_PLATFORM=wayland and no X display,
and checks from weston's own screenshots that the window is on screen in its
starting colours, and from the client's protocol log that it made an
xdg_toplevel titled "Quelbriner" whose app id names the desktop entry. Then it
ends the session in one of two ways and checks that the program ends with exit
code 0:

  close            weston asks the window to close (xdg_toplevel.close), as
                   a click on the close box would; weston keeps running.
  session-end      the desktop session ends the way the login manager ends
                   it: every process of the session, the program and the
                   compositor, gets SIGTERM.
  session-end-compositor-first
                   the same, but the compositor is gone, and the program has
                   found its connection broken, before its own SIGTERM comes.

Or the compositor goes away with no end signal for the program:

  compositor-lost  weston ends (a crash, a lost session) and nothing tells the
                   program to end: it ends by itself with a non-zero exit code.

Or the start fails:

  failed-start     memory runs out while the window is made (the preloaded
                   NO_MEMORY_FOR_WINDOW's doing): the program shows its
                   message box, an xdg_toplevel titled "quelbriner", and says
                   so on its error output; weston closes the box, and the
                   program ends with exit code 1.

usage: wayland_session_test.py close|session-end|session-end-compositor-first|compositor-lost
                               QUELBRINER DESKTOP_ENTRY CLOSE_MODULE
       wayland_session_test.py failed-start
                               QUELBRINER DESKTOP_ENTRY CLOSE_MODULE NO_MEMORY_FOR_WINDOW
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, wait_for  # noqa: E402
import PIL.Image  # noqa: E402

# Hang protection only: each wait ends as soon as its condition holds.
WESTON_START_LIMIT = 8.0
WINDOW_LIMIT = 15.0
END_LIMIT = 10.0

# What Qt says when the compositor has gone.
LOST_CONNECTION = "The Wayland connection broke"

# The background group starts at white, so its red, green and blue channel
# swatches are the pure primaries; nothing of weston's own is.
PRIMARIES = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255)}

# libwayland 1.23 and later log an object as name#id, earlier ones as name@id.
TOPLEVEL_REQUEST = r"xdg_toplevel[@#]\d+\.{}\({}\)"
TITLE, APP_ID = (TOPLEVEL_REQUEST.format(r, r'"([^"]*)"') for r in ("set_title", "set_app_id"))
CLOSED = TOPLEVEL_REQUEST.format("close", "")


def read_image(png):
    """Width, height and packed RGB bytes of a PNG."""
    with PIL.Image.open(png) as image:
        return image.width, image.height, image.convert("RGB").tobytes()


def find_swatches(png):
    """For each primary, the bounding box and pixel count of its largest
    connected patch, or None if it is absent. (The window icon in the title
    bar has small patches of the same primaries.)"""
    width, height, pixels = read_image(png)
    found = {}
    for name, rgb in PRIMARIES.items():
        needle = bytes(rgb)
        points = set()
        for y in range(height):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            at = row.find(needle)
            while at >= 0:
                if at % 3 == 0:
                    points.add((at // 3, y))
                at = row.find(needle, at + 1)
        best = None
        while points:
            patch = [points.pop()]
            left, top = right, bottom = patch[0]
            count = 0
            while patch:
                x, y = patch.pop()
                count += 1
                left, right = min(left, x), max(right, x)
                top, bottom = min(top, y), max(bottom, y)
                for neighbour in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                    if neighbour in points:
                        points.remove(neighbour)
                        patch.append(neighbour)
            if best is None or count > best[4]:
                best = (left, top, right, bottom, count)
        found[name] = best
    return found


def swatches_problem(found):
    """Why the screenshot does not show the three background swatches, or None."""
    missing = [name for name, box in found.items() if box is None]
    if missing:
        return f"no pixel of pure {', '.join(missing)}"
    sizes = {}
    for name, (left, top, right, bottom, count) in found.items():
        w, h = right - left + 1, bottom - top + 1
        if count != w * h:
            return f"the {name} pixels are not one solid rectangle ({count} in {w}x{h})"
        if w < 10 or h < 40:
            return f"the {name} swatch is only {w}x{h}"
        sizes[name] = (w, h, top, bottom)
    if len(set(sizes.values())) != 1:
        return f"the swatches differ in size or row: {sizes}"
    lefts = [found[name][0] for name in ("red", "green", "blue")]
    if not lefts[0] < lefts[1] < lefts[2]:
        return f"the swatches are not red, green, blue from left to right: {lefts}"
    return None


class Session(harness.Processes):
    """A headless weston with the close module, in a runtime folder of its
    own; its socket is the clients' WAYLAND_DISPLAY."""

    def __init__(self, close_module):
        super().__init__("quelbriner-wayland-")
        self.close_module = close_module
        self.weston = None

    def begin(self):
        self.folder = Path(self.work)
        self.socket = f"quelbriner-test-{os.getpid()}"
        self.env = harness.environment(self.work)
        command = ["weston", "--backend=headless-backend.so", "--use-pixman",
                   "--width=1024", "--height=768", f"--socket={self.socket}",
                   "--no-config", "--idle-time=0", "--debug",
                   f"--modules={self.close_module}", f"--log={self.log_path('weston')}"]
        self.weston = self.spawn(command, env=self.env, cwd=self.work, new_group=True)
        socket_path = self.folder / self.socket

        def ready():
            ended = self.ended()
            if ended is not None:
                raise Failure(f"weston ended at start with {ended}:\n" + self.log_tail())
            return socket_path.is_socket() and "close-toplevels:" in self.log("weston")

        wait_for("weston's socket and the close module", ready, limit=WESTON_START_LIMIT)
        self.client_env = dict(self.env, WAYLAND_DISPLAY=self.socket)

    def start_client(self, app, **env):
        """The program as a Wayland client, its protocol trace and output in
        the log "client"."""
        return self.spawn([app], env=dict(self.client_env, QT_QPA_PLATFORM="wayland",
                                          WAYLAND_DEBUG="1", **env),
                          log="client", cwd=self.work)

    def end(self, process):
        return self.end_weston() if process is self.weston else super().end(process)

    def log_tail(self):
        return "\n".join(self.log("weston").splitlines()[-15:])

    def screenshot(self, number):
        folder = self.folder / f"shot-{number}"
        folder.mkdir()
        subprocess.run(["weston-screenshooter"], env=self.client_env, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5)
        shots = sorted(folder.glob("*.png"))
        return shots[0] if shots else None

    def end_weston(self):
        """Ends weston and everything it started; returns its exit code.
        Weston is reaped only after its process group (its shell and keyboard
        helpers) is killed: until then its unreaped process keeps the group's
        number from being given to another process."""
        if self.weston.returncode is None:
            self.weston.terminate()
            if not self._exited_within(5):
                self.weston.kill()
                self._exited_within(5)
        try:
            os.killpg(self.weston.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return self.weston.wait(timeout=5)

    def ended(self):
        """Weston's exit status once it has ended, else None; it is not reaped."""
        if self.weston.returncode is not None:
            return self.weston.returncode
        info = os.waitid(os.P_PID, self.weston.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if info is None:
            return None
        return info.si_status if info.si_code == os.CLD_EXITED else -info.si_status

    def _exited_within(self, limit):
        """Whether weston has ended within `limit` seconds; it is not reaped."""
        try:
            wait_for("weston to end", lambda: self.ended() is not None, limit=limit)
            return True
        except Failure:
            return False


def failed_start(app, close_module, no_memory_for_window):
    with Session(close_module) as session:
        client = session.start_client(app, LD_PRELOAD=no_memory_for_window)

        def box_shown():
            if client.poll() is not None:
                raise Failure(f"quelbriner ended with {client.returncode} before its message "
                              "box was closed:\n" + tail(session.log("client")))
            titles = re.findall(TITLE, session.log("client"))
            return "quelbriner" in titles and titles
        wait_for('the message box, an xdg_toplevel titled "quelbriner"', box_shown,
                 limit=WINDOW_LIMIT, interval=0.1)
        said = session.log("client").splitlines()
        if "quelbriner: fatal error: std::bad_alloc" not in said:
            raise Failure("no line 'quelbriner: fatal error: std::bad_alloc' on the error "
                          "output:\n" + tail(session.log("client"), plain=True))

        # The title comes before the box is on screen; weston can close it
        # only once it is, so it is asked until it has been.
        def asked_to_close():
            session.weston.send_signal(signal.SIGRTMIN + 1)  # the close module's signal
            time.sleep(0.2)
            return 'close-toplevels: asking "quelbriner"' in session.log("weston")
        wait_for("weston to ask the message box to close", asked_to_close, limit=WINDOW_LIMIT,
                 interval=0.1)
        try:
            code = client.wait(timeout=END_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"quelbriner still runs {END_LIMIT:.0f} s after weston asked its "
                          "message box to close:\n" + session.log_tail()) from None
        if code != 1:
            raise Failure(f"quelbriner ended with exit code {code} after a failed start, "
                          f"not 1; its output ends:\n{tail(session.log('client'), plain=True)}")
        print("quelbriner showed its message box on weston and ended with exit code 1 "
              "once weston closed it")


def session_end(how, app, desktop_entry, close_module):
    app_id = desktop_entry.name.removesuffix(".desktop")
    with Session(close_module) as session:
        client = session.start_client(app)

        # The window is on screen: weston's own picture shows the swatches.
        shots = [0]

        def screenshot_problem():
            if client.poll() is not None:
                raise Failure(f"quelbriner ended early with {client.returncode}:\n"
                              + tail(session.log("client")))
            shots[0] += 1
            shot = session.screenshot(shots[0])
            if shot is None:
                return "weston-screenshooter wrote no picture"
            return swatches_problem(find_swatches(shot))

        wait_for("the window in weston's screenshot", screenshot_problem,
                 accept=lambda problem: problem is None, limit=WINDOW_LIMIT, interval=0.3,
                 expected="the background's three channel swatches", show=str)

        # It is a native xdg-shell window with our title and app id.
        protocol = session.log("client")
        title = re.search(TITLE, protocol)
        if not title or title.group(1) != "Quelbriner":
            raise Failure("no xdg_toplevel.set_title(\"Quelbriner\") in the client's log; "
                          f"got {title.group(0) if title else 'no set_title'}")
        got_id = re.search(APP_ID, protocol)
        if not got_id or got_id.group(1) != app_id:
            raise Failure(f"the window's app id should be \"{app_id}\" after "
                          f"{desktop_entry.name}; got "
                          f"{got_id.group(0) if got_id else 'no set_app_id'}")

        if how == "close":
            session.weston.send_signal(signal.SIGRTMIN + 1)  # the close module's signal
            try:
                code = client.wait(timeout=END_LIMIT)
            except subprocess.TimeoutExpired:
                raise Failure(f"quelbriner still runs {END_LIMIT:.0f} s after weston "
                              "asked its window to close:\n" + session.log_tail()) from None
            if session.ended() is not None:
                raise Failure("weston ended before the program did; this was no close:\n"
                              + session.log_tail())
            if not re.search(CLOSED, session.log("client")):
                raise Failure("the program ended without receiving xdg_toplevel.close")
            what = "after its window was closed"
        else:
            if how == "session-end":
                client.terminate()
            weston_code = session.end_weston()
            if weston_code != 0:
                raise Failure(f"weston ended with {weston_code}:\n{session.log_tail()}")
            if how == "compositor-lost":
                # No end signal follows: the program ends by itself, after its
                # wait for one at most, and with a failure code.
                try:
                    code = client.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    raise Failure("quelbriner still runs 60 s after the compositor "
                                  "went away") from None
                if LOST_CONNECTION not in session.log("client"):
                    raise Failure("no report of the broken connection:\n"
                                  + tail(session.log("client"), plain=True))
                if code == 0:
                    raise Failure("quelbriner ended with exit code 0 after the compositor "
                                  "went away with no session's end")
                print(f"quelbriner ended with exit code {code} after the compositor went away")
                return
            if how == "session-end-compositor-first":
                wait_for("quelbriner to find its connection broken",
                         lambda: client.poll() is not None or LOST_CONNECTION
                         in session.log("client"), limit=END_LIMIT,
                         interval=0.1)
                if client.poll() is None:
                    client.terminate()
            try:
                code = client.wait(timeout=END_LIMIT)
            except subprocess.TimeoutExpired:
                raise Failure(f"quelbriner still runs {END_LIMIT:.0f} s after "
                              "the session ended") from None
            what = "when the session ended"

        if code != 0:
            raise Failure(f"quelbriner ended with exit code {code} {what}; "
                          f"its output ends:\n{tail(session.log('client'), plain=True)}")
        print(f"quelbriner showed its window on weston ({shots[0]} screenshot(s)) "
              f"and ended with exit code 0 {what}")


def run(how, app, desktop_entry, close_module, no_memory_for_window=None):
    for tool in ("weston", "weston-screenshooter"):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is not installed")
    if how == "failed-start":
        failed_start(app, close_module, no_memory_for_window)
    else:
        session_end(how, app, Path(desktop_entry), close_module)


def main():
    ends = ("close", "session-end", "session-end-compositor-first", "compositor-lost")
    if not (len(sys.argv) == 5 and sys.argv[1] in ends
            or len(sys.argv) == 6 and sys.argv[1] == "failed-start"):
        print(__doc__, file=sys.stderr)
        return 2
    return harness.main(run, *sys.argv[1:])


def tail(log, plain=False, lines=10):
    text = log.splitlines()
    if plain:  # without the protocol trace
        text = [line for line in text if not line.startswith("[")]
    return "\n".join(text[-lines:])


if __name__ == "__main__":
    sys.exit(main())
