"""Structures past the PDB columns: serials from 100,000 and residue numbers from 10,000 are
written and read in hybrid-36 ("A0000", "A000"; then "a0000", "a000"); numbers that even
hybrid-36 cannot hold are write errors, never shifted columns."""

import pytest

import libzyk
from libzyk import TRC, Element
from pdb_text import atom, conect, helix, sheet, text

GOOD = atom(1, "C1", "LIG", "A", 1, "C", het=True)


def with_columns(line, start, field):
    return line[:start] + field + line[start + len(field) :]


def parse_error(contents):
    with pytest.raises(ValueError) as info:
        libzyk.from_pdb(contents)
    return str(info.value)


def write_error(trc):
    with pytest.raises(ValueError) as info:
        libzyk.to_pdb(trc)
    return str(info.value)


def lines_of(out, record):
    return [line for line in out.splitlines() if line.startswith(record)]


# ---- reading ----


@pytest.mark.parametrize(
    "serial, seq, want_seq",
    [
        ("99999", "9999", 9999),
        ("A0000", "A000", 10000),
        ("A0001", "A001", 10001),
        ("ZZZZZ", "ZZZZ", 1223055),
        ("a0000", "a000", 1223056),
        ("zzzzz", "zzzz", 2436111),
        ("  +12", "-999", -999),
    ],
)
def test_atom_serials_and_residue_numbers(serial, seq, want_seq):
    line = with_columns(with_columns(GOOD, 6, serial), 22, seq)
    other = with_columns(GOOD, 6, "    7")
    trc = libzyk.from_pdb(text(other, line, conect(serial.strip(), 7)))[0]
    assert sorted(trc.residues.seq_ns) == sorted({1, want_seq})
    # the CONECT serial finds the atom whose serial column held the same number
    assert [b.atoms for b in trc.topology.connectivity] == [(0, 1)]


@pytest.mark.parametrize(
    "start, field, message",
    [
        (6, "*****", "expected int at 1:6-11"),
        (6, " A000", "expected int at 1:6-11"),
        (6, "A000 ", "expected int at 1:6-11"),
        (6, "Aa000", "expected int at 1:6-11"),
        (6, "a000!", "expected int at 1:6-11"),
        (22, "****", "expected int at 1:22-26"),
        (22, " A00", "expected int at 1:22-26"),
        (22, "aA00", "expected int at 1:22-26"),
        (22, "-A00", "expected int at 1:22-26"),
    ],
)
def test_fields_neither_decimal_nor_hybrid36_are_errors(start, field, message):
    assert parse_error(text(with_columns(GOOD, start, field))) == "PDB parse error: " + message


def test_conect_serials_past_the_decimal_range():
    assert parse_error(text(GOOD, "CONECT    1A000!")) == "PDB parse error: expected int at 2:11-16"


def test_helix_and_sheet_residue_numbers_past_9999_find_their_residues():
    atoms = [atom(i + 1, "CA", "ALA", "A", seq, "C", x=float(i)) for i, seq in enumerate(["9999", "A000", "A001"])]
    trc = libzyk.from_pdb(
        text(
            helix(1, "1", ("ALA", "A", "9999", " "), ("ALA", "A", "A001", " ")),
            sheet(1, "S", 1, ("ALA", "A", "A000", " "), ("ALA", "A", "A001", " "), 0),
            *atoms,
        )
    )[0]
    assert trc.residues.seq_ns == [9999, 10000, 10001]
    helices, sheets = trc.chains.alpha_helices, trc.chains.beta_sheets
    assert (helices.start_residues, helices.end_residues) == ([0], [2])
    assert (sheets.start_residues, sheets.end_residues) == ([1], [2])


# ---- writing ----


def ligand(seq_n, count=1):
    return TRC(
        [Element.C] * count,
        [[float(i), 0, 0] for i in range(count)],
        labels=["C1"] * count,
        residues=[list(range(count))],
        residue_seqs=["LIG"],
        residue_seq_ns=[seq_n],
        residue_insertion_codes=[""],
    )


@pytest.mark.parametrize(
    "seq_n, columns",
    [
        (-999, "-999"),
        (9999, "9999"),
        (10000, "A000"),
        (10035, "A00Z"),
        (10036, "A010"),
        (1223055, "ZZZZ"),
        (1223056, "a000"),
        (2436111, "zzzz"),
    ],
)
def test_residue_numbers_fill_columns_23_to_26(seq_n, columns):
    line = lines_of(libzyk.to_pdb(ligand(seq_n)), "HETATM")[0]
    assert line[22:26] == columns
    assert len(line) == 80
    assert libzyk.from_pdb(line + "\n")[0].residues.seq_ns == [seq_n]


