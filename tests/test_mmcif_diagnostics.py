"""from_mmcif tells where: the note under an error names the line of the offending row, and
what the reader skips is told on the "libzyk.convert.mmcif" logger with its line."""

from __future__ import annotations

import logging
from pathlib import Path

import pytest

import libzyk
from conftest import CORPUS
from mmcif_text import ATOM_COLUMNS, atom, atom_sites, cif

LOGGER = "libzyk.convert.mmcif"
SITE_COLUMNS = (
    "type_symbol",
    "label_atom_id",
    "label_comp_id",
    "auth_asym_id",
    "auth_seq_id",
    "Cartn_x",
    "Cartn_y",
    "Cartn_z",
    "pdbx_PDB_model_num",
)
HEAVY_WATER_HINT = "deuterium/tritium type symbols; reading with zyk.read(..., lenient=True) reads them as hydrogen"
NO_SYMBOL_HINT = 'the atom site has no type symbol (".", "?" or no _atom_site.type_symbol column)'


def site(symbol: str = "O", seq: int = 1, model: int = 1, name: str = "O") -> str:
    return f"{symbol} {name} HOH A {seq} {seq}.0 0.0 0.0 {model}"


def site_loop(*rows: str, columns: tuple[str, ...] = SITE_COLUMNS) -> list[str]:
    return ["loop_", *(f"_atom_site.{c}" for c in columns), *rows, "#"]


def text_of(*lines: str) -> str:
    return "\n".join(lines) + "\n"


def line_of(text: str, marker: str) -> int:
    """The 1-based number of the one line holding `marker`."""
    (number,) = [i for i, line in enumerate(text.split("\n"), 1) if marker in line]
    return number


def failure(text: str) -> ValueError:
    with pytest.raises(ValueError) as err:
        libzyk.from_mmcif(text)
    return err.value


# --- The note under an invalid element ----------------------------------------------------------


def first_row() -> tuple[str, str]:
    return text_of("data_x", *site_loop(site("QX", name="BAD"), site(), site())), "BAD"


def later_row() -> tuple[str, str]:
    return text_of("data_x", *site_loop(site(), site(seq=2), site("QX", seq=3, name="BAD"))), "BAD"


def split_row() -> tuple[str, str]:
    # The row starts with its atom name; its type symbol stands on the next line.
    columns = (
        "label_atom_id",
        "label_comp_id",
        "auth_asym_id",
        "auth_seq_id",
        "type_symbol",
        "Cartn_x",
        "Cartn_y",
        "Cartn_z",
    )
    return text_of("data_x", *site_loop("O HOH A 1 O 0 0 0", "BAD HOH A 2", "QX 1 0 0", columns=columns)), "BAD"


def after_comments_and_blank_lines() -> tuple[str, str]:
    return text_of("data_x", *site_loop(site(), "# a comment", "", site("QX", seq=2, name="BAD"))), "BAD"


def second_block() -> tuple[str, str]:
    return text_of("data_good", *site_loop(site()), "data_bad", *site_loop(site("QX", name="BAD"))), "BAD"


def interleaved_models() -> tuple[str, str]:
    # The bad row belongs to model 2, whose rows sit between those of model 1.
    return text_of(
        "data_x", *site_loop(site(model=1), site(model=2), site(seq=2, model=1), site("QX", seq=2, model=2, name="BAD"))
    ), "BAD"


def crlf() -> tuple[str, str]:
    text, marker = later_row()
    return text.replace("\n", "\r\n"), marker


ROWS = [first_row, later_row, split_row, after_comments_and_blank_lines, second_block, interleaved_models, crlf]


@pytest.mark.parametrize("case", ROWS, ids=[c.__name__ for c in ROWS])
def test_invalid_element_notes_the_line_where_its_row_starts(case) -> None:
    text, marker = case()
    err = failure(text)
    assert str(err) == "mmCIF parse error: invalid element symbol: QX"
    number = line_of(text, marker)
    line = text.split("\n")[number - 1].removesuffix("\r")
    assert err.__notes__ == [f"line {number}: {line}"]


