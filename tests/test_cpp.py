"""Builds and runs the C++ unit tests of the core (behaviour Python cannot reach), one pytest
item per C++ case, so that a failure names its case."""

import functools
import os
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
# Under the sanitizer suite the unit tests are built with the sanitizers as well.
SANITIZED = bool(os.environ.get("ZYK_SANITIZED"))
BUILD = ROOT / "build" / ("cpp-tests-asan" if SANITIZED else "cpp-tests")
BINARY = BUILD / "zyk_cpp_tests"
# The compiler and cmake run without the sanitizer runtimes the suite may have preloaded.
BUILD_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


@dataclass(frozen=True)
class Build:
    cases: tuple[str, ...] = ()
    skipped: str = ""  # why the cases cannot be built here
    failed: str = ""  # the build's or the listing's output


def cmake() -> str | None:
    here = Path(sys.executable).parent / "cmake"
    return str(here) if here.exists() else shutil.which("cmake")


@functools.cache
def build() -> Build:
    """Builds the test binary (incrementally) and lists its cases, once per session: the cases
    are needed to collect the tests, before any of them runs."""
    exe = cmake()
    if not exe:
        return Build(skipped="cmake is not available")
    steps = [
        [
            exe,
            "-S",
            str(ROOT),
            "-B",
            str(BUILD),
            "-DZYK_BUILD_MODULE=OFF",
            "-DZYK_BUILD_CPP_TESTS=ON",
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DZYK_SANITIZE={'ON' if SANITIZED else 'OFF'}",
            "-DZYK_WERROR=ON",
        ],
        [exe, "--build", str(BUILD), "--parallel", "2"],
    ]
    for step in steps:
        run = subprocess.run(step, capture_output=True, text=True, env=BUILD_ENV)
        if run.returncode != 0:
            return Build(failed=f"{' '.join(step)}\n{run.stdout}{run.stderr}")
    listed = subprocess.run([str(BINARY), "--list"], capture_output=True, text=True, timeout=60)
    if listed.returncode != 0 or not listed.stdout.strip():
        return Build(failed=f"{BINARY} --list exited {listed.returncode}\n{listed.stdout}{listed.stderr}")
    return Build(cases=tuple(listed.stdout.split()))


def pytest_generate_tests(metafunc: pytest.Metafunc) -> None:
    if "case" not in metafunc.fixturenames:
        return
    built = build()
    # Without cases there is still one item, which reports why.
    metafunc.parametrize("case", built.cases or [pytest.param("", id="build")])


@pytest.fixture(scope="module")
def test_binary() -> Path:
    built = build()
    if built.skipped:
        pytest.skip(built.skipped)
    if built.failed:
        pytest.fail(built.failed, pytrace=False)
    return BINARY


def test_case(test_binary: Path, case: str) -> None:
    run = subprocess.run([str(test_binary), "--run", case], capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        how = f"was killed by signal {-run.returncode}" if run.returncode < 0 else f"failed (exit {run.returncode})"
        pytest.fail(f"{case} {how}:\n{run.stderr}{run.stdout}", pytrace=False)
