#!/usr/bin/env python3
"""Every command that the README shows is one that the suite runs or checks.

A command is each line of a code block (indented by four spaces or fenced;
a line that ends in a backslash goes on with the next, and a "# comment" at
its end is dropped), and each inline code span that is one: a span that
names an executable file of the checkout (`scripts/run`), or a program's
name in lower case followed by its arguments (`man quelbriner`).

Each command must be a row of COMMANDS, which names what runs or checks it:
files of the checkout, each with a pattern that one of its lines (not a
comment line) must match. So a command that the README shows and the table
does not know fails, and so does a row whose file no longer does what the
row says. The `apt install` lines of the plain CMake build are checked
against the packages instead: together they hold what `scripts/install-deps
--run` installs (ccache aside) and every build dependency that
debian/control declares.

usage: readme_commands_test.py SOURCE_DIR
"""
import os
import re
import sys
from pathlib import Path

# Where the suite runs each script or test named below, so that a row can
# say "and that is run": each is a file and a pattern.
CI_RUNS_TEST = (".ci/run", r"^\./scripts/test$")
TEST_BUILDS_PACKAGE = ("scripts/test", r"^scripts/package$")
TEST_RUNS_ROUND_TRIP = ("scripts/test", r"install_round_trip\.py dist/quelbriner_\*_\*\.deb")
# scripts/run, run by CI's leg in a fresh root: .ci/run starts the leg,
# scripts/in-root runs the leg's test, and the test runs the script. Each
# link names code, not a message or a docstring that mentions the script.
CI_RUNS_SCRIPTS_RUN = [
    (".ci/run", r"^scripts/in-root run "),
    ("scripts/in-root", r'"run": run_script\b'),
    ("scripts/in-root", r'"tests/binary/run_script_in_root\.py"'),
    ("tests/binary/run_script_in_root.py", r'&& exec \./scripts/run"\]$'),
]
INSTALLED_FILES = (("tests/binary/installed_files_test.py",
                    r'\[cmake, "--install", build, "--prefix", str\(prefix\)\]'),
                   ("tests/binary/CMakeLists.txt", r"installed_files_test\.py"))

# Each command as the README shows it, what runs or checks it, and the
# evidence of that: (file or files, pattern) pairs that must all hold.
COMMANDS = {
    "./scripts/test": ("CI, .ci/run", [CI_RUNS_TEST]),
    "./scripts/package": ("scripts/test, before the package's checks",
                          [TEST_BUILDS_PACKAGE, CI_RUNS_TEST]),
    "scripts/package": ("scripts/test, before the package's checks",
                        [TEST_BUILDS_PACKAGE, CI_RUNS_TEST]),
    "sudo apt install ./dist/quelbriner_*.deb": (
        "the install round trip, which installs that package with apt-get",
        [("tests/binary/install_round_trip.py", r'apt\("install", deb\)'),
         TEST_RUNS_ROUND_TRIP, CI_RUNS_TEST]),
    "sudo apt purge quelbriner": (
        "the install round trip, which purges the package with apt-get",
        [("tests/binary/install_round_trip.py", r'apt\("purge", PACKAGE\)'),
         TEST_RUNS_ROUND_TRIP]),
    "dpkg-query -W quelbriner": (
        "the install round trip, which compares its line with the package's version",
        [("tests/binary/install_round_trip.py", r'run\("dpkg-query", "-W", PACKAGE\)'),
         TEST_RUNS_ROUND_TRIP]),
    "./scripts/run": ("CI's leg that runs it as a user in a fresh root",
                      CI_RUNS_SCRIPTS_RUN),
    "cmake -S . -B build -G Ninja -DQUELBRINER_APP=ON -DBUILD_TESTING=OFF": (
        "scripts/run, which configures its build so, and the package's build, which has "
        "the same options",
        [("scripts/run", r"^\s*cmake -S \. -B build -G Ninja -DQUELBRINER_APP=ON "
                         r"-DBUILD_TESTING=OFF$"),
         ("debian/rules", r"dh_auto_configure -- -DBUILD_TESTING=OFF -DQUELBRINER_APP=ON$"),
         TEST_BUILDS_PACKAGE]),
    "cmake --build build": ("scripts/test, its normal build",
                            [("scripts/test", r"^cmake --build build$"), CI_RUNS_TEST]),
    "cmake --install build --prefix ~/.local": (
        "package.installed_files, which installs the build into a prefix of its own",
        list(INSTALLED_FILES)),
    "sudo cmake --install build --prefix /usr/local": (
        "package.installed_files, which installs the build into a prefix of its own",
        list(INSTALLED_FILES)),
    "man quelbriner": (
        "autopkgtest's found-by-the-system, which renders the installed page with man",
        [("debian/tests/found-by-the-system", r"man --warnings quelbriner"),
         ("debian/tests/control", r"found-by-the-system")]),
}

