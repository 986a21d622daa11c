#!/usr/bin/env python3
"""Checks that includes and imports point one way through the layers.

Native (C++), lowest first:
  common             common/include, common/src
  platform           platform/ (interfaces, Linux implementation, fakes)
  desktop core       desktop/src/lib
  desktop areas      desktop/config and every other folder of desktop/src (areas may use each other, but
                     the areas' use of each other has no loop)
  program assembly   desktop/src/app and desktop/src/main.cpp (nothing includes it)
tavik_native_host's sources (native_host/) may use common and platform only.

Web (ui/src), lowest first: shell, documents, workspace, settings, the other feature folders, frame, then
the page entry (main.tsx). No file's imports run in a loop back to itself.

Every include or import that points back up is printed as FILE:LINE with what it reaches, and the check
fails. `--count` prints the number of such lines instead and always succeeds.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

NATIVE_DIRS = ["common/include", "common/src", "platform", "desktop/src", "desktop/config", "native_host"]
# Where `#include "..."` is looked up, after the including file's own folder.
INCLUDE_ROOTS = ["common/include", "platform/include", "platform/fake", "platform/linux", "desktop/src",
                 "desktop"]
NATIVE_EXTS = (".cpp", ".hpp", ".h", ".cc", ".inc")

COMMON, PLATFORM, CORE, AREA, APP = range(5)
LAYER_NAMES = ["common", "platform", "desktop/src/lib", "a desktop area", "desktop/src/app"]


def native_place(rel):
    """(layer, area) of a file inside the tree, or None for files outside the native layers."""
    parts = rel.split("/")
    if parts[0] == "common" and len(parts) > 1 and parts[1] in ("include", "src"):
        return COMMON, None
    if parts[0] == "platform" and len(parts) > 1 and parts[1] != "tests":
        return PLATFORM, None
    if parts[0] == "desktop" and len(parts) > 1:
        if parts[1] == "config":
            return AREA, "config"
        if parts[1] == "src" and len(parts) > 2:
            if parts[2] == "main.cpp" or parts[2] == "app":
                return APP, None
            if parts[2] == "lib":
                return CORE, None
            if len(parts) > 3:
                return AREA, parts[2]
    if parts[0] == "native_host":
        return "native_host", None
    return None


def resolve_include(including_rel, target):
    candidates = [os.path.join(os.path.dirname(including_rel), target)]
    candidates += [os.path.join(root, target) for root in INCLUDE_ROOTS]
    for candidate in candidates:
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(ROOT, path)):
            return path
    return None


def walk(top, exts):
    for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
        dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "tests", "testing"))
        for name in sorted(files):
            if name.endswith(exts):
                yield os.path.relpath(os.path.join(folder, name), ROOT)


INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def check_native():
    problems = []
    area_edges = {}  # area -> {area: first (file, line)}
    for top in NATIVE_DIRS:
        for rel in walk(top, NATIVE_EXTS):
            here = native_place(rel)
            if here is None:
                continue
            with open(os.path.join(ROOT, rel), encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE_LINE.match(line)
                    if not match:
                        continue
                    target = resolve_include(rel, match.group(1))
                    if target is None:
                        continue  # generated at build time
                    there = native_place(target)
                    if there is None:
                        continue
                    where = f"{rel}:{number}"
                    if here[0] == "native_host":
                        if there[0] not in (COMMON, PLATFORM, "native_host"):
                            problems.append(f"{where}: tavik_native_host reaches {target}")
                        continue
                    if there[0] == "native_host":
                        problems.append(f"{where}: reaches into tavik_native_host ({target})")
                        continue
                    if there[0] > here[0]:
                        problems.append(f"{where}: {LAYER_NAMES[here[0]]} includes {target} "
                                        f"({LAYER_NAMES[there[0]]}, a layer above)")
                    elif here[0] == AREA and there[0] == AREA and here[1] != there[1]:
                        area_edges.setdefault(here[1], {}).setdefault(there[1], where)
    problems += area_loops(area_edges)
    return problems


def area_loops(edges):
    """Every loop among the desktop areas' uses of each other, once, with the include that closes it."""
    problems = []
    seen = set()
    for start in sorted(edges):
        stack = [(start, [start])]
        while stack:
            node, path = stack.pop()
            for nxt in sorted(edges.get(node, {})):
                if nxt == start:
                    loop = path + [start]
                    key = frozenset(loop)
                    if key not in seen:
                        seen.add(key)
                        closing = edges[node][start]
                        problems.append(f"{closing}: the areas use each other in a loop: {' -> '.join(loop)}")
                elif nxt not in path and nxt > start:
                    stack.append((nxt, path + [nxt]))
    return problems


UI_ORDER = {"shell": 0, "documents": 1, "workspace": 2, "settings": 3, "frame": 5}
UI_FEATURE = 4  # any other folder of ui/src
UI_ENTRY = 6  # files directly in ui/src
UI_EXTS = (".ts", ".tsx")
IMPORT_LINE = re.compile(r'''(?:^|\s)(?:import|export)\b[^'"]*?(?:from\s*)?["'](\.{1,2}/[^"']+)["']''')


def ui_rank(rel):
    parts = rel.split("/")  # ui/src/<folder>/...
    if len(parts) == 3:
        return UI_ENTRY, "ui/src"
    return UI_ORDER.get(parts[2], UI_FEATURE), parts[2]


def resolve_import(including_rel, target):
    base = os.path.normpath(os.path.join(os.path.dirname(including_rel), target))
    for candidate in (base, base + ".ts", base + ".tsx", os.path.join(base, "index.ts"),
                      os.path.join(base, "index.tsx")):
        if os.path.isfile(os.path.join(ROOT, candidate)) and candidate.endswith(UI_EXTS):
            return candidate
    return None


def is_test_file(rel):
    name = os.path.basename(rel)
    return ".test." in name or "/testing/" in rel


def check_ui():
    problems = []
    graph = {}
    if not os.path.isdir(os.path.join(ROOT, "ui/src")):
        return problems
    for rel in walk("ui/src", UI_EXTS):
        if is_test_file(rel):
            continue
        graph[rel] = []
        rank, folder = ui_rank(rel)
        with open(os.path.join(ROOT, rel), encoding="utf-8") as source:
            text = source.read()
        for match in IMPORT_LINE.finditer(text):
            target = resolve_import(rel, match.group(1))
            if target is None or is_test_file(target):
                continue
            number = text.count("\n", 0, match.start(1)) + 1
            graph[rel].append((target, number))
            target_rank, target_folder = ui_rank(target)
            if target_rank > rank:
                problems.append(f"{rel}:{number}: {folder} imports {target} ({target_folder}, a layer above)")
    problems += import_loops(graph)
    return problems


def import_loops(graph):
    """Each loop of imports, reported once at the import that closes it."""
    problems = []
    state = {}
    reported = set()

    def visit(node, path):
        state[node] = "open"
        path.append(node)
        for target, number in graph.get(node, []):
            if state.get(target) == "open":
                loop = path[path.index(target):] + [target]
                key = frozenset(loop)
                if key not in reported:
                    reported.add(key)
                    problems.append(f"{node}:{number}: imports run in a loop: {' -> '.join(loop)}")
            elif target not in state:
                visit(target, path)
        path.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [])
    return problems


def main():
    problems = check_native() + check_ui()
    if "--count" in sys.argv[1:]:
        print(len(problems))
        return 0
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) or import(s) point against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
