import gc
import os
import sys
import sysconfig
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
# Beside the checkout; a git worktree one level further down finds it beside its parent.
CORPUS = next(
    (d / "shared" / "corpus" for d in ROOT.parents if (d / "shared" / "corpus").is_dir()),
    ROOT.parent / "shared" / "corpus",
)

_GC_CALLBACKS_AT_START: list = []


def pytest_configure(config: pytest.Config) -> None:
    _GC_CALLBACKS_AT_START[:] = gc.callbacks
    config.addinivalue_line("markers", "strict_reads: the strict reader reads this text too, otherwise than leniently")
    if os.environ.get("ZYK_TEST_INSTALLED"):
        _require_installed()


def _require_installed() -> None:
    """`tools/dev test-wheel` runs the suite against the installed wheel: the packages under test
    must come from this environment's site-packages, never from the checkout's py/."""
    import libzyk
    import libzyk_examples
    import zyk

    site = {Path(sysconfig.get_path(kind)).resolve() for kind in ("purelib", "platlib")}
    for module in (libzyk, zyk, libzyk_examples):
        where = Path(module.__file__ or "").resolve()
        if not any(where.is_relative_to(s) for s in site):
            raise pytest.UsageError(
                f"{module.__name__} is imported from {where}, not from the installed package in {sys.prefix}"
            )


def pytest_report_header(config: pytest.Config) -> list[str]:
    import libzyk
    import zyk

    return [f"libzyk {libzyk.__version__} from {libzyk.__file__}", f"zyk from {zyk.__file__}"]


def pytest_unconfigure(config: pytest.Config) -> None:
    # The session leaves the collector's callbacks as it found them. The interpreter drops that
    # list only after its last collection at exit, so a callback left there (hypothesis adds
    # one to time collections) keeps its module's globals alive past the module cleanup. Their
    # __loader__ is pytest's assertion rewriter, which holds the config, the session and every
    # test item with its parametrize values and its module's globals: nanobind would report
    # each libzyk object among them as leaked. A reference the module itself leaks still is.
    gc.callbacks[:] = _GC_CALLBACKS_AT_START


@pytest.fixture(scope="session")
def corpus() -> Path:
    if not CORPUS.is_dir():
        pytest.skip("the shared corpus is not beside the checkout")
    return CORPUS
