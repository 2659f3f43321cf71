#!/usr/bin/env python3
"""Runs ./scripts/run in a fresh root as a newcomer does: a normal user with
sudo, in a copy of the checkout, on a display of this machine (Xvfb and
Openbox).

1. Started without a terminal (from a launcher, say), where sudo would ask
   for a password, it ends with exit code 1 and one line on its error output
   naming the missing packages and the command that installs them, and
   installs nothing;
2. started on a terminal, where sudo asks for the password and is given it,
   it installs what building and running need, and nothing the tests need,
   configures the build without the tests, builds and opens the window,
   titled "Quelbriner", drawn in the fonts it installed; closed through the
   window manager, it ends with exit code 0;
3. started again with sudo refusing (the user is no longer in the sudo group,
   and a sudo first on PATH that refuses and keeps a note of every call), no
   terminal and no network, it neither calls sudo nor configures again, and
   the window opens again and closes with exit code 0.

usage: run_script_in_root.py ROOT
  ROOT  a fresh root with sudo installed and a copy of the checkout in
        /src/quelbriner
"""
import fcntl
import os
import pty
import re
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from harness import Failure, XSession, expect, wait_for  # noqa: E402
from install_round_trip import FONTS, mapped_files  # noqa: E402

USER, PASSWORD = "newcomer", "newcomers-password"
HOME = f"/home/{USER}"
CHECKOUT = f"{HOME}/quelbriner"
PATH = "/usr/local/bin:/usr/bin:/bin"
# A sudo that refuses, first on PATH in the third run, with its note of calls.
REFUSING = f"{HOME}/refusing-sudo"
SUDO_CALLS = f"{HOME}/sudo-calls"

# What building and running the program need: the build tools, Qt's widgets
# with the X11 and OpenGL headers its CMake files ask for, Qt's Wayland
# platform, scdoc for the manual page and the two font families the window is
# drawn in.
RUN_PACKAGES = {
    "cmake", "ninja-build", "g++", "pkg-config", "qt6-base-dev", "libgl-dev", "libx11-dev",
    "libxcb1-dev", "scdoc", "qt6-wayland", "fonts-liberation", "fonts-dejavu-core",
}
# What only the tests, benchmarks and packaging need: GoogleTest and Google
# Benchmark, the display servers, desktops, screen reader and tools.
TEST_PACKAGES = {
    "libgtest-dev", "libgmock-dev", "googletest", "libbenchmark-dev", "clang",
    "xvfb", "xdotool", "xclip", "x11-apps", "openbox", "icewm", "wmctrl", "qt6ct",
    "weston", "sway", "grim", "gnome-shell", "kwin-wayland", "xwayland",
    "python3-xlib", "python3-pil", "python3-pyatspi", "orca", "speech-dispatcher",
    "espeak-ng", "valgrind", "linux-perf", "debhelper", "lintian", "appstream",
}
MISSING_LINE = re.compile(
    r"install-deps: missing packages, and sudo cannot ask for a password without a "
    r"terminal; install them with: sudo apt-get install( [a-z0-9][a-z0-9+.-]*)+")

BUILD_LIMIT = 1800.0  # seconds to install, configure, build and open the window
START_LIMIT = 60.0  # seconds for the window of an up-to-date build
EXIT_LIMIT = 15.0  # seconds for the program to end once its window is closed


def in_root(root, command):
    """Runs a command in the root as root; gives its output."""
    done = subprocess.run(["chroot", str(root), "/bin/sh", "-ec", command], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=300)
    if done.returncode != 0:
        raise Failure(f"`{command}` in the root ended with {done.returncode}:\n"
                      f"{(done.stdout + done.stderr).strip()}")
    return done.stdout


def installed(root):
    out = in_root(root, "dpkg-query -W -f '${db:Status-Status} ${Package}\\n'")
    return {name for status, name in (line.split() for line in out.splitlines())
            if status == "installed"}


