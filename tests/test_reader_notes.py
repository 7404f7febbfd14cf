"""Where a refused text went wrong: every ValueError of from_pdb, from_sdf and from_xyz keeps its
message and carries notes with the line where reading stopped (and, for some PDB errors, a hint).
A PDB text without any atom record says on the log why the result is empty."""

import logging
import re

import pytest

import libzyk
from conftest import CORPUS
from pdb_text import atom, conect, hetatm, text

LOGGER = "libzyk.convert.pdb"
BLANK_ELEMENT = (
    "columns 77-78 (element symbol) are blank; reading with zyk.read(..., lenient=True) infers elements from atom names"
)
SHORT_ATOM_LINE = (
    "the line ends before columns 77-78 (element symbol); reading with zyk.read(..., lenient=True) "
    "infers elements from atom names"
)
READERS = {"pdb": libzyk.from_pdb, "sdf": libzyk.from_sdf, "xyz": libzyk.from_xyz}
CONTEXT = {"pdb": "PDB parse error", "sdf": "SDF parse error", "xyz": "XYZ parse error"}


def refusal(reader, contents):
    with pytest.raises(ValueError) as info:
        READERS[reader](contents)
    return info.value


def notes_of(error):
    return getattr(error, "__notes__", [])


def note(line, shown):
    """The note for line `line` holding `shown` (None: an empty line; END: past the text)."""
    if shown is None:
        return f"line {line} (empty)"
    if shown is END:
        return f"line {line} (after the end of the text)"
    return f"line {line}: {shown}"


END = object()


def check(reader, contents, message, line, shown, hint=None):
    """The reader refuses `contents` with exactly the message it always had, and notes naming
    the line (and the hint, if one is given), nothing else."""
    error = refusal(reader, contents)
    assert str(error) == f"{CONTEXT[reader]}: {message}"
    assert error.args == (f"{CONTEXT[reader]}: {message}",)
    assert notes_of(error) == [note(line, shown)] + ([hint] if hint else [])


# ---- PDB: every kind of error, on the line between two good ones ----------------------------

GOOD = atom(1, "CA", "GLY", "A", 1, "C")
GOOD2 = atom(2, "CB", "GLY", "A", 1, "C")
LIGAND = [hetatm(1 + i, name, "LIG", "A", 1, el, x=float(i)) for i, (name, el) in enumerate([("C1", "C"), ("O1", "O")])]


@pytest.mark.parametrize(
    "bad, message, hint",
    [
        pytest.param("XY", "invalid line length, expected '> 3', found '2'", None, id="two-characters"),
        pytest.param("ATOM ", "invalid line length, expected '> 6', found '5'", None, id="five-characters"),
        pytest.param("XYZ", "invalid line, expected 'END', found 'XYZ'", None, id="three-characters"),
        pytest.param(GOOD[:76] + "  ", "invalid symbol ", BLANK_ELEMENT, id="blank-element"),
        pytest.param(GOOD[:77], "invalid symbol ", BLANK_ELEMENT, id="element-column-77-blank-78-missing"),
        pytest.param(GOOD[:66], "invalid symbol ", SHORT_ATOM_LINE, id="ends-before-element"),
        pytest.param(GOOD[:76] + "Qq", "invalid symbol Qq", None, id="unknown-element"),
        pytest.param(GOOD[:6] + "     " + GOOD[11:], "expected int at 2:6-11", None, id="blank-serial"),
        pytest.param(GOOD[:22] + "  x1" + GOOD[26:], "expected int at 2:22-26", None, id="residue-number"),
        pytest.param(GOOD[:78] + "2x", "expected int at 2:78-80", None, id="charge"),
        pytest.param("CONECT    1   x2", "expected int at 2:11-16", None, id="conect-serial"),
        pytest.param("HELIX    x   1 GLY A    1  GLY A    1", "expected int at 2:7-10", None, id="helix"),
        pytest.param("SEQRES   1 A    x  GLY", "expected int at 2:13-17", None, id="seqres"),
        pytest.param(
            GOOD[:30] + "   1.0.0" + GOOD[38:],
            "expected float at 2:30-38",
            "columns 31-38 (x coordinate) are blank or not a number",
            id="x",
        ),
        pytest.param(
            GOOD[:46] + "    1e  " + GOOD[54:],
            "expected float at 2:46-54",
            "columns 47-54 (z coordinate) are blank or not a number",
            id="z",
        ),
        pytest.param(
            GOOD[:54],
            "expected float at 2:54-60",
            "columns 55-60 (occupancy) are blank or not a number",
            id="no-occupancy",
        ),
        pytest.param(
            GOOD[:60] + "      " + GOOD[66:],
            "expected float at 2:60-66",
            "columns 61-66 (temperature factor) are blank or not a number",
            id="temperature-factor",
        ),
        pytest.param(
            GOOD[:15] + "\u00c5" + GOOD[17:],
            "non-ASCII character across field boundary at 2:12-16",
            None,
            id="split-character",
        ),
    ],
)
def test_pdb_line_errors_name_their_line(bad, message, hint):
    check("pdb", text(GOOD, bad, GOOD2), message, 2, bad, hint)


