#!/usr/bin/env python3
"""Checks every #include "folder/..." under src/ against the layer graph.

The link check (the *_layercheck programs) sees only calls; an include of
a higher folder's header for a constant or an inline function links fine
and still ties the layers together the wrong way.  This reads the graph
(docs/layers.graph), then each .cpp and .h file's quoted includes, and
fails on one that names a folder its own folder does not build on.

    check_includes.py [--graph FILE] [--src DIR] [--cmake FILE]

With --cmake, the graph's `links` rows must also name exactly what each
zel_library(... DEPS ...) of that CMake file links against, so the table
cannot drift from the build.

Exit status 0 when every include is allowed, 1 with one line per fault
otherwise, 2 when the graph itself cannot be read.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
KINDS = ("links", "headers")


def read_graph(path, links=None):
    """{folder: set of folders it names directly}; raises ValueError.
    `links`, when given, gets the folders of the `links` rows alone."""
    graph = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) < 3 or line[1] not in KINDS:
                raise ValueError(f"{path}:{number}: expected 'folder links|headers folder...'")
            below = graph.setdefault(line[0], set())
            below.update(d for d in line[2:] if d != "-")
            if links is not None and line[1] == "links":
                links.setdefault(line[0], set()).update(d for d in line[2:] if d != "-")
    for folder, below in graph.items():
        for d in below:
            if d not in graph:
                raise ValueError(f"{path}: {folder} names {d}, which has no row")
    return graph


def reachable(graph, folder):
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(graph.get(f, ()))
    return seen


def folder_of(path):
    d = os.path.dirname(path).replace(os.sep, "/")
    return d or "."


def check(src, graph, graph_name):
    faults = []
    allowed = {}
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            here = folder_of(rel)
            if here not in graph:
                faults.append(f"src/{rel}: folder {here} has no row in {graph_name}")
                continue
            if here not in allowed:
                allowed[here] = reachable(graph, here)
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue  # a header beside the file
                    target = folder_of(m.group(1))
                    if target not in graph:
                        faults.append(f"src/{rel}:{number}: includes {m.group(1)}, "
                                      f"but {target} has no row in {graph_name}")
                    elif target not in allowed[here]:
                        below = " ".join(sorted(graph[here])) or "nothing"
                        faults.append(f"src/{rel}:{number}: {here} includes {m.group(1)}, "
                                      f"but {here} builds on {below} ({graph_name}), "
                                      f"not on {target}")
    return faults


LIBRARY = re.compile(r"zel_library\(\s*(\w+)\s+src/([^\s)]+)([^)]*)\)", re.S)


def check_cmake(path, links, graph_name):
    """Each zel_library's DEPS (the zel_ ones) against its links row."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    folders, deps = {}, {}
    for name, folder, rest in LIBRARY.findall(text):
        folders[name] = folder
        words = rest.split()
        if "DEPS" in words:
            after = words[words.index("DEPS") + 1:]
            deps[name] = [w for w in after[:after.index("PKGS")] if w.startswith("zel_")] \
                if "PKGS" in after else [w for w in after if w.startswith("zel_")]
        else:
            deps[name] = []
    faults = []
    for name, folder in sorted(folders.items()):
        built = {folders.get(d, d) for d in deps[name]}
        told = links.get(folder, set())
        if built != told:
            faults.append(f"{os.path.basename(path)}: {name} links against "
                          f"{' '.join(sorted(built)) or 'nothing'}, but the links row of "
                          f"{folder} in {graph_name} says {' '.join(sorted(told)) or 'nothing'}")
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--graph", default=os.path.join(top, "docs", "layers.graph"))
    p.add_argument("--src", default=os.path.join(top, "src"))
    p.add_argument("--cmake", help="the CMakeLists.txt whose zel_library DEPS the graph must match")
    a = p.parse_args()
    links = {}
    try:
        graph = read_graph(a.graph, links)
    except (OSError, ValueError) as e:
        print(f"check_includes: {e}", file=sys.stderr)
        return 2
    faults = check(a.src, graph, os.path.basename(a.graph))
    if a.cmake:
        try:
            faults += check_cmake(a.cmake, links, os.path.basename(a.graph))
        except OSError as e:
            print(f"check_includes: {e}", file=sys.stderr)
            return 2
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"check_includes: {len(faults)} place(s) against the layer graph", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
