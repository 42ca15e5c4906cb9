"""Builds the Python package with CMake for `pip install .` (pyproject.toml).

CMake assembles the whole package in its build folder (python/CMakeLists.txt:
the module, its Python files, and beside them the array and message libraries
and every block with its description, where the module finds them); that
folder, without debugging information, is what the wheel holds. The version
is the one of CMakeLists.txt's project(). CMAKE_BUILD_PARALLEL_LEVEL sets the
number of compile jobs (default: every core).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    found = re.search(r"project\(plantsim VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project(plantsim VERSION ...)")
    return found.group(1)


class CMakePackage(build_ext):
    """Builds the package folder with CMake and copies it into the wheel's tree."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        f"-DPython_EXECUTABLE={sys.executable}", "-DPLANTSIM_BUILD_TESTS=OFF",
                        "-DPLANTSIM_BUILD_BENCHMARKS=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_plantsim", "--parallel", jobs], check=True)
        package = pathlib.Path(self.build_lib) / "plantsim"
        shutil.copytree(build / "python" / "plantsim", package, dirs_exist_ok=True)
        strip = shutil.which("strip")
        for library in package.glob("*.so"):
            if strip is not None:
                subprocess.run([strip, "--strip-debug", str(library)], check=True)


setup(
    version=project_version(),
    packages=["plantsim"],
    package_dir={"plantsim": "python/plantsim"},
    ext_modules=[Extension("plantsim._plantsim", sources=[])],
    cmdclass={"build_ext": CMakePackage},
    options={"build": {"build_base": "build-python"}},
)
