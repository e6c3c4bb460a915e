#!/usr/bin/env python3
"""Checks that every repository path HACKING.md names exists.

Two kinds of names are checked, outside fenced code blocks:
- backticked paths that start with one of the repository's top-level folders
  (`src/Photo.h`, `tests/support/`, or a file name without its extension such
  as `src/Photo`); names with placeholders (<area>, $VAR, *) are left alone;
- the file names in the first column of the tables under a heading that names a
  folder (`### `src/db/``): `Foo.h/.cpp` stands for Foo.h and Foo.cpp, `Foo.h`
  for itself, each resolved against that folder.

Usage: check-hacking-paths.py [REPOSITORY]   (default: the script's parent folder)
Prints each missing name with its line and exits 1 when there is any."""
import glob
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
doc = os.path.join(root, "HACKING.md")
top = {n for n in os.listdir(root)
       if os.path.isdir(os.path.join(root, n)) and not n.startswith(".") and not n.startswith("build")}

def exists(path):
    full = os.path.join(root, path)
    if os.path.exists(full):
        return True
    # A name without its extension, as the text names a .h/.cpp pair.
    return not path.endswith("/") and bool(glob.glob(glob.escape(full) + ".*"))

def table_names(cell):
    # `Foo.h/.cpp` -> Foo.h, Foo.cpp; `Foo.h` -> Foo.h
    names = []
    for token in re.findall(r"`([^`]+)`", cell):
        parts = token.split("/")
        base, ext = os.path.splitext(parts[0])
        names.append(parts[0])
        names.extend(base + p for p in parts[1:] if p.startswith("."))
    return names

missing = []
folder = None
in_code = False
with open(doc, encoding="utf-8") as f:
    for number, line in enumerate(f, 1):
        if line.startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            continue
        heading = re.match(r"(#+) ", line)
        if heading:
            named = re.search(r"`([^`\s]+/)`", line)
            if named:
                folder = named.group(1)
            elif len(heading.group(1)) <= 3:
                folder = None
        if folder and line.startswith("| `"):
            first_cell = line.split("|")[1]
            for name in table_names(first_cell):
                if not exists(folder + name):
                    missing.append((number, folder + name))
        for token in re.findall(r"`([^`\s]+)`", line):
            if any(c in token for c in "<>$*") or "..." in token:
                continue
            head = token.split("/")[0]
            if "/" not in token or head not in top:
                continue
            if not exists(token):
                missing.append((number, token))

for number, name in missing:
    print(f"HACKING.md:{number}: {name} does not exist")
if missing:
    sys.exit(1)
print("HACKING.md: every named path exists")
