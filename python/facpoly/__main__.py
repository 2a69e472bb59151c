"""python -m facpoly ARGS: the program facpoly on ARGS (facpoly --help)."""
import signal
import sys

from ._facpoly import _main

# As the program: a reader that goes away ends it (Python ignores SIGPIPE).
if hasattr(signal, "SIGPIPE"):
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
sys.stdout.flush()
sys.exit(_main(sys.argv[1:]))
