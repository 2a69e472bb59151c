#!/usr/bin/env python3
"""The library's files call each other in no loop.

An edge A -> B stands for a function body of MULMOD10/A.cpp that names a
function defined with external linkage in B.cpp alone (found by ctags); the
calls inside the private headers' inline functions count as calls of every
file that calls those functions (parallel -> runjobs).  Prints every loop
(the strongly connected components of more than one file) with the names
that tie it and exits 1, or prints the floors (each file above all that it
calls) and exits 0; exits 77 without ctags.

usage: callloops.py SOURCE_DIR
"""
import collections
import glob
import json
import os
import re
import shutil
import subprocess
import sys

KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'catch', 'decltype', 'alignof',
            'static_cast', 'reinterpret_cast', 'const_cast', 'defined', 'operator',
            '__attribute__'}


def strip(text):
    """text without preprocessor lines, comments and string contents."""
    text = re.sub(r'(?m)^\s*#.*$', '', text)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def calls(text):
    """The names called in text, member calls and qualified names aside."""
    return set(re.findall(r'(?<![.>:\w])([A-Za-z_]\w*)\s*\(', strip(text))) - KEYWORDS


def definitions(root, units):
    """Each function name -> the units defining it with external linkage, and
    each unit -> the names it defines for itself alone."""
    listing = subprocess.run(['ctags', '--output-format=json', '--fields=+KZnSe',
                              '--kinds-c++=f', '-f', '-'] + units,
                             capture_output=True, text=True, check=True).stdout
    owners, local = collections.defaultdict(set), collections.defaultdict(set)
    for line in listing.splitlines():
        tag = json.loads(line)
        if tag.get('kind') != 'function':
            continue
        unit = os.path.relpath(tag['path'], root)
        if '__anon' in tag.get('scope', '') or tag.get('file'):
            local[unit].add(tag['name'])
        else:
            owners[tag['name']].add(unit)
    return owners, local


def inlinecalls(root):
    """Each function defined in a private header -> the names its body calls."""
    bodies = {}
    for header in glob.glob(os.path.join(root, 'MULMOD10/private/*.h')):
        text = strip(open(header).read())
        for m in re.finditer(r'\b([A-Za-z_]\w*)\s*\([^;{)]*\)[^;{]*\{', text):
            depth, i = 1, m.end()
            while depth and i < len(text):
                depth += {'{': 1, '}': -1}.get(text[i], 0)
                i += 1
            if m.group(1) not in KEYWORDS:
                bodies.setdefault(m.group(1), set()).update(calls(text[m.end():i]))
    return bodies


def graph(root):
    units = sorted(glob.glob(os.path.join(root, 'MULMOD10/*.cpp')))
    owners, local = definitions(root, units)
    bodies = inlinecalls(root)
    edges = {os.path.relpath(u, root): collections.defaultdict(set) for u in units}
    for unit in edges:
        names, todo = set(), list(calls(open(os.path.join(root, unit)).read()))
        while todo:
            name = todo.pop()
            if name in names:
                continue
            names.add(name)
            todo.extend(bodies.get(name, ()))
        for name in names - local[unit]:
            if len(owners.get(name, ())) == 1:
                (callee,) = owners[name]
                if callee != unit:
                    edges[unit][callee].add(name)
    return edges


def components(edges):
    """Tarjan's strongly connected components."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in edges:
        if v not in index:
            visit(v)
    return found


def floors(edges):
    level = {}

    def of(v):
        if v not in level:
            level[v] = 1 + max((of(w) for w in edges[v]), default=0)
        return level[v]

    for v in edges:
        of(v)
    return level


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split('usage: ')[1])
    if shutil.which('ctags') is None:
        print('callloops: no ctags (universal-ctags)')
        sys.exit(77)
    root = sys.argv[1]
    edges = graph(root)
    loops = [c for c in components(edges) if len(c) > 1]
    name = os.path.basename
    for part in loops:
        print('loop of %d files: %s' % (len(part), ', '.join(name(u) for u in part)))
        for a in part:
            for b in part:
                if b in edges[a]:
                    print('  %s -> %s: %s' % (name(a), name(b), ', '.join(sorted(edges[a][b]))))
    if loops:
        sys.exit(1)
    level = floors(edges)
    for k in sorted(set(level.values())):
        print('floor %d: %s' % (k, ' '.join(sorted(name(u) for u in level if level[u] == k))))


if __name__ == '__main__':
    main()
