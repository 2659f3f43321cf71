#!/usr/bin/env python3
"""The real quelbriner started where no display can be used: with no display
named; DISPLAY or Qt's -display naming a display where no X server runs; an
X server that refuses the program (a wrong cookie, or none); a process with
no file descriptor to spare; Qt's platform messages muted; Qt's Wayland
platform with no compositor or with a socket that refuses; and a Qt platform
that does not exist. Each start ends at once with exit code 1 (no abort, no
core dump), the error output holding exactly one line, the program's, that
names the display and what stood in its way, never Qt's own lines (nor
libxcb's copy of the server's refusal); and nothing shows on the live X
server that DISPLAY names in some of the cases. Where the display is there
and Qt's X11 plugin itself cannot load, Qt's own word stands.

    missing_display_test.py QUELBRINER
"""

import errno
import os
import resource
import socket
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import Failure, XSession, expect  # noqa: E402

NONE_NAMED = ("quelbriner: cannot open a display: none is named (start it in a desktop "
              "session, or name one with DISPLAY or -display)")


def unanswered(*names):
    """The line for displays where nothing answers, in the order tried."""
    return "quelbriner: cannot open the display%s %s (no X server or Wayland compositor " \
           "answers there)" % ("s" if len(names) > 1 else "",
                               " or ".join('"%s"' % n for n in names))


def refused(name, reason):
    """The line for an X server that refused the program, with its reason."""
    return 'quelbriner: cannot open the display "%s" (the X server refused the connection: %s)' \
        % (name, reason)


def no_plugin(name):
    return ('quelbriner: Qt has no platform plugin "%s" (name one it has, such as xcb or '
            'wayland, with -platform or QT_QPA_PLATFORM)' % name)


# With no descriptor to spare, as the system says it. Five descriptors are
# too few for Qt's start; with four, Qt 6.8 cannot even read the locale, and
# its own line saying so rightly stays before the program's.
DESCRIPTORS = 5
NO_DESCRIPTOR = "the process has no file descriptor left: " + os.strerror(errno.EMFILE)
# Qt's platform messages muted, as a user may keep them.
MUTED = "qt.qpa.*=false"
# The reasons that Xorg's servers give.
WRONG_COOKIE = "Invalid MIT-MAGIC-COOKIE-1 key"
NO_COOKIE = "Authorization required, but no authorization protocol specified"


