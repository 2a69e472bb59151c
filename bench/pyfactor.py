"""The Python module against the program on one file, both on every
processor (or FACPOLY_THREADS): the elapsed time of `facpoly N FILE` (its
own run, output discarded), of facpoly.factor_file (nvars given, one read)
and of facpoly.factor on the file's text, each the best of five runs, and
their ratios.

    python3 bench/pyfactor.py PROGRAM N FILE
"""
import os
import subprocess
import sys
import time

import facpoly


def elapsed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    program, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "rb") as f:
        text = f.read()
    runs = {
        "program": lambda: subprocess.run([program, str(n), path], stdout=subprocess.DEVNULL,
                                          check=True),
        "factor_file": lambda: facpoly.factor_file(path, n),
        "factor(bytes)": lambda: facpoly.factor(text, n),
    }
    best = {name: min(elapsed(run) for _ in range(5)) for name, run in runs.items()}
    print("file %s: %d MB, n = %d" % (path, os.path.getsize(path) >> 20, n))
    for name, seconds in best.items():
        print("%-14s %7.3f s  %.2f x the program" % (name, seconds, seconds / best["program"]))


main()
