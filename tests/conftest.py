import gc
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
# Beside the checkout; a git worktree one level further down finds it beside its parent.
CORPUS = next((d / "shared" / "corpus" for d in ROOT.parents if (d / "shared" / "corpus").is_dir()),
              ROOT.parent / "shared" / "corpus")

_GC_CALLBACKS_AT_START: list = []


def pytest_configure(config: pytest.Config) -> None:
    _GC_CALLBACKS_AT_START[:] = gc.callbacks
    config.addinivalue_line("markers", "strict_reads: the strict reader reads this text too, otherwise than leniently")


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
