# The Python module facpoly: the README's examples, monomial lists, every kind
# of error, a file of 10^6 terms, and threads.
import doctest
import errno
import json
import multiprocessing
import os
import pathlib
import pickle
import random
import re
import subprocess
import sys
import threading

import pytest

import facpoly

CONTENT = "x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4;"
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
LISTING = "f1 := x2+x1;\nf2 := x5;\nf3 := x4+x3;\n"


def test_readme_example():
    r = facpoly.factor(CONTENT)
    assert str(r) == LISTING
    assert r.content == (5,)
    assert r.factors == [[(2,), (1,)], [(4,), (3,)]]
    assert len(r) == 2
    assert list(r) == r.factors
    assert r[0] == [(2,), (1,)]
    assert r[-1] == [(4,), (3,)]
    assert (r.nvars, r.terms_read, r.terms_left) == (5, 4, 4)
    assert repr(r) == ("<facpoly.Factorization of 4 terms in 5 variables: content of 1 variables, "
                       "2 factors of 2, 2 terms>")


def test_readme_session_runs_as_shown():
    readme = pathlib.Path(__file__).resolve().parents[2] / "README.md"
    text = readme.read_text(encoding="utf-8")
    start = text.index("```pycon\n") + len("```pycon\n")
    session = text[start:text.index("```", start)]
    test = doctest.DocTestParser().get_doctest(session, {}, "README", str(readme), 0)
    assert len(test.examples) >= 6
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0


@pytest.mark.parametrize("poly, nvars, content, factors", [
    ("x1*x3+x1*x4+x2*x3+x2*x4", None, (), [[(2,), (1,)], [(4,), (3,)]]),
    ("x1*x3+x1*x4+x2*x3+x2*x4;", 6, (), [[(2,), (1,)], [(4,), (3,)]]),
    ("  x1 * x3 +\n x1*x4 # a comment\n + x2*x3+x2*x4\n", None, (), [[(2,), (1,)], [(4,), (3,)]]),
    (b"x1*x3+x1*x4+x2*x3+x2*x4;anything", None, (), [[(2,), (1,)], [(4,), (3,)]]),
    ("x1*x2+x1*x3+x2*x3+1", None, (), [[(2, 3), (1, 3), (1, 2), ()]]),
    ("x1*x2+x1", None, (1,), [[(2,), ()]]),
    ("x1*x3", None, (1, 3), []),
    ("1", None, (), []),
    ("x1+x1", None, (), [[]]),
])
def test_text(poly, nvars, content, factors):
    r = facpoly.factor(poly, nvars)
    assert r.content == content
    assert r.factors == factors


def test_listings_of_small_cases():
    assert str(facpoly.factor("x1*x3")) == "f1 := x1*x3;\n"
    assert str(facpoly.factor("1")) == "f1 := 1;\n"
    assert str(facpoly.factor("x1+x1")) == "f1 := 0;\n"
    assert str(facpoly.factor("y1*y2+y1")) == "f1 := y2+1;\nf2 := y1;\n"


def test_monomial_lists():
    expected = facpoly.factor(CONTENT).factors
    monomials = [(5, 1, 3), [1, 4, 5], (5, 2, 3), {2, 4, 5}]
    assert facpoly.factor(monomials).factors == expected
    assert facpoly.factor(iter(monomials)).factors == expected
    assert facpoly.factor(tuple(m for m in monomials)).content == (5,)
    assert facpoly.factor([(1, 1, 2), (1,)]).factors == [[(2,), ()]]
    assert facpoly.factor([()]).content == ()
    assert str(facpoly.factor([], 3)) == "f1 := 0;\n"


def test_repeated_monomials_cancel_in_pairs():
    r = facpoly.factor([(1, 3), (2,), (1, 3), (2,), (2,), (1, 2), (1, 2), (1, 2)])
    assert (r.terms_read, r.terms_left) == (8, 2)
    assert str(r) == "f1 := x1+1;\nf2 := x2;\n"
    assert str(facpoly.factor("x1*x3+x2+x1*x3+x2+x2+x1*x2+x1*x2+x1*x2")) == str(r)


def test_seed_changes_no_factor():
    rng = random.Random(3)
    for _ in range(20):
        f = [(a,) for a in rng.sample(range(1, 10), 3)]
        g = [(b,) for b in rng.sample(range(10, 20), 3)] + [()]
        product = [tuple(sorted(set(s) | set(t))) for s in f for t in g]
        assert facpoly.factor(product, seed=rng.randrange(2**64)).factors == \
            facpoly.factor(product).factors


