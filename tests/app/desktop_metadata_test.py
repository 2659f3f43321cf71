#!/usr/bin/env python3
"""Checks what the program tells the desktop and the package manager of
itself, field by field, against this test's own tables: the desktop entry,
the AppStream metainfo and the Debian control file, as they stand in the
checkout. A field that is missing, different or not expected fails by its
file and name.

Whether the files are valid and installed where a desktop looks is the
installed-files test's; what the built package carries is check_contents'.

usage: desktop_metadata_test.py SOURCE_DIR
"""
import configparser
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# Every key of the desktop entry's one group, and nothing else. The program
# takes no command line of its own (no field code in Exec), its window's
# class is quelbriner, it ends a launcher's startup feedback itself.
DESKTOP_ENTRY = {
    "Type": "Application",
    "Name": "Quelbriner",
    "GenericName": "Colour Composer",
    "Comment": "Compose a foreground and a background colour from their red, green and blue "
               "channels",
    "Exec": "quelbriner",
    "Icon": "quelbriner",
    "Terminal": "false",
    "Categories": "Graphics;",
    "Keywords": "colour;color;rgb;hex;picker;",
    "StartupNotify": "true",
    "StartupWMClass": "quelbriner",
}

# The metainfo: the text of each element (whitespace run together), by path.
METAINFO = {
    "id": "io.github.quelbriner.quelbriner",
    "metadata_license": "CC0-1.0",
    "project_license": "LicenseRef-proprietary",
    "name": "Quelbriner",
    "summary": "Compose a foreground and a background colour",
    "launchable[@type='desktop-id']": "quelbriner.desktop",
    "provides/binary": "quelbriner",
    "url[@type='homepage']": "https://github.com/quelbriner/quelbriner",
    "screenshots/screenshot[@type='default']/caption":
        "Both colours with their channels, the preview and the notations",
    "screenshots/screenshot[@type='default']/image[@type='source']":
        "https://raw.githubusercontent.com/quelbriner/quelbriner/main/docs/screenshot.png",
}
METAINFO_TYPE = "desktop-application"
METAINFO_DESCRIPTION = [
    ("p", "Quelbriner composes a foreground and a background colour from their red, green and "
          "blue channels and shows at once how text in the one colour looks on the other."),
    ("p", "Each channel is set with a vertical scroll bar or by typing its value, 0 to 255; "
          "pasted whole, a value may also be $ followed by hex digits. The window shows:"),
    ("ul", ["every channel and both colours as swatches",
            "the word \u201cVordergrund\u201d in the foreground colour on the background colour",
            "each colour as rgb(R,G,B); and as #RRGGBB;, ready to copy"]),
]
# The release comes from the project's version and date when the build
# configures the file.
METAINFO_RELEASE = {"version": "@PROJECT_VERSION@", "date": "@QUELBRINER_RELEASE_DATE@"}
METAINFO_CONTENT_RATING = "oars-1.1"

# debian/control: every field of each paragraph, lists as sets of names.
CONTROL_SOURCE = {
    "Source": "quelbriner",
    "Section": "non-free/graphics",
    "Priority": "optional",
    "Maintainer": "Quelbriner maintainers <maintainers@users.noreply.c-seed-f65c95d1.example>",
    "Build-Depends": {"debhelper-compat (= 13)", "cmake", "libx11-dev", "libxcb1-dev",
                      "ninja-build", "pkg-config", "qt6-base-dev", "scdoc"},
    "Standards-Version": "4.6.2",
    "Homepage": "https://github.com/quelbriner/quelbriner",
    "Rules-Requires-Root": "no",
}
CONTROL_BINARY = {
    "Package": "quelbriner",
    "Architecture": "any",
    # The fonts that stand in for "MS Sans Serif" and "Arial".
    "Depends": {"${misc:Depends}", "${shlibs:Depends}", "fonts-dejavu-core",
                "fonts-liberation"},
    # The native Wayland client; without it the program runs through XWayland.
    "Recommends": {"qt6-wayland"},
    "Description": "compose a foreground and a background colour\n"
                   "Quelbriner composes a foreground and a background colour from their red,\n"
                   "green and blue channels and shows at once how text in the one colour looks\n"
                   "on the other.\n"
                   ".\n"
                   "Each channel is set with a vertical scroll bar or by typing its value, 0 to\n"
                   "255; pasted whole, a value may also be $ followed by hex digits. The window\n"
                   "shows every channel and both colours as swatches, the word \"Vordergrund\" in\n"
                   "the foreground colour on the background colour, and each colour in its rgb\n"
                   "and hex notations, ready to copy.",
}
LIST_FIELDS = {"Build-Depends", "Depends", "Recommends"}

