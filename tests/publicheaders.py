#!/usr/bin/env python3
"""The program, the Python module and the tools include public headers only.

Follows every quoted #include of facpoly.cpp, program/*.cpp, python/*.cpp and tools/*.cpp
(and of the headers they reach outside the library) as a compiler with the
public include path alone (the file's directory, the top, MULMOD10/) would;
an include that only the library's private headers (MULMOD10/private/)
answer is printed with the file that names it, and the status is 1.

usage: publicheaders.py SOURCE_DIR
"""
import glob
import os
import re
import sys


def main():
    top = os.path.abspath(sys.argv[1])
    private = os.path.join(top, 'MULMOD10', 'private')
    roots = [os.path.join(top, 'facpoly.cpp')]
    roots += sorted(glob.glob(os.path.join(top, 'program', '*.cpp')))
    roots += sorted(glob.glob(os.path.join(top, 'python', '*.cpp')))
    roots += sorted(glob.glob(os.path.join(top, 'tools', '*.cpp')))
    seen, wrong, todo = set(), [], list(roots)
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        with open(path, encoding='utf-8') as f:
            names = re.findall(r'(?m)^\s*#\s*include\s*"([^"]+)"', f.read())
        for name in names:
            places = [os.path.dirname(path), top, os.path.join(top, 'MULMOD10')]
            found = [os.path.join(d, name) for d in places if os.path.isfile(os.path.join(d, name))]
            if found:
                # The library's own public headers include only public ones
                # (the header_alone tests); the program's are followed.
                if os.path.dirname(found[0]) != os.path.join(top, 'MULMOD10'):
                    todo.append(found[0])
            elif os.path.isfile(os.path.join(private, name)):
                wrong.append('%s includes the private header %s' % (os.path.relpath(path, top), name))
    for line in wrong:
        print(line)
    if not wrong:
        print('%d files read: public headers only' % len(seen))
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
