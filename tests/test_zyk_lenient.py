"""Lenient reading (zyk.read(..., lenient=True)): each repair with its one warning, the strict
path left as the module's, and the files other programs write read as gemmi and Biopython read
them."""

import logging
import time
import warnings

import pytest

import libzyk
import zyk

# An ATOM line in full (80 columns) as the strict reader wants it; `line` below edits its columns.
FULL = "ATOM      1  CA  GLY A   1      11.104  -6.134   2.047  1.00 20.51      SEG1 C  "


def line(name=" CA ", residue="GLY ", serial="    1", tail="  1.00 20.51      SEG1 C  ", chain="A"):
    """Columns 1-54 of an ATOM line with these fields, then `tail` from column 55 on."""
    return f"ATOM  {serial} {name}{' '}{residue}{chain}   1      11.104  -6.134   2.047{tail}"


def read(text, caplog, lenient=True):
    caplog.clear()
    with caplog.at_level(logging.WARNING, logger="zyk"):
        structures = zyk.read(text.encode(), format="pdb", lenient=lenient)
    return structures, [r.getMessage() for r in caplog.records if r.name == "zyk"]


def elements(trc):
    return [str(e).split(".")[-1] for e in trc.topology.symbols]


assert line() == FULL


# Each kind of repair: a small text, the warning it gives (count and first line), and what it reads.
REPAIRS = [
    pytest.param(
        line(tail="  1.00 20.51      SEG1") + "\n" + line(name=" OD1", tail="  1.00 20.51") + "\n",
        "2 element symbols inferred from atom names, first at line 1",
        lambda t: elements(t[0]) == ["C", "O"],
        id="blank element columns",
    ),
    pytest.param(
        line(name=" MW ", residue="SOL ", tail="  1.00  0.00") + "\n",
        "1 atom whose name tells no element read as element X, first at line 1",
        lambda t: elements(t[0]) == ["X"],
        id="no element in the name",
    ),
    pytest.param(
        line(name="CA  ", residue="ABC ", tail="") + "\n",
        "1 ATOM/HETATM line without an occupancy read with occupancy 1.0, first at line 1",
        lambda t: elements(t[0]) == ["Ca"],
        id="line ends after the coordinates",
    ),
    pytest.param(
        line(tail="  0.50") + "\n",
        "1 ATOM/HETATM line without a temperature factor read with 0.0, first at line 1",
        lambda t: t[0].num_atoms == 1,
        id="line ends after the occupancy",
    ),
    pytest.param(
        FULL + "\n\n" + FULL.replace("    1  CA ", "    2  N  ").replace(" C  ", " N  ") + "\n   \n",
        "2 blank lines skipped, first at line 2",
        lambda t: t[0].num_atoms == 2,
        id="blank lines",
    ),
    pytest.param(
        "MODEL\n" + FULL + "\nENDMDL\nMODEL\n" + FULL + "\nENDMDL\n",
        "2 MODEL lines without a model number read as the start of a model, first at line 1",
        lambda t: len(t) == 2,
        id="bare MODEL",
    ),
    pytest.param(
        "MODEL        1\n" + FULL + "\nMODEL        2\n" + FULL + "\n" + FULL + "\nENDMDL\n",
        "1 MODEL line without ENDMDL before it closed the model it followed, first at line 3",
        lambda t: [m.num_atoms for m in t] == [1, 2],
        id="MODEL without ENDMDL",
        marks=pytest.mark.strict_reads,
    ),
    pytest.param(
        line(serial="99999", residue="LIG ")
        + "\n"
        + line(serial="*****", residue="LIG ")
        + "\n"
        + line(serial="*****", residue="LIG ")
        + "\n"
        + "CONECTA0000A0001\n",
        "2 serial numbers of asterisks read as the previous serial + 1, first at line 2",
        lambda t: [tuple(b.atoms) for b in t[0].topology.connectivity] == [(1, 2)],
        id="asterisk serials",
    ),
    pytest.param(
        line(name=" OH2", residue="TIP3", tail="  1.00  0.00      TIP3 O") + "\n",
        "1 four-letter residue name read from columns 18-21, first at line 1",
        lambda t: t[0].residues.seqs == ["TIP3"] and t[0].chains.to_dict()["labels"] == [["A"]],
        id="four-letter residue name",
        marks=pytest.mark.strict_reads,
    ),
]


