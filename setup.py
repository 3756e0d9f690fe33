"""The one build step pip needs beyond pyproject.toml: the extension
kelvrane._kelvrane is built by the project's CMake build, configured for the
interpreter pip installs for, with only the reader and the module, and its
file is put where setuptools packs the wheel. The module links the reader
statically, so the wheel holds its own copy of it; it needs OpenCV's shared
libraries (Debian's libopencv-core, -imgproc, -imgcodecs) at run time.

CMAKE_ARGS (space-separated) adds options to the configure step, e.g.
CMAKE_ARGS="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs, as CMake itself reads it.
"""
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-Wno-dev",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-DKELVRANE_PYTHON=ON",
            "-DKELVRANE_TESTS=OFF", "-DKELVRANE_BENCHMARKS=OFF", "-DKELVRANE_APP=OFF",
            "-DKELVRANE_GST_ELEMENT=OFF",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", ext.target], check=True)

        built = sorted((build / "python" / "kelvrane").glob("_kelvrane*.so"))
        if len(built) != 1:
            raise RuntimeError("the CMake build made %d extension files: %s" % (len(built), built))
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], destination)


# Everything setuptools writes while building stays in one ignored folder,
# apart from the CMake build trees of the checkout (build/, build-asan/, ...).
setup(
    ext_modules=[CMakeExtension("kelvrane._kelvrane", target="kelvrane_python")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
