#!/usr/bin/env python3
"""Every reader against read faults, as one table: EIO at the first, a middle
and the last read of the input, and a directory, for each reader (the
program's format read on threads and serially, from a file and from a pipe,
with several files and with --json; each other notation; the C interface's
readers; the embedding interface; the Python module), with the exact output and status.  The fault
comes from tests/readfault.c, preloaded; "the last read" is the last one a
run without a fault makes, counted by the same shim.  Then the JSON names:
a UTF-8 name comes back as itself, other bytes as U+FFFD.

Rows run for the tools given: --facpoly, --embedhost and --readhost (ctest
gives them),
--python-path (the directory of the built module; .ci/run gives it).
Status 77: the shim cannot set its filter here (no seccomp)."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77
EIO = "Input/output error"
EISDIR = "Is a directory"

# The reproducer: a product whose read is cut after the first 4,096 bytes
# gives a factorization of a polynomial that is not in the file.
HEAD = b"x1*x3+x1*x4+x2*x3+x2*x4"
PROGRAM = (HEAD.ljust(4095) + b"+x5*x6+x7").ljust(10000) + b";"
# The same terms with 130 kB of blanks between them: five windows of the
# reader on one thread.  For three threads, ranges of 1 MB, each term
# shorter than a thread's chunk, with a term written ten times more (the
# ten cancel).
TERMS = [b"x1*x3", b"x1*x4", b"x2*x3", b"x2*x4", b"x5*x6", b"x7;"]
WIDE = b"+".join(t.ljust(130000) for t in TERMS)
WIDER = b"+".join(t.ljust(200000) for t in TERMS[:5] + [b"x1*x2"] * 10 + TERMS[5:])
# A 0 byte in a comment sends the file to the serial reader.
SERIAL = b"#\0 the serial reader\n" + PROGRAM
# Boolean-polynomial lines: the first whole in the first read, the second
# across three reads.
ANF1 = b"x0*x1 + x0 + x1 + 1\n"
ANF2 = (b"x2*x4 + x2*x5 + x3*x4 + x3*x5".ljust(9000) + b"+ x6*x7 + x8\n")
PAD = b"#" + b" " * 9000 + b"\n"
MONOMIALS = b"0 2\n0 3\n1 2\n1 3\n" + PAD + b"4 5\n6\n"
BITS = b"1010000\n1001000\n0110000\n0101000\n" + PAD + b"0000110\n0000001\n"

PYTHON = """
import sys, facpoly
try:
    print(facpoly.factor_file(sys.argv[1], notation=sys.argv[2]), end="")
except OSError as e:
    print(type(e).__name__, e.errno, e.filename)