def as_user(root, display, path=PATH, network=True):
    """The command line that runs ./scripts/run in the root as the user, with
    a desktop's environment and nothing of this machine's; without
    `network`, in a network namespace of its own that has none."""
    command = ["chroot", str(root), "setpriv", f"--reuid={USER}", f"--regid={USER}",
               "--init-groups", "env", "-i", f"HOME={HOME}", f"USER={USER}", f"LOGNAME={USER}",
               f"PATH={path}", "LANG=C.UTF-8", "TERM=xterm", f"DISPLAY={display}",
               "/bin/sh", "-c", f"cd {CHECKOUT} && exec ./scripts/run"]
    return command if network else ["unshare", "--net", *command]


def make_user(root):
    in_root(root, f"useradd --create-home --shell /bin/sh --groups sudo {USER}\n"
                  f"echo '{USER}:{PASSWORD}' | chpasswd\n"
                  f"cp -a /src/quelbriner {CHECKOUT} && chown -R {USER}:{USER} {CHECKOUT}")


def without_terminal(root, display):
    """Step 1: no terminal, sudo needs a password."""
    before = installed(root)
    done = subprocess.run(as_user(root, display), capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=300)
    lines = done.stderr.splitlines()
    if (done.returncode != 1 or done.stdout or len(lines) != 1
            or not MISSING_LINE.fullmatch(lines[0])):
        raise Failure("./scripts/run without a terminal, sudo asking for a password",
                      "exit code 1, no output and one line on the error output: install-deps: "
                      "missing packages, ...; install them with: sudo apt-get install PACKAGE...",
                      f"exit code {done.returncode}, output {done.stdout!r}, error output "
                      f"{lines!r}")
    named = lines[0].split("sudo apt-get install ", 1)[1].split()
    if set(named) & before:
        raise Failure(f"the line names installed packages: {sorted(set(named) & before)}")
    if not RUN_PACKAGES <= set(named) or set(named) & TEST_PACKAGES:
        raise Failure("the packages the line names",
                      f"all of {sorted(RUN_PACKAGES)}, none of the tests'", sorted(named))
    expect("the packages installed after that run", sorted(before), sorted(installed(root)))
    print(f"without a terminal: exit code 1 and one line naming {len(named)} packages")
    return named


class Terminal:
    """A terminal that the program's session has as its controlling one; what
    comes out of it goes to a log, and each time sudo asks for the password
    it is typed in."""

    def __init__(self, log):
        self.master, self.slave = pty.openpty()
        self.log = log
        self.prompts = 0
        self.text = b""
        self.reader = threading.Thread(target=self._read, daemon=True)

    def own(self):
        """In the child, after setsid: the terminal becomes its controlling one."""
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def start(self, command):
        process = subprocess.Popen(command, stdin=self.slave, stdout=self.slave,
                                   stderr=self.slave, start_new_session=True,
                                   preexec_fn=self.own)
        os.close(self.slave)
        self.reader.start()
        return process

    def _read(self):
        with open(self.log, "ab") as log:
            while True:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:  # every end of the terminal closed
                    break
                if not chunk:
                    break
                log.write(chunk)
                log.flush()
                self.text = (self.text + chunk)[-4096:]
                if self.text.count(b"password for") > 0:
                    self.text = self.text.replace(b"password for", b"")
                    self.prompts += 1
                    os.write(self.master, PASSWORD.encode() + b"\n")
        os.close(self.master)


def window_opens_and_closes(session, root, program, limit, log):
    """The program's window maps with its title and its fonts; closed through
    the window manager, the program ends with exit code 0. Gives the seconds
    until the window showed."""
    started = time.monotonic()

    def read():
        if program.poll() is not None:
            raise Failure(f"./scripts/run ended with {program.returncode} before its window "
                          f"showed:\n{tail(log)}")
        return [w for w in session.windows() if session.x.viewable(w)]
    window = wait_for("the program's window, mapped", read, limit=limit)[0]
    shown = time.monotonic() - started
    expect("the window's title", "Quelbriner", session.name(window))
    for family, pattern in FONTS.items():
        wait_for(f"a {family} font file in use", lambda: [
            f for f in mapped_files(program.pid, root) if re.search(pattern, f)])
    session.close_window(window)
    try:
        code = program.wait(timeout=EXIT_LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program after its window was closed", "ended",
                      "still running") from None
    expect("the exit code once the window was closed", 0, code)
    return shown


def tail(path, lines=30):
    try:
        return "\n".join(Path(path).read_text(errors="replace").splitlines()[-lines:])
    except FileNotFoundError:
        return ""


