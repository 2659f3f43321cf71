#!/usr/bin/env python3
"""Starts the program as installed in a minimal root that holds the package,
what apt installed for its Depends and nothing else, and checks that those
dependencies are what it needs: no more and no fewer.

The desktop entry's Exec line, run in the root (chroot, with only a menu's
environment) against a display of this machine (Xvfb and Openbox), opens the
program's window, so nothing it needs is missing; the files the running
program has mapped (libraries, Qt's plugins, font files) are read from /proc
and traced to the packages that own them in the root, and every package that
the control file's Depends names by hand owns one of those files, so none is
there for nothing.

What the window shows, its fonts and its exit code are the autopkgtest's
(debian/tests/desktop-start), which runs where the test's own tools are
installed too.

usage: start_in_root.py ROOT CONTROL
  ROOT     the root folder, the package installed in it
  CONTROL  the debian/control whose Depends are checked
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from harness import Failure, XSession, wait_for  # noqa: E402
from install_round_trip import MENU_PATH, PACKAGE, exec_command, mapped_files  # noqa: E402


def named_depends(control):
    """The package's Depends that the control file names itself, not
    through a ${...} substitution."""
    text = Path(control).read_text(encoding="utf-8")
    stanza = next(s for s in re.split(r"\n\s*\n", text) if re.search(r"^Package:", s, re.M))
    lines = [line for line in stanza.splitlines() if not line.startswith("#")]
    field, inside = [], False
    for line in lines:
        if re.match(r"^Depends:", line):
            field.append(line.split(":", 1)[1])
            inside = True
        elif inside and line[:1].isspace():
            field.append(line)
        else:
            inside = False
    names = []
    for entry in ",".join(field).split(","):
        entry = entry.strip()
        if entry and not entry.startswith("${"):
            names.append(re.split(r"[\s(:|]", entry)[0])
    return names


def owners(root, paths):
    """The packages that own the paths in the root, asked of dpkg at once. A
    library mapped through merged /usr may be registered under /lib rather
    than /usr/lib."""
    names = set(paths) | {p.removeprefix("/usr") for p in paths if p.startswith("/usr/lib/")}
    answer = subprocess.run(["chroot", str(root), "dpkg-query", "-S", *sorted(names)],
                            capture_output=True, text=True)
    found = set()
    for line in answer.stdout.splitlines():
        packages, separator, name = line.partition(": ")
        if separator and not line.startswith("diversion ") and name.strip() in names:
            found.update(p.strip().split(":")[0] for p in packages.split(","))
    return found


def in_root(root, display, runtime, command):
    """The command as a menu of the root's own desktop runs it."""
    return ["chroot", str(root), "env", "-i", f"DISPLAY={display}", "HOME=/root",
            f"XDG_RUNTIME_DIR={runtime}", f"PATH={MENU_PATH}", "LANG=C.UTF-8", *command]


def start(root, control):
    entries = list((root / "usr/share/applications").glob("*.desktop"))
    if len(entries) != 1:
        raise Failure(f"the root holds {len(entries)} desktop entries, not one")
    command, entry = exec_command(entries[0])
    runtime = "/tmp/quelbriner-runtime"
    (root / runtime.lstrip("/")).mkdir(mode=0o700, exist_ok=True)

    with XSession(rules="") as session:
        program = session.start(*in_root(root, session.env["DISPLAY"], runtime, command))
        session.window()
        print(f"Exec={entry['Exec']} in the root: the program's window is open")

        # The font files are opened once the window first paints its labels.
        named = named_depends(control)

        def used_packages():
            return owners(root, mapped_files(program.pid, root))

        try:
            used = wait_for("a file of every package that Depends names in use", used_packages,
                            accept=lambda packages: set(named) <= packages)
        except Failure:
            used = used_packages()
            raise Failure(f"Depends names {sorted(set(named) - used)}, of which the running "
                          f"program uses no file; it uses files of {sorted(used)}") from None
        for name in named:
            print(f"Depends {name}: used")
        print(f"files used from {len(used)} packages: {' '.join(sorted(used))}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(sys.argv[1])
    state = subprocess.run(["chroot", str(root), "dpkg-query", "-W", "-f", "${db:Status-Abbrev}",
                            PACKAGE], capture_output=True, text=True).stdout
    if not state.startswith("ii"):
        print(f"FAIL: {PACKAGE} is not installed in {root}", file=sys.stderr)
        return 1
    try:
        start(root, sys.argv[2])
    except (Failure, subprocess.TimeoutExpired) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        print(getattr(error, "logs", ""), file=sys.stderr, end="")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
