"""facpoly.factor_files over many files against a Python loop of
factor_file with one thread: elapsed times, best of three, and the ratio.

    python3 bench/pyfiles.py N NOTATION FILE...
    (e.g. the 500 published superpolies: tar -xJf published-500.tar.xz -C /tmp/p500;
     python3 bench/pyfiles.py 80 monomials /tmp/p500/*/*)
"""
import sys
import time

import facpoly


def best(call):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    n, notation, paths = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    loop, looped = best(lambda: [facpoly.factor_file(p, n, notation=notation, threads=1)
                                 for p in paths])
    many, together = best(lambda: facpoly.factor_files(paths, n, notation=notation))
    assert looped == together
    print("%d files: loop of factor_file(threads=1) %.3f s, factor_files %.3f s, %.1f x"
          % (len(paths), loop, many, loop / many))


main()
