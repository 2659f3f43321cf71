#!/usr/bin/env python3
"""Checks what the built Debian package carries and says of itself.

- its files are exactly the list below: the program, its desktop entry,
  metainfo, hicolor icons and manual page, the copyright file and the
  changelog; no other file, and no directory but those that hold them;
- every member belongs to root, the program is executable by all, every
  other file is readable by all and writable by root only;
- the program is an ELF executable;
- its control data name the package, the version of debian/changelog and
  the build machine's architecture, and its dependencies hold the libraries
  worked out from the binary besides the fonts and Qt's platform plugins.

usage: check_contents.py DEB SOURCE_DIR
"""
import io
import re
import subprocess
import sys
import tarfile

PROGRAM = "usr/bin/quelbriner"
FILES = {
    PROGRAM,
    "usr/share/applications/quelbriner.desktop",
    "usr/share/metainfo/io.github.quelbriner.quelbriner.metainfo.xml",
    "usr/share/icons/hicolor/32x32/apps/quelbriner.png",
    "usr/share/icons/hicolor/64x64/apps/quelbriner.png",
    "usr/share/icons/hicolor/128x128/apps/quelbriner.png",
    "usr/share/icons/hicolor/256x256/apps/quelbriner.png",
    "usr/share/man/man1/quelbriner.1.gz",
    "usr/share/doc/quelbriner/copyright",
    "usr/share/doc/quelbriner/changelog.gz",
}
# A dependency that dpkg-shlibdeps found in the binary, and those the package
# names itself because no tool can find them there.
FROM_THE_BINARY = "libqt6widgets6"
NAMED = ("fonts-dejavu-core", "fonts-liberation")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


def parents(path):
    parts = path.split("/")
    return {"/".join(parts[:n]) for n in range(1, len(parts))}


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    deb, source = sys.argv[1:]

    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                          capture_output=True).stdout
    members = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for member in archive.getmembers():
            name = member.name.removeprefix("./").rstrip("/")
            if name and name != ".":
                members[name] = member

    files = {name for name, m in members.items() if not m.isdir()}
    directories = {name for name, m in members.items() if m.isdir()}
    check(not FILES - files, f"missing: {sorted(FILES - files)}")
    check(not files - FILES, f"not expected: {sorted(files - FILES)}")
    holding = set().union(*(parents(f) for f in FILES))
    check(directories == holding,
          f"directories beyond those of the listed files: {sorted(directories - holding)}; "
          f"directories missing: {sorted(holding - directories)}")

    for name, member in sorted(members.items()):
        check(member.isdir() or member.isfile(), f"{name} is neither a file nor a directory")
        check((member.uname, member.gname, member.uid, member.gid) == ("root", "root", 0, 0),
              f"{name} belongs to {member.uname}:{member.gname}")
        mode = 0o755 if member.isdir() or name == PROGRAM else 0o644
        check(member.mode == mode, f"{name} has mode {member.mode:o}, not {mode:o}")

    if PROGRAM in members:
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            head = archive.extractfile("./" + PROGRAM).read(18)
        # ELF magic; e_type 3 (ET_DYN) for a position-independent executable.
        check(head[:4] == b"\x7fELF" and head[16] in (2, 3), f"{PROGRAM} is no ELF executable")

    field = lambda name: output("dpkg-deb", "--field", deb, name)
    changelog_version = output("dpkg-parsechangelog", "-l", f"{source}/debian/changelog",
                               "-S", "Version")
    check(field("Package") == "quelbriner", f"Package: {field('Package')}")
    check(field("Version") == changelog_version,
          f"Version: {field('Version')}, but debian/changelog says {changelog_version}")
    architecture = output("dpkg", "--print-architecture")
    check(field("Architecture") == architecture,
          f"Architecture: {field('Architecture')}, not {architecture}")
    depends = {re.split(r"[\s(:]", d.strip())[0] for d in field("Depends").split(",")}
    for package in (FROM_THE_BINARY, *NAMED):
        check(package in depends, f"Depends does not name {package}: {sorted(depends)}")

    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"{deb}: {len(FILES)} files as expected, version {changelog_version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