@pytest.mark.parametrize("poly, nvars, message", [
    # LINE:COLUMN where the reader stood (its last character read), then the
    # program's line.
    ("x1*x3+x2*x4+x1*y2;", 4, "1:16: generror: expecting unexpected variable but got y"),
    ("x1+x2\t;", 2, "1:6: getsym: unexpected character \t"),
    ("x0", 3, "1:2: generror: expecting 1-9 but got 0"),
    ("x4", 3, "1:2: variable out of range x4"),
    ("x99999999999", None, "1:12: variable out of range x99999999999"),
    ("x1 x2;", 3, "1:6: generror: expecting EOF but got ;"),
    ("x1**x2", 3, "1:5: expecting a term -2"),
    ("x1*\n;", 3, "2:1: expecting a term 0"),
    ("", 3, "1:1: generror: expecting expecting a term but got \xff"),
    (b"x1+\xc3", 3, "1:4: getsym: unexpected character \xc3"),
])
def test_errors_are_value_errors_with_the_programs_line(poly, nvars, message):
    with pytest.raises(ValueError) as caught:
        facpoly.factor(poly, nvars)
    assert str(caught.value) == message
    # The interpreter goes on.
    assert facpoly.factor("x1").content == (1,)


def test_other_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        facpoly.factor_file(tmp_path / "missing", 3)
    assert (e.value.errno, e.value.filename) == (errno.ENOENT, str(tmp_path / "missing"))


def test_other_notations(tmp_path):
    anf = "x0*x1 + x0*x2 + x3*x1 + x3*x2\n"
    r = facpoly.factor(anf, notation="anf")
    assert (r.first, r.factors) == (0, [[(3,), (0,)], [(2,), (1,)]])
    assert str(r) == "f1 := x3+x0;\nf2 := x2+x1;\n"
    assert facpoly.factor("0 1\n0 2\n3 1\n3 2\n", notation="monomials").factors == r.factors
    assert facpoly.factor(b"1100\n1010\n0101\n0011\n", notation="bits").factors == r.factors
    path = tmp_path / "p.anf"
    path.write_text(anf)
    assert facpoly.factor_file(path, notation="anf").factors == r.factors
    with pytest.raises(ValueError, match="^1:10: unexpected end of line"):
        facpoly.factor("x0*x1 + y", notation="anf")
    with pytest.raises(ValueError, match="^notation must be"):
        facpoly.factor("x1", notation="latex")
    with pytest.raises(ValueError, match="^a monomial list has no notation"):
        facpoly.factor([(0,)], notation="bits")


def notation_cases():
    """The rows of tests/notationcases.txt: (notation, N or None, text)."""
    table = pathlib.Path(__file__).resolve().parents[2] / "tests" / "notationcases.txt"
    for line in table.read_text().splitlines():
        if line and not line.startswith("#"):
            name, count, text = line.split("\t")
            yield name, None if count == "-" else int(count), text.replace("\\n", "\n")


def test_every_notation_agrees_with_the_program(tmp_path):
    # One table for every front end (tests/test_embed.cpp holds the C++
    # interface to it): Python says of each row what the program lists and
    # its JSON line counts.
    options = {name: (option, first) for name, option, first in facpoly.notations()}
    cases = list(notation_cases())
    assert {c[0] for c in cases} == set(options)
    for k, (name, nvars, text) in enumerate(cases):
        path = tmp_path / ("p%d" % k)
        path.write_text(text)
        args = ["--format=" + options[name][0]] + ([] if nvars is None else [str(nvars)]) + [str(path)]
        run = lambda more: subprocess.run([sys.executable, "-m", "facpoly"] + more + args,
                                          capture_output=True, text=True, check=True).stdout
        lines = "".join(l + "\n" for l in run([]).splitlines() if re.match(r"f\d+ := ", l))
        json_line = json.loads(run(["--json"]))
        program = (lines, json_line["n"], json_line["terms_read"], json_line["terms"])
        for r in (facpoly.factor(text, nvars, notation=name),
                  facpoly.factor_file(path, nvars, notation=name)):
            assert r.first == options[name][1]
            assert (str(r), r.nvars, r.terms_read, r.terms_left) == program, (name, text)