@pytest.mark.parametrize("text,warning,check", REPAIRS)
def test_each_repair_reads_and_warns_once_with_count_and_first_line(text, warning, check, caplog, request):
    # The strict reader refuses these texts, or (marked strict_reads) reads them otherwise.
    if request.node.get_closest_marker("strict_reads"):
        strict, _ = read(text, caplog, lenient=False)
        assert not check(strict)
    else:
        with pytest.raises(ValueError):
            zyk.read(text.encode(), format="pdb")
    structures, messages = read(text, caplog)
    assert f"<bytes>: {warning}" in messages
    assert len(messages) == len(set(messages))
    assert check(structures)


def test_a_file_needing_many_repairs_gets_one_warning_per_kind(caplog):
    atoms = "".join(line(name=f" C{i % 10:<2d}"[:4], serial=f"{i:5d}", tail="") + "\n" for i in range(1, 2001))
    structures, messages = read("MODEL\n" + atoms + "\nENDMDL\n", caplog)
    assert structures[0].num_atoms == 2000
    assert sorted(messages) == sorted(
        [
            "<bytes>: 1 MODEL line without a model number read as the start of a model, first at line 1",
            "<bytes>: 2,000 ATOM/HETATM lines without an occupancy read with occupancy 1.0, first at line 2",
            "<bytes>: 2,000 ATOM/HETATM lines without a temperature factor read with 0.0, first at line 2",
            "<bytes>: 2,000 element symbols inferred from atom names, first at line 2",
            "<bytes>: 1 blank line skipped, first at line 2002",
        ]
    )


def test_the_occupancy_and_temperature_factor_of_short_lines_go_to_the_pdb_writer(caplog):
    [trc], _ = read(line(tail="") + "\n", caplog)
    atom = [ln for ln in libzyk.to_pdb(trc).splitlines() if ln.startswith("ATOM")][0]
    assert atom[54:66] == "  1.00  0.00"


def test_what_cannot_be_repaired_is_the_strict_error_at_the_line_of_the_file(caplog):
    bad = line(tail="").replace("  2.047", "  z.zzz")
    with pytest.raises(ValueError) as caught:
        read("REMARK\n\nMODEL\n" + FULL + "\n" + bad + "\n", caplog)
    assert str(caught.value) == "<bytes>: PDB parse error: expected float at 5:46-54"
    assert caught.value.__notes__[0] == "line 5: " + bad


# ---- the strict path ----------------------------------------------------------------------


def pdb_files(corpus):
    return sorted([*(corpus / "pdb").glob("*.pdb"), *(corpus / "wild" / "pdb").glob("*")])


def test_strict_reading_is_the_modules_and_lenient_reading_of_archive_files_the_same(corpus):
    read_strictly = 0
    for path in pdb_files(corpus):
        text = path.read_text(encoding="utf-8", errors="replace")
        try:
            expected = libzyk.from_pdb(text)
        except ValueError:
            with pytest.raises(ValueError):
                zyk.read(path)
            continue
        read_strictly += 1
        assert [t.to_dict() for t in zyk.read(path)] == [t.to_dict() for t in expected], path.name
        if path.parent.name == "pdb" and path.parent.parent == corpus:
            assert [t.to_dict() for t in zyk.read(path, lenient=True)] == [t.to_dict() for t in expected], path.name
    assert read_strictly >= 20


# ---- the files other programs write ---------------------------------------------------------

gemmi = pytest.importorskip if False else None  # (imported lazily below: test-only dependencies)


def peers():
    gemmi = pytest.importorskip("gemmi")
    pdb_module = pytest.importorskip("Bio.PDB")
    return gemmi, pdb_module


def gemmi_atoms(gemmi, path):
    """Atoms of the first model (blank or first alternate location), in file order."""
    st = gemmi.read_structure(str(path))
    if len(st) == 0:
        return []
    atoms = [(a, r, ch) for ch in st[0] for r in ch for a in r if a.altloc in ("\0", "A")]
    # gemmi groups residues by chain; the serial numbers give the order of the file, where they
    # are unique.
    if len({a.serial for a, _, _ in atoms}) == len(atoms):
        atoms.sort(key=lambda item: item[0].serial)
    isotopes = {"D": "H", "T": "H"}
    return [
        (a.name, r.name, isotopes.get(a.element.name, a.element.name).upper(), a.pos.x, a.pos.y, a.pos.z)
        for a, r, _ in atoms
    ]