def write_authority(path, cookie):
    """An authority file with one MIT-MAGIC-COOKIE-1 entry for any address
    and any display (the format of Xau's files: counted fields)."""
    def field(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as f:
        f.write(struct.pack(">H", 0xFFFF) + field(b"") + field(b"")
                + field(b"MIT-MAGIC-COOKIE-1") + field(cookie))


def guarded_server(x):
    """A second Xvfb, in `x`'s session, that lets in only the clients that
    know its cookie; its display, and an authority file with a wrong
    cookie."""
    own = os.path.join(x.work, "guarded-authority")
    write_authority(own, b"\x5a" * 16)
    wrong = os.path.join(x.work, "wrong-authority")
    write_authority(wrong, b"\xa5" * 16)
    read_end, write_end = os.pipe()
    try:
        x.spawn(["Xvfb", "-displayfd", str(write_end), "-auth", own, "-nolisten", "tcp",
                 "-noreset"], env=harness.environment(x.work), log="guarded-xvfb",
                pass_fds=(write_end,))
    finally:
        os.close(write_end)
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        number = harness.read_line(pipe, "the guarded Xvfb's display number")
    if not number.isdigit():
        raise Failure("the guarded Xvfb's display number", "a number", repr(number))
    return ":" + number, wrong


def free_x_display():
    """A display number that no X server has taken on this machine."""
    for number in range(700, 800):
        if not (os.path.exists("/tmp/.X11-unix/X%d" % number)
                or os.path.exists("/tmp/.X%d-lock" % number)):
            return ":%d" % number
    raise Failure("a free X display number", "one of 700 to 799", "all taken")


def refusing_socket(folder):
    """A Unix socket that is bound and never listens: a connection to it is
    refused, as to a compositor's socket left behind."""
    path = os.path.join(folder, "wayland-refusing")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    return sock, os.path.basename(path)


def cases(live, dead, refusing, guarded, wrong, work):
    """(what, environment on top of the cleared one, arguments, file
    descriptors the process may have, the one line)."""
    missing = os.path.join(work, "no-such-authority")
    return [
        ("nothing named", {}, [], None, NONE_NAMED),
        ("DISPLAY where no server runs", {"DISPLAY": dead}, [], None, unanswered(dead)),
        ("-display where no server runs, DISPLAY live", {"DISPLAY": live},
         ["-display", dead], None, unanswered(dead)),
        ("--display where no server runs, DISPLAY live", {"DISPLAY": live},
         ["--display", dead], None, unanswered(dead)),
        ("an X server that refuses a wrong cookie",
         {"DISPLAY": guarded, "XAUTHORITY": wrong}, [], None, refused(guarded, WRONG_COOKIE)),
        ("an X server that refuses a client with no cookie",
         {"DISPLAY": guarded, "XAUTHORITY": missing}, [], None, refused(guarded, NO_COOKIE)),
        ("-display naming an X server that refuses, DISPLAY live",
         {"DISPLAY": live, "XAUTHORITY": wrong}, ["-display", guarded], None,
         refused(guarded, WRONG_COOKIE)),
        ("no file descriptor to spare, DISPLAY live", {"DISPLAY": live}, [], DESCRIPTORS,
         'quelbriner: cannot open the display "%s" (%s)' % (live, NO_DESCRIPTOR)),
        ("Qt's platform messages muted, DISPLAY where no server runs",
         {"DISPLAY": dead, "QT_LOGGING_RULES": MUTED}, [], None, unanswered(dead)),
        ("Qt's platform messages muted, an X server that refuses",
         {"DISPLAY": guarded, "XAUTHORITY": wrong, "QT_LOGGING_RULES": MUTED}, [], None,
         refused(guarded, WRONG_COOKIE)),
        ("Qt's platform messages muted, -platform naming no plugin of Qt's",
         {"DISPLAY": live, "QT_LOGGING_RULES": MUTED}, ["-platform", "nosuch"], None,
         no_plugin("nosuch")),
        ("Qt's platform messages muted, no file descriptor to spare",
         {"DISPLAY": live, "QT_LOGGING_RULES": MUTED}, [], DESCRIPTORS,
         'quelbriner: cannot open the display "%s" (%s)' % (live, NO_DESCRIPTOR)),
        ("QT_QPA_PLATFORM=wayland, no compositor, DISPLAY live",
         {"DISPLAY": live, "QT_QPA_PLATFORM": "wayland"}, [], None, unanswered("wayland-0")),
        ("-platform wayland, WAYLAND_DISPLAY where nothing runs, DISPLAY live",
         {"DISPLAY": live, "WAYLAND_DISPLAY": "wayland-gone"}, ["-platform", "wayland"], None,
         unanswered("wayland-gone")),
        ("QT_QPA_PLATFORM=wayland, a socket that refuses",
         {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": refusing}, [], None,
         unanswered(refusing)),
        ("Wayland then X11, neither there",
         {"QT_QPA_PLATFORM": "wayland;xcb", "DISPLAY": dead, "WAYLAND_DISPLAY": "wayland-gone"},
         [], None, unanswered("wayland-gone", dead)),
        ("Wayland then X11, no compositor and an X server that refuses",
         {"QT_QPA_PLATFORM": "wayland;xcb", "DISPLAY": guarded, "XAUTHORITY": wrong,
          "WAYLAND_DISPLAY": "wayland-gone"}, [], None,
         'quelbriner: cannot open the displays "wayland-gone" (no X server or Wayland '
         'compositor answers there) or "%s" (the X server refused the connection: %s)'
         % (guarded, WRONG_COOKIE)),
        ("-platform naming no plugin of Qt's", {"DISPLAY": live}, ["-platform", "nosuch"], None,
         no_plugin("nosuch")),
    ]


def start(program, arguments, env, descriptors):
    """The program's run with at most `descriptors` file descriptors."""
    def limit():
        if descriptors is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    return subprocess.run([program, *arguments], env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=harness.time_left(),
                          preexec_fn=limit)


def broken_plugin(program, x):
    """Qt's X11 plugin found but unable to load, a library it needs being
    broken, while the X server that DISPLAY names runs: nothing is wrong with
    the display, so the program says nothing of it, and Qt's own word on the
    plugin, with its advice to reinstall, stands."""
    what = "the X11 plugin broken, DISPLAY live"
    broken = os.path.join(x.work, "broken-libraries")
    os.makedirs(broken, exist_ok=True)
    # An empty file where the plugin's own library is looked for first.
    open(os.path.join(broken, "libQt6XcbQpa.so.6"), "wb").close()
    env = harness.environment(x.work, DISPLAY=x.env["DISPLAY"], QT_QPA_PLATFORM="xcb",
                              LD_LIBRARY_PATH=broken)
    try:
        # Qt's own end is an abort: no core file of it.
        done = subprocess.run([program], env=env, capture_output=True, text=True,
                              timeout=harness.time_left(),
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
    except subprocess.TimeoutExpired:
        raise Failure("%s: the program still running" % what) from None
    if done.returncode == 0:
        raise Failure("%s: exit code" % what, "not 0", "0")
    if "cannot open the display" in done.stderr:
        raise Failure("%s: the error output" % what, "no word of the display",
                      done.stderr.strip().splitlines()[-1])
    if "Reinstalling" not in done.stderr:
        raise Failure("%s: the error output" % what, "Qt's advice to reinstall",
                      done.stderr.strip() or "nothing")
    expect("%s: the program's windows on the live server" % what, [], x.windows())


def kept_messages(program, x):
    """What Qt says stays where it is not the program's to replace: a start
    that succeeds on the live display after a platform that Qt does not
    have keeps Qt's line about that platform, and a start that fails keeps
    the debugging output of Qt's plugin loader that was asked for."""
    what = "a start that succeeds after a platform Qt does not have"
    env = harness.environment(x.work, LC_ALL="C.UTF-8", DISPLAY=x.env["DISPLAY"],
                              QT_QPA_PLATFORM="nosuch;xcb")
    process = x.spawn([program], env=env, log="succeeding")
    x.window()
    process.terminate()
    expect("%s: exit code on SIGTERM" % what, 0, process.wait(timeout=harness.time_left()))
    lines = x.log("succeeding").splitlines()
    if not any(line.startswith("qt.qpa.plugin: ") and '"nosuch"' in line for line in lines):
        raise Failure("%s: the error output" % what, 'Qt\'s qt.qpa.plugin line on "nosuch"',
                      lines)
    what = "Qt's plugin loader's debugging output asked for, DISPLAY where no server runs"
    dead = free_x_display()
    env = harness.environment(x.work, LC_ALL="C.UTF-8", DISPLAY=dead, QT_DEBUG_PLUGINS="1")
    done = start(program, [], env, None)
    lines = done.stderr.splitlines()
    expect("%s: exit code" % what, 1, done.returncode)
    expect("%s: the last line" % what, unanswered(dead), lines[-1] if lines else None)
    if not any(line.startswith("qt.core.plugin.") for line in lines[:-1]):
        raise Failure("%s: the error output" % what, "the plugin loader's lines before",
                      done.stderr)


def test(program):
    with XSession() as x:
        work = x.work
        sock, refusing = refusing_socket(work)
        guarded, wrong = guarded_server(x)
        try:
            for what, extra, arguments, descriptors, line in cases(
                    x.env["DISPLAY"], free_x_display(), refusing, guarded, wrong, work):
                # The cleared environment leaves the platform to Qt's default;
                # the locale is one that the system's words come in English.
                env = harness.environment(work, LC_ALL="C.UTF-8", **extra)
                try:
                    done = start(program, arguments, env, descriptors)
                except subprocess.TimeoutExpired:
                    raise Failure("%s: the program still running" % what) from None
                expect("%s: exit code" % what, 1, done.returncode)
                expect("%s: the error output" % what, line + "\n", done.stderr)
                expect("%s: the program's windows on the live server" % what, [],
                       x.windows())
            broken_plugin(program, x)
            kept_messages(program, x)
        finally:
            sock.close()


if __name__ == "__main__":
    harness.main_on_paths(test, "QUELBRINER")