def test_pdb_empty_line_is_named_as_empty():
    check("pdb", text(GOOD, "", GOOD2), "invalid line length, expected '> 3', found '0'", 2, None)


@pytest.mark.parametrize(
    "lines, serial, line",
    [
        pytest.param([conect(1, 2), conect(2, 9), *LIGAND], 9, 2, id="second-conect-names-the-missing-serial"),
        pytest.param([conect(9, 1), *LIGAND], 9, 1, id="first-line"),
        pytest.param(
            [
                "MODEL        1",
                *LIGAND,
                hetatm(3, "N1", "LIG", "A", 1, "N"),
                "ENDMDL",
                "MODEL        2",
                *LIGAND,
                "ENDMDL",
                conect(1, 2),
                conect(3, 1),
            ],
            3,
            11,
            id="missing-from-model-two",
        ),
    ],
)
def test_pdb_missing_conect_serial_names_the_conect_line(lines, serial, line):
    check(
        "pdb",
        text(*lines),
        f"invalid connection for atom index {serial}, references and atom that does not exist",
        line,
        lines[line - 1],
    )


# ---- SDF: every kind of error, in the second record --------------------------------------------

COUNTS_TAIL = "  0  0  0  0  0  0  0  0999 V2000"


def atom_line(symbol="C", x="0.0000", code=0, tail="  0  0  0"):
    return f"{x:>10}{'0.0000':>10}{'0.0000':>10} {symbol:<3} 0{code:3d}{tail}"


def bond_line(a, b, kind=1, stereo=0):
    return f"{a:3d}{b:3d}{kind:3d}{stereo:3d}"


def record(atoms=None, bonds=None, props=("M  END",), data=(), counts=None, header=("mol", "  zyk", "")):
    """The lines of one record, terminator included."""
    atoms = [atom_line("C"), atom_line("O")] if atoms is None else list(atoms)
    bonds = [bond_line(1, 2)] if bonds is None else list(bonds)
    counts = f"{len(atoms):3d}{len(bonds):3d}" + COUNTS_TAIL if counts is None else counts
    return [*header, counts, *atoms, *bonds, *props, *data, "$$$$"]


FIRST = record()  # a good record before the bad one: lines count over the whole text
CHG_ATOMS = dict(props=("M  CHG  1   1  -1", "M  END"))


def chg(line):
    return dict(props=(line, "M  END"))


