#!/usr/bin/env python3
"""Checks the includes between the program's units: none runs up a layer, none closes a circle
except the class library's form/application pair, whose objects name each other, and a layer's
hooks for tests (XTesting.h in its folder's testing/) are reached only by tests/ and by the
sources of X that define them.

A unit is a header and its source file (same folder, same name). Above the layers stand the
tests, benchmarks and fuzz targets (tests/, tests/support/, tests/tools/, bench/, fuzz/): they
may include any layer, and no layer includes them. Prints the unit graph with --graph; exits 1
and names each offending include or circle when there is one."""
import pathlib
import re
import sys

LAYERS = ["platform/base", "platform/win32", "platform/vcl", "src"]
# Folders of a layer's own besides its testing/: the program's identity is part of src.
PARTS = {"src": ["identity"]}
ABOVE = ["tests", "tests/support", "tests/tools", "bench", "fuzz"]
ALLOWED_CIRCLES = [{"platform/vcl/Forms", "platform/vcl/Application"}]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SUFFIXES = (".h", ".cpp", ".c")


def folders():
    """Every folder with its rank: a layer's testing/ ranks with the layer."""
    ranked = []
    for rank, layer in enumerate(LAYERS):
        ranked += [(layer, rank), (f"{layer}/testing", rank)]
        ranked += [(f"{layer}/{part}", rank) for part in PARTS.get(layer, [])]
    ranked += [(folder, len(LAYERS)) for folder in ABOVE]
    return ranked


def files(root):
    for folder, rank in folders():
        for path in sorted((root / folder).glob("*")):
            if path.suffix in SUFFIXES:
                yield folder, rank, path


def units(root):
    """The units each file name may belong to, lowest layer first."""
    owner = {}
    for folder, rank, path in files(root):
        owner.setdefault(path.name, []).append(f"{folder}/{path.stem}")
    return owner


def include_graph(root, owner, faults):
    graph, rank_of = {}, {}
    for folder, rank, path in files(root):
        unit = f"{folder}/{path.stem}"
        rank_of[unit] = rank
        edges = graph.setdefault(unit, set())
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            local = f"{folder}/{pathlib.PurePath(name).stem}"
            # The compiler looks beside the including file first, then along the layers.
            targets = owner.get(pathlib.PurePath(name).name, [])
            target = local if local in targets else (targets[0] if targets else None)
            if target is None or target == unit:
                continue
            hooks = target.rsplit("/", 1)[0]
            if hooks.endswith("/testing"):
                # XTesting.h belongs to the sources of X (X.cpp, XReplace.cpp...) that define it:
                # it may declare more of X, so its include from them is no edge of the graph.
                subject = target.rsplit("/", 1)[1].removesuffix("Testing")
                own = (path.suffix == ".cpp" and folder == hooks[: -len("/testing")]
                       and path.stem.startswith(subject))
                if own:
                    continue
                if not folder.startswith("tests"):
                    faults.append(f"{folder}/{path.name} includes {name}, a hook for tests")
            edges.add(target)
    return graph, rank_of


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


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    graph, rank_of = include_graph(root, units(root), faults)
    if "--graph" in sys.argv[1:]:
        for unit in sorted(graph):
            print(unit, "->", " ".join(sorted(graph[unit])) or "-")
    for unit in sorted(graph):
        for target in sorted(graph[unit]):
            if rank_of[target] > rank_of[unit]:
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
