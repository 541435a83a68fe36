#!/usr/bin/env python3
"""Lists every class, struct, union and enum defined at namespace scope, with its fully qualified
name, and fails when one name is defined in two files.

Two definitions of one name in one program break the one-definition rule: the linker keeps one
type's inline functions for both, and the other's objects are then read with the wrong layout.

usage: one_definition.py [--list] FOLDER...
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".mm")

# A class head: the key, attributes or export macros, the name (maybe qualified, maybe a
# specialization), "final", a base clause. Only the end of a statement's text is matched.
CLASS_HEAD = re.compile(
    r"(?:^|[\s>;)])(class|struct|union|enum(?:\s+class|\s+struct)?)\s+"
    r"(?:[A-Z_][A-Z0-9_]*\s+)*"
    r"((?:::)?\w+(?:\s*::\s*\w+)*)\s*(<.*>)?\s*(?:final\s*)?(?::(?!:)[^{};]*)?$",
    re.S,
)
NAMESPACE_HEAD = re.compile(r"(?:^|\s)(inline\s+)?namespace(?:\s+([\w:\s]+?))?\s*$")
EXTERN_HEAD = re.compile(r'extern\s+"[^"]*"\s*$')


def strip_code(text):
    """The text without comments, string and character literals, and preprocessor lines; each
    removed part becomes spaces so that braces keep their meaning."""
    out = []
    i = 0
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    i += 1
                i += 1
            continue
        if c == "\n":
            out.append("\n")
            at_line_start = True
            i += 1
            continue
        if c in " \t\r":
            out.append(c)
            i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
            continue
        raw = c in "uULR" and re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + raw.group(1) + '"', i + raw.end())
            i = n if end < 0 else end + len(raw.group(1)) + 2
            out.append('""')
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
            continue
        out.append(c)
        i += 1
    return "".join(out)


def without_attributes(head):
    head = re.sub(r"\[\[.*?\]\]", " ", head, flags=re.S)
    return re.sub(r"\balignas\s*\([^()]*\)", " ", head)


def definitions(path):
    """(qualified name, line) of every type defined at namespace scope in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    found = []
    # Each open brace's scope: ("ns", [names]) for a namespace or extern block, ("anon", []) for
    # an anonymous namespace, ("other", []) for anything else (a class, a function, an initializer).
    stack = []
    head_start = 0
    line = 1
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
            continue
        if c == ";" or c == "}":
            if c == "}" and stack:
                stack.pop()
            head_start = i + 1
            continue
        if c != "{":
            continue
        head = " ".join(without_attributes(code[head_start:i]).split())
        # Labels (public:) and the like end a head too.
        head = re.sub(r"^.*\b(?:public|private|protected|signals|slots|Q_SIGNALS|Q_SLOTS)\s*:(?!:)", "", head).strip()
        head_start = i + 1
        at_namespace_scope = all(kind == "ns" for kind, _ in stack)
        namespace = NAMESPACE_HEAD.search(head)
        if namespace and at_namespace_scope:
            names = (namespace.group(2) or "").split("::")
            names = [n.strip() for n in names if n.strip()]
            stack.append(("ns", names) if names else ("anon", []))
            continue
        if EXTERN_HEAD.search(head):
            stack.append(("ns" if at_namespace_scope else "other", []))
            continue
        cls = CLASS_HEAD.search(head)
        if cls and at_namespace_scope and "(" not in head[cls.start():].split(":", 1)[0]:
            name = re.sub(r"\s+", "", cls.group(2))
            args = re.sub(r"\s+", "", cls.group(3) or "")
            if name.startswith("::"):
                qualified = name[2:]
            else:
                qualified = "::".join([n for _, names in stack for n in names] + [name])
            found.append((qualified + args, line))
        stack.append(("other", []))
    return found


def main(argv):
    listing = "--list" in argv
    roots = [a for a in argv if a != "--list"]
    if not roots:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    where = {}
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    for qualified, line in definitions(path):
                        where.setdefault(qualified, []).append((path, line))
    clashes = 0
    for qualified in sorted(where):
        places = where[qualified]
        files = sorted({path for path, _ in places})
        if listing:
            print(qualified + "  " + ", ".join(f"{p}:{l}" for p, l in places))
        if len(files) > 1:
            clashes += 1
            print(f"one-definition: {qualified} is defined in {len(files)} files:", file=sys.stderr)
            for path, line in places:
                print(f"  {path}:{line}", file=sys.stderr)
    print(f"one-definition: {len(where)} types, {clashes} defined in more than one file")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