# (record lines, 1-based line of the bad line within the record, state, message)
SDF_PARSE = [
    pytest.param(["mol", "  zyk", "$$$$"], 3, "HeaderBlock", "missing header line", id="HeaderLine"),
    pytest.param(
        record(counts="  x  1" + COUNTS_TAIL), 4, "CountsLine", "could not parse number of atoms", id="ParseNumAtoms"
    ),
    pytest.param(
        record(counts="  2  x" + COUNTS_TAIL), 4, "CountsLine", "could not parse number of bonds", id="ParseNumBonds"
    ),
    pytest.param(
        record(counts="  2  1  0  0  0  0            999 V3000"),
        4,
        "CountsLine",
        "unsupported format, only V2000 is supported by this parser",
        id="UnsupportedFormat",
    ),
    pytest.param(
        record(atoms=[atom_line("C"), atom_line("Xq")]), 6, "AtomBlock", "could not parse symbol", id="ParseSymbol"
    ),
    pytest.param(
        record(atoms=[atom_line("C", x="abc"), atom_line("O")]),
        5,
        "AtomBlock",
        "could not parse x coordinate",
        id="ParseX",
    ),
    pytest.param(
        record(atoms=[atom_line("C"), atom_line("O")[:10] + "       y.0" + atom_line("O")[20:]]),
        6,
        "AtomBlock",
        "could not parse y coordinate",
        id="ParseY",
    ),
    pytest.param(
        record(atoms=[atom_line("C")[:20] + "          " + atom_line("C")[30:], atom_line("O")]),
        5,
        "AtomBlock",
        "could not parse z coordinate",
        id="ParseZ",
    ),
    pytest.param(
        record(atoms=[atom_line("C", code=4), atom_line("O")]),
        5,
        "AtomBlock",
        "could not parse charge",
        id="ParseCharge",
    ),
    pytest.param(
        record(atoms=[atom_line("C", tail=" " * 17 + "  1  0  0"), atom_line("O")]),
        5,
        "AtomBlock",
        "could not parse atom-atom mapping number",
        id="ParseAtomAtomMappingNumber",
    ),
    pytest.param(
        record(atoms=[atom_line("C")[:30], atom_line("O")]),
        5,
        "AtomBlock",
        "line shorter than the expcted length",
        id="LineTooShort",
    ),
    pytest.param(
        record(bonds=["  x  2  1  0"]), 7, "BondBlock", "could not parse first bond atom index", id="ParseBondAtom1"
    ),
    pytest.param(
        record(bonds=["  1  x  1  0"]), 7, "BondBlock", "could not parse second bond atom index", id="ParseBondAtom2"
    ),
    pytest.param(record(bonds=["  1  2  x  0"]), 7, "BondBlock", "could not parse bond type", id="ParseBondType"),
    pytest.param(
        record(bonds=[bond_line(1, 2, 5)]),
        7,
        "BondBlock",
        "bond type not part of SDF standard",
        id="BondTypeNotAllowed",
    ),
    pytest.param(
        record(**chg("M  CHG  x   1  -1")),
        8,
        "PropertiesBlock",
        "could not parse CHG count",
        id="ParsePropertyCHGCount",
    ),
    pytest.param(
        record(**chg("M  CHG  9   1  -1")), 8, "PropertiesBlock", "HG count out of range", id="PropertyCHGCount"
    ),
    pytest.param(
        record(**chg("M  CHG  1   x  -1")),
        8,
        "PropertiesBlock",
        "could not parse CHG index",
        id="ParsePropertyCHGIndex",
    ),
    pytest.param(
        record(**chg("M  CHG  1   1  -x")),
        8,
        "PropertiesBlock",
        "could not parse CHG charge",
        id="ParsePropertyCHGCharge",
    ),
    pytest.param(
        record(**chg("M  CHG  1   3  -1")), 8, "PropertiesBlock", "CHG index out of range", id="PropertyCHGIndex"
    ),
    pytest.param(
        record(data=("no key here", "value", "")), 9, "DataItems", "could not parse data item key", id="ParseDataKey"
    ),
]