@pytest.mark.parametrize("poly, notation", [
    ("x1*x2 + x1*x2;", "program"),
    ([(1, 2), (2, 1)], None),
    ([], None),
    ("x0 + x0\n", "anf"),
    ("0 1\n1 0\n", "monomials"),
    (b"0110:2\n", "bits"),
])
def test_zero_polynomial(poly, notation):
    # Terms that all cancel are the zero polynomial: one factor, no monomial.
    r = facpoly.factor(poly) if notation is None else facpoly.factor(poly, notation=notation)
    assert (r.content, r.factors, len(r)) == ((), [[]], 1)
    assert str(r) == "f1 := 0;\n"


def test_file(tmp_path):
    path = tmp_path / "content.txt"
    path.write_text("# x5 * (x1+x2) * (x3+x4)\n" + CONTENT + "\n")
    assert str(facpoly.factor_file(path)) == LISTING
    assert str(facpoly.factor_file(str(path), 5)) == LISTING
    assert facpoly.factor_file(path, 9).nvars == 9


def big_product(path):
    """(sum of 1000 monomials on x1..x20) * (the same on x21..x40) * x41, 10^6 terms."""
    rng = random.Random(7)

    def factor(first):
        terms = set()
        while len(terms) < 1000:
            terms.add(tuple(v for v in range(first, first + 20) if rng.random() < 0.5))
        return sorted(terms)
    f, g = factor(1), factor(21)
    with open(path, "w") as out:
        out.write("+".join("*".join("x%d" % v for v in s + t + (41,)) for s in f for t in g))
    return f, g


@pytest.mark.parametrize("nvars", [41, 10**5])
def test_file_of_a_million_terms(tmp_path, nvars):
    # Far more variables declared than used cost what the used ones cost
    # (the terms keep the words their variables fall in): the same factors.
    path = tmp_path / "big.txt"
    f, g = big_product(path)
    r = facpoly.factor_file(path, nvars)
    assert (r.nvars, r.terms_read, r.terms_left) == (nvars, 10**6, 10**6)
    assert r.content == (41,)
    assert len(r) == 2
    assert sorted(r[0]) == f or sorted(r[0]) == g
    assert sorted(r[0] + r[1]) == sorted(f + g)


def test_two_threads_at_once():
    rng = random.Random(5)
    texts = []
    for _ in range(30):
        f = ["x%d" % v for v in rng.sample(range(1, 20), 4)]
        g = ["x%d*x%d" % (a, a + 1) for a in rng.sample(range(20, 40, 2), 3)] + ["1"]
        texts.append("+".join(s + "*" + t for s in f for t in g))
    texts.append("x1+y2")
    expected = [str(facpoly.factor(t)) if "y" not in t else None for t in texts]
    got = [[], []]

    def work(which):
        for _ in range(3):
            for t in texts:
                try:
                    got[which].append(str(facpoly.factor(t)))
                except ValueError:
                    got[which].append(None)
    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got[0] == expected * 3
    assert got[1] == expected * 3


def test_the_lock_is_released_while_factoring(tmp_path):
    """This thread counts while another factors 10^6 terms; with the switch
    interval at a microsecond, a call that kept the lock would leave it a few
    slices of Python at most, while a call without the lock leaves it free
    for the whole factorization."""
    path = tmp_path / "big.txt"
    big_product(path)
    entering, done = threading.Event(), threading.Event()
    result = []

    def work():
        entering.set()
        result.append(facpoly.factor_file(path, 41))
        done.set()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        entering.wait()
        spins = 0
        while not done.is_set():
            spins += 1
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert len(result[0]) == 2
    assert spins > 10000


def test_divisors():
    # x1 + x1 x2 + x1 x3 + x2 x3 = (x1 + x2)(x1 + x3) as Boolean functions.
    one, zero = facpoly.divisors([[1], [1, 2], [1, 3], [2, 3]], degree=1)
    assert one == [{"g": [(1,), (2,)], "degree": 1, "new": True},
                   {"g": [(1,), (3,)], "degree": 1, "new": True}]
    assert zero == []
    one, zero = facpoly.divisors("x0*x1*x2 + x0*x1*x3", notation="anf")
    assert [d["g"] for d in one][:2] == [[(0,)], [(1,)]]
    assert not any(d["new"] for d in one)
    assert facpoly.divisors("1;") == ([], None)
    assert facpoly.divisors("x1+x1;") == (None, [])
    with pytest.raises(ValueError, match="divisors: the degree must be 1 or 2, not 3"):
        facpoly.divisors("x1;", degree=3)


