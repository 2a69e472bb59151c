# The package facpoly (python/facpoly/) and its compiled part facpoly._facpoly:
# python/facpoly.cpp on the library's sources,
# compiled here with pybind11's headers (Debian's pybind11-dev serves every
# interpreter; a pybind11 package of the interpreter, when there is one, is
# preferred).  Nothing is downloaded.
#
# As in CMakeLists.txt, each field path beyond the loop is its own unit
# compiled for its own target (here a small static library each, built
# first), for the processors MULMOD10/fieldpaths.txt names.
import concurrent.futures
import glob
import os
import platform
import re
import subprocess
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

# Everything the build writes goes under build/python (build/ is ignored).
work = os.path.join("build", "python")
os.makedirs(work, exist_ok=True)

# The interpreter's own flags bring -fwrapv, which the library (free of
# signed overflow, as its sanitizer builds check) does not need and which
# slows its loops.
flags = ["-std=c++17", "-fvisibility=hidden", "-fno-wrapv"]


def rows(path, fields):
    """The rows of one of the library's lists (its non-comment lines), split
    into fields; the last field runs to the end of the line."""
    with open(path) as listing:
        return [line.split(None, fields - 1) for line in listing
                if line.strip() and not line.startswith("#")]


def fieldpaths():
    """The field paths' units as MULMOD10/fieldpaths.txt lists them (the file
    CMakeLists.txt reads): every unit listed, and {source: (macro, flags)}
    of those for this processor."""
    listed, found = [], {}
    for source, processors, macro, rest in rows("MULMOD10/fieldpaths.txt", 4):
        listed.append(source)
        if re.search(processors, platform.machine()):
            found[source] = (macro, rest.split())
    return listed, found


def platformcalls():
    """The defines of the system calls beyond POSIX that this system has, as
    MULMOD10/platform.txt lists them (CMakeLists.txt checks the same rows):
    each row's headers must declare its symbol."""
    compiler = (sysconfig.get_config_var("CXX") or "c++").split()
    found = []
    for macro, headers, symbol in rows("MULMOD10/platform.txt", 3):
        symbol = symbol.strip()
        test = "".join("#include <%s>\n" % h for h in headers.split(","))
        test += "#ifndef %s\nauto probe = &%s;\n#endif\n" % (symbol, symbol)
        try:
            ran = subprocess.run(compiler + ["-x", "c++", "-std=c++17", "-fsyntax-only", "-"],
                                 input=test, text=True, capture_output=True)
        except OSError:
            continue
        if ran.returncode == 0:
            found.append((macro, None))
    return found


listed, paths = fieldpaths()


def pybind11include():
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:
        return []  # /usr/include/pybind11, on the compiler's own path


def m4ri():
    """The defines for M4RI, which the divisors load on first use: its
    headers and its run-time library's name, found by pkg-config (none when
    it is missing: the divisors then eliminate by the library's own code)."""
    try:
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "m4ri"], check=True,
                                capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return []
    runtime = os.path.basename(os.path.realpath(os.path.join(libdir, "libm4ri.so")))
    return [("FACPOLY_HAVE_M4RI", None), ("FACPOLY_M4RI_SONAME", '"%s"' % runtime)]


core = sorted(p for p in glob.glob("MULMOD10/*.cpp") if p not in listed)
defines = [(define, None) for define, _ in paths.values()] + platformcalls()
libraries = [(os.path.splitext(os.path.basename(source))[0],
              {"sources": [source], "include_dirs": ["MULMOD10", "MULMOD10/private"], "macros": defines,
               "cflags": flags + targetflags})
             for source, (_, targetflags) in paths.items()]

def version():
    """The version of CMakeLists.txt's project(), the one source of it."""
    with open("CMakeLists.txt") as f:
        return re.search(r"project\(facpoly VERSION ([0-9.]+)", f.read()).group(1)


class build_ext_saying(build_ext):
    """build_ext that compiles the units on several processes at once (the
    processors available, at most 8) and says so, one line a unit, as each
    starts (pip shows the lines with -v)."""

    def build_extension(self, ext):
        compile = self.compiler.compile

        def one(source, args, kwargs):
            print("facpoly: compiling %s" % source, flush=True)
            return compile([source], *args, **kwargs)

        def each(sources, *args, **kwargs):
            workers = min(8, len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity")
                          else os.cpu_count() or 1)
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                done = pool.map(lambda source: one(source, args, kwargs), sources)
                return [o for objects in done for o in objects]

        self.compiler.compile = each
        try:
            super().build_extension(ext)
        finally:
            self.compiler.compile = compile


def archive():
    """The define for libarchive, which the program loads on first use: only
    its headers are needed to build (none when they are missing: the program
    then reads no compressed file or archive)."""
    try:
        flags = subprocess.run(["pkg-config", "--cflags-only-I", "libarchive"], check=True,
                               capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        flags = []
    dirs = [f[2:] for f in flags] + ["/usr/include", "/usr/local/include"]
    found = any(os.path.exists(os.path.join(d, "archive.h")) for d in dirs)
    return ([("FACPOLY_ARCHIVE", None)] if found else []), [f[2:] for f in flags]


archivedefines, archivedirs = archive()

# The module facpoly._facpoly: the Python bindings, the library and the
# program itself (facpoly.cpp and program/, its main renamed, for python -m
# facpoly).
module = Extension(
    "facpoly._facpoly",
    sources=["python/facpoly.cpp", "facpoly.cpp"] + sorted(glob.glob("program/*.cpp")) + core,
    include_dirs=["MULMOD10", "MULMOD10/private"] + archivedirs + pybind11include(),
    define_macros=defines + m4ri() + archivedefines +
    [("FACPOLY_VERSION", '"%s"' % version()), ("main", "facpolymain")],
    libraries=["dl"],
    # A header changed rebuilds the module too.
    depends=sorted(glob.glob("MULMOD10/*.h*") + glob.glob("MULMOD10/private/*.h") +
                   glob.glob("program/*.h")),
    language="c++",
    extra_compile_args=flags,
)

setup(version=version(),
      options={"build": {"build_base": work}, "egg_info": {"egg_base": work}},
      packages=["facpoly"], package_dir={"facpoly": "python/facpoly"},
      package_data={"facpoly": ["py.typed", "*.pyi"]},
      cmdclass={"build_ext": build_ext_saying},
      libraries=libraries, ext_modules=[module])