@pytest.mark.parametrize("bad, line, state, message", SDF_PARSE)
def test_sdf_parse_errors_name_their_line_in_the_whole_text(bad, line, state, message):
    whole = len(FIRST) + line
    check(
        "sdf",
        "\n".join(FIRST + bad) + "\n",
        f"error parsing SDF: line {whole} state {state}: {message}",
        whole,
        bad[line - 1] or None,
    )


@pytest.mark.parametrize(
    "after, line, shown",
    [
        pytest.param("\n", 1, None, id="blank-line-after-the-last-terminator"),
        pytest.param("junk\nmore\n", 1, "junk", id="text-after-the-last-terminator"),
    ],
)
def test_sdf_missing_terminator_names_the_first_line_after_the_last_terminator(after, line, shown):
    whole = len(FIRST) + line
    check(
        "sdf",
        "\n".join(FIRST) + "\n" + after,
        f"error parsing SDF: line {whole} state HeaderBlock: could not find correctly formatted terminator",
        whole,
        shown,
    )


@pytest.mark.parametrize(
    "bad, line, message",
    [
        pytest.param(
            record(bonds=[bond_line(1, 2), bond_line(1, 2, 1, 2)]),
            8,
            "Unexpected stereochemistry value 2",
            id="UnexpectedStereochemistry",
        ),
        pytest.param(
            record(bonds=[bond_line(1, 2), bond_line(1, 3)]),
            8,
            "invalid connectivity between: AtomRef(0) and AtomRef(2)",
            id="InvalidTRC-bond-to-a-missing-atom",
        ),
        pytest.param(
            record(bonds=[bond_line(1, 2), bond_line(0, 2)]),
            8,
            "invalid connectivity between: AtomRef(4294967295) and AtomRef(1)",
            id="InvalidTRC-atom-zero",
        ),
        pytest.param(
            record(data=("> <TETHERED ATOMS>", "1,2", "3, 4", "")),
            11,
            "error parsing constraints",
            id="ConstraintsParse",
        ),
    ],
)
def test_sdf_conversion_errors_name_the_line_at_fault(bad, line, message):
    whole = len(FIRST) + line
    check("sdf", "\n".join(FIRST + bad) + "\n", message, whole, bad[line - 1])


def test_a_later_parse_error_outranks_an_earlier_conversion_error_and_names_its_own_line():
    bad_bond = record(bonds=[bond_line(1, 2, 1, 2)])
    bad_symbol = record(atoms=[atom_line("Xq"), atom_line("O")])
    line = len(bad_bond) + 5
    check(
        "sdf",
        "\n".join(bad_bond + bad_symbol) + "\n",
        f"error parsing SDF: line {line} state AtomBlock: could not parse symbol",
        line,
        bad_symbol[4],
    )


# ---- XYZ: every kind of error -----------------------------------------------------------------


@pytest.mark.parametrize(
    "contents, message, line, shown",
    [
        pytest.param(
            "three\ncomment\n", "parsing atom count: invalid digit found in string", 1, "three", id="ParseAtomCount"
        ),
        pytest.param("", "parsing atom count: cannot parse integer from empty string", 1, None, id="empty-text"),
        pytest.param("1\n   \nC 0 0 0\n", "missing comment: line is empty", 2, "   ", id="MissingComment"),
        pytest.param("1\n", "missing comment: line is empty", 2, END, id="no-comment"),
        pytest.param("3\nc\nC 0 0 0\nC 1 0\nC 2 0 0\n", "missing atom line", 4, "C 1 0", id="MissingAtomLine"),
        pytest.param("3\nc\nC 0 0 0\n\nC 2 0 0\n", "missing atom line", 4, None, id="blank-atom-line"),
        pytest.param("2\nc\nC 0 0 0\n", "missing atom line", 4, END, id="too-few-lines"),
        pytest.param(
            "2\nc\nC 0 0 0\nQq 1 0 0\n",
            "parsing atom line: invalid atom symbol Qq",
            4,
            "Qq 1 0 0",
            id="ParseAtomLine-symbol",
        ),
        pytest.param(
            "2\nc\nC 0 0 0\nC 1 x 0\n",
            "parsing atom line: invalid float literal",
            4,
            "C 1 x 0",
            id="ParseAtomLine-float",
        ),
    ],
)
def test_xyz_errors_name_their_line(contents, message, line, shown):
    check("xyz", contents, message, line, shown)