def test_a_long_row_is_cut_in_the_note() -> None:
    row = site("QX", name="BAD") + " " + "9" * 150
    text = text_of("data_x", *site_loop(row, columns=(*SITE_COLUMNS, "B_iso_or_equiv")))
    err = failure(text)
    assert err.__notes__ == [f"line {line_of(text, 'BAD')}: {row[:100]}..."]


@pytest.mark.parametrize(
    "symbol, shown, hint",
    [
        ("D", "D", HEAVY_WATER_HINT),
        ("T", "T", HEAVY_WATER_HINT),
        ("d", "d", HEAVY_WATER_HINT),
        ("?", "", NO_SYMBOL_HINT),
        (".", "", NO_SYMBOL_HINT),
        ("Dx", "Dx", None),
        ("QX", "QX", None),
    ],
)
def test_hints_follow_the_line_where_they_help(symbol: str, shown: str, hint: str | None) -> None:
    text = cif(atom_sites([atom("O", "HOH", 1), atom("X1", "UNL", 2, el=symbol)]))
    err = failure(text)
    assert str(err) == "mmCIF parse error: invalid element symbol: " + shown
    number = line_of(text, " X1 ")
    assert err.__notes__ == [f"line {number}: {text.split(chr(10))[number - 1]}"] + ([hint] if hint else [])


def test_a_missing_type_symbol_column_is_noted_and_told(caplog: pytest.LogCaptureFixture) -> None:
    columns = tuple(c for c in ATOM_COLUMNS if c != "type_symbol")
    text = cif(atom_sites([atom("O", "HOH", 1)], columns))
    with caplog.at_level(logging.WARNING, logger=LOGGER):
        err = failure(text)
    assert str(err) == "mmCIF parse error: invalid element symbol: "
    number = line_of(text, "ATOM 1 ")
    assert err.__notes__ == [f"line {number}: {text.split(chr(10))[number - 1]}", NO_SYMBOL_HINT]
    assert messages(caplog) == [
        f"mmCIF: line {line_of(text, '_atom_site.group_PDB')}: the _atom_site loop lacks type_symbol; "
        "atoms have no element symbol"
    ]


# --- What the reader skips ------------------------------------------------------------------


def messages(caplog: pytest.LogCaptureFixture) -> list[str]:
    assert all(r.name == LOGGER and r.levelno == logging.WARNING for r in caplog.records)
    return [r.getMessage() for r in caplog.records]


def dropped(line: int, count: int, category: str, columns: int, first: int) -> str:
    return (
        f"mmCIF: line {line}: skipped {count} row(s) of loop {category} whose value count differs from its "
        f"{columns} column(s) (the first has {first})"
    )


CONF_COLUMNS = (
    "conf_type_id",
    "id",
    "beg_label_comp_id",
    "beg_auth_asym_id",
    "beg_auth_seq_id",
    "end_label_comp_id",
    "end_auth_asym_id",
    "end_auth_seq_id",
)

