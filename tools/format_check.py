#!/usr/bin/env python3
"""Fails when clang-format would change a source file of the tree (the tree's .clang-format).

Only clang-format 14 is used: another version formats some constructs differently, and a formatted tree would then
fail. The files are listed when the check runs, so a new file is checked without re-running CMake.

usage: format_check.py [--root TREE] [--fix]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

FOLDERS = ["src", "tests", "bench", "standins", "purchase-auth", "native-host", "tools"]
SUFFIXES = (".cpp", ".h")
SKIPPED = {"build", "corpus"}
CHUNK = 200
VERSION = 14


def source_files(root):
    found = []
    for top in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED and not d.startswith("."))
            found += [os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(SUFFIXES)]
    return found


def clang_format():
    """The clang-format 14 program, or None with the reason."""
    for name in ("clang-format-14", "clang-format"):
        path = shutil.which(name)
        if not path:
            continue
        out = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        m = re.search(r"version (\d+)\.", out)
        if m and int(m.group(1)) == VERSION:
            return path, None
        return None, f"{path} is not clang-format {VERSION} ({out.strip()})"
    return None, "clang-format is not installed (./x setup installs it)"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--fix", action="store_true", help="format the files in place instead")
    args = parser.parse_args(argv)
    program, why = clang_format()
    if not program:
        print(why, file=sys.stderr)
        return 2
    files = source_files(args.root)
    mode = ["-i"] if args.fix else ["--dry-run", "--Werror"]
    failed = False
    for i in range(0, len(files), CHUNK):
        run = subprocess.run([program, "--style=file", *mode, *files[i:i + CHUNK]], cwd=args.root)
        failed |= run.returncode != 0
    if failed and not args.fix:
        print(f"clang-format would change the files above: run {os.path.basename(__file__)} --fix", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
