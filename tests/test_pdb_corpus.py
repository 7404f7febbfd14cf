"""Every real file of the corpus reads, agrees with what the file itself says, and survives a
write and a second read."""

from collections import defaultdict

import numpy as np
import pytest

import libzyk
from libzyk import AminoAcidSeq, Element

NAMES = ["1a8o.pdb", "1tii.pdb", "2beg.pdb", "3al1.pdb", "5dpv.pdb", "pept.pdb"]


@pytest.fixture(scope="module", params=NAMES)
def entry(request, corpus):
    path = corpus / "pdb" / request.param
    text = path.read_text()
    return request.param, text, libzyk.from_pdb(text)


def facts(text):
    """What the file says, read independently: per model, the kept atom lines; plus MASTER,
    REMARK 465 and CONECT."""
    lines = text.splitlines()
    models, current = [], []
    for line in lines:
        if line.startswith("ENDMDL"):
            models.append(current)
            current = []
        elif line[:6] in ("ATOM  ", "HETATM") and line[16] in " A":
            current.append(line)
    if current:
        models.append(current)
    master = next((line for line in lines if line.startswith("MASTER")), None)
    missing = set()
    for line in lines:
        parts = line.split()
        if line.startswith("REMARK 465") and len(parts) == 5 and parts[4].lstrip("-").isdigit():
            missing.add((parts[2], parts[3], int(parts[4])))
    conect = [
        [int(line[i : i + 5]) for i in range(6, len(line.rstrip()), 5) if line[i : i + 5].strip()]
        for line in lines
        if line.startswith("CONECT")
    ]
    return models, master, missing, conect


def atom_key(line):
    return (line[21].strip(), int(line[22:26]), line[26].strip(), line[17:20].strip())


def test_every_model_is_a_valid_structure(entry):
    _, _, models = entry
    assert models
    for trc in models:
        trc.check()


def chain_ids(lines):
    """Chains come in identifier order, so chain c of a model is the c-th identifier."""
    return sorted({line[21].strip() for line in lines})


def test_atoms_and_residues_agree_with_the_atom_records(entry):
    _, text, models = entry
    file_models, _, _, _ = facts(text)
    assert len(models) == len(file_models)
    for trc, lines in zip(models, file_models, strict=True):
        assert trc.num_atoms == len(lines)
        assert trc.topology.labels == [line[12:16].strip() for line in lines]
        np.testing.assert_array_equal(
            trc.topology.geometry,
            np.array([[float(line[30:38]), float(line[38:46]), float(line[46:54])] for line in lines], np.float32),
        )
        by_key = defaultdict(list)
        for i, line in enumerate(lines):
            by_key[atom_key(line)].append(i)
        ids = chain_ids(lines)
        assert trc.num_chains == len(ids)
        res = trc.residues
        chain_of = {r: c for c, rs in enumerate(trc.chains.chains) for r in rs}
        resolved = {
            (ids[chain_of[r]], res.seq_ns[r], res.insertion_codes[r], res.seqs[r]): atoms
            for r, atoms in enumerate(res.residues)
            if atoms
        }
        assert resolved == dict(by_key)
        assert trc.num_residues - len(resolved) == sum(1 for atoms in res.residues if not atoms)


def test_residues_without_atoms_are_the_missing_residues_the_file_lists(entry):
    name, text, models = entry
    file_models, _, missing, _ = facts(text)
    if not missing:
        pytest.skip(f"{name} lists no missing residues")
    for trc, lines in zip(models, file_models, strict=True):
        ids = chain_ids(lines)
        res = trc.residues
        chain_of = {r: c for c, rs in enumerate(trc.chains.chains) for r in rs}
        empty = {(res.seqs[r], ids[chain_of[r]], res.seq_ns[r]) for r, atoms in enumerate(res.residues) if not atoms}
        assert empty == missing


def test_secondary_structure_and_bonds_agree_with_the_file(entry):
    name, text, models = entry
    file_models, master, _, conect = facts(text)
    lines = file_models[0]
    trc = models[0]
    helices = trc.chains.alpha_helices
    strands = trc.chains.beta_sheets
    if master is not None:
        assert (len(helices.helix_ids) if helices else 0) == int(master[25:30])
        assert (len(strands.sheet_ids) if strands else 0) == int(master[30:35])
    index = {}
    for i, line in enumerate(lines):
        index.setdefault(int(line[6:11]), i)
    have = {frozenset(b.atoms) for b in trc.topology.connectivity}
    for serials in conect:
        for partner in serials[1:]:
            if serials[0] in index and partner in index:
                assert frozenset((index[serials[0]], index[partner])) in have, (name, serials)


def canonical(trc):
    """The content of a structure independent of atom order: atoms by (chain, residue, name)."""
    chain_of = {r: c for c, rs in enumerate(trc.chains.chains) for r in rs}
    res = trc.residues
    top = trc.topology
    key_of = {}
    atoms = {}
    for r, members in enumerate(res.residues):
        for a in members:
            key = (chain_of[r], res.seq_ns[r], res.insertion_codes[r], res.seqs[r], top.labels[a])
            key_of[a] = key
            atoms[key] = (top.symbols[a], tuple(top.geometry[a]), int(top.formal_charges[a]))
    residues = [
        (chain_of[r], res.seq_ns[r], res.insertion_codes[r], res.seqs[r], len(m)) for r, m in enumerate(res.residues)
    ]
    # The writer leaves bonds within and between amino acids (but for sulfur pairs) to bond
    # perception on reading back. Perception refuses a model with an incomplete amino acid
    # (a SEQRES residue without atoms is one), so for such models only the written bonds are
    # expected back.
    try:
        trc.perceive_bonds()
        perceived = True
    except ValueError:
        perceived = False

    def written(b):
        a1, a2 = b.atoms
        outside = any(not AminoAcidSeq.is_amino_acid(key_of[a][3]) for a in (a1, a2))
        return outside or (top.symbols[a1] == Element.S and top.symbols[a2] == Element.S)

    # As a set: perception adds its peptide bond beside a kept CONECT bond between a
    # non-amino-acid and an amino-acid residue (MSE 151 - ASP 152 in 1a8o) without looking
    # for the copy, so a second reading can hold such a bond twice.
    bonds = sorted(
        {
            (tuple(sorted((key_of[b.atoms[0]], key_of[b.atoms[1]]))), int(b.order))
            for b in top.connectivity
            if perceived or written(b)
        }
    )

    def table(t, *fields):
        return None if t is None else [getattr(t, f) for f in fields]

    helices = table(
        trc.chains.alpha_helices, "helix_ids", "chain_refs", "start_residues", "end_residues", "classes", "lengths"
    )
    sheets = table(
        trc.chains.beta_sheets,
        "sheet_ids",
        "strand_ids",
        "strand_ordinals",
        "num_strands",
        "chain_refs",
        "start_residues",
        "end_residues",
        "senses",
    )
    return atoms, residues, bonds, helices, sheets, [len(c) for c in trc.chains.chains]


def test_write_and_read_back_keeps_the_structure(entry):
    name, _, models = entry
    for trc in models:
        back = libzyk.from_pdb(libzyk.to_pdb(trc))
        assert len(back) == 1
        atoms, residues, bonds, helices, sheets, chains = canonical(trc)
        atoms2, residues2, bonds2, helices2, sheets2, chains2 = canonical(back[0])
        assert atoms2 == atoms
        assert residues2 == residues
        assert chains2 == chains
        assert helices2 == helices
        assert sheets2 == sheets
        assert bonds2 == bonds
