#!/usr/bin/env python3
"""Fails when the newest entry of debian/changelog is not for VERSION, the
project's version: the upstream part of the Debian version, without an epoch
("1:") or a Debian revision ("-1"), must be VERSION itself.

usage: changelog_version_test.py CHANGELOG VERSION
"""
import subprocess
import sys


def upstream_part(debian_version):
    without_epoch = debian_version.split(":", 1)[-1]
    return without_epoch.rsplit("-", 1)[0] if "-" in without_epoch else without_epoch


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    changelog, version = sys.argv[1:]
    debian_version = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"],
                                    check=True, capture_output=True, text=True).stdout.strip()
    if upstream_part(debian_version) != version:
        print(f"FAIL: {changelog} is at {debian_version}, the project at {version}; "
              f"add an entry for {version} (dch -v {version})", file=sys.stderr)
        return 1
    print(f"debian/changelog is at {debian_version}, the project at {version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