# ---- where the line stands and what it holds: the same rules for all three readers -----------

LONG_TAIL = " " + "9" * 130
ACCENTS = "\u00e9" * 130
OCCUPANCY = "columns 55-60 (occupancy) are blank or not a number"
BAD_OCCUPANCY = GOOD[:54] + "  abc " + GOOD[60:]


@pytest.mark.parametrize(
    "reader, contents, message, line, shown, hint",
    [
        # first line
        pytest.param(
            "pdb",
            text("ATOM ", GOOD),
            "invalid line length, expected '> 6', found '5'",
            1,
            "ATOM ",
            None,
            id="pdb-first",
        ),
        pytest.param(
            "xyz", "C\nc\nC 0 0 0\n", "parsing atom count: invalid digit found in string", 1, "C", None, id="xyz-first"
        ),
        pytest.param(
            "sdf",
            "junk\n",
            "error parsing SDF: line 1 state HeaderBlock: could not find correctly formatted terminator",
            1,
            "junk",
            None,
            id="sdf-first",
        ),
        # last line without a line feed
        pytest.param(
            "pdb", GOOD + "\n" + GOOD2[:54], "expected float at 2:54-60", 2, GOOD2[:54], OCCUPANCY, id="pdb-last"
        ),
        pytest.param("xyz", "2\nc\nC 0 0 0\nC 1 0", "missing atom line", 4, "C 1 0", None, id="xyz-last"),
        pytest.param(
            "sdf",
            "\n".join(record(props=())),
            "error parsing SDF: line 8 state PropertiesBlock: line shorter than the expcted length",
            8,
            "$$$$",
            None,
            id="sdf-last-missing-M-END",
        ),
        # carriage returns before the line feeds stay out of the note
        pytest.param(
            "pdb",
            "\r\n".join([GOOD, GOOD2[:76] + "  ", GOOD]) + "\r\n",
            "invalid symbol ",
            2,
            GOOD2[:76] + "  ",
            BLANK_ELEMENT,
            id="pdb-crlf",
        ),
        pytest.param(
            "xyz",
            "2\r\nc\r\nC 0 0 0\r\nC 1 0 x\r\n",
            "parsing atom line: invalid float literal",
            4,
            "C 1 0 x",
            None,
            id="xyz-crlf",
        ),
        pytest.param(
            "sdf",
            "\r\n".join(record()) + "\r\n",
            "error parsing SDF: line 1 state HeaderBlock: could not find correctly formatted terminator",
            1,
            "mol",
            None,
            id="sdf-crlf",
        ),
        # lines over 100 characters are cut
        pytest.param(
            "pdb",
            text(GOOD, BAD_OCCUPANCY + LONG_TAIL),
            "expected float at 2:54-60",
            2,
            (BAD_OCCUPANCY + LONG_TAIL)[:100] + "...",
            OCCUPANCY,
            id="pdb-long",
        ),
        pytest.param(
            "xyz",
            "1\nc\nC 0 0 x" + LONG_TAIL + "\n",
            "parsing atom line: invalid float literal",
            3,
            ("C 0 0 x" + LONG_TAIL)[:100] + "...",
            None,
            id="xyz-long",
        ),
        pytest.param(
            "sdf",
            "\n".join(record(atoms=[atom_line("Xq", tail=LONG_TAIL)])) + "\n",
            "error parsing SDF: line 5 state AtomBlock: could not parse symbol",
            5,
            atom_line("Xq", tail=LONG_TAIL)[:100] + "...",
            None,
            id="sdf-long",
        ),
        # non-ASCII lines, cut after 100 characters (not bytes)
        pytest.param(
            "pdb",
            text(GOOD, "\u00c5B"),
            "invalid line, expected 'END', found '\u00c5B'",
            2,
            "\u00c5B",
            None,
            id="pdb-non-ascii",
        ),
        pytest.param(
            "pdb",
            text(GOOD, BAD_OCCUPANCY + ACCENTS),
            "expected float at 2:54-60",
            2,
            (BAD_OCCUPANCY + ACCENTS)[:100] + "...",
            OCCUPANCY,
            id="pdb-non-ascii-long",
        ),
        pytest.param(
            "xyz",
            "1\nc\n\u00c5 0 0 0\n",
            "parsing atom line: invalid atom symbol \u00c5",
            3,
            "\u00c5 0 0 0",
            None,
            id="xyz-non-ascii",
        ),
        pytest.param(
            "sdf",
            "\n".join(record(atoms=[atom_line("\u00c5")])) + "\n",
            "error parsing SDF: line 5 state AtomBlock: could not parse symbol",
            5,
            atom_line("\u00c5"),
            None,
            id="sdf-non-ascii",
        ),
    ],
)
def test_the_note_shows_the_line_as_written(reader, contents, message, line, shown, hint):
    check(reader, contents, message, line, shown, hint)


