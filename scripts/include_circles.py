#!/usr/bin/env python3
"""Checks the includes between the program's units: none runs up a layer, and none closes a
circle except the class library's form/application pair, whose objects name each other.

A unit is a header and its source file (same folder, same name). Prints the unit graph with
--graph; exits 1 and names each offending include or circle when there is one."""
import pathlib
import re
import sys

LAYERS = ["platform/base", "platform/win32", "platform/vcl", "src"]
ALLOWED_CIRCLES = [{"platform/vcl/Forms", "platform/vcl/Application"}]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def units(root):
    """The units each file name may belong to, lowest layer first."""
    owner = {}
    for layer in LAYERS:
        for path in sorted((root / layer).glob("*")):
            if path.suffix in (".h", ".cpp"):
                owner.setdefault(path.name, []).append(f"{layer}/{path.stem}")
    return owner


def include_graph(root, owner):
    graph = {}
    for layer in LAYERS:
        for path in sorted((root / layer).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            unit = f"{layer}/{path.stem}"
            edges = graph.setdefault(unit, set())
            for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
                local = f"{layer}/{pathlib.PurePath(name).stem}"
                # The compiler looks beside the including file first, then along the layers.
                targets = owner.get(pathlib.PurePath(name).name, [])
                target = local if local in targets else (targets[0] if targets else None)
                if target is not None and target != unit:
                    edges.add(target)
    return graph


def circles(graph):
    """The strongly connected parts with more than one unit (Tarjan, iteratively)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = len(index)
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
                part = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.add(member)
                    if member == node:
                        break
                if len(part) > 1:
                    found.append(part)
    return found


def layer_of(unit):
    return LAYERS.index(unit.rsplit("/", 1)[0])


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    graph = include_graph(root, units(root))
    if "--graph" in sys.argv[1:]:
        for unit in sorted(graph):
            print(unit, "->", " ".join(sorted(graph[unit])) or "-")
    faults = []
    for unit in sorted(graph):
        for target in sorted(graph[unit]):
            if layer_of(target) > layer_of(unit):
                faults.append(f"{unit} includes {target}, a layer above it")
    for part in circles(graph):
        if part not in ALLOWED_CIRCLES:
            inner = [f"{u} -> {t}" for u in sorted(part) for t in sorted(graph[u]) if t in part]
            faults.append("circle: " + ", ".join(inner))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
