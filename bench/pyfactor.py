"""The Python module against the program on one file: processor time of
`facpoly N FILE` (its own run, output discarded) and of facpoly.factor_file
(with nvars given, one read) and of facpoly.factor on the file's text, each
the best of three runs, and their ratios.

    python3 bench/pyfactor.py PROGRAM N FILE
"""
import os
import resource
import subprocess
import sys
import time

import facpoly


def childtime(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def owntime(call):
    start = time.process_time()
    call()
    return time.process_time() - start


def main():
    program, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "rb") as f:
        text = f.read()
    runs = {
        "program": lambda: childtime([program, str(n), path]),
        "factor_file": lambda: owntime(lambda: facpoly.factor_file(path, n)),
        "factor(bytes)": lambda: owntime(lambda: facpoly.factor(text, n)),
    }
    best = {name: min(run() for _ in range(3)) for name, run in runs.items()}
    print("file %s: %d MB, n = %d" % (path, os.path.getsize(path) >> 20, n))
    for name, seconds in best.items():
        print("%-14s %7.3f s  %.2f x the program" % (name, seconds, seconds / best["program"]))


main()
