#!/usr/bin/env python3
"""The real quelbriner under a session manager of the test's own, as at a
desktop login: a private Xvfb with no window manager, the program on Qt's xcb
platform, and an XSMP session manager that the program finds through
SESSION_MANAGER.

    session_manager_test.py QUELBRINER SESSION_MANAGER CLIPBOARD_MANAGER

SESSION_MANAGER is the test's helper (session_manager.cpp), which speaks the
protocol, tells on its output what the program says and acts on this test's
commands. The manager registers the program and asks it for the first save,
as every new client is asked; a notation is copied in the window, with the
tests' clipboard manager (CLIPBOARD_MANAGER) running; then the test ends the
session the way a logout does: a shutdown save, then Die. It passes when the
program registered, did the first save, did the shutdown save with success
and without asking to interact or to cancel, told the manager never to
restart it (every restart hint it set is SmRestartNever, and that hint stood
at the end of each save), ended by itself with exit code 0 after Die, and
the copied notation can still be pasted. Every wait is bounded; Xvfb, the
managers and the program are ended on every way out.

Needs Xvfb, xdotool, xclip and the helpers (libSM, libICE; xcb).
"""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, expect, outcome, read_line, wait_for  # noqa: E402
from window_layout import place as control_place  # noqa: E402

# Hang protection only: every wait ends as soon as what it waits for happens.
START_LIMIT = 30.0  # start-up, registration and the first save
SHUTDOWN_SAVE_LIMIT = 10.0
END_LIMIT = 10.0
SERVER_LIMIT = 15.0  # Xvfb's display number

# The restart styles of the protocol, by their number.
RESTART_STYLES = ("SmRestartIfRunning", "SmRestartAnyway", "SmRestartImmediately",
                  "SmRestartNever")
RESTART_NEVER = 3
RESTART_STYLE_HINT = "RestartStyleHint"


def restart_style(values):
    """The restart style a client asked for: a CARD8, the value's first byte.
    (Qt sends the bytes of an int, whose first byte on a little-endian machine
    is the style.)"""
    if len(values) != 1 or not values[0]:
        return None
    return values[0][0]


def style_name(style):
    if style is None:
        return "none"
    if 0 <= style < len(RESTART_STYLES):
        return RESTART_STYLES[style]
    return "an unknown style %d" % style


def describe(name, kind, values):
    shown = []
    for value in values:
        if value and all(0x20 <= c < 0x7f for c in value):
            shown.append('"%s"' % value.decode())
        else:
            shown.append("[%s]" % " ".join("%02x" % c for c in value))
    return "%s (%s): %s" % (name, kind, " ".join(shown))


class Session:
    """What the manager has told of its client so far, line by line."""

    def __init__(self):
        self.client_id = None
        self.set_hints = []        # (description, style) of every restart hint set
        self.properties = {}       # what stands now: name -> values
        self.saves = []            # (success, the restart style standing at its end)
        self.interact_requests = 0
        self.cancel_asked = False
        self.closed = False
        self.lost = False
        self.no_client = []        # the commands that found no client

    def take(self, line):
        """Takes one line; gives it as it is to be shown."""
        word, _, rest = line.partition(" ")
        if word == "registered":
            self.client_id = rest
        elif word == "set":
            name, kind, *encoded = rest.split(" ")
            values = [b"" if v == "-" else bytes.fromhex(v) for v in encoded]
            self.properties[name] = values
            line = "set " + describe(name, kind, values)
            if name == RESTART_STYLE_HINT:
                self.set_hints.append((describe(name, kind, values), restart_style(values)))
        elif word == "deleted":
            self.properties.pop(rest, None)
        elif word == "save-done":
            standing = self.properties.get(RESTART_STYLE_HINT)
            self.saves.append((rest == "success",
                               None if standing is None else restart_style(standing)))
        elif word == "interact-request":
            self.interact_requests += 1
        elif word == "interact-done":
            self.cancel_asked |= rest == "cancel"
        elif word == "closed":
            self.closed = True
        elif word == "lost":
            self.lost = True
        elif word == "no-client":
            self.no_client.append(rest)
        return line

    def __repr__(self):
        return "%s, %d save(s) done%s" % (
            "registered" if self.client_id else "no registration", len(self.saves),
            ", connection closed" if self.closed else ", connection lost" if self.lost else "")


