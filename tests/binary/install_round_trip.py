#!/usr/bin/env python3
"""Installs the built Debian package, starts it from its menu entry, and
removes it again, the way a user does. Needs root: it changes the system.

1. apt installs the package, resolving its dependencies. It must bring in
   nothing else: the project's install-deps already installs everything the
   package depends on, so apt is first asked what it would do, and the round
   trip stops before changing anything if that is more than the package;
   dpkg then lists the package's files as the package holds them, and
   `dpkg-query -W quelbriner`, which a fault report quotes, gives the
   package's version;
2. under Xvfb with Openbox, the desktop entry's Exec line (as a menu runs
   it) starts the installed program: its window is called "Quelbriner", the
   foreground swatch shows black and the background swatch white, and its
   labels are drawn in Liberation Sans and DejaVu Sans;
3. closed by the window manager, the program ends with exit code 0;
4. apt purges the package again. That a purge leaves nothing behind is
   piuparts' check, in a clean root of each release (scripts/in-root
   package).

Whatever happens, the system is put back as it was: the package is purged,
and a quelbriner package that was installed before is installed again as it
was. No other package is installed or removed, so none needs undoing.

usage: install_round_trip.py DEB
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from harness import Failure, XSession, wait_for  # noqa: E402
from window_layout import CAPTION, centre, place  # noqa: E402

PACKAGE = "quelbriner"
# Where a menu looks for programs, whatever the caller's PATH holds.
MENU_PATH = "/usr/local/bin:/usr/bin:/bin"
# The whole-colour swatches, and the colour each has at every start.
SWATCHES = {"foreground": ("pnlVordergrund", (0, 0, 0)),
            "background": ("pnlHintergrund", (255, 255, 255))}
# The font file each of the window's fonts must come from: Liberation Sans
# stands in for "Arial", DejaVu Sans is fontconfig's default sans-serif font.
FONTS = {"Liberation Sans": r"/LiberationSans-[A-Za-z]+\.ttf$",
         "DejaVu Sans": r"/DejaVuSans(-[A-Za-z]+)?\.ttf$"}
EXIT_LIMIT = 15.0  # seconds for the program to end once its window is closed

APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def run(*command, env=None, cwd=None, timeout=300):
    done = subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd,
                          timeout=timeout)
    if done.returncode != 0:
        raise Failure(f"{' '.join(command)} ended with {done.returncode}:\n"
                      f"{(done.stdout + done.stderr).strip()}")
    return done.stdout


def is_installed(package):
    # The second letter of the abbreviated status: n not installed, c only
    # its configuration files left; anything else is (partly) installed.
    state = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", package],
                           capture_output=True, text=True).stdout
    return len(state) > 1 and state[1] not in "nc"


def apt(*args):
    # Waits for another apt or dpkg to finish rather than failing at once.
    return run("apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *args, env=APT_ENV,
               timeout=900)


def exec_command(entry_path):
    """The command of a desktop entry's Exec key, as a menu runs it with no
    files to open."""
    entry, group = {}, None
    for line in entry_path.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            if entry:
                break
            group = line.strip()
            continue
        if group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    if "Exec" not in entry:
        raise Failure(f"{entry_path} has no Exec key")
    command = []
    for argument in shlex.split(entry["Exec"]):
        if argument in ("%f", "%F", "%u", "%U"):
            continue
        if argument == "%i":
            command += ["--icon", entry["Icon"]] if "Icon" in entry else []
            continue
        command.append(argument.replace("%c", entry.get("Name", ""))
                       .replace("%k", str(entry_path)).replace("%%", "%"))
    return command, entry


def expect_start_colours(session, window):
    """The window is called as it should be and shows its swatches in the
    colours of every start."""
    title = session.name(window)
    if title != CAPTION:
        raise Failure(f"the window is called {title!r}, not {CAPTION!r}")
    left, top, _, _ = session.client(window)
    for name, (swatch, colour) in SWATCHES.items():
        x, y = centre(place(swatch))
        wait_for(f"the {name} swatch in {colour}", lambda: session.pixel(left + x, top + y),
                 accept=lambda seen: seen == colour, expected=repr(colour))


def mapped_files(pid, root="/"):
    """The files a process has mapped, as paths inside `root`."""
    prefix = str(root).rstrip("/")
    files = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/"):
                path = fields[5].strip().removesuffix(" (deleted)")
                files.add(path[len(prefix):] if prefix and path.startswith(prefix + "/") else path)
    return files


def expect_fonts(program):
    """The window's fonts come from the files fontconfig should match for the
    families it asks for; they are opened when the window first paints its
    labels."""
    for family, pattern in FONTS.items():
        def used():
            return sorted(f for f in mapped_files(program.pid) if re.search(pattern, f))
        try:
            files = wait_for(f"a {family} font file in use", used)
        except Failure:
            fonts = sorted(f for f in mapped_files(program.pid)
                           if f.endswith((".ttf", ".otf", ".pfb")))
            raise Failure(f"the program has no {family} font file open; its fonts: {fonts}")
        print(f"{family}: {', '.join(files)}")


def expect_closed_with_zero(session, program, window):
    """Closed by the window manager, the program ends with exit code 0."""
    session.close_window(window)
    try:
        code = program.wait(EXIT_LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end when the window manager closed its window")
    if code != 0:
        raise Failure(f"the program ended with exit code {code}, not 0:\n"
                      + session.program_log())


def start_from_menu(paths):
    entries = [Path(p) for p in paths if re.fullmatch(r"/usr/share/applications/[^/]+\.desktop", p)]
    if len(entries) != 1:
        raise Failure(f"the package installs {len(entries)} desktop entries, not one")
    command, entry = exec_command(entries[0])
    icon = entry.get("Icon", "")
    if not any(re.fullmatch(rf"/usr/share/icons/hicolor/[^/]+/apps/{re.escape(icon)}\.png", p)
               for p in paths):
        raise Failure(f"Icon={icon} of the desktop entry is not installed in the hicolor theme")

    # The menu's environment: the display, and the usual places for programs.
    with XSession(rules="") as session:
        try:
            program = session.start(*command, PATH=MENU_PATH)
        except OSError as error:
            raise Failure(f"Exec={entry['Exec']} starts nothing: {error}") from None
        executable = os.path.realpath(f"/proc/{program.pid}/exe")
        if executable not in paths:
            raise Failure(f"Exec={entry['Exec']} ran {executable}, not a file of the package")

        window = session.window()
        owner = session.pid(window)
        if owner != program.pid:
            raise Failure(f"the program's window belongs to process {owner}, not {program.pid}")
        expect_start_colours(session, window)
        expect_fonts(program)

        expect_closed_with_zero(session, program, window)
        print(f"started by Exec={entry['Exec']}: window {CAPTION!r} with its swatches and "
              "fonts; closed with exit code 0")


def round_trip(deb):
    # dpkg -L lists the package's paths, "/." first.
    listing = run("dpkg-deb", "--contents", deb)
    shipped = ["/" + line.split(None, 5)[5].split(" -> ")[0].removeprefix("./").rstrip("/")
               for line in listing.splitlines()]

    deb = os.path.abspath(deb)
    plan = [line for line in apt("install", "--simulate", deb).splitlines()
            if line.startswith(("Inst ", "Remv ", "Purg "))]
    if [line.split()[:2] for line in plan] != [["Inst", PACKAGE]]:
        raise Failure("installing the package would do more than install it, which "
                      "scripts/install-deps should have made unnecessary:\n" + "\n".join(plan))
    apt("install", deb)
    paths = [p for p in run("dpkg", "-L", PACKAGE).splitlines() if p != "/."]
    if sorted(paths) != sorted(p for p in shipped if p != "/"):
        raise Failure(f"dpkg -L lists {sorted(paths)}\nwhere the package holds {sorted(shipped)}")
    print(f"installed {PACKAGE} with apt: {len(paths)} paths")
    # The line that a fault report gives as the version.
    line = run("dpkg-query", "-W", PACKAGE).strip()
    version = run("dpkg-deb", "--field", deb, "Version").strip()
    if line != f"{PACKAGE}\t{version}":
        raise Failure(f"dpkg-query -W {PACKAGE} gives {line!r}, not the name and the "
                      f"package's version {version!r}")

    start_from_menu(paths)

    apt("purge", PACKAGE)
    if is_installed(PACKAGE):
        raise Failure(f"{PACKAGE} is still installed after apt-get purge")
    print(f"purged {PACKAGE}")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("FAIL: the install round trip needs root", file=sys.stderr)
        return 1
    deb = sys.argv[1]
    workdir = tempfile.mkdtemp(prefix="quelbriner-round-trip-")
    os.chmod(workdir, 0o700)
    kept = None
    failure = None
    try:
        if is_installed(PACKAGE):
            # Put aside as it is installed, to put back at the end.
            automatic = PACKAGE in run("apt-mark", "showauto", PACKAGE).split()
            run("dpkg-repack", PACKAGE, cwd=workdir, timeout=120)
            kept = (next(Path(workdir).glob(f"{PACKAGE}_*.deb")), automatic)
            apt("purge", PACKAGE)
        round_trip(deb)
    except (Failure, subprocess.TimeoutExpired) as error:
        failure = error
    finally:
        if is_installed(PACKAGE):
            apt("purge", PACKAGE)
        if kept:
            apt("install", str(kept[0]))
            if kept[1]:
                run("apt-mark", "auto", PACKAGE)
        shutil.rmtree(workdir, ignore_errors=True)
    if failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        print(getattr(failure, "logs", ""), file=sys.stderr, end="")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