failures = []


def compare(where, field, seen, expected):
    if seen == expected:
        return
    if isinstance(seen, set) and isinstance(expected, set):
        failures.append(f"{where}: {field}: missing {sorted(expected - seen)}, "
                        f"not expected {sorted(seen - expected)}")
    elif isinstance(seen, str) and isinstance(expected, str) and "\n" in expected:
        lines = list(zip(seen.splitlines(), expected.splitlines()))
        n = next((n for n, (a, b) in enumerate(lines) if a != b), len(lines))
        failures.append(f"{where}: {field}: line {n + 1} differs: is {seen.splitlines()[n:n + 1]!r}, "
                        f"expected {expected.splitlines()[n:n + 1]!r}")
    else:
        failures.append(f"{where}: {field}: is {seen!r}, expected {expected!r}")


def compare_fields(where, seen, expected):
    for field, value in expected.items():
        compare(where, field, seen.get(field), value)
    for field in seen.keys() - expected.keys():
        failures.append(f"{where}: {field}: not expected, is {seen[field]!r}")


def words(text):
    return " ".join((text or "").split())


def check_desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    compare(path.name, "groups", entry.sections(), ["Desktop Entry"])
    if entry.has_section("Desktop Entry"):
        compare_fields(path.name, dict(entry["Desktop Entry"]), DESKTOP_ENTRY)


def check_metainfo(path):
    component = ET.parse(path).getroot()
    where = path.name
    compare(where, "component", component.tag, "component")
    compare(where, "component type", component.get("type"), METAINFO_TYPE)
    for xpath, expected in METAINFO.items():
        found = component.findall(xpath)
        compare(where, xpath, [words(e.text) for e in found], [expected])
    description = component.find("description")
    seen = []
    for element in description if description is not None else []:
        if element.tag == "ul":
            seen.append(("ul", [words(li.text) for li in element.findall("li")]))
        else:
            seen.append((element.tag, words(element.text)))
    compare(where, "description", len(seen), len(METAINFO_DESCRIPTION))
    for n, (got, want) in enumerate(zip(seen, METAINFO_DESCRIPTION), 1):
        compare(where, f"description, part {n}", got, want)
    releases = component.findall("releases/release")
    compare(where, "releases", [dict(r.attrib) for r in releases], [METAINFO_RELEASE])
    ratings = component.findall("content_rating")
    compare(where, "content_rating", [r.get("type") for r in ratings], [METAINFO_CONTENT_RATING])
    # Nothing in the program that a rating attribute would tell of.
    compare(where, "content rating attributes", [len(r) for r in ratings], [0])
    # Nothing else: every element of the component is one of those above.
    known = {"id", "metadata_license", "project_license", "name", "summary", "description",
             "launchable", "provides", "url", "screenshots", "content_rating", "releases"}
    for element in component:
        if element.tag not in known:
            failures.append(f"{where}: {element.tag}: not expected")


def paragraphs(text):
    """The paragraphs of a deb822 file: fields by name, continuation lines
    joined with newlines and their leading space dropped; comments skipped."""
    result, current, field = [], {}, None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                result.append(current)
            current, field = {}, None
        elif line[0] in " \t":
            if field is None:
                failures.append(f"debian/control: line {number}: continues no field: {line!r}")
            else:
                current[field] += "\n" + line[1:]
        else:
            field, _, value = line.partition(":")
            if field in current:
                failures.append(f"debian/control: {field}: given twice")
            current[field] = value.strip()
    if current:
        result.append(current)
    return result


def as_list(value):
    return {" ".join(item.split()) for item in value.split(",") if item.strip()}


def check_control(path):
    found = paragraphs(path.read_text(encoding="utf-8"))
    compare("debian/control", "paragraphs", len(found), 2)
    for where, seen, expected in zip(("debian/control, source", "debian/control, binary"),
                                     found, (CONTROL_SOURCE, CONTROL_BINARY)):
        seen = {field: as_list(value) if field in LIST_FIELDS else value.strip()
                for field, value in seen.items()}
        compare_fields(where, seen, expected)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source = Path(sys.argv[1])
    check_desktop_entry(source / "app/quelbriner.desktop")
    check_metainfo(source / "app/quelbriner.metainfo.xml.in")
    check_control(source / "debian/control")
    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print("desktop entry, metainfo and control fields as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
