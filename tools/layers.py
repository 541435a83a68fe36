#!/usr/bin/env python3
"""Fails on an include that points up the layers, or from the data layer into a feature folder, on headers that
include each other, and on circles between types of different feature folders (--strict: of one folder too).

Each folder sits in one layer; a file may include files of its own layer and of the layers below it. Folders of the
data layer may include each other; so may feature folders, but never in a circle of files.

usage: layers.py [--root TREE] [--list] [--strict]
"""

import argparse
import os
import re
import sys

# Bottom up. A folder is a path below the tree's root; the longest matching folder names a file's layer.
LAYERS = [
    ("foundation", ["src/foundation"]),
    # What every program may link (bundle, paths, Keychain): no session bus, network or desktop.
    ("platform-core", ["src/platform/core"]),
    ("platform", ["src/platform"]),
    # Libraries the app and the native host share: they stand on foundation and the platform's core only.
    ("purchase-auth", ["purchase-auth"]),
    ("native-host", ["native-host"]),
    ("config", ["src/config"]),
    ("session", ["src/session"]),
    ("data", ["src/engine", "src/commerce", "src/graph"]),
    ("uikit", ["src/uikit"]),
    # src/actions: the app's actions the features may ask for (AppActions, which the shell's AppDelegate implements).
    ("features", ["src/actions", "src/account", "src/agent", "src/beliefs", "src/buyer", "src/canvas", "src/checkout",
                  "src/flags", "src/onboarding", "src/purchases", "src/settings", "src/sheets", "src/sources"]),
    ("shell", ["src/shell"]),
    # Programs: the app, and the stand-ins for the engine and the agent daemon, built over the libraries.
    ("app", ["src/app", "standins"]),
]

# Layers that may include only some of the layers below them: the UI kit is looks only, so never data; the native
# host loads no library the rest of the platform layer brings (tests/native-host checks its link line).
ONLY_FROM = {
    "uikit": {"foundation", "platform-core", "platform"},
    "purchase-auth": {"foundation", "platform-core"},
    "native-host": {"foundation", "platform-core", "purchase-auth"},
}

# The folders read, and where a quoted include is looked for after the including file's own folder (the targets'
# include directories).
READ = ["src", "purchase-auth", "native-host", "standins"]
INCLUDE_DIRS = ["src", "purchase-auth", "native-host", "standins/engine", "standins/agent"]

SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_table():
    """folder -> (layer index, layer name)."""
    table = {}
    for index, (name, folders) in enumerate(LAYERS):
        for folder in folders:
            table[folder] = (index, name)
    return table


def folder_of(path, table):
    """The longest folder of the table that holds `path`, or None."""
    best = None
    for folder in table:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def read_tree(root):
    """path -> [(line, included text)] for every source file below the read folders."""
    files = {}
    for top in READ:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                includes = []
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            includes.append((number, m.group(1)))
                files[path] = includes
    return files


def resolve(path, text, files):
    """The tree path an include names, as the compiler finds it; None for one outside the tree (Qt, generated)."""
    candidates = [os.path.join(os.path.dirname(path), text)] + [os.path.join(d, text) for d in INCLUDE_DIRS]
    for candidate in candidates:
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if candidate in files:
            return candidate
    return None


def upward_includes(files, table):
    """(path, line, target, message) for every include that points up the layers or into a feature folder from the
    data layer."""
    data = next(i for i, (name, _) in enumerate(LAYERS) if name == "data")
    features = next(i for i, (name, _) in enumerate(LAYERS) if name == "features")
    found = []
    for path, includes in sorted(files.items()):
        source = folder_of(path, table)
        if source is None:
            continue
        source_layer, source_name = table[source]
        for line, text in includes:
            target = resolve(path, text, files)
            if target is None:
                continue
            folder = folder_of(target, table)
            if folder is None or folder == source:
                continue
            target_layer, target_name = table[folder]
            if target_layer <= source_layer:
                allowed = ONLY_FROM.get(source_name)
                if allowed is not None and target_name != source_name and target_name not in allowed:
                    found.append((path, line, target, f"{source_name} includes only {', '.join(sorted(allowed))}"))
                continue
            if source_layer <= data and target_layer == features:
                why = f"the {source_name} layer includes feature folder {folder}"
            else:
                why = f"{source_name} includes {target_name}, a layer above it"
            found.append((path, line, target, why))
    return found


def strongly_connected(graph):
    """The sets of two or more nodes of `graph` (node -> sorted successors) that reach each other (Tarjan's
    algorithm, iterative: a deep include chain must not hit Python's recursion limit)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    found = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        work = [(start, iter(graph.get(start, ())))]
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(graph.get(child, ()))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return sorted(found)


def include_circles(files):
    """Headers that include each other, directly or through others: no include guard makes that compile for long."""
    graph = {}
    for path, includes in files.items():
        graph[path] = sorted({t for t in (resolve(path, text, files) for _, text in includes) if t and t != path})
    return strongly_connected(graph)


def type_circles(files, table, strict):
    """Circles between types of the feature layer, a type being a header and its source file together (X.h, X.cpp):
    X uses Y and Y uses X, directly or through others. A circle across feature folders always counts; one inside a
    single folder only when `strict`. Returns [(types, [(path, line, target)])], the edges that close each circle."""
    features = {folder for folder, (_, name) in table.items() if name == "features"}
    graph = {}
    edges = {}
    for path, includes in files.items():
        if folder_of(path, table) not in features:
            continue
        source = os.path.splitext(path)[0]
        for line, text in includes:
            target = resolve(path, text, files)
            if target is None or folder_of(target, table) not in features:
                continue
            unit = os.path.splitext(target)[0]
            if unit == source:
                continue
            graph.setdefault(source, set()).add(unit)
            edges.setdefault((source, unit), []).append((path, line, target))
    graph = {k: sorted(v) for k, v in graph.items()}
    found = []
    for circle in strongly_connected(graph):
        folders = {folder_of(unit + ".h", table) or folder_of(unit + ".cpp", table) for unit in circle}
        if len(folders) < 2 and not strict:
            continue
        members = set(circle)
        closing = [e for (a, b), es in sorted(edges.items()) if a in members and b in members for e in es]
        found.append((circle, closing))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the source tree (default: this script's tree)")
    parser.add_argument("--list", action="store_true", help="print the layer of every folder read")
    parser.add_argument("--strict", action="store_true",
                        help="also fail on circles between types of one feature folder")
    args = parser.parse_args(argv)

    table = layer_table()
    files = read_tree(args.root)
    if args.list:
        for index, (name, folders) in enumerate(LAYERS):
            print(f"{index} {name}: {' '.join(folders)}")
    unplaced = sorted({p.split("/")[0] + "/" + p.split("/")[1] for p in files
                       if folder_of(p, table) is None and p.count("/") > 1})
    problems = 0
    for folder in unplaced:
        print(f"{folder}: a folder with no layer; add it to LAYERS in {os.path.basename(__file__)}", file=sys.stderr)
        problems += 1
    for path, line, target, why in upward_includes(files, table):
        print(f"{path}:{line}: includes {target}: {why}", file=sys.stderr)
        problems += 1
    for circle in include_circles(files):
        print(f"include circle: {' -> '.join(circle)}", file=sys.stderr)
        problems += 1
    for circle, closing in type_circles(files, table, args.strict):
        print(f"circle between {', '.join(circle)}:", file=sys.stderr)
        for path, line, target in closing:
            print(f"    {path}:{line}: includes {target}", file=sys.stderr)
        problems += 1
    if problems:
        print(f"{problems} layer problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
