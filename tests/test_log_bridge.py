"""The readers' log events reach Python's logging exactly where a handler would take them."""

import logging

import pytest

import libzyk

# A text without atom records: the PDB reader logs one warning about it.
NO_ATOMS = "/path/to/x.pdb"


class Collect(logging.Handler):
    def __init__(self, level: int = logging.NOTSET) -> None:
        super().__init__(level)
        self.messages: list[str] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.messages.append(record.getMessage())


@pytest.fixture
def pdb_logger():
    """The reader's logger, restored afterwards with its ancestors."""
    loggers = [logging.getLogger(n) for n in ("libzyk.convert.pdb", "libzyk", "")]
    saved = [(lg, lg.level, list(lg.handlers), lg.propagate) for lg in loggers]
    yield loggers[0]
    for lg, level, handlers, propagate in saved:
        lg.setLevel(level)
        lg.handlers[:] = handlers
        lg.propagate = propagate


@pytest.mark.parametrize("where", ["libzyk.convert.pdb", "libzyk", ""])
def test_a_handler_on_the_logger_or_an_ancestor_hears_the_event(pdb_logger, where):
    handler = Collect()
    logging.getLogger(where).addHandler(handler)
    assert libzyk.from_pdb(NO_ATOMS) == []
    assert len(handler.messages) == 1 and "file name" in handler.messages[0]


def test_a_handler_above_a_logger_that_does_not_propagate_hears_nothing(pdb_logger):
    handler = Collect()
    logging.getLogger("").addHandler(handler)
    pdb_logger.propagate = False
    libzyk.from_pdb(NO_ATOMS)
    assert handler.messages == []


def test_a_level_above_warning_silences_the_event(pdb_logger):
    handler = Collect()
    pdb_logger.addHandler(handler)
    pdb_logger.setLevel(logging.ERROR)
    libzyk.from_pdb(NO_ATOMS)
    assert handler.messages == []


def test_without_any_handler_the_last_resort_prints_the_warning(pdb_logger, capsys):
    # The module's NullHandler keeps warnings off standard error; without it, logging's own
    # last resort prints them, as it does for any library.
    for name in ("libzyk.convert.pdb", "libzyk", ""):
        logging.getLogger(name).handlers[:] = []
    libzyk.from_pdb(NO_ATOMS)
    assert "file name" in capsys.readouterr().err


def test_with_logging_unconfigured_nothing_is_printed(capsys):
    libzyk.from_pdb(NO_ATOMS)
    assert capsys.readouterr().err == ""


def test_a_logger_class_of_its_own_decides_its_effective_level(monkeypatch):
    # The bridge asks such a logger (unlike a plain Logger, whose level it reads itself).
    class Verbose(logging.Logger):
        def getEffectiveLevel(self) -> int:
            return logging.WARNING

    logger = Verbose("libzyk.convert.pdb", logging.ERROR)
    logger.parent = logging.getLogger("libzyk")
    handler = Collect()
    logger.addHandler(handler)
    monkeypatch.setitem(logging.Logger.manager.loggerDict, "libzyk.convert.pdb", logger)
    libzyk.from_pdb(NO_ATOMS)
    assert len(handler.messages) == 1 and "file name" in handler.messages[0]


def test_logging_is_asked_again_at_every_call(pdb_logger):
    # What the bridge keeps between calls must not freeze the configuration it saw first.
    libzyk.from_pdb(NO_ATOMS)
    handler = Collect()
    pdb_logger.addHandler(handler)
    libzyk.from_pdb(NO_ATOMS)
    pdb_logger.removeHandler(handler)
    libzyk.from_pdb(NO_ATOMS)
    pdb_logger.addHandler(handler)
    pdb_logger.setLevel(logging.ERROR)
    libzyk.from_pdb(NO_ATOMS)
    assert len(handler.messages) == 1
