"""Benchmark inputs, made deterministically at run time and cached (never committed).

Texts (PDB, mmCIF, SDF, XYZ) of about 1, 10 and 100 MB are built from corpus entries by
repeating their coordinate records; structures of 10k, 100k and 1M atoms are built in Python:
a protonated protein (for bond and charge perception) and a jittered lattice (for editing).
"""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np

import libzyk as z

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
# Beside the checkout; a git worktree finds it beside a parent further up.
CORPUS = next(
    (d / "shared" / "corpus" for d in ROOT.parents if (d / "shared" / "corpus").is_dir()),
    ROOT.parent / "shared" / "corpus",
)
# Bumped whenever a generator changes, so that a stale cache is never measured.
VERSION = 3


def _cached(cache: Path, name: str, make) -> Path:
    path = cache / f"v{VERSION}-{name}"
    if not path.exists():
        cache.mkdir(parents=True, exist_ok=True)
        tmp = path.with_suffix(path.suffix + ".tmp")
        tmp.write_text(make())
        tmp.replace(path)
    return path


def pdb_text(cache: Path, mb: int) -> Path:
    """1a8o.pdb's header, then its ATOM, HETATM and TER records as MODEL sections up to `mb`
    MB. Bond perception runs to the end on every model of it (on 1tii it gives up at once:
    SEQRES residues without atoms). Its CONECT records name serials that no atom has, so they
    are left out (a peer would stop reading models at a CONECT record inside one)."""

    def make() -> str:
        lines = (CORPUS / "pdb" / "1a8o.pdb").read_text().splitlines()
        first = next(i for i, line in enumerate(lines) if line[:6] in ("ATOM  ", "HETATM"))
        body = [line for line in lines[first:] if line[:6] in ("ATOM  ", "HETATM", "TER   ")]
        model = "\n".join(body) + "\n"
        models = max(1, round(mb * 1e6 / len(model)))
        out = ["\n".join(lines[:first]) + "\n"]
        for m in range(1, models + 1):
            out.append(f"MODEL     {m:>4}\n{model}ENDMDL\n")
        out.append("END\n")
        return "".join(out)

    return _cached(cache, f"1a8o-{mb}mb.pdb", make)


def ligand_pdb(cache: Path) -> Path:
    """The ligand SKE of 5dpv.pdb alone, as a docking or parametrisation program hands a ligand
    over: its HETATM records, the CONECT records among its atoms, END (about 3 KB)."""

    def make() -> str:
        lines = (CORPUS / "pdb" / "5dpv.pdb").read_text().splitlines()
        atoms = [line for line in lines if line.startswith("HETATM") and line[17:20] == "SKE"]
        serials = {line[6:11] for line in atoms}
        conect = [line for line in lines if line.startswith("CONECT") and line[6:11] in serials]
        return "\n".join(atoms + conect + ["END"]) + "\n"

    return _cached(cache, "5dpv-ske.pdb", make)


def peptide_pdb(cache: Path) -> Path:
    """The first four residues of pept.pdb (about 3 KB): a tiny peptide."""

    def make() -> str:
        lines = (CORPUS / "pdb" / "pept.pdb").read_text().splitlines()
        atoms = [line for line in lines if line.startswith("ATOM") and int(line[22:26]) <= 4]
        return "\n".join(atoms + ["END"]) + "\n"

    return _cached(cache, "pept-4res.pdb", make)


SMALL_PDB = {"5dpv-ske.pdb": ligand_pdb, "pept-4res.pdb": peptide_pdb}


def mmcif_text(cache: Path, mb: int) -> Path:
    """4zhl.cif with its atom sites repeated, each copy in chains of its own, up to `mb` MB."""

    def make() -> str:
        lines = (CORPUS / "cif" / "4zhl.cif").read_text().splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith("_atom_site."))
        end = start
        while lines[end].startswith("_atom_site."):
            end += 1
        columns = [line.strip() for line in lines[start:end]]
        first_row = end
        while lines[end].startswith(("ATOM", "HETATM")):
            end += 1
        rows = [line.split() for line in lines[first_row:end]]
        label_chain = columns.index("_atom_site.label_asym_id")
        auth_chain = columns.index("_atom_site.auth_asym_id")
        serial = columns.index("_atom_site.id")
        head = "\n".join(lines[:first_row]) + "\n"
        tail = "\n".join(lines[end:]) + "\n"
        copy_bytes = sum(len(" ".join(r)) + 1 for r in rows)
        copies = max(1, round((mb * 1e6 - len(head) - len(tail)) / copy_bytes))
        out = [head]
        n = 0
        for copy in range(copies):
            chunk = []
            for r in rows:
                n += 1
                v = list(r)
                v[serial] = str(n)
                if copy:
                    v[label_chain] = f"{r[label_chain]}{copy}"
                    v[auth_chain] = f"{r[auth_chain]}{copy}"
                chunk.append(" ".join(v))
            out.append("\n".join(chunk) + "\n")
        out.append(tail)
        return "".join(out)

    return _cached(cache, f"4zhl-{mb}mb.cif", make)