"""


class runner:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.shim = os.path.join(work, "readfault.so")
        self.count = os.path.join(work, "count")
        subprocess.run([args.cc, "-O2", "-shared", "-fPIC", "-o", self.shim, args.shim],
                       check=True)

    def run(self, argv, stdin=None, fault=None, python=False):
        """(status, stdout, stderr) of argv; stdin: bytes for a pipe, or a
        descriptor; fault: None, or the read to fail (0: count only) of
        stdin (pipe) or of the file at fault[1]."""
        env = dict(os.environ)
        # A sanitizer's runtime wants to be first; the shim needs no check.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        if python:
            env["PYTHONPATH"] = self.args.python_path
        if fault is not None:
            # LeakSanitizer's check at exit stops the process's threads
            # from a tracer thread, whose own reads the shim's trap holds up
            # for good: the runs with the shim leave it out (the run
            # without the shim of every row still checks for leaks).
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
            call, path = fault
            env.update(LD_PRELOAD=self.shim, READFAULT_CALL=str(call), READFAULT_COUNT=self.count)
            env.update({"READFAULT_PATH": path} if path else {"READFAULT_FD": "0"})
        if isinstance(stdin, bytes):
            r, w = os.pipe()
            os.write(w, stdin)  # whole into the pipe: the reads do not depend on timing
            os.close(w)
            stdin = r
        p = subprocess.run(argv, stdin=stdin, capture_output=True, env=env, timeout=300)
        if isinstance(stdin, int) and stdin > 2:
            os.close(stdin)
        return p.returncode, p.stdout, p.stderr

    def reads(self):
        with open(self.count) as f:
            return int(f.read() or "0")


def file(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def masked(out):
    """Output with the processor times taken out."""
    return b"\n".join(l for l in out.split(b"\n") if not l.startswith((b"time = ", b"facpoly: time=")))


def readers(run, args, work):
    """The rows: name, (argv for an input name, the input (bytes of a file,
    or ("pipe", bytes)), expected (status, out, err) for a fault (reason, the
    input's name, fault kind), python."""
    rows = []
    other = file(work, "other.txt", b"x1*x2+x1;")
    listed = file(work, "other.mono", b"0 1\n0\n")

    def classic(reason, name, kind):
        if reason == EISDIR:
            return 1, b"n=7 file=%s\ngenerror: expecting expecting a term but got \xff\n" % name, \
                b"%s: cannot read the file: Is a directory\n" % name
        return 1, b"n=7 file=%s\n%s: cannot read the file: %s\n" % (name, name, reason.encode()), b""

    def notation(before):
        def expect(reason, name, kind):
            return 1, before(kind), b"%s: cannot read the file: %s\n" % (name, reason.encode())
        return expect

    if args.facpoly:
        fp = args.facpoly
        rows += [
            ("program, threads, file", lambda p: [fp, "7", p], WIDE, classic, False),
            ("program, 3 threads, file", lambda p: [fp, "--threads=3", "7", p], WIDER, classic,
             False),
            ("program, serial, file", lambda p: [fp, "7", p], SERIAL, classic, False),
            ("program, serial, pipe", lambda p: [fp, "7", "-"], ("pipe", PROGRAM), classic, False),
        ]
        alone = run.run([fp, "7", other])[1]

        def several(reason, name, kind):
            return 1, b"n=7 file=%s\n%s: cannot read the file: %s\n" % (
                name, name, reason.encode()) + alone, b""

        def json_(reason, name, kind):
            return 1, b'{"index": 1, "file": "%s", "error": "cannot read the file: %s"}\n' % (
                name, reason.encode()), b""

        def merged(reason, name, kind):
            return 1, b"%s: cannot read the file: %s\n" % (name, reason.encode()), b""

        rows += [
            ("program, several files", lambda p: [fp, "7", p, other], SERIAL, several, False),
            ("program, --json", lambda p: [fp, "--json", "7", p], WIDE, json_, False),
            ("program, --merge", lambda p: [fp, "--merge", "7", p, other], PROGRAM, merged,
             False),
        ]
        # The lines read whole before the failure are factored, the line it
        # cuts and what follows are not.
        first = run.run([fp, "--format=anf", "--quiet", file(work, "anf1", ANF1)])[1]
        both = run.run([fp, "--format=anf", "--quiet", file(work, "anf12", ANF1 + ANF2)])[1]
        anf = {"first": b"", "middle": first, "last": both, "directory": b""}
        rows += [
            ("anf, file", lambda p: [fp, "--format=anf", "--quiet", p], ANF1 + ANF2,
             notation(lambda kind: anf[kind]), False),
            ("anf, pipe", lambda p: [fp, "--format=anf", "--quiet", "-"], ("pipe", ANF1 + ANF2),
             notation(lambda kind: anf[kind]), False),
            ("monomials, file", lambda p: [fp, "--format=monomials", p], MONOMIALS,
             notation(lambda kind: b""), False),
            ("bits, file", lambda p: [fp, "--format=bits", p], BITS, notation(lambda kind: b""),
             False),
            ("monomials, --merge", lambda p: [fp, "--format=monomials", "--merge", p, listed],
             MONOMIALS, notation(lambda kind: b""), False),
        ]
    if args.embedhost:
        def embedded(reason, name, kind):
            return 0, b"error: %s: cannot read the file: %s\n" % (name, reason.encode()), b""
        rows.append(("embedding interface, file", lambda p: [args.embedhost, "-1", p], PROGRAM,
                     embedded, False))
    if args.readhost:
        def printed(reason, name, kind):
            return 1, b"readpoly: cannot read the file: %s\n" % reason.encode(), b""
        for mode, data in (("serial", PROGRAM), ("parallel", WIDE)):
            rows.append(("C interface, %s, file" % mode,
                         lambda p, m=mode: [args.readhost, m, "7", p], data, printed, False))
    if args.python_path:
        def raised(reason, name, kind):
            kind = b"IsADirectoryError 21" if reason == EISDIR else b"OSError 5"
            return 0, b"%s %s\n" % (kind, name), b""
        for notation_, data in (("program", PROGRAM), ("anf", ANF2), ("monomials", MONOMIALS),
                                ("bits", BITS)):
            rows.append(("python, %s, file" % notation_,
                         lambda p, n=notation_: [sys.executable, "-c", PYTHON, p, n], data, raised,
                         True))
    return rows


def untallied(err):
    """Standard error without the line that ends a run of several inputs
    (its counts and seconds are not what these checks are about)."""
    return re.sub(rb"facpoly: \d+ inputs: [^\n]*\n$", b"", err)


def check(what, got, expected):
    if isinstance(got, tuple) and len(got) == 3 and isinstance(got[1], bytes):
        got, expected = (got[0], masked(got[1]), untallied(got[2])), \
            (expected[0], masked(expected[1]), untallied(expected[2]))
    if got != expected:
        print("FAIL %s\n  got      %r\n  expected %r" % (what, got, expected))
        return 1
    return 0


def faulttable(run, args, work):
    failures = 0
    directory = os.path.join(work, "adirectory")
    os.mkdir(directory)
    for name, argv, data, expect, python in readers(run, args, work):
        pipe = isinstance(data, tuple)
        path = None if pipe else file(work, name.replace(", ", "-").replace(" ", "_"), data)
        stdin = data[1] if pipe else None
        shown = b"-" if pipe else path.encode()
        # The reads of a run without a fault, which prints what a run
        # without the shim prints.
        plain = run.run(argv(path), stdin, python=python)
        counted = run.run(argv(path), stdin, (0, path), python)
        if counted[0] == SKIP and b"readfault: no seccomp" in counted[2]:
            print("SKIP: the read-fault shim cannot set a seccomp filter here")
            sys.exit(SKIP)
        failures += check(name + ", no fault", (counted[0], masked(counted[1]), counted[2]),
                          (plain[0], masked(plain[1]), plain[2]))
        last = run.reads()
        if last < 3:
            failures += check(name + ": reads without a fault (3 or more)", last, 3)
            continue
        for kind, call in (("first", 1), ("middle", (last + 1) // 2), ("last", last)):
            got = run.run(argv(path), stdin, (call, path), python)
            failures += check("%s, %s read (%d of %d)" % (name, kind, call, last), got,
                              expect(EIO, shown, kind))
        if pipe:
            stdin = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
            got = run.run(argv(None), stdin, python=python)
        else:
            got = run.run(argv(directory), python=python)
        failures += check(name + ", directory", got,
                          expect(EISDIR, shown if pipe else directory.encode(), "directory"))
        print("%-30s %d reads: first, middle, last, directory checked" % (name, last))
    return failures


def jsonnames(run, args, work):
    """A UTF-8 name through --json and back; bytes that are no UTF-8 become
    U+FFFD, also the byte 255 in a reader's message."""
    failures = 0
    names = [("é.txt".encode(), "é.txt"), (b"b\xff\xc3(.txt", "b\ufffd\ufffd(.txt"),
             (b"q\"\\\x01.txt", "q\"\\\x01.txt")]
    paths = []
    for raw, _ in names:
        path = os.path.join(work.encode(), raw)
        with open(path, "wb") as f:
            f.write(b"x1*x3+x1*x4+x2*x3+x2*x4;")
        paths.append(path)
    broken = os.path.join(work.encode(), b"broken")
    with open(broken, "wb") as f:
        f.write(b"x1+\xff")
    status, out, err = run.run([args.facpoly.encode(), b"--json", b"5"] + paths + [broken])
    lines = out.decode("utf-8").splitlines()  # strict: the output is UTF-8
    failures += check("json status", (status, len(lines), untallied(err)), (1, 4, b""))
    for (raw, text), line, path in zip(names, lines, paths):
        obj = json.loads(line)
        failures += check("json name %r" % raw, obj["file"], os.path.join(work, text))
    if b'"file": "' + paths[0] + b'"' not in out:
        failures += check("é.txt as its own bytes", out.split(b"\n")[0], paths[0])
    with open(os.fsencode(json.loads(lines[0])["file"]), "rb") as f:
        failures += check("the name read back opens the file", f.read(3), b"x1*")
    failures += check("json message", json.loads(lines[3])["error"],
                      "generror: expecting expecting a term but got \ufffd")
    print("JSON names: UTF-8 as itself, other bytes as U+FFFD, checked")
    return failures


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--facpoly")
    parser.add_argument("--embedhost")
    parser.add_argument("--readhost")
    parser.add_argument("--python-path")
    parser.add_argument("--cc", default=os.environ.get("CC", "cc"))
    parser.add_argument("--shim", default=os.path.join(os.path.dirname(__file__), "readfault.c"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        run = runner(args, work)
        failures = faulttable(run, args, work)
        if args.facpoly:
            failures += jsonnames(run, args, work)
    sys.exit(1 if failures else 0)
