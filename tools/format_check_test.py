#!/usr/bin/env python3
"""The format check on planted trees: a file clang-format would change fails the check, a formatted one passes,
and --fix formats it."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import format_check  # noqa: E402

TREE_STYLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), ".clang-format")

FORMATTED = """namespace orvane {

int twice(int value)
{
    return value * 2;
}

} // namespace orvane
"""

MISFORMATTED = """namespace orvane {

int twice( int value ) { return value*2; }

}
"""


@unittest.skipUnless(format_check.clang_format()[0], "clang-format 14 is not installed")
class FormatCheckTest(unittest.TestCase):
    def run_check(self, text, *flags):
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(TREE_STYLE, os.path.join(root, ".clang-format"))
            os.makedirs(os.path.join(root, "src", "foundation"))
            path = os.path.join(root, "src", "foundation", "Twice.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            with contextlib.redirect_stderr(io.StringIO()):
                code = format_check.main(["--root", root, *flags])
            with open(path, encoding="utf-8") as f:
                return code, f.read()

    def test_a_formatted_file_passes(self):
        self.assertEqual(self.run_check(FORMATTED), (0, FORMATTED))

    def test_a_file_clang_format_would_change_fails_and_is_left_alone(self):
        self.assertEqual(self.run_check(MISFORMATTED), (1, MISFORMATTED))

    def test_fix_formats_in_place(self):
        self.assertEqual(self.run_check(MISFORMATTED, "--fix"), (0, FORMATTED))


if __name__ == "__main__":
    unittest.main()