def on_terminal(root, session, named):
    """Step 2: on a terminal, sudo asking for the password."""
    before = installed(root)
    log = os.path.join(session.work, "first-run.log")
    terminal = Terminal(log)
    program = terminal.start(as_user(root, session.env["DISPLAY"]))
    session.processes.append(program)
    shown = window_opens_and_closes(session, root, program, BUILD_LIMIT, log)
    if terminal.prompts == 0:
        raise Failure("sudo never asked for the password on the terminal:\n" + tail(log))
    now = installed(root)
    added = now - before
    if not RUN_PACKAGES <= now or not set(named) <= now:
        raise Failure("packages that building and running need, left out",
                      "none", sorted((RUN_PACKAGES | set(named)) - now))
    if added & TEST_PACKAGES:
        raise Failure("packages that only the tests need, installed", "none",
                      sorted(added & TEST_PACKAGES))
    cache = (root / CHECKOUT.lstrip("/") / "build/CMakeCache.txt").read_text()
    if "\nBUILD_TESTING:BOOL=OFF\n" not in cache:
        raise Failure("the build configured by ./scripts/run", "BUILD_TESTING:BOOL=OFF",
                      re.findall(r"^BUILD_TESTING:.*$", cache, re.M))
    print(f"on a terminal: sudo asked {terminal.prompts} time(s), {len(added)} packages "
          f"installed (none of the tests'), configured without the tests, the window "
          f"shown after {shown:.0f} s and closed with exit code 0")


def sudo_refusing(root, session):
    """Step 3: sudo refusing, no terminal, no network."""
    in_root(root, f"gpasswd --delete {USER} sudo\n"
                  f"mkdir -p {REFUSING}\n"
                  f"printf '#!/bin/sh\\necho \"$*\" >>{SUDO_CALLS}\\n"
                  f"echo \"sudo: refused\" >&2\\nexit 1\\n' >{REFUSING}/sudo\n"
                  f"chmod 755 {REFUSING}/sudo && chown -R {USER}:{USER} {REFUSING}")
    # CMake writes build.ninja afresh whenever it configures.
    ninja_file = root / CHECKOUT.lstrip("/") / "build/build.ninja"
    generated = ninja_file.stat().st_mtime_ns
    log = os.path.join(session.work, "second-run.log")
    with open(log, "wb") as output:
        program = subprocess.Popen(
            as_user(root, session.env["DISPLAY"], path=f"{REFUSING}:{PATH}", network=False),
            stdin=subprocess.DEVNULL, stdout=output, stderr=output, start_new_session=True)
    session.processes.append(program)
    shown = window_opens_and_closes(session, root, program, START_LIMIT, log)
    calls = root / SUDO_CALLS.lstrip("/")
    if calls.exists():
        raise Failure("./scripts/run called sudo with nothing missing", "no call",
                      calls.read_text().strip())
    configuring = [line for line in Path(log).read_text(errors="replace").splitlines()
                   if line.startswith("-- Configuring")]
    if configuring or ninja_file.stat().st_mtime_ns != generated:
        raise Failure("./scripts/run configured the build again with nothing changed",
                      "no CMake run", configuring or "build.ninja written again")
    print(f"sudo refusing, no terminal, no network: no sudo called, not configured again, "
          f"the window shown after {shown:.1f} s and closed with exit code 0")


def check(root):
    root = Path(root)
    make_user(root)
    # The program reaches this machine's X server through its socket, which
    # a network namespace of its own does not hide.
    sockets = Path("/tmp/.X11-unix")
    if not sockets.exists():
        sockets.mkdir()
        sockets.chmod(0o1777)
    inside = root / "tmp/.X11-unix"
    inside.mkdir(exist_ok=True)
    subprocess.run(["mount", "--bind", str(sockets), str(inside)], check=True)
    try:
        with XSession(rules="") as session:
            named = without_terminal(root, session.env["DISPLAY"])
            on_terminal(root, session, named)
            sudo_refusing(root, session)
    finally:
        subprocess.run(["umount", str(inside)], check=False)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        check(sys.argv[1])
    except (Failure, subprocess.TimeoutExpired) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        print(getattr(error, "logs", ""), file=sys.stderr, end="")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
