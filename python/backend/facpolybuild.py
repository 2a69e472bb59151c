"""The build backend of the package facpoly: setuptools' own, except that
when the interpreter lacks the `wheel` package (which setuptools before 70.1
needs for its bdist_wheel) the wheel is written here, so that

    python3 -m pip install --no-build-isolation .

needs nothing but setuptools.  The wheel holds what `setup.py build` builds
(the package and its compiled module) with the metadata setuptools writes.
"""
import base64
import hashlib
import os
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

from setuptools import build_meta as _setuptools
from setuptools.build_meta import build_sdist, get_requires_for_build_sdist  # noqa: F401

__all__ = ["build_sdist", "build_wheel", "get_requires_for_build_sdist",
           "get_requires_for_build_wheel", "prepare_metadata_for_build_wheel"]


def haswheel():
    try:
        import wheel.bdist_wheel  # noqa: F401
    except ImportError:
        return False
    return True


def get_requires_for_build_wheel(config_settings=None):
    return _setuptools.get_requires_for_build_wheel(config_settings) if haswheel() else []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    """NAME-VERSION.dist-info in metadata_directory: setuptools' own, or
    (without wheel, which its dist_info needs too) the PKG-INFO of egg_info,
    the same metadata, as METADATA."""
    if haswheel():
        return _setuptools.prepare_metadata_for_build_wheel(metadata_directory, config_settings)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, "setup.py", "egg_info", "--egg-base", work], check=True,
                       stdout=subprocess.DEVNULL)
        (egginfo,) = [d for d in os.listdir(work) if d.endswith(".egg-info")]
        with open(os.path.join(work, egginfo, "PKG-INFO")) as f:
            metadata = f.read()
    fields = dict(line.split(": ", 1) for line in metadata.splitlines() if ": " in line)
    distinfo = "%s-%s.dist-info" % (fields["Name"], fields["Version"])
    os.makedirs(os.path.join(metadata_directory, distinfo), exist_ok=True)
    with open(os.path.join(metadata_directory, distinfo, "METADATA"), "w") as f:
        f.write(metadata)
    return distinfo


def tag():
    """The wheel tag of this interpreter and platform, as bdist_wheel names it."""
    interpreter = "cp%d%d" % sys.version_info[:2]
    soabi = sysconfig.get_config_var("SOABI") or ""
    abi = "cp" + soabi.split("-")[1] if soabi.startswith("cpython-") else "none"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "%s-%s-%s" % (interpreter, abi, platform)


def record(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    if haswheel():
        return _setuptools.build_wheel(wheel_directory, config_settings, metadata_directory)
    with tempfile.TemporaryDirectory() as work:
        if metadata_directory is None:
            metadata_directory = os.path.join(work, "metadata")
            os.mkdir(metadata_directory)
        distinfo = os.path.join(metadata_directory,
                                prepare_metadata_for_build_wheel(metadata_directory))
        lib = os.path.join(work, "lib")
        subprocess.run([sys.executable, "setup.py", "build", "--build-lib", lib], check=True)
        name = os.path.basename(distinfo)[:-len(".dist-info")]
        wheelname = "%s-%s.whl" % (name, tag())
        with open(os.path.join(distinfo, "WHEEL"), "w") as f:
            f.write("Wheel-Version: 1.0\nGenerator: facpolybuild\nRoot-Is-Purelib: false\n"
                    "Tag: %s\n" % tag())
        files = [(os.path.join(root, f), lib) for root, _, names in os.walk(lib) for f in names]
        files += [(os.path.join(root, f), metadata_directory)
                  for root, _, names in os.walk(distinfo) for f in names if f != "RECORD"]
        records = []
        with zipfile.ZipFile(os.path.join(wheel_directory, wheelname), "w",
                             zipfile.ZIP_DEFLATED) as whl:
            for path, base in sorted(files):
                arcname = os.path.relpath(path, base).replace(os.sep, "/")
                with open(path, "rb") as f:
                    data = f.read()
                whl.writestr(arcname, data)
                records.append(record(arcname, data))
            recordname = os.path.basename(distinfo) + "/RECORD"
            whl.writestr(recordname, "\n".join(records + [recordname + ",,"]) + "\n")
    return wheelname
