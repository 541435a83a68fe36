#!/usr/bin/env python3
"""Fails when a program loads a shared library that is neither one of the allowed libraries nor something one of
them loads itself. Reads the loader's own list (ldd), so what the program's libraries pull in counts too.

usage: linked_libraries.py PROGRAM NAME...   (NAME: a library's file name up to ".so", e.g. libQt6Core)
"""

import re
import subprocess
import sys

# "libfoo.so.1 => /path/libfoo.so.1 (0x...)", "/lib64/ld-linux-x86-64.so.2 (0x...)", "linux-vdso.so.1 (0x...)"
LINE = re.compile(r"^\s*(\S+)(?:\s+=>\s+(\S+))?\s+\(0x[0-9a-f]+\)\s*$")


def loaded(path):
    """file name -> path of every shared library the loader maps for `path`, its own dependencies' too."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True,
                         env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"}).stdout
    found = {}
    for line in out.splitlines():
        if line.strip() == "statically linked":  # the loader itself
            continue
        m = LINE.match(line)
        if not m:
            # "libfoo.so.1 => not found" and the like: a program that cannot start is no pass.
            raise SystemExit(f"{path}: cannot read the loader's line: {line.strip()}")
        name, where = m.group(1), m.group(2) or m.group(1)
        if name.startswith("linux-vdso"):
            continue
        found[name.rsplit("/", 1)[-1]] = where
    return found


def base(name):
    return name.split(".so", 1)[0]


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program, names = argv[0], set(argv[1:])
    libraries = loaded(program)
    allowed = set()
    for name, path in libraries.items():
        if base(name) in names:
            allowed.add(name)
            allowed.update(loaded(path))
    outside = sorted(set(libraries) - allowed)
    for name in outside:
        print(f"{program}: loads {name}, outside the allowed libraries and what they load", file=sys.stderr)
    if outside:
        return 1
    print(f"{program}: {len(libraries)} libraries, all allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