# The plain CMake build's package lines, checked against the packages.
APT_INSTALL = "sudo apt install "
# CMake uses ccache where it is installed; a build needs none.
NOT_NEEDED_FOR_A_BUILD = {"ccache"}

# The checkout, from the command line.
ROOT = Path()
failures = []


def readme_commands(text):
    """The README's commands, each with the number of the line it starts on."""
    commands = []
    fenced = indented = False
    previous_blank = True
    pending, start = "", 0
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        # An indented block starts after a blank line and ends at the first
        # line that is not indented.
        if line.strip():
            indented = line.startswith("    ") and (indented or previous_blank)
        previous_blank = not line.strip()
        if (fenced or indented) and line.strip():
            if not pending:
                start = number
            pending = (pending + " " + line.strip()).strip()
            if pending.endswith("\\"):
                pending = pending[:-1]
                continue
            command = " ".join(re.sub(r"(^|\s)#\s.*$", "", pending).split())
            if command:
                commands.append((start, command))
            pending = ""
        elif not (fenced or indented):
            for span in re.findall(r"`([^`]+)`", line):
                commands.extend((number, c) for c in inline_command(span))
    return commands


def inline_command(span):
    text = " ".join(span.split())
    first = text.split(" ")[0]
    if " " not in text:
        path = ROOT / first.removeprefix("./")
        return [text] if "/" in first and path.is_file() and os.access(path, os.X_OK) else []
    if re.fullmatch(r"(\./)?[a-z][a-z0-9.+_-]*(/[A-Za-z0-9.+_-]+)*", first):
        return [text]
    return []


def evidence_holds(files, pattern):
    names = (files,) if isinstance(files, str) else files
    for path in sorted(p for name in names for p in ROOT.glob(name)):
        if not path.is_file():
            continue
        for line in path.read_text(encoding="utf-8").splitlines():
            if not line.lstrip().startswith("#") and re.search(pattern, line):
                return True
    return False


def shell_words(script, variable):
    """The words of every `variable="..."` assignment in a shell script."""
    words = []
    for value in re.findall(rf'(?<![\w$]){variable}="([^"]*)"', script):
        words += value.split()
    return words


def build_depends(control):
    """debian/control's Build-Depends, each as its alternatives' names."""
    text = re.sub(r"(?m)^#.*\n", "", control)
    field = re.search(r"(?ms)^Build-Depends:(.*?)^(?=\S)", text).group(1)
    return [{re.sub(r"\s*\(.*?\)", "", alternative).strip() for alternative in item.split("|")}
            for item in field.split(",") if item.strip()]


def check_packages(lines):
    """The plain build's package lines against what install-deps --run
    installs and what debian/control declares."""
    install_deps = (ROOT / "scripts/install-deps").read_text(encoding="utf-8")
    run = set(shell_words(install_deps, "run_packages")) - NOT_NEEDED_FOR_A_BUILD
    # --run adds a release's Qt headers, its other packages being the tests'.
    run |= {p for p in shell_words(install_deps, "release_packages")
            if p.endswith("-private-dev")}
    shown = set()
    for number, command in lines:
        words = command[len(APT_INSTALL):].split()
        options = [w for w in words if w.startswith("-")]
        if options or not words:
            failures.append(f"README.md:{number}: {command!r}: a package line names packages only")
        shown |= {w for w in words if not w.startswith("-")}
    if not lines:
        failures.append("README.md shows no apt install line for the plain CMake build")
        return
    if shown != run:
        failures.append(f"README.md: the plain build's packages: missing {sorted(run - shown)}, "
                        f"not installed by install-deps --run {sorted(shown - run)}")
    for alternatives in build_depends((ROOT / "debian/control").read_text(encoding="utf-8")):
        if alternatives == {"debhelper-compat"}:
            continue
        if not alternatives & shown:
            failures.append("README.md: the plain build's packages hold none of "
                            f"{' | '.join(sorted(alternatives))} of debian/control's "
                            "Build-Depends")


def main():
    global ROOT
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ROOT = Path(sys.argv[1])
    commands = readme_commands((ROOT / "README.md").read_text(encoding="utf-8"))
    package_lines = []
    for number, command in commands:
        if command.startswith(APT_INSTALL) and not command.startswith(APT_INSTALL + "./"):
            package_lines.append((number, command))
            continue
        row = COMMANDS.get(command)
        if row is None:
            failures.append(f"README.md:{number}: {command!r}: no test or script is known to run "
                            "it (add it to COMMANDS with what runs it)")
            continue
        what, evidence = row
        for files, pattern in evidence:
            if not evidence_holds(files, pattern):
                names = files if isinstance(files, str) else " or ".join(files)
                failures.append(f"README.md:{number}: {command!r}: {what}; but no line of {names} "
                                f"matches {pattern!r}")
    check_packages(package_lines)
    shown = {command for _, command in commands}
    for command in sorted(COMMANDS.keys() - shown):
        print(f"note: the table knows {command!r}, which the README no longer shows")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print(f"ok: the README's {len(commands)} commands are each run or checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