# ---- the corpus: every file reads, or its error names the line -------------------------------


def corpus_files():
    if not CORPUS.is_dir():
        return []
    folders = ["pdb", "sdf", "wild/pdb", "wild/xyz"]
    return sorted(
        p for folder in folders for p in (CORPUS / folder).iterdir() if p.suffix in (".pdb", ".ent", ".sdf", ".xyz")
    )


NOTE = re.compile(r"line (\d+)(?:: (.*)| \(empty\))\Z", re.S)


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: str(p.relative_to(CORPUS)))
def test_corpus_files_read_or_name_the_line(path, caplog):
    reader = {".pdb": "pdb", ".ent": "pdb", ".sdf": "sdf", ".xyz": "xyz"}[path.suffix]
    contents = path.read_text(errors="replace")
    caplog.set_level(logging.WARNING, logger=LOGGER)
    try:
        READERS[reader](contents)
    except ValueError as error:
        notes = notes_of(error)
        assert notes, f"{path.name}: {error} has no note"
        found = NOTE.match(notes[0])
        assert found, notes[0]
        number, shown = int(found[1]), found[2]
        lines = contents.split("\n")
        assert 1 <= number <= len(lines)
        if shown is not None:
            assert lines[number - 1].startswith(shown.removesuffix("..."))
    assert not [r for r in caplog.records if r.getMessage().startswith("no ATOM or HETATM records")]


# ---- a PDB text without atom records ---------------------------------------------------------


def pdb_warnings(caplog):
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == LOGGER]


@pytest.mark.parametrize(
    "contents, message",
    [
        pytest.param(
            "/some/path.pdb",
            "no ATOM or HETATM records in 1 line(s) of text; was a file name passed instead of the file's contents?",
            id="file-name",
        ),
        pytest.param(
            "/some/path.pdb\n",
            "no ATOM or HETATM records in 1 line(s) of text; was a file name passed instead of the file's contents?",
            id="file-name-with-line-feed",
        ),
        pytest.param("", "no ATOM or HETATM records in 0 line(s) of text; no models read", id="empty"),
        pytest.param(
            text("HEADER    SOMETHING", "REMARK   1 NOTHING HERE", "END"),
            "no ATOM or HETATM records in 3 line(s) of text; no models read",
            id="header-only",
        ),
    ],
)
def test_text_without_atom_records_says_why_nothing_was_read(caplog, contents, message):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    assert libzyk.from_pdb(contents) == []
    assert pdb_warnings(caplog) == [(logging.WARNING, message)]


def test_a_clean_file_logs_nothing(corpus, caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    assert len(libzyk.from_pdb((corpus / "pdb" / "1a8o.pdb").read_text())) == 1
    assert caplog.records == []