def raises(kind, message):
    """The expected outcome of a call that raises kind with exactly message."""
    return (kind, message)


BIG = 2**64
ANF = "x0*x1 + x0*x2 + k1*x1 + k1*x2"


@pytest.mark.parametrize("call, expected", [
    # Monomial lists keep the caller's numbers, 0 and gaps allowed, named x0, x1, ...
    (lambda: facpoly.factor([[0, 3], [1, 3]]).factors, [[(1,), (0,)]]),
    (lambda: facpoly.factor([[0, 3], [1, 3]]).content, (3,)),
    (lambda: str(facpoly.factor([[0, 3], [1, 3]])), "f1 := x1+x0;\nf2 := x3;\n"),
    (lambda: facpoly.factor([[10, 30], [11, 30]]).names, {10: "x10", 11: "x11", 30: "x30"}),
    (lambda: facpoly.factor([[10, 30], [11, 30]]).nvars, 31),
    (lambda: facpoly.factor([[5]], 536870911).content, (5,)),
    (lambda: facpoly.factor([(1,), (3,)], 3), raises(ValueError, "variable out of range: 3: numbers go from 0 to 2")),
    (lambda: facpoly.factor([(-1,)]), raises(ValueError, "variable out of range: -1: numbers go from 0 to 536870910")),
    (lambda: facpoly.factor([(2**40,)]), raises(ValueError, "variable out of range: 1099511627776: numbers go from 0 to 536870910")),
    (lambda: facpoly.factor(["x1"]), raises(TypeError, "a monomial is an iterable of variable numbers, not a string")),
    (lambda: facpoly.factor([(1.5,)]), raises(TypeError, "a variable number is an int")),
    (lambda: facpoly.factor(12), raises(TypeError, "'int' object is not iterable")),
    # The Boolean-polynomial notation keeps its names, Sage's spellings too.
    (lambda: str(facpoly.factor(ANF, notation="anf")), "f1 := k1+x0;\nf2 := x2+x1;\n"),
    (lambda: facpoly.factor(ANF, notation="anf").names, {0: "x0", 1: "x1", 2: "x2", 4: "k1"}),
    (lambda: facpoly.factor(ANF, notation="anf").variables(0), ["x0", "k1"]),
    (lambda: facpoly.factor(ANF, notation="anf").variables(-1), ["x1", "x2"]),
    (lambda: facpoly.factor(ANF, notation="anf").variables(2), raises(IndexError, "factor index out of range")),
    (lambda: str(facpoly.factor("x_0*x[1] + x_0", notation="anf")), "f1 := x_1+1;\nf2 := x_0;\n"),
    (lambda: facpoly.factor("y1*y2+y1").names, {1: "y1", 2: "y2"}),
    # Arguments are refused in their own names.
    (lambda: facpoly.factor("x1", seed=0), raises(ValueError, "seed must be a non-zero integer")),
    (lambda: facpoly.factor("x1", seed=-1), raises(ValueError, "seed must be a non-zero integer")),
    (lambda: facpoly.factor("x1", seed=BIG), raises(ValueError, "seed must be a non-zero integer below 2**64")),
    (lambda: facpoly.factor("x1", seed=BIG - 1).content, (1,)),
    (lambda: facpoly.factor("x1", seed="1"), raises(TypeError, "seed must be an int or None")),
    (lambda: facpoly.factor("x1", -1), raises(ValueError, "nvars must be a whole number from 0 to 536870911")),
    (lambda: facpoly.factor("x1", 536870912), raises(ValueError, "nvars must be a whole number from 0 to 536870911")),
    (lambda: facpoly.factor("x1", "3"), raises(TypeError, "nvars must be an int or None")),
    (lambda: facpoly.factor("x1", threads=0), raises(ValueError, "threads must be a whole number from 1 to 256")),
    (lambda: facpoly.factor("x1", threads=257), raises(ValueError, "threads must be a whole number from 1 to 256")),
    (lambda: facpoly.factor("x1", threads=2.0), raises(TypeError, "threads must be an int or None")),
    (lambda: facpoly.factor_files(["x"], threads=0), raises(ValueError, "threads must be a whole number from 1 to 256")),
    (lambda: facpoly.factor_files("x.txt"), raises(TypeError, "paths is an iterable of paths, not one path")),
    (lambda: facpoly.factor_files(EXAMPLES / "content.txt"), raises(TypeError, "paths is an iterable of paths, not one path")),
    # Results compare, hash and pickle as values.
    (lambda: facpoly.factor(CONTENT) == facpoly.factor(CONTENT, threads=3), True),
    (lambda: hash(facpoly.factor(CONTENT)) == hash(facpoly.factor(CONTENT)), True),
    (lambda: facpoly.factor(CONTENT) == facpoly.factor("x1*x2"), False),
    (lambda: facpoly.factor(CONTENT) == "f1", False),
    (lambda: pickle.loads(pickle.dumps(facpoly.factor(ANF, notation="anf"))) ==
        facpoly.factor(ANF, notation="anf"), True),
    (lambda: str(pickle.loads(pickle.dumps(facpoly.factor(ANF, notation="anf")))),
        "f1 := k1+x0;\nf2 := x2+x1;\n"),
    (lambda: facpoly.factor(CONTENT)[0:1], [[(2,), (1,)]]),
    (lambda: facpoly.__version__, "1.0.0"),
])
def test_calls(call, expected):
    if isinstance(expected, tuple) and len(expected) == 2 and isinstance(expected[0], type) \
            and issubclass(expected[0], Exception):
        with pytest.raises(expected[0]) as caught:
            call()
        assert str(caught.value) == expected[1]
    else:
        assert call() == expected


