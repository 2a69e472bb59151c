#!/usr/bin/env python3
"""Picks the corpus to commit from afl-cmin's per-count results.

    fuzz/merge.py MAPS OUT

MAPS holds one directory per variable count N, each holding the afl-showmap
map of every minimised input (file MAPS/N/NAME, lines "edge:hits"), and the
inputs themselves beside them as MAPS/N/NAME.input.  The counts share most
of their edges, so one greedy cover over all of them, smallest input first,
keeps an input only when it reaches an edge that no input kept before reaches
(hit counts are ignored).  Kept inputs are copied to OUT/N/ under the first 16
hex digits of their SHA-1, so that a merge into fuzz/corpus never duplicates.
"""
import hashlib
import os
import sys


def candidates(maps):
    for n in sorted(os.listdir(maps), key=int):
        folder = os.path.join(maps, n)
        for name in os.listdir(folder):
            if name.endswith(".input"):
                continue
            with open(os.path.join(folder, name)) as f:
                edges = {line.split(":")[0] for line in f if line.strip()}
            data = open(os.path.join(folder, name + ".input"), "rb").read()
            yield n, data, edges


def main():
    maps, out = sys.argv[1], sys.argv[2]
    seen = set()
    kept = 0
    for n, data, edges in sorted(candidates(maps), key=lambda c: (len(c[1]), c[0])):
        if edges <= seen:
            continue
        seen |= edges
        folder = os.path.join(out, n)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
            f.write(data)
        kept += 1
    print(f"{kept} inputs cover {len(seen)} edges")


if __name__ == "__main__":
    main()