@pytest.mark.parametrize("seq_n", [-1000, -2147483648, 2436112, 2147483647])
def test_residue_numbers_hybrid36_cannot_hold_are_write_errors(seq_n):
    assert write_error(ligand(seq_n)) == f'PDB write error: residue number {seq_n} of "LIG" does not fit columns 23-26'


def test_helix_residue_numbers_that_do_not_fit_are_write_errors():
    trc = libzyk.from_pdb(
        text(
            helix(1, "1", ("ALA", "A", 1, " "), ("ALA", "A", 2, " ")),
            atom(1, "CA", "ALA", "A", 1, "C"),
            atom(2, "CA", "ALA", "A", 2, "C", x=3.8),
        )
    )[0]
    d = trc.to_dict()
    d["residues"]["seq_ns"] = [-1000, 2]
    assert write_error(TRC.from_dict(d)) == 'PDB write error: residue number -1000 of "ALA" does not fit columns 22-25'


def test_serials_past_99999_fill_columns_7_to_11_and_conect():
    n = 100_002
    trc = TRC(
        [Element.C] * n,
        [[0.0, 0.0, 0.0]] * n,
        residues=[list(range(n))],
        residue_seqs=["LIG"],
        connectivity=[(99_999, 100_000, 1), (100_000, 100_001, 2)],
    )
    out = libzyk.to_pdb(trc)
    assert [line[6:11] for line in lines_of(out, "HETATM")[-3:]] == ["99999", "A0000", "A0001"]
    assert lines_of(out, "CONECT") == ["CONECT99999A0000", "CONECTA0000A0001", "CONECTA0000A0001"]


# ---- round trip ----

RESIDUES = 12_000
PER_RESIDUE = 10  # 120,000 atoms


def big_structure(chain_count):
    n = RESIDUES * PER_RESIDUE
    per_chain = RESIDUES // chain_count
    # one chain is numbered 1 to 12,000; several chains each cross from 9,999 to 10,000
    first = 1 if chain_count == 1 else 10_000 - per_chain // 2
    return TRC(
        [Element.C] * n,
        [[(i % 1000) * 1.5, (i // 1000) * 1.25, (i % 7) * 0.5] for i in range(n)],
        labels=[f"C{k + 1}" for _ in range(RESIDUES) for k in range(PER_RESIDUE)],
        residues=[list(range(r * PER_RESIDUE, (r + 1) * PER_RESIDUE)) for r in range(RESIDUES)],
        residue_seqs=["DEC"] * RESIDUES,
        residue_seq_ns=[first + r % per_chain for r in range(RESIDUES)],
        residue_insertion_codes=[""] * RESIDUES,
        chains=[list(range(c * per_chain, (c + 1) * per_chain)) for c in range(chain_count)],
        connectivity=[(5, 110_000, 1), (99_999, 100_000, 2), (100_000, 100_001, 1), (119_998, 119_999, 3)],
    )


@pytest.mark.parametrize("chain_count", [1, 4])
def test_120000_atoms_in_12000_residues_read_back_unchanged(chain_count):
    trc = big_structure(chain_count)
    out = libzyk.to_pdb(trc)
    assert all(len(line) == 80 for line in lines_of(out, "HETATM"))
    [back] = libzyk.from_pdb(out)
    for name in ("symbols", "labels"):
        assert getattr(back.topology, name) == getattr(trc.topology, name)
    assert (back.topology.geometry == trc.topology.geometry).all()
    assert back.residues.residues == trc.residues.residues
    assert back.residues.seq_ns == trc.residues.seq_ns
    assert back.chains.chains == trc.chains.chains
    assert sorted((b.atoms, int(b.order)) for b in back.topology.connectivity) == sorted(
        (b.atoms, int(b.order)) for b in trc.topology.connectivity
    )


def test_seqres_stops_at_9999_residues_its_count_column_holds():
    seqres = lines_of(libzyk.to_pdb(big_structure(1)), "SEQRES")
    assert len(seqres) == 770  # 9999 names, 13 a line
    assert {line[13:17] for line in seqres} == {"9999"}
    assert seqres[-1][7:10] == "770"
