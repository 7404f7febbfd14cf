"""Bond perception as `from_pdb` runs it: residue by residue, so that one residue a template
cannot take whole (a truncated side chain, an old-style hydrogen name, UNK, a name twice) costs
only that residue's template bonds, is named once on the reader's logger, and loses no bond the
file gives."""

import logging
import re
import subprocess
import sys
from collections import Counter

import pytest

import libzyk
from libzyk import AminoAcidSeq
from pdb_text import atom, conect, text

LOGGER = "libzyk.convert.pdb"
SUFFIX = "; bonds perceived from the atoms present"
NO_TEMPLATE_SUFFIX = "; only its peptide bonds perceived"

ELEMENTS = {"N": "N", "C": "C", "O": "O", "S": "S", "H": "H"}


def element(name):
    return next(ELEMENTS[c] for c in name if c in ELEMENTS)


def residue(serial, name, seq, atoms, chain="A", icode=" "):
    """Atom lines of one residue. Residue k sits at x = 1.5 k, so that consecutive residues are
    close enough for their peptide bond."""
    return [
        atom(serial + j, label, name, chain, seq, element(label), icode=icode, x=1.5 * seq + 0.01 * j)
        for j, label in enumerate(atoms.split())
    ]


GLY = "N CA C O"
ALA = "N CA C O CB"
LYS_TRUNCATED = "N CA C O CB CG CD"


def chain_of(*residues, first_seq=1, chain="A"):
    """Residues (name, atoms) numbered from `first_seq`, serials running on."""
    lines, serial = [], 1
    for k, (name, atoms) in enumerate(residues):
        lines += residue(serial, name, first_seq + k, atoms, chain=chain)
        serial += len(atoms.split())
    return lines


