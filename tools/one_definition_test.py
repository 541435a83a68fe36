#!/usr/bin/env python3
"""The one-definition check on planted trees: the clashes the project once had are caught, and
what is not a clash passes."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import one_definition  # noqa: E402


def run(files):
    """The check's exit code and its error output over a tree of `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        err = io.StringIO()
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(err):
            code = one_definition.main([root])
        return code, err.getvalue()


RUNNING_APPLICATION_A = """#pragma once
#include <QString>
namespace orvane {
// One running copy of an application bundle.
struct RunningApplication {
    qint32 pid = 0;
    bool isTerminated = false;
};
} // namespace orvane
"""

RUNNING_APPLICATION_B = """#pragma once
namespace orvane {
namespace RunningApplications { bool isRunning(int pid); }
struct RunningApplication {
    int pid = 0;
    QString bundleIdentifier; // "{" in a comment
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};
}
"""

CONTACT_CARD_A = """#pragma once
namespace orvane {
enum class ContactsAuthorizationStatus { notDetermined, authorized };
struct ContactCard {
    QStringList phoneNumbers;
};
class Contacts {
public:
    virtual QList<ContactCard> contactsMatching(const QString& name) const = 0;
};
}
"""

CONTACT_CARD_B = """#pragma once
#define ORVANE_BRACE {
namespace orvane::engine { struct Phone { QString number; }; }
namespace orvane {
struct [[nodiscard]] ContactCard final : public engine::Phone {
    QString name = QStringLiteral("}");
};
}
"""


class OneDefinitionTest(unittest.TestCase):
    def test_the_past_clashes_are_caught(self):
        cases = [
            ("two RunningApplication structs", {"platform/RunningApplications.h": RUNNING_APPLICATION_A,
                                                 "shell/SingleInstance.h": RUNNING_APPLICATION_B},
             "orvane::RunningApplication"),
            ("two ContactCard types", {"platform/Contacts.h": CONTACT_CARD_A, "engine/EngineStatus.h": CONTACT_CARD_B},
             "orvane::ContactCard"),
            ("an enum in a header and a source", {"a/A.h": "namespace orvane::x { enum class Kind : int { a }; }",
                                                  "b/B.cpp": "namespace orvane { namespace x {\nenum class Kind { b };\n} }"},
             "orvane::x::Kind"),
        ]
        for name, files, clash in cases:
            with self.subTest(name):
                code, err = run(files)
                self.assertEqual(code, 1)
                self.assertIn(clash + " is defined in 2 files", err)

    def test_what_is_not_a_clash_passes(self):
        cases = [
            ("file-local types", {"a/A.cpp": "namespace orvane { namespace { struct Row { int a; }; } }",
                                  "b/B.cpp": "namespace orvane {\nnamespace {\nstruct Row { QString b; };\n}\n}"}),
            ("a declaration and its definition", {"a/A.h": "namespace orvane { struct Card; class Sheet; }",
                                                  "b/B.h": "namespace orvane { struct Card { int a; }; }"}),
            ("one name in two namespaces", {"a/A.h": "namespace orvane::buyer { struct Item {}; }",
                                            "b/B.h": "namespace orvane::purchases { struct Item {}; }"}),
            ("nested and local types", {"a/A.h": "namespace orvane { struct A { struct Deps { int a; }; }; }",
                                        "b/B.cpp": "namespace orvane { struct B { struct Deps {}; };\n"
                                                   "void f() { struct Deps { int c; }; } }"}),
        ]
        for name, files in cases:
            with self.subTest(name):
                code, err = run(files)
                self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