def biopython_atoms(bio, path):
    parser = bio.MMCIFParser(QUIET=True) if path.suffix == ".cif" else bio.PDBParser(QUIET=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        models = list(parser.get_structure("x", str(path)))
    if not models:
        return []
    return [
        (a.get_name(), a.get_parent().get_resname(), a.element.upper(), *map(float, a.coord))
        for a in models[0].get_atoms()
    ]


def our_atoms(trc):
    residue_of = {a: r for r, atoms in enumerate(trc.residues.residues) for a in atoms}
    labels, seqs = trc.topology.labels, trc.residues.seqs
    symbols = [s.upper() for s in elements(trc)]
    return [(labels[i], seqs[residue_of[i]], symbols[i], *xyz) for i, xyz in enumerate(trc.topology.geometry.tolist())]


def first_of_each_residue_number(trc, atoms):
    """Biopython keeps one residue per chain and number: atoms of a later residue with the same
    number (and another name) are dropped."""
    residue_of = {a: r for r, atoms in enumerate(trc.residues.residues) for a in atoms}
    chain_of = {r: c for c, rs in enumerate(trc.chains.chains) for r in rs}
    first = {}
    kept = []
    for i, atom in enumerate(atoms):
        r = residue_of[i]
        key = (chain_of.get(r), trc.residues.seq_ns[r], trc.residues.insertion_codes[r])
        if first.setdefault(key, trc.residues.seqs[r]) == trc.residues.seqs[r]:
            kept.append(atom)
    return kept


AMINO_ACIDS = {
    "ALA",
    "ARG",
    "ASN",
    "ASP",
    "CYS",
    "GLN",
    "GLU",
    "GLY",
    "HSD",
    "ILE",
    "LEU",
    "LYS",
    "MET",
    "PHE",
    "PRO",
    "SER",
    "THR",
    "TRP",
    "TYR",
    "VAL",
}


def deliberate(ours, peer):
    """Where this reader's element differs from gemmi's on purpose.

    - Names that start in column 13 in amino-acid residues (CHARMM writes every name from there):
      gemmi reads the letter pair "CA" as calcium, "CD1" as cadmium and "CB" as no element; these
      are the residue's carbons, nitrogens, oxygens, sulfurs and hydrogens.
    - Ions whose residue names the element ("NA"/"NA+", "CL"/"CL-", CHARMM's "POT"): gemmi reads
      the right-justified name " NA " as nitrogen and "POT" as phosphorus.
    """
    name, residue, element = ours[:3]
    if residue in AMINO_ACIDS and element == name[0]:
        return True
    return (name, residue, element, peer[2]) in {
        ("NA", "NA+", "NA", "N"),
        ("CL", "CL-", "CL", "C"),
        ("POT", "POT", "K", "P"),
    }


def compare(ours, theirs):
    """Per atom in file order: the same names, elements and coordinates (to 1e-3)."""
    assert len(ours) == len(theirs)
    differ = []
    for a, b in zip(ours, theirs, strict=True):
        assert a[0] == b[0], (a, b)
        assert all(abs(p - q) <= 1e-3 for p, q in zip(a[3:], b[3:], strict=True)), (a, b)
        if a[2] != b[2]:
            assert deliberate(a, b), (a, b)
            differ.append(a)
    return differ


def wild_files(corpus):
    return sorted([*(corpus / "wild" / "pdb").glob("*"), *(corpus / "wild" / "cif").glob("*")])


def test_every_wild_file_a_peer_reads_is_read_leniently_as_it_reads_it(corpus, caplog):
    gemmi, bio = peers()
    counts = {"strict": 0, "lenient": 0, "gemmi": 0, "biopython": 0}
    deliberate_differences = 0
    for path in wild_files(corpus):
        try:
            zyk.read(path)
            counts["strict"] += 1
        except ValueError:
            pass
        with caplog.at_level(logging.CRITICAL, logger="libzyk"):
            models = zyk.read(path, lenient=True)
        counts["lenient"] += 1
        ours = our_atoms(models[0]) if models else []
        try:
            theirs = gemmi_atoms(gemmi, path)
            counts["gemmi"] += 1
            deliberate_differences += len(compare(ours, theirs))
        except (RuntimeError, ValueError):
            # gemmi refuses a MODEL without ENDMDL: Biopython is the yardstick there.
            theirs = biopython_atoms(bio, path)
            compare(first_of_each_residue_number(models[0], ours), theirs)
        biopython_atoms(bio, path)
        counts["biopython"] += 1
    assert counts["lenient"] == len(wild_files(corpus)) == 60
    assert counts["gemmi"] == 59 and counts["biopython"] == 60
    assert counts["strict"] == 23
    assert deliberate_differences < 3000


@pytest.mark.parametrize(
    "name,expected",
    [
        ("adk_open.pdb", {"CA": "C", "CB": "C", "CD1": "C", "HG1": "H", "OG": "O", "SG": "S", "HT1": "H"}),
        ("adk_oplsaa.pdb", {"OW": "O", "HW1": "H", "MW": "X", "NA": "Na"}),
        ("analysis_1k5i_c36.pdb", {"OH2": "O", "POT": "K", "H5''": "H"}),
        ("cryst_then_model.pdb", {"OH2": "O", "H1": "H"}),
        ("nucl_res.pdb", {"CA": "Ca"}),
    ],
)
def test_elements_of_molecular_dynamics_files(corpus, name, expected):
    [first, *_] = zyk.read(corpus / "wild" / "pdb" / name, lenient=True)
    found = {}
    for label, element in zip(first.topology.labels, elements(first), strict=True):
        found.setdefault(label, element)
    assert {label: found[label] for label in expected} == expected


# ---- mmCIF ----------------------------------------------------------------------------------

CIF = """data_test
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_seq_id
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.pdbx_PDB_model_num
HETATM 1 O  O   DOD A . 0.0 0.0 0.0 1
HETATM 2 D  D1  DOD A . 0.96 0.0 0.0 1
HETATM 3 d  D2  DOD A . -0.24 0.93 0.0 1
HETATM 4 T  T1  TRI B . 5.0 0.0 0.0 1
"""


def test_mmcif_hydrogen_isotopes_read_as_hydrogen(caplog):
    with pytest.raises(ValueError, match=r"<bytes>: mmCIF parse error: invalid element symbol: D"):
        zyk.read(CIF.encode(), format="mmcif")
    caplog.clear()
    with caplog.at_level(logging.WARNING, logger="zyk"):
        [trc] = zyk.read(CIF.encode(), format="mmcif", lenient=True)
    assert elements(trc) == ["O", "H", "H", "H"]
    assert [r.getMessage() for r in caplog.records if r.name == "zyk"] == [
        "<bytes>: 3 type symbols D or T (hydrogen isotopes) read as H, first at line 15"
    ]


def test_mmcif_other_element_errors_stay(caplog):
    with pytest.raises(ValueError, match="invalid element symbol: QQ"):
        zyk.read(CIF.replace("HETATM 4 T ", "HETATM 4 QQ").encode(), format="mmcif", lenient=True)


def bonds(trc):
    return {tuple(sorted(b.atoms)): str(b.order) for b in trc.topology.connectivity}


def test_an_entry_read_as_mmcif_gets_the_bonds_it_gets_as_pdb(corpus):
    [as_pdb] = zyk.read(corpus / "pdb" / "1a8o.pdb")
    [as_cif] = zyk.read(corpus / "cif" / "1a8o.cif")
    assert as_pdb.topology.labels == as_cif.topology.labels
    from_pdb, from_cif = bonds(as_pdb), bonds(as_cif)
    assert len(libzyk.from_mmcif((corpus / "cif" / "1a8o.cif").read_text())[0].topology.connectivity) == 7
    assert from_cif.items() <= from_pdb.items()
    # What the PDB file has besides are its CONECT records inside the selenomethionines, which
    # have no template and the mmCIF file no component bonds for.
    residue_of = {a: as_pdb.residues.seqs[r] for r, atoms in enumerate(as_pdb.residues.residues) for a in atoms}
    assert {residue_of[a] for pair in from_pdb.keys() - from_cif.keys() for a in pair} == {"MSE"}
    assert len(from_pdb) == 559 and len(from_cif) == 538


def test_mmcif_with_component_bonds_is_not_perceived(corpus):
    path = corpus / "wild" / "cif" / "mmcif_1YJP.cif"
    assert "_chem_comp_bond" in path.read_text()
    assert [bonds(t) for t in zyk.read(path)] == [bonds(t) for t in libzyk.from_mmcif(path.read_text())]


# ---- cost -------------------------------------------------------------------------------------


def test_lenient_reading_of_a_text_the_strict_reader_reads_costs_little_more(corpus):
    text = "".join(
        ln + "\n" for ln in (corpus / "pdb" / "1tii.pdb").read_text().splitlines() if ln.startswith(("ATOM", "HETATM"))
    )
    data = (text * max(1, 2_000_000 // len(text))).encode()

    def best(lenient):
        times = []
        for _ in range(3):
            start = time.perf_counter()
            zyk.read(data, format="pdb", lenient=lenient)
            times.append(time.perf_counter() - start)
        return min(times)

    best(False)
    assert best(True) < 1.5 * best(False) + 0.05
