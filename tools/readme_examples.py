"""README's examples, as CI runs them.

    python3 tools/readme_examples.py sh README.md       # the ```sh blocks as one script
    python3 tools/readme_examples.py python README.md   # run the ```pycon blocks (doctest)

The shell blocks are printed in order, for bash -e; the Python sessions run
with the facpoly module of the interpreter, each block in a namespace of
its own, and must print exactly what README shows ("..." matches anything).
Blocks fenced otherwise (text, cpp, sage) are not run.
"""
import doctest
import re
import sys


def blocks(text, language):
    """The bodies of the blocks fenced as ```language, in order."""
    return re.findall(r"^```%s\n(.*?)^```$" % re.escape(language), text, re.M | re.S)


def runpython(text, name):
    """Runs every pycon block; the number of failures."""
    failures = 0
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for k, body in enumerate(blocks(text, "pycon")):
        test = parser.get_doctest(body, {}, "%s block %d" % (name, k + 1), name, 0)
        failures += runner.run(test).failed
    return failures


def main():
    what, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if what == "sh":
        for body in blocks(text, "sh"):
            sys.stdout.write(body)
        return 0
    return 1 if runpython(text, path) else 0


if __name__ == "__main__":
    sys.exit(main())
