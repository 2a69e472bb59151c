"""python -m facpoly ARGS: the program facpoly on ARGS (facpoly --help)."""
import sys

from ._facpoly import _main

sys.stdout.flush()
sys.exit(_main(sys.argv[1:]))
