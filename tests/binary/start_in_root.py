#!/usr/bin/env python3
"""Starts the program as installed in a minimal root that holds the package,
what apt installed for its Depends and nothing else, and checks that those
dependencies are what it needs: no more and no fewer.

1. The desktop entry's Exec line, run in the root (chroot, with only a
   menu's environment) against a display of this machine (Xvfb and
   Openbox), opens the window "Quelbriner" with its foreground swatch black
   and its background swatch white, so nothing it needs is missing;
2. the files the running program has mapped (libraries, Qt's plugins, font
   files) are read from /proc and traced to the packages that own them in the
   root: the window's fonts come from Liberation Sans ("Arial") and DejaVu
   Sans (the default sans-serif font), and every package that the control
   file's Depends names by hand owns one of those files, so none is there
   for nothing;
3. closed by the window manager, the program ends with exit code 0.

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
from harness import Failure, XSession  # noqa: E402
from install_round_trip import (MENU_PATH, PACKAGE, exec_command,  # noqa: E402
                                expect_closed_with_zero, expect_start_colours)
from window_layout import CAPTION  # noqa: E402

# The font file each of the window's fonts must come from.
FONTS = {"Liberation Sans": r"/LiberationSans-[A-Za-z]+\.ttf$",
         "DejaVu Sans": r"/DejaVuSans(-[A-Za-z]+)?\.ttf$"}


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


def mapped_files(root, pid):
    """The files the process has mapped, as paths inside the root."""
    prefix = str(root).rstrip("/")
    files = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/"):
                path = fields[5].strip().removesuffix(" (deleted)")
                files.add(path[len(prefix):] if path.startswith(prefix + "/") else path)
    return files


def owners(root, paths):
    """The package that owns each path in the root. A library mapped through
    merged /usr may be registered under /lib rather than /usr/lib."""
    found = {}
    for path in sorted(paths):
        for name in (path, path.removeprefix("/usr")) if path.startswith("/usr/lib") else (path,):
            answer = subprocess.run(["chroot", str(root), "dpkg-query", "-S", name],
                                    capture_output=True, text=True)
            if answer.returncode == 0:
                found[path] = answer.stdout.split(":")[0].strip()
                break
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
        window = session.window()
        expect_start_colours(session, window)
        print(f"Exec={entry['Exec']} in the root: window {CAPTION!r} with its swatches")

        files = mapped_files(root, program.pid)
        packages = owners(root, files)
        for family, pattern in FONTS.items():
            used = sorted(f for f in files if re.search(pattern, f))
            if not used:
                raise Failure(f"the program has no {family} font file open; its fonts: "
                              f"{sorted(f for f in files if f.endswith(('.ttf', '.otf', '.pfb')))}")
            print(f"{family}: {', '.join(used)} ({packages.get(used[0], 'of no package')})")
        used_packages = set(packages.values())
        for name in named_depends(control):
            if name not in used_packages:
                raise Failure(f"Depends names {name}, of which the running program uses no file; "
                              f"it uses files of {sorted(used_packages)}")
            print(f"Depends {name}: used")
        print(f"files used from {len(used_packages)} packages: {' '.join(sorted(used_packages))}")

        expect_closed_with_zero(session, program, window)
        print("closed with exit code 0")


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