def read(lines, caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    models = libzyk.from_pdb(text(*lines))
    events = [r.getMessage() for r in caplog.records if r.name == LOGGER]
    assert all(r.levelno == logging.WARNING for r in caplog.records if r.name == LOGGER)
    return models, events


def bonds_within(trc, r):
    """The bonds between atoms of residue `r`, as label pairs in atom order."""
    members = set(trc.residues.residues[r])
    labels = trc.topology.labels
    return {(labels[min(b.atoms)], labels[max(b.atoms)]) for b in trc.topology.connectivity if set(b.atoms) <= members}


def peptide_bonds(trc):
    """Per consecutive residue pair, whether the C of the first is bonded to the N of the second."""
    labels = trc.topology.labels
    pairs = {tuple(sorted(b.atoms)) for b in trc.topology.connectivity}
    res = trc.residues.residues
    out = []
    for a, b in zip(res, res[1:], strict=False):
        c = next(i for i in a if labels[i] == "C")
        n = next(i for i in b if labels[i] == "N")
        out.append((min(c, n), max(c, n)) in pairs)
    return out


TEMPLATE_LYS = {("N", "CA"), ("CA", "C"), ("C", "O"), ("CA", "CB"), ("CB", "CG"), ("CG", "CD")}

CASES = {
    "truncated lysine": (
        ("LYS", LYS_TRUNCATED),
        TEMPLATE_LYS,
        'chain A, residue 2 LYS: missing heavy atoms in LYS @ 2: ["CE", "NZ"] are missing' + SUFFIX,
    ),
    "old-style hydrogen names": (
        ("ALA", "N CA C O CB HN 1HB"),
        {("N", "CA"), ("CA", "C"), ("C", "O"), ("CA", "CB")},
        'chain A, residue 2 ALA: bad atom label: "HN"' + SUFFIX,
    ),
    "UNK": (("UNK", ALA), set(), "chain A, residue 2 UNK: missing template for UNK" + NO_TEMPLATE_SUFFIX),
    "duplicate atom name": (
        # the first CA is the one bonded
        ("SER", "N CA C O CB OG CA"),
        {("N", "CA"), ("CA", "C"), ("C", "O"), ("CA", "CB"), ("CB", "OG")},
        'chain A, residue 2 SER: duplicate atoms in SER @ 2: ["CA"] appear more than once' + SUFFIX,
    ),
    "atom the template does not allow": (
        ("GLY", ALA),
        {("N", "CA"), ("CA", "C"), ("C", "O")},
        'chain A, residue 2 GLY: wrong atoms in GLY @ 2: ["CB"] should not be present' + SUFFIX,
    ),
}


@pytest.mark.parametrize("case", CASES)
def test_a_residue_that_fails_keeps_the_bonds_of_its_atoms_and_the_rest_is_perceived(case, caplog):
    middle, within, event = CASES[case]
    [trc], events = read(chain_of(("GLY", GLY), middle, ("ALA", ALA)), caplog)
    assert events == [event]
    assert bonds_within(trc, 1) == within
    assert peptide_bonds(trc) == [True, True]
    assert bonds_within(trc, 0) == {("N", "CA"), ("CA", "C"), ("C", "O")}
    assert bonds_within(trc, 2) == {("N", "CA"), ("CA", "C"), ("C", "O"), ("CA", "CB")}
    # the ordinary perception refuses the same structure with the same reason
    reason = event.split(": ", 1)[1].split(";")[0]
    with pytest.raises(ValueError, match="^" + re.escape(reason) + "$"):
        trc.perceive_bonds()


def test_the_event_names_chain_number_insertion_code_and_name(caplog):
    lines = residue(1, "LYS", 52, LYS_TRUNCATED, chain="B", icode="A") + residue(8, "LYS", 7, LYS_TRUNCATED, chain=" ")
    _, events = read(lines, caplog)
    assert events == [
        'blank chain, residue 7 LYS: missing heavy atoms in LYS @ 7: ["CE", "NZ"] are missing' + SUFFIX,
        'chain B, residue 52A LYS: missing heavy atoms in LYS @ 52: ["CE", "NZ"] are missing' + SUFFIX,
    ]


def test_conect_bonds_of_later_residues_survive(caplog, capsys):
    # UNK first; later, a CONECT bond between two alanines that no template makes, and one
    # that the template makes as well.
    lines = chain_of(("UNK", ALA), ("ALA", ALA), ("ALA", ALA)) + [conect(10, 15), conect(11, 12)]
    [trc], events = read(lines, caplog)
    assert len(events) == 1
    pairs = Counter(tuple(sorted(b.atoms)) for b in trc.topology.connectivity)
    assert pairs[(9, 14)] == 1 and pairs[(10, 11)] == 1
    assert capsys.readouterr().err == (
        "WARNING: didn't add previously-existing bond during perception: CB (C) CB (C) - [single bond] "
        '@ 2 ("ALA") & 3 ("ALA"). Adding it now.\n'
    )


def test_a_residue_is_named_once_however_many_models_repeat_it(caplog):
    model = chain_of(("GLY", GLY), ("LYS", LYS_TRUNCATED), ("UNK", ALA))
    models, events = read(["MODEL        1", *model, "ENDMDL", "MODEL        2", *model, "ENDMDL"], caplog)
    assert events == [
        'chain A, residue 2 LYS: missing heavy atoms in LYS @ 2: ["CE", "NZ"] are missing' + SUFFIX,
        "chain A, residue 3 UNK: missing template for UNK" + NO_TEMPLATE_SUFFIX,
    ]
    assert [bonds_within(m, 1) for m in models] == [TEMPLATE_LYS, TEMPLATE_LYS]
    # the next file is told again
    caplog.clear()
    assert read(model, caplog)[1] == events


SER_VARIANTS = [
    "N CA C O CB OG",
    "OG CB N CA C O",  # the same names in another order
    "N CA C O CB",  # no OG
    "N CA C O CB OG HG OXT",
    "N CA C O CB OG HN",  # a label that names no atom
    "N CA C O CB OG OG",
    "N CA C O CB OG HB1",  # an alias
]


@pytest.mark.parametrize("order", [1, -1], ids=["forward", "reversed"])
def test_models_that_differ_in_a_residue_are_each_perceived_as_on_their_own(order, caplog):
    models = [chain_of(("GLY", GLY), ("SER", atoms), ("ALA", ALA)) for atoms in SER_VARIANTS[::order]]
    lines = []
    for k, model in enumerate(models, 1):
        lines += [f"MODEL     {k:>4}", *model, "ENDMDL"]
    together, _ = read(lines, caplog)
    alone = [read(model, caplog)[0][0] for model in models]

    def bonds(trc):
        return [(b.atoms, int(b.order)) for b in trc.topology.connectivity]

    assert [bonds(m) for m in together] == [bonds(m) for m in alone]


def test_a_clean_file_logs_nothing_and_is_perceived_as_before(caplog, capsys):
    lines = chain_of(("GLY", GLY), ("ALA", ALA)) + [conect(3, 9)]
    [trc], events = read(lines, caplog)
    assert events == []
    assert [(b.atoms, int(b.order)) for b in trc.topology.connectivity] == [
        ((0, 1), 1),
        ((2, 3), 2),
        ((1, 2), 1),  # GLY
        ((2, 4), 1),
        ((4, 5), 1),
        ((6, 7), 2),
        ((5, 6), 1),
        ((5, 8), 1),  # peptide bond, ALA
        ((2, 8), 1),  # CONECT C-CB, restored
    ]
    assert capsys.readouterr().err == (
        "WARNING: didn't add previously-existing bond during perception: C (C) CB (C) - [single bond] "
        '@ 1 ("GLY") & 2 ("ALA"). Adding it now.\n'
    )


def test_the_events_print_nothing_unless_logging_is_configured():
    code = (
        "import libzyk\n"
        f"[trc] = libzyk.from_pdb({text(*chain_of(('LYS', LYS_TRUNCATED), ('UNK', ALA)))!r})\n"
        "assert len(trc.topology.connectivity) == 7\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "" and run.stderr == ""


# ---- the corpus ----


def real_pdb_files():
    from conftest import CORPUS

    return sorted((CORPUS / "pdb").glob("*.pdb")) + sorted((CORPUS / "wild" / "pdb").glob("*"))


@pytest.fixture(scope="module", params=real_pdb_files(), ids=lambda p: p.name)
def read_file(request, corpus):
    records = []

    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())

    logger = logging.getLogger(LOGGER)
    handler, level = Keep(logging.WARNING), logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.WARNING)
    try:
        models = libzyk.from_pdb(request.param.read_text(encoding="utf-8", errors="replace"))
    except ValueError:
        pytest.skip("does not read strictly")
    finally:
        logger.removeHandler(handler)
        logger.setLevel(level)
    return models, [m for m in records if m.endswith((SUFFIX, NO_TEMPLATE_SUFFIX))]


def test_every_amino_acid_with_n_and_ca_has_its_n_ca_bond(read_file):
    models, _ = read_file
    for trc in models:
        labels = trc.topology.labels
        pairs = {tuple(sorted(b.atoms)) for b in trc.topology.connectivity}
        for name, atoms, seq_n in zip(trc.residues.seqs, trc.residues.residues, trc.residues.seq_ns, strict=True):
            # a residue without a template gets no template bonds
            if not AminoAcidSeq.is_amino_acid(name) or name.upper() == "UNK":
                continue
            n = [a for a in atoms if labels[a] == "N"]
            ca = [a for a in atoms if labels[a] == "CA"]
            if n and ca:
                assert (min(n[0], ca[0]), max(n[0], ca[0])) in pairs, (name, seq_n)


def test_a_file_without_events_is_what_strict_perception_makes_of_it(read_file):
    models, events = read_file
    if events:
        pytest.skip("some residue was perceived from the atoms present")

    def key(t):
        return sorted((tuple(sorted(b.atoms)), int(b.order)) for b in t.topology.connectivity)

    for trc in models:
        again = trc.perceive_bonds()  # raises if any residue would fail
        assert key(again) == key(trc)