class Manager:
    """The helper as a process: its lines read as they come, without waiting."""

    def __init__(self, process):
        self.process = process
        self.session = Session()
        self.pending = b""
        self.address = read_line(process.stdout, "the session manager's address")
        if not self.address.startswith("listening "):
            raise Failure("the session manager's first line", "listening ADDRESS",
                          repr(self.address))
        self.address = self.address[len("listening "):]
        print("session manager at %s" % self.address)
        os.set_blocking(process.stdout.fileno(), False)

    def read(self):
        while True:
            try:
                chunk = os.read(self.process.stdout.fileno(), 4096)
            except BlockingIOError:
                break
            if not chunk:
                break
            self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            print("  the session manager: %s"
                  % self.session.take(line.decode(errors="replace")))
        return self.session

    def command(self, text):
        try:
            self.process.stdin.write(text.encode() + b"\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise Failure("the session manager's command %r" % text, "taken",
                          "the manager has gone, %s" % outcome(self.process)) from None


def until(what, expected, manager, app, done, limit):
    """Follows the manager's lines until `done` holds of the session; the
    program's end comes as no line, so it ends the wait too."""
    session = wait_for(what, manager.read, lambda s: done(s) or app.poll() is not None,
                       limit=limit, expected=expected)
    if not done(session):
        raise Failure(what, expected, "%r; the program ended first, %s"
                      % (session, outcome(app)))
    return session


# Where the foreground's hex notation can be clicked in the window's content.
HEX_EDIT = control_place("txtVordergrundHex")
# The red of the notation copied before the session ends.
RED = 44


def session(program, helper, clipboard_manager):
    with XSession(size="1024x768", server_limit=SERVER_LIMIT) as x:
        keeper = harness.ClipboardManager(x, clipboard_manager)
        # No cookie anywhere: not the user's, for the program or for the manager.
        ice_authority = os.path.join(x.work, "ICEauthority")
        manager = Manager(x.spawn([helper], log="session-manager",
                                  env=harness.environment(x.work, ICEAUTHORITY=ice_authority),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        app = x.start(program, SESSION_MANAGER=manager.address, ICEAUTHORITY=ice_authority)

        s = until("registration and the first save", "RegisterClient, then SaveYourselfDone",
                  manager, app, lambda s: s.client_id is not None and s.saves, START_LIMIT)
        print("ok: registered as %s; first save done" % s.client_id)

        # With no window manager, the test gives the window the focus.
        window = x.window()
        x.focus(window)
        cx, cy, _, _ = x.client(window)
        copied = x.copy_red_notation(RED, (cx + HEX_EDIT[0] + HEX_EDIT[2] // 2,
                                           cy + HEX_EDIT[1] + HEX_EDIT[3] // 2))

        manager.command("save")
        s = until("the shutdown save", "SaveYourselfDone", manager, app,
                  lambda s: len(s.saves) >= 2 or s.no_client, SHUTDOWN_SAVE_LIMIT)
        if s.no_client:
            raise Failure("the shutdown save", "the program still connected",
                          "it closed its connection")
        # The end of the session is agreed to at once, with no question to the user.
        success = s.saves[1][0]
        if not success or s.interact_requests or s.cancel_asked:
            raise Failure("the shutdown save",
                          "done with success, no request to interact or to cancel",
                          "%s, %d request(s) to interact%s"
                          % ("success" if success else "failure", s.interact_requests,
                             ", asked to cancel the shutdown" if s.cancel_asked else ""))
        print("ok: shutdown save done with success, without a question")

        manager.command("die")
        wait_for("the program's end after Die", lambda: (manager.read(), app.poll()),
                 accept=lambda seen: seen[1] is not None or "die" in seen[0].no_client,
                 limit=END_LIMIT, expected="the program ended by itself",
                 show=lambda seen: "%r; the program %s" % (seen[0], outcome(app)))
        if "die" in s.no_client:
            raise Failure("Die", "the program still connected", "it closed its connection")
        manager.read()
        print("ok: after Die the program ended, %s%s"
              % (outcome(app), ", having closed its session connection" if s.closed else ""))

        seen = "".join("\n    %s = %s" % (text, style_name(style))
                       for text, style in s.set_hints)
        if not s.set_hints or any(style != RESTART_NEVER for _, style in s.set_hints):
            raise Failure("restart hints", "one or more, every one SmRestartNever",
                          seen or "none set")
        for number, (_, standing) in enumerate(s.saves, 1):
            expect("restart hint standing at save %d" % number, style_name(RESTART_NEVER),
                   style_name(standing))
        print("ok: restart hints:%s" % seen)

        expect("exit", "exit code 0", outcome(app))
        print("ok: exit code 0")

        keeper.expect("what the clipboard manager kept", "saved: " + copied)
        expect("the paste after the session's end", copied, x.clipboard())
        print("ok: %s kept and pasted" % copied)


if __name__ == "__main__":
    harness.main_on_paths(session, "QUELBRINER SESSION_MANAGER CLIPBOARD_MANAGER")
