"""Factor multilinear polynomials over GF(2): the monomial content and the
factors on pairwise disjoint variable sets, each split proven by counting
terms.

    >>> import facpoly
    >>> print(facpoly.factor("x0*x1 + x0*x2 + k1*x1 + k1*x2", notation="anf"), end="")
    f1 := k1+x0;
    f2 := x2+x1;
"""
from . import _facpoly
from ._facpoly import Factorization, __version__, field_path, notations

__all__ = ["Factorization", "divisors", "factor", "factor_file", "factor_files", "field_path",
           "notations", "__version__"]


# The calls are Python functions over the compiled ones, so that they
# pickle by name (multiprocessing.Pool.map(facpoly.factor_file, paths)).

def factor(poly, nvars=None, seed=None, notation="program", threads=None):
    return _facpoly.factor(poly, nvars, seed, notation, threads)


def factor_file(path, nvars=None, seed=None, notation="program", threads=None):
    return _facpoly.factor_file(path, nvars, seed, notation, threads)


def factor_files(paths, nvars=None, seed=None, notation="program", threads=None):
    return _facpoly.factor_files(paths, nvars, seed, notation, threads)


def divisors(poly, degree=2, nvars=None, seed=None, notation="program", threads=None):
    return _facpoly.divisors(poly, degree, nvars, seed, notation, threads)


for _call in (factor, factor_file, factor_files, divisors):
    _call.__doc__ = getattr(_facpoly, _call.__name__).__doc__.split("\n", 2)[-1].strip()
del _call
