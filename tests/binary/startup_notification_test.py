#!/usr/bin/env python3
"""Runs the real quelbriner on a private Xvfb as a launcher with startup
notification runs it, and checks that the program ends the launch sequence.

    startup_notification_test.py QUELBRINER

A launcher that reads StartupNotify=true from the desktop entry shows launch
feedback (a busy cursor, a task-bar entry) and hands the program its sequence's
id in DESKTOP_STARTUP_ID. The program ends the sequence once its window is
shown, by broadcasting "remove: ID=<id>" on the root window: a NUL-terminated
text in client messages of 20 bytes each (format 8), the first of type
_NET_STARTUP_INFO_BEGIN and the rest _NET_STARTUP_INFO, sent with
PropertyChangeMask, which is what launch monitors listen with.

For each id of the table the test listens on the root window with
PropertyChangeMask alone, starts the program with that id, and checks that the
remove message for exactly that id arrives, after the program's window is
mapped; then it closes the window, checks exit code 0, and that no other
startup message came. No window manager runs, so the window maps the moment
the program asks for it. Every wait is bounded; Xvfb and the program are ended
on every way out.

Needs Xvfb and python3-xlib (through the shared harness).
"""
import select
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession  # noqa: E402
from Xlib import X  # noqa: E402

START_LIMIT = 20.0  # seconds for the window and the message; hang protection only
END_LIMIT = 10.0

# (what the case shows, id) -- "remove: ID=" is 11 bytes, the NUL one more.
IDS = (
    ("an id as a launcher makes it, four messages long",
     "quelbriner-test/Quelbriner/4711-0-xvfb_TIME123456"),
    ("an id whose message ends with the 20th byte of the first", "q_TIME42"),
)


class StartupMessages:
    """Startup-notification texts put together from their client messages, with
    whatever in the pieces breaks the protocol."""

    def __init__(self, listener):
        self.listener = listener
        self.begin = listener.atom("_NET_STARTUP_INFO_BEGIN")
        self.info = listener.atom("_NET_STARTUP_INFO")
        self.texts = []
        self.faults = []
        self.pending = None

    def take(self, event):
        """Takes one event; True when it ended a message."""
        if event.type != X.ClientMessage or event.client_type not in (self.begin, self.info):
            return False
        kind = self.listener.atom_name(event.client_type)
        fmt, data = event.data
        if fmt != 8:
            self.faults.append("%s in format %d" % (kind, fmt))
        if event.window.id != self.listener.root:
            self.faults.append("%s about window 0x%x, not the root" % (kind, event.window.id))
        data = bytes(data)[:20]
        if event.client_type == self.begin:
            if self.pending is not None:
                self.faults.append("a new message began before %r ended" % self.pending)
            self.pending = b""
        elif self.pending is None:
            self.faults.append("_NET_STARTUP_INFO with no message begun: %r" % data)
            return False
        end = data.find(b"\0")
        self.pending += data if end < 0 else data[:end]
        if end < 0:
            return False
        self.texts.append(self.pending.decode(errors="replace"))
        self.pending = None
        return True


def launch(x, program, what, startup_id):
    """Starts the program as a launcher does and follows the sequence to the
    program's end."""
    messages_on_root = x.listener(X.PropertyChangeMask)
    windows_on_root = x.listener(X.SubstructureNotifyMask)
    app = x.start(program, DESKTOP_STARTUP_ID=startup_id)
    messages = StartupMessages(messages_on_root)
    mapped = []

    def take_maps(sync=False):
        mapped.extend(e.window.id for e in windows_on_root.events(sync)
                      if e.type == X.MapNotify and not e.override)

    mapped_at_remove = None
    deadline = time.monotonic() + START_LIMIT
    while not messages.texts:
        if app.poll() is not None:
            raise Failure(what, "the program running", "exit code %d" % app.returncode)
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(what, "a startup message within %.0f s" % START_LIMIT,
                          "%s; windows mapped: %d" % ("part of one: %r" % messages.pending
                                                      if messages.pending is not None
                                                      else "none", len(mapped)))
        # The program's end comes as no event here, so the wait is cut short.
        select.select([messages_on_root, windows_on_root], [], [], min(left, 0.2))
        take_maps()
        for event in messages_on_root.events():
            if messages.take(event):
                # What the server made before the message is all in by now.
                take_maps(sync=True)
                mapped_at_remove = list(mapped)
                break

    expected = "remove: ID=" + startup_id
    if messages.texts[0] != expected or messages.faults:
        raise Failure(what, repr(expected) + " in well-formed pieces",
                      "%r%s" % (messages.texts[0], "".join("; " + f for f in messages.faults)))
    # With no window manager the window maps as soon as the program asks.
    if len(mapped_at_remove) != 1:
        raise Failure(what, "the remove message after the program's one window was mapped",
                      "%d window(s) mapped before it" % len(mapped_at_remove))
    print("ok: %s: %r after the window was mapped" % (what, expected))

    messages_on_root.send_delete_window(mapped_at_remove[0])
    try:
        code = app.wait(END_LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure(what, "the program ended after WM_DELETE_WINDOW", "still running") from None
    if code != 0:
        raise Failure(what, "exit code 0 after WM_DELETE_WINDOW", "exit code %d" % code)
    for event in messages_on_root.events(sync=True):
        messages.take(event)
    if len(messages.texts) != 1 or messages.pending is not None or messages.faults:
        raise Failure(what, "no other startup message up to the program's end",
                      "; ".join([repr(t) for t in messages.texts[1:]] + messages.faults
                                + ([] if messages.pending is None
                                   else ["an unfinished %r" % messages.pending])))
    print("ok: %s: nothing else up to the end, exit code 0" % what)


def launches(program):
    with XSession(size="1024x768") as x:
        for what, startup_id in IDS:
            launch(x, program, what, startup_id)


if __name__ == "__main__":
    harness.main_on_paths(launches, "QUELBRINER")