def test_threads_from_the_environment(monkeypatch):
    monkeypatch.setenv("FACPOLY_THREADS", "0")
    with pytest.raises(ValueError, match="^FACPOLY_THREADS must be a whole number from 1 to 256$"):
        facpoly.factor("x1")
    monkeypatch.setenv("FACPOLY_THREADS", "3")
    assert str(facpoly.factor(CONTENT)) == LISTING


def test_factor_files_in_order_on_threads(tmp_path):
    rng = random.Random(11)
    paths, expected = [], []
    for k in range(40):
        f = ["x%d" % v for v in rng.sample(range(1, 20), 3)]
        g = ["x%d" % v for v in rng.sample(range(20, 40), 2)] + ["1"]
        path = tmp_path / ("p%d.txt" % k)
        path.write_text("+".join(s + "*" + t for s in f for t in g))
        paths.append(path)
        expected.append(facpoly.factor_file(path, 40, threads=1))
    for threads in (1, 3, 64):
        assert facpoly.factor_files(paths, 40, threads=threads) == expected
    assert facpoly.factor_files([]) == []
    with pytest.raises(FileNotFoundError) as e:
        facpoly.factor_files(paths[:2] + [tmp_path / "missing"] + paths[2:], 40)
    assert e.value.filename == str(tmp_path / "missing")


def test_results_cross_processes(tmp_path):
    path = tmp_path / "content.txt"
    path.write_text(CONTENT)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(facpoly.factor_file, [path, path])
    assert results == [facpoly.factor_file(path)] * 2


@pytest.mark.parametrize("args, start, end, status", [
    (["5", str(EXAMPLES / "content.txt")], "n=5 file=", LISTING, 0),
    (["--quiet", "5", str(EXAMPLES / "content.txt")], LISTING, LISTING, 0),
    (["--version"], "facpoly 1.0.0\n", "", 0),
    (["5"], "variable count and file name required\n", "", 1),
])
def test_python_m_facpoly_runs_the_program(args, start, end, status):
    run = subprocess.run([sys.executable, "-m", "facpoly"] + args, capture_output=True, text=True)
    assert run.returncode == status
    assert run.stdout.startswith(start) and run.stdout.endswith(end)
    assert run.stderr == ("" if status == 0 else "Try 'facpoly --help'.\n")


@pytest.mark.parametrize("field, expected", [
    (None, None),  # the default: what the program's --version names
    ("loop", "loop"),
    ("bogus", "ValueError: FACPOLY_FIELD=bogus: no field path of that name in this build; available:"),
])
def test_field_path_names_the_path_taken(field, expected):
    env = dict(os.environ)
    env.pop("FACPOLY_FIELD", None)
    if field is not None:
        env["FACPOLY_FIELD"] = field
    script = ("import facpoly\ntry:\n    print(facpoly.field_path())\n"
              "except ValueError as e:\n    print('ValueError: ' + str(e))\n")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    if expected is None:
        version = subprocess.run([sys.executable, "-m", "facpoly", "--version"],
                                 capture_output=True, text=True, env=env).stdout
        expected = version.splitlines()[1].replace("field path: ", "")
    assert run.stdout.startswith(expected)
