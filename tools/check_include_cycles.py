#!/usr/bin/env python3
# Fails when source files include each other in a loop. A module is a
# header with its source (x.h and x.cpp; x_internal.h belongs to x); module
# A depends on B when any file of A includes a header of B. The stand-in's
# folders (host/core, host/files, ...) must not loop either, tests and the
# test kit aside. Prints each loop found and exits 1, else exits 0.
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
FOLDERS = ["support", "data", "tags", "links", "shell", "host7", "host6", "resources", "host",
           "tools", "bench"]


def module(path):
    base = os.path.splitext(path)[0]
    return base[: -len("_internal")] if base.endswith("_internal") else base


def strongly_connected(graph):
    """The components of more than one node (Tarjan's, without recursion)."""
    index, low, on_stack, stack, loops, counter = {}, {}, set(), [], [], [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    loops.append(sorted(component))
    return loops


def main():
    files = {}
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in names:
                if name.endswith((".h", ".cpp", ".def")):
                    path = os.path.relpath(os.path.join(directory, name), ROOT)
                    with open(os.path.join(ROOT, path), errors="replace") as f:
                        files[path] = re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M)
    graph = {}
    for path, includes in files.items():
        edges = graph.setdefault(module(path), set())
        for include in includes:
            if include in files and module(include) != module(path):
                edges.add(module(include))
    loops = strongly_connected(graph)
    folders = {}
    for path, includes in files.items():
        if not path.startswith("host/") or "/testkit/" in path or path.endswith("_test.cpp"):
            continue
        edges = folders.setdefault(os.path.dirname(path), set())
        for include in includes:
            if include.startswith("host/") and os.path.dirname(include) != os.path.dirname(path):
                edges.add(os.path.dirname(include))
    loops += strongly_connected(folders)
    for loop in loops:
        print("include loop: " + " <-> ".join(loop))
    return 1 if loops else 0


if __name__ == "__main__":
    sys.exit(main())