# (id, lines of the text, the messages heard). Line numbers are those of the lines listed.
EVENTS = [
    (
        "rows with too many values",
        ["data_x", *site_loop(site(), site() + " 7", site(), site() + " 8 9")],
        [dropped(13, 2, "_atom_site", 9, 10)],
    ),
    (
        "a row cut short by the next tag",
        ["data_x", *site_loop(site())[:-1], "O O HOH", "_entry.id x"],
        [dropped(13, 1, "_atom_site", 9, 3)],
    ),
    (
        "rows of a connection loop",
        ["data_x", *site_loop(site()), "loop_", "_struct_conn.id", "_struct_conn.conn_type_id", "a b c", "d e"],
        [dropped(17, 1, "_struct_conn", 2, 3)],
    ),
    (
        "rows of a helix loop",
        ["data_x", *site_loop(site()), "loop_", *(f"_struct_conf.{c}" for c in CONF_COLUMNS), "HELX_P H1"],
        [dropped(23, 1, "_struct_conf", 8, 2)],
    ),
    # A loop the reader never reads loses nothing it would use (multi-line text fields do this).
    (
        "rows of a loop nobody reads",
        ["data_x", *site_loop(site()), "loop_", "_citation.id", "_citation.title", "1 a b"],
        [],
    ),
    (
        "no coordinate columns",
        ["data_x", *site_loop("O O HOH A 1", columns=SITE_COLUMNS[:5])],
        ["mmCIF: line 3: the _atom_site loop lacks Cartn_x, Cartn_y, Cartn_z; those coordinates read as 0.0"],
    ),
    (
        "no z column",
        ["data_x", *site_loop("O O HOH A 1 1 2", columns=SITE_COLUMNS[:7])],
        ["mmCIF: line 3: the _atom_site loop lacks Cartn_z; those coordinates read as 0.0"],
    ),
    ("empty text", [""], ["mmCIF: no data block in 0 line(s) (no line starts with data_); nothing is read"]),
    (
        "no data block",
        site_loop(site()),
        ["mmCIF: no data block in 12 line(s) (no line starts with data_); nothing is read"],
    ),
    (
        "items before the first block",
        ["_entry.id x", "#", *site_loop(site()), "data_x", *site_loop(site())],
        ["mmCIF: line 1: skipped 2 item(s) and loop(s) before the first data block"],
    ),
    (
        "a block without atom sites",
        ["data_x", "_entry.id x"],
        ['mmCIF: line 1: data block "x" has no _atom_site loop; it gives no structure'],
    ),
    (
        "atom sites as single items",
        ["data_", "_atom_site.id 1", "_atom_site.type_symbol O"],
        ['mmCIF: line 1: data block "" has no _atom_site loop; it gives no structure'],
    ),
    (
        "a later block without atom sites",
        ["data_x", *site_loop(site()), "data_y", "#"],
        ['mmCIF: line 14: data block "y" has no _atom_site loop; it gives no structure'],
    ),
    (
        "atom sites without rows",
        ["data_x", "#", *site_loop()],
        ['mmCIF: line 4: the _atom_site loop of data block "x" has no rows; it gives no structure'],
    ),
    (
        "atom sites whose every row is dropped",
        ["data_x", *site_loop("O O")],
        [
            dropped(12, 1, "_atom_site", 9, 3),  # inside a row, "#" is a value
            'mmCIF: line 3: the _atom_site loop of data block "x" has no rows; it gives no structure',
        ],
    ),
    (
        "a loop without column tags",
        ["data_x", *site_loop(site()), "loop_", "1 2", "3"],
        ["mmCIF: line 14: skipped a loop_ without column tags and its 2 row(s)"],
    ),
]


@pytest.mark.parametrize("lines, heard", [e[1:] for e in EVENTS], ids=[e[0] for e in EVENTS])
def test_what_is_skipped_is_told_with_its_line(
    caplog: pytest.LogCaptureFixture, lines: list[str], heard: list[str]
) -> None:
    text = text_of(*lines) if lines != [""] else ""
    with caplog.at_level(logging.WARNING, logger=LOGGER):
        libzyk.from_mmcif(text)
    assert messages(caplog) == heard


@pytest.mark.parametrize("lines", [e[1] for e in EVENTS], ids=[e[0] for e in EVENTS])
def test_nothing_reaches_a_logger_that_does_not_listen(caplog: pytest.LogCaptureFixture, lines: list[str]) -> None:
    with caplog.at_level(logging.ERROR, logger=LOGGER):
        libzyk.from_mmcif(text_of(*lines))
    assert caplog.records == []


def test_the_kept_rows_still_read_beside_dropped_ones() -> None:
    (trc,) = libzyk.from_mmcif(text_of("data_x", *site_loop(site(), site(seq=2) + " 7", site(seq=3))))
    assert trc.topology.geometry[:, 0].tolist() == [1.0, 3.0]


def corpus_files() -> list[Path]:
    return sorted((CORPUS / "cif").glob("*.cif")) + sorted((CORPUS / "wild" / "cif").glob("*.cif"))


# Files that fail by design: deuterium written as "D".
FAILING = {"mmcif_5PTI.cif": "mmCIF parse error: invalid element symbol: D"}


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: f"{p.parent.name}/{p.name}")
def test_the_corpus_reads_without_a_word(caplog: pytest.LogCaptureFixture, path: Path) -> None:
    with caplog.at_level(logging.DEBUG, logger=LOGGER):
        try:
            assert libzyk.from_mmcif(path.read_text())
            assert path.name not in FAILING
        except ValueError as err:
            assert str(err) == FAILING.get(path.name)
            assert len(err.__notes__) == 2  # the line, and the hint on deuterium
    assert caplog.records == []
