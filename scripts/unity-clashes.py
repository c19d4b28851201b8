#!/usr/bin/env python3
"""Names that a library's batches (cmake/OmbrelixLibrary.cmake) would share.

A batch includes its units one after another, so what a unit keeps to
itself (its anonymous namespace, its static functions and variables, its
macros, a using-directive at namespace scope) is seen by the units after it.
A name two units define with the same signature stops the compile; one with
another signature becomes an overload, and a call may quietly take the
other unit's function. This lists, for each batch file given:
  - internal names that more than one unit defines,
  - internal names of one unit that another unit defines in a named
    namespace or at file scope,
  - macros a unit defines, and using-directives outside a function.
Reads the units with Universal Ctags; exits 1 when a name is shared.

  scripts/unity-clashes.py build/solver/core/unity/corvex_unity_*.cpp
  scripts/unity-clashes.py --tree build-asan
  scripts/unity-clashes.py --units 8 $(find solver/fem2d -name '*.cpp' -not -path '*/tests/*')
With --tree, the library batches that the tree's compile_commands.json
compiles (a batch file an earlier configuration left behind is not read).
"""
import collections
import json
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^#include "(.*)"$')
USING = re.compile(r'^\s*using\s+namespace\s+([\w:]+)\s*;')
USING_NAME = re.compile(r'^\s*using\s+(?!namespace\b)[\w:]+::(\w+)\s*;')


def units_of(batch):
    folder = os.path.dirname(os.path.abspath(batch))
    with open(batch) as f:
        return [os.path.normpath(os.path.join(folder, m.group(1)))
                for m in (INCLUDE.match(line.strip()) for line in f) if m]


def tags_of(unit):
    out = subprocess.run(
        ["ctags", "-o", "-", "--output-format=json", "--sort=no", "--kinds-c++=+p-lzLN",
         "--fields=+sSKeZ", "--extras=-q", "--language-force=C++", unit],
        check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def internal(tag):
    scope = tag.get("scope", "")
    if "__anon" in scope.split("::")[-1] and tag.get("scopeKind") == "namespace":
        return True
    if tag["kind"] == "enumerator" and "__anon" in scope:
        return True  # an unscoped enumeration's values belong to the namespace
    return tag.get("file") is True and tag.get("scopeKind") in (None, "namespace")


def namespace_scope(tag):
    return tag.get("scopeKind") in (None, "namespace") and tag["kind"] not in ("namespace", "macro")


HEADERS = {}


def names_in(space, units):
    """Names that the headers beside the units declare in namespace space."""
    folders = sorted({os.path.dirname(u) for u in units})
    names = set()
    for folder in folders:
        root = folder
        while os.path.basename(root) in ("detail", "io", "lists", "model", "matrix", "solvers",
                                         "records", "geometry", "assembly", "boundary", "circuits"):
            root = os.path.dirname(root)
        if root not in HEADERS:
            headers = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
                       if f.endswith((".h", ".hpp")) and "/tests" not in d]
            HEADERS[root] = [t for h in headers for t in tags_of(h)]
        for tag in HEADERS[root]:
            if tag.get("scopeKind") == "namespace" and tag.get("scope", "").split("::")[-1] == space.split("::")[-1]:
                names.add(tag["name"])
    return names


def main(batches):
    shared = 0
    for batch, units in batches:
        own = collections.defaultdict(set)     # internal name -> units
        public = collections.defaultdict(set)  # namespace-scope name -> units
        notes = []
        directives = []
        aliases = collections.defaultdict(set)  # the same alias again is no clash
        for unit in units:
            for tag in tags_of(unit):
                name = tag["name"]
                if name.startswith("__anon") or tag["kind"] == "namespace":
                    continue
                if tag["kind"] == "macro":
                    notes.append(f"  macro {name} in {unit}")
                elif tag["kind"] == "prototype":
                    continue  # a declaration of a function defined elsewhere
                elif internal(tag):
                    # Anonymous namespaces inside different named ones are
                    # different namespaces.
                    named = "::".join(p for p in tag.get("scope", "").split("::")
                                      if p and not p.startswith("__anon"))
                    if tag["kind"] == "enumerator":
                        named = named.rpartition("::")[0]
                    name = f"{named}::{name}" if named else name
                    aliases[name].add(tag.get("typeref", "") if tag["kind"] == "typedef" else unit)
                    own[name].add(unit)
                elif namespace_scope(tag) and "::" not in name and tag.get("scopeKind") != "class":
                    public[name].add(unit)
            with open(unit, errors="replace") as f:
                depth = 0
                for line in f:
                    m = USING.match(line)
                    if m and depth == 0:
                        notes.append(f"  using namespace {m.group(1)} in {unit}")
                        directives.append((m.group(1), unit))
                    m = USING_NAME.match(line)
                    if m and depth == 0:
                        public[m.group(1)].add(unit)
                    # Functions open at column 0 and close at column 0.
                    if line.startswith("{"):
                        depth += 1
                    elif line.startswith("}") and depth:
                        depth -= 1
        found = []
        for space, first in directives:
            later = set(units[units.index(first) + 1:])
            for name in sorted(names_in(space, units)):
                where = own.get(name, set()) & later
                if where:
                    found.append(f"  {name}: in {space} (used in {first}) and in " + ", ".join(sorted(where)))
        for name, where in sorted(own.items()):
            others = public.get(name.rpartition("::")[2], set()) - where
            if len(aliases[name]) == 1 and not others:
                continue
            if len(where) > 1 or others:
                found.append(f"  {name}: " + ", ".join(sorted(where | others)))
        if found or notes:
            print(batch)
            print("\n".join(found + notes))
        shared += len(found)
    return 1 if shared else 0


def library_batches(tree):
    """The library batch files the tree compiles (not the test programs')."""
    with open(os.path.join(tree, "compile_commands.json")) as f:
        files = {entry["file"] for entry in json.load(f)}
    return sorted(p for p in files if "/unity/" in p and "_unity_" in os.path.basename(p)
                  and "_tests_unity_" not in os.path.basename(p))


def batches_of(args):
    """Batch files, a tree's library batches (--tree <dir>), or with --units
    <n> the units a batch of n would take in CMake's order (before the
    library is marked UNITY)."""
    if args[:1] == ["--tree"]:
        args = library_batches(args[1])
    if args[:1] != ["--units"]:
        return [(batch, units_of(batch)) for batch in args]
    size = int(args[1])
    units = sorted(os.path.abspath(u) for u in args[2:])
    return [(f"batch {k // size}", units[k:k + size]) for k in range(0, len(units), size)
            if len(units[k:k + size]) > 1]


if __name__ == "__main__":
    sys.exit(main(batches_of(sys.argv[1:])))
