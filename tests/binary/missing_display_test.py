#!/usr/bin/env python3
"""The real quelbriner started where no display can be reached: with no
display named, DISPLAY or Qt's -display naming a display where no X server
runs, Qt's Wayland platform with no compositor or with a socket that refuses,
and a Qt platform that does not exist. Each start ends at once with exit code
1 (no abort, no core dump) and one line on the error output that says what
was tried, never Qt's advice to reinstall; and nothing shows on the live X
server that DISPLAY names in some of the cases. Where the display is there
and Qt's X11 plugin itself cannot load, Qt's own word stands.

    missing_display_test.py QUELBRINER
"""

import os
import resource
import socket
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


def cases(live, dead, refusing):
    """(what, environment on top of the cleared one, arguments, last line)."""
    return [
        ("nothing named", {}, [], NONE_NAMED),
        ("DISPLAY where no server runs", {"DISPLAY": dead}, [], unanswered(dead)),
        ("-display where no server runs, DISPLAY live", {"DISPLAY": live},
         ["-display", dead], unanswered(dead)),
        ("--display where no server runs, DISPLAY live", {"DISPLAY": live},
         ["--display", dead], unanswered(dead)),
        ("QT_QPA_PLATFORM=wayland, no compositor, DISPLAY live",
         {"DISPLAY": live, "QT_QPA_PLATFORM": "wayland"}, [], unanswered("wayland-0")),
        ("-platform wayland, WAYLAND_DISPLAY where nothing runs, DISPLAY live",
         {"DISPLAY": live, "WAYLAND_DISPLAY": "wayland-gone"}, ["-platform", "wayland"],
         unanswered("wayland-gone")),
        ("QT_QPA_PLATFORM=wayland, a socket that refuses",
         {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": refusing}, [],
         unanswered(refusing)),
        ("Wayland then X11, neither there",
         {"QT_QPA_PLATFORM": "wayland;xcb", "DISPLAY": dead, "WAYLAND_DISPLAY": "wayland-gone"},
         [], unanswered("wayland-gone", dead)),
        ("-platform naming no plugin of Qt's", {"DISPLAY": live}, ["-platform", "nosuch"],
         'quelbriner: Qt has no platform plugin "nosuch" (name one it has, such as xcb or '
         'wayland, with -platform or QT_QPA_PLATFORM)'),
    ]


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


def test(program):
    with XSession() as x:
        work = x.work
        sock, refusing = refusing_socket(work)
        try:
            for what, extra, arguments, line in cases(x.env["DISPLAY"], free_x_display(),
                                                       refusing):
                # The cleared environment leaves the platform to Qt's default.
                env = harness.environment(work, **extra)
                try:
                    done = subprocess.run([program, *arguments], env=env, capture_output=True,
                                          text=True, timeout=harness.time_left())
                except subprocess.TimeoutExpired:
                    raise Failure("%s: the program still running" % what) from None
                said = done.stderr.splitlines()
                expect("%s: exit code" % what, 1, done.returncode)
                expect("%s: the last line on the error output" % what, line,
                       said[-1] if said else None)
                if any("Reinstalling" in s for s in said):
                    raise Failure("%s: Qt's advice to reinstall on the error output" % what)
                expect("%s: the program's windows on the live server" % what, [],
                       x.windows())
            broken_plugin(program, x)
        finally:
            sock.close()


if __name__ == "__main__":
    harness.main_on_paths(test, "QUELBRINER")
