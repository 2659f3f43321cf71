#!/usr/bin/env python3
"""Installs the build into a staging prefix and checks what a desktop needs.

- the desktop entry passes desktop-file-validate with no error or warning;
- the AppStream metainfo passes `appstreamcli validate --no-net`, and the
  installed tree passes `appstreamcli validate-tree --no-net`;
- the entry, the metainfo and the files agree: the metainfo launches the
  installed desktop entry and provides an installed binary, the entry's Exec
  and Icon name an installed program and installed icons;
- the icon is installed in the hicolor theme at 32x32, 64x64, 128x128 and
  256x256, each a PNG of exactly the size its folder says;
- the metainfo has an OARS content rating and a screenshot, and its newest
  release is VERSION, with a date;
- the manual page quelbriner(1) is installed and names the program.

usage: installed_files_test.py CMAKE BUILD_DIR VERSION
"""
import configparser
import datetime
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

ICON_SIZES = (32, 64, 128, 256)
DESKTOP_ENTRY = "quelbriner.desktop"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    return result.returncode, (result.stdout + result.stderr).strip()


def png_size(path):
    """(width, height) from a PNG's IHDR chunk, or None if it is no PNG."""
    head = path.read_bytes()[:24]
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    cmake, build, version = sys.argv[1:]
    for tool in ("desktop-file-validate", "appstreamcli"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed", file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory(prefix="quelbriner-install-") as tmp:
        prefix = Path(tmp)
        code, output = run([cmake, "--install", build, "--prefix", str(prefix)])
        if code != 0:
            print(f"FAIL: cmake --install ended with {code}:\n{output}", file=sys.stderr)
            return 1
        share = prefix / "share"

        # The desktop entry.
        entry_path = share / "applications" / DESKTOP_ENTRY
        if check(entry_path.is_file(), f"{entry_path.relative_to(prefix)} is not installed"):
            code, output = run(["desktop-file-validate", str(entry_path)])
            complaints = [line for line in output.splitlines()
                          if ": error:" in line or ": warning:" in line]
            check(code == 0 and not complaints,
                  f"desktop-file-validate (exit code {code}):\n{output}")
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(entry_path, encoding="utf-8")
            group = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
            program = shlex.split(group.get("Exec", ""))[:1]
            check(program and (prefix / "bin" / program[0]).is_file(),
                  f"Exec={group.get('Exec')} names no installed program in bin/")
            icon = group.get("Icon", "")
            check(icon and all(
                (share / "icons/hicolor" / f"{n}x{n}/apps/{icon}.png").is_file() for n in ICON_SIZES),
                f"Icon={icon} is not installed at every size")

        # The AppStream metainfo.
        metainfo = sorted((share / "metainfo").glob("*.xml"))
        if check(len(metainfo) == 1, f"expected one file in share/metainfo, found {metainfo}"):
            path = metainfo[0]
            code, output = run(["appstreamcli", "validate", "--no-net", str(path)])
            check(code == 0, f"appstreamcli validate (exit code {code}):\n{output}")
            component = ET.parse(path).getroot()
            cid = component.findtext("id", "")
            check(path.name == f"{cid}.metainfo.xml",
                  f"{path.name} is not named after its component id {cid}")
            launchables = [l.text for l in component.findall("launchable[@type='desktop-id']")]
            check(launchables == [DESKTOP_ENTRY],
                  f"the metainfo launches {launchables}, not the installed {DESKTOP_ENTRY}")
            binaries = [b.text for b in component.findall("provides/binary")]
            check(binaries and all((prefix / "bin" / b).is_file() for b in binaries),
                  f"the metainfo provides binaries {binaries}, not all installed in bin/")
            check(component.findtext("name") == "Quelbriner",
                  f"the metainfo's name is {component.findtext('name')!r}")
            # Software centres list an app without a content rating as unrated.
            check(component.find("content_rating[@type='oars-1.1']") is not None,
                  "the metainfo has no oars-1.1 content rating")
            images = [i.text or "" for i in component.findall("screenshots/screenshot/image")]
            check(images and all(i.startswith("https://") for i in images),
                  f"the metainfo's screenshots are {images}, not https addresses")
            # Releases are listed newest first.
            releases = component.findall("releases/release")
            if check(releases, "the metainfo lists no release"):
                newest = releases[0]
                check(newest.get("version") == version,
                      f"the metainfo's newest release is {newest.get('version')!r}, not {version!r}")
                try:
                    datetime.date.fromisoformat(newest.get("date", ""))
                except ValueError:
                    failures.append(f"release {version} has no date, but {newest.get('date')!r}")
            code, output = run(["appstreamcli", "validate-tree", "--no-net", str(prefix)])
            check(code == 0 and "dir-no-metadata-found" not in output,
                  f"appstreamcli validate-tree (exit code {code}):\n{output}")

        # The icons.
        for n in ICON_SIZES:
            icon = share / "icons/hicolor" / f"{n}x{n}/apps/quelbriner.png"
            if check(icon.is_file(), f"{icon.relative_to(prefix)} is not installed"):
                size = png_size(icon)
                check(size == (n, n), f"{icon.relative_to(prefix)} is {size}, not a {n}x{n} PNG")

        # The manual page.
        page = share / "man/man1/quelbriner.1"
        if check(page.is_file(), f"{page.relative_to(prefix)} is not installed"):
            text = page.read_text(encoding="utf-8")
            check(re.search(r'^\.TH "quelbriner" "1"', text, re.M)
                  and re.search(r"^\.SH NAME\n(\.PP?\n)?quelbriner \\?- ", text, re.M),
                  f"{page.relative_to(prefix)} is no page quelbriner(1) with a NAME line")

    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"installed desktop entry, metainfo, icons at {ICON_SIZES} and manual page pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