def sdf_text(cache: Path, mb: int) -> Path:
    """cdk2.sdf's records repeated up to `mb` MB."""

    def make() -> str:
        text = (CORPUS / "sdf" / "cdk2.sdf").read_text()
        return text * max(1, round(mb * 1e6 / len(text)))

    return _cached(cache, f"cdk2-{mb}mb.sdf", make)


def xyz_text(cache: Path, mb: int) -> Path:
    """One frame of lattice atoms (C, N, O in turn), about 46 bytes an atom, up to `mb` MB."""

    def make() -> str:
        n = round(mb * 1e6 / 46)
        xyz = lattice_positions(n)
        symbols = ("C", "N", "O")
        lines = [f"{n}", "lattice"]
        lines += [f"{symbols[i % 3]:<2} {x:12.6f} {y:12.6f} {zz:12.6f}" for i, (x, y, zz) in enumerate(xyz.tolist())]
        return "\n".join(lines) + "\n"

    return _cached(cache, f"lattice-{mb}mb.xyz", make)


# ---- structures ----


def lattice_positions(n_atoms: int, seed: int = 1) -> np.ndarray:
    """Atoms on a 1.5 Å lattice (the density of real structures), jittered by up to 0.2 Å."""
    rng = np.random.default_rng(seed)
    side = int(np.ceil(n_atoms ** (1 / 3)))
    idx = np.arange(n_atoms)
    lattice = np.stack([idx % side, (idx // side) % side, idx // (side * side)], axis=1).astype(np.float32)
    return lattice * 1.5 + rng.uniform(-0.2, 0.2, (n_atoms, 3)).astype(np.float32)


RESIDUE = 10
CHAIN = 500
LIGAND = 40


def lattice_trc(n_atoms: int) -> tuple[z.TRC, int]:
    """A protein-like lattice structure: residues of 10 atoms with 9 bonds each plus one to the
    next residue, chains of 500 residues, one fragment per residue and a 40-atom ligand
    fragment at the centre (so that it has neighbours all round). Returns the structure and
    the ligand's fragment index (the last)."""
    xyz = lattice_positions(n_atoms)
    idx = np.arange(n_atoms)
    centre = xyz.mean(axis=0)
    ligand = np.argsort(((xyz - centre) ** 2).sum(axis=1))[:LIGAND]
    is_ligand = np.zeros(n_atoms, bool)
    is_ligand[ligand] = True
    polymer = idx[~is_ligand]
    residues = [polymer[i : i + RESIDUE].tolist() for i in range(0, len(polymer), RESIDUE)]
    residues.append(sorted(ligand.tolist()))
    bonds = []
    for r, atoms in enumerate(residues[:-1]):
        bonds += [(atoms[k], atoms[k + 1], 1) for k in range(len(atoms) - 1)]
        if (r + 1) % CHAIN and r + 1 < len(residues) - 1:
            bonds.append((atoms[-1], residues[r + 1][0], 1))
    r_count = len(residues)
    chains = [list(range(i, min(i + CHAIN, r_count - 1))) for i in range(0, r_count - 1, CHAIN)] + [[r_count - 1]]
    trc = z.TRC(
        [z.Element.C] * n_atoms,
        xyz.tolist(),
        labels=["CA"] * n_atoms,
        formal_charges=[0] * n_atoms,
        partial_charges=[0.0] * n_atoms,
        connectivity=bonds,
        fragments=residues,
        residues=residues,
        residue_seqs=["ALA"] * (r_count - 1) + ["LIG"],
        chains=chains,
    )
    return trc, r_count - 1


# A protonated protein for perception: a repeated, correctly named and placed residue pattern,
# chains of fully protonated residues (N-terminal H1/H2/H3, C-terminal OXT), peptide C-N at
# 1.33 Å, one water per three residues, and per chain one serine whose OG sits 2.3 Å from a
# ligand carbon (so its HG is substituted by the covalent binder).
E = z.Element

# Residue kind -> atom names (heavy atoms then hydrogens) in a state the templates accept.
PATTERN = [
    ("GLY", "N CA C O H HA2 HA3"),
    ("ALA", "N CA C O CB H HA HB1 HB2 HB3"),
    ("SER", "N CA C O CB OG H HA HB2 HB3 HG"),
    ("LYS", "N CA C O CB CG CD CE NZ H HA HB2 HB3 HG2 HG3 HD2 HD3 HE2 HE3 HZ1 HZ2 HZ3"),
    ("ASP", "N CA C O CB CG OD1 OD2 H HA HB2 HB3"),
    ("PHE", "N CA C O CB CG CD1 CD2 CE1 CE2 CZ H HA HB2 HB3 HD1 HD2 HE1 HE2 HZ"),
    ("GLU", "N CA C O CB CG CD OE1 OE2 H HA HB2 HB3 HG2 HG3"),
    ("HIE", "N CA C O CB CG ND1 CD2 CE1 NE2 H HA HB2 HB3 HD2 HE1 HE2"),
    ("LEU", "N CA C O CB CG CD1 CD2 H HA HB2 HB3 HG HD11 HD12 HD13 HD21 HD22 HD23"),
    ("PRO", "N CA C O CB CG CD HA HB2 HB3 HG2 HG3 HD2 HD3"),
    ("ARG", "N CA C O CB CG CD NE CZ NH1 NH2 H HA HB2 HB3 HG2 HG3 HD2 HD3 HE HH11 HH12 HH21 HH22"),
    ("CYS", "N CA C O CB SG H HA HB2 HB3 HG"),
    ("THR", "N CA C O CB OG1 CG2 H HA HB HG1 HG21 HG22 HG23"),
    ("TRP", "N CA C O CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2 H HA HB2 HB3 HD1 HE1 HE3 HZ2 HZ3 HH2"),
]
CHAIN_LENGTH = 60  # residues per chain
RISE = 3.8  # Å between consecutive N atoms; C sits 1.33 Å before the next N


def element(label: str) -> z.Element:
    return getattr(E, next(ch for ch in label if ch.isalpha()))


class Protein:
    def __init__(self) -> None:
        self.symbols: list[z.Element] = []
        self.geometry: list[tuple[float, float, float]] = []
        self.labels: list[str] = []
        self.residues: list[list[int]] = []
        self.seqs: list[str] = []
        self.seq_ns: list[int] = []
        self.bonds: list[tuple[int, int, int]] = []
        self.chains: list[list[int]] = []

    def add(self, name: str, atoms: list[tuple[str, tuple[float, float, float]]]) -> list[int]:
        start = len(self.symbols)
        for label, pos in atoms:
            self.symbols.append(element(label))
            self.geometry.append(pos)
            self.labels.append(label)
        idx = list(range(start, len(self.symbols)))
        self.residues.append(idx)
        self.seqs.append(name)
        self.seq_ns.append(len(self.residues))
        return idx

    def chain(self, origin: tuple[float, float]) -> None:
        x0, y0 = origin
        first = len(self.residues)
        covalent_serine_done = False
        for i in range(CHAIN_LENGTH):
            kind, names = PATTERN[i % len(PATTERN)]
            names = names.split()
            if i == 0:  # N-terminus: H becomes H1, H2, H3 (PRO never starts a chain here)
                names = [n for n in names if n != "H"] + ["H1", "H2", "H3"]
            if i == CHAIN_LENGTH - 1:
                names.append("OXT")
            covalent = kind == "SER" and not covalent_serine_done
            if covalent:
                names.remove("HG")
                covalent_serine_done = True
            x = x0 + RISE * i
            atoms = []
            for k, label in enumerate(names):
                if label == "N":
                    pos = (x, y0, 0.0)
                elif label == "C":
                    pos = (x + RISE - 1.33, y0, 0.0)
                elif label == "OG":
                    pos = (x + 1.5, y0 + 2.0, 0.0)
                else:  # around the backbone, below the waters, away from the ligands
                    a = 0.9 * k
                    pos = (x + 1.2 + 0.8 * math.cos(a), y0 - 1.0 - 0.15 * k, 0.8 * math.sin(a))
                atoms.append((label, pos))
            self.add(kind, atoms)
            if covalent:
                c1 = self.add(
                    "LIG",
                    [
                        ("C1", (x + 1.5, y0 + 4.3, 0.0)),
                        ("O1", (x + 1.5, y0 + 5.5, 0.0)),
                        ("C2", (x + 2.8, y0 + 4.9, 0.0)),
                    ],
                )
                self.bonds += [(c1[0], c1[1], 1), (c1[0], c1[2], 1)]
            if i % 3 == 0:
                o, h1, h2 = self.add(
                    "HOH", [("O", (x, y0, 12.0)), ("H1", (x + 0.96, y0, 12.0)), ("H2", (x - 0.24, y0 + 0.93, 12.0))]
                )
                self.bonds.append((o, h1, 1))
        self.chains.append(list(range(first, len(self.residues))))

    def trc(self, connectivity) -> z.TRC:
        return z.TRC(
            self.symbols,
            self.geometry,
            labels=self.labels,
            formal_charges=[0] * len(self.symbols),
            connectivity=connectivity,
            residues=self.residues,
            residue_seqs=self.seqs,
            residue_seq_ns=self.seq_ns,
            chains=self.chains,
        )


def build(target_atoms: int) -> Protein:
    p = Protein()
    side = 0
    while len(p.symbols) < target_atoms:
        row, col = divmod(side, 30)
        p.chain((col * (CHAIN_LENGTH * RISE + 20.0), row * 40.0))
        side += 1
    return p


def protein_trc(target_atoms: int, bonded: bool = False) -> z.TRC:
    """The protein of at least `target_atoms` atoms; with `bonded`, with its bonds already perceived."""
    p = build(target_atoms)
    trc = p.trc(p.bonds)
    return trc.perceive_bonds() if bonded else trc
