"""What is wrong with a structure, residue by residue.

STAND-IN: the core will report every failing residue of a perception run in one call. Until it
does, `problems` finds them with the module's public operations: a perception run stops at the
first failing residue, so the amino-acid residues are halved until each failing one stands
alone. Callers see only `Problem` and `problems`, which the native report will fill the same way.
"""

from __future__ import annotations

import contextlib
import io
from collections.abc import Callable
from dataclasses import dataclass

from libzyk import TRC, AminoAcidSeq


@dataclass(frozen=True)
class Residue:
    """Where a problem is: a residue by its chain, number, insertion code and name."""

    chain: str
    number: int
    insertion_code: str
    name: str

    def __str__(self) -> str:
        return f"chain {self.chain} {self.name} {self.number}{self.insertion_code}"


@dataclass(frozen=True)
class Problem:
    """One failure of an operation; `residue` is None when no single residue is at fault."""

    message: str
    residue: Residue | None = None

    def __str__(self) -> str:
        return self.message if self.residue is None else f"{self.residue}: {self.message}"


def problems(trc: TRC, run: Callable[[TRC], object]) -> list[Problem]:
    """Every failure of `run` (an operation that raises ValueError) on `trc`, each failing
    amino-acid residue on its own, in residue order, then what fails without any of them."""
    try:
        run(trc)
        return []
    except ValueError as e:
        whole = str(e)
    seqs = trc.residues.seqs
    amino = [r for r, name in enumerate(seqs) if AminoAcidSeq.is_amino_acid(name)]
    found: list[tuple[int, str]] = []
    # The first run above has shown its diagnostics; the runs on parts would repeat them.
    with contextlib.redirect_stderr(io.StringIO()):
        part = trc.subset_by_residues(amino)
        message = _failure(part, run)
        if message is not None:
            _halve(part, amino, message, run, found)
        faulty = {r for r, _ in found}
        rest = [r for r in range(len(seqs)) if r not in faulty]
        left = _failure(trc.subset_by_residues(rest), run) if found else whole
    named = _residue_names(trc)
    result = [Problem(message, named(r)) for r, message in sorted(found)]
    if left is not None:
        result.append(Problem(left))
    return result


def _failure(trc: TRC, run: Callable[[TRC], object]) -> str | None:
    try:
        run(trc)
        return None
    except ValueError as e:
        return str(e)


def _halve(part: TRC, residues: list[int], message: str, run: Callable[[TRC], object],
           found: list[tuple[int, str]]) -> None:
    """Collects the failing residues of `part`, which fails with `message` and holds `residues`
    (indices into the whole structure) in order. A failure that needs residues of both halves
    together is left to the caller's last run."""
    if len(residues) == 1:
        found.append((residues[0], message))
        return
    half = len(residues) // 2
    for local in (range(half), range(half, len(residues))):
        piece = part.subset_by_residues(list(local))
        failure = _failure(piece, run)
        if failure is not None:
            _halve(piece, [residues[i] for i in local], failure, run, found)


def _residue_names(trc: TRC) -> Callable[[int], Residue]:
    residues, chains = trc.residues, trc.chains.to_dict()
    chain_of: dict[int, int] = {}
    for c, members in enumerate(chains["chains"]):
        for r in members:
            chain_of.setdefault(r, c)
    labels = dict(zip(chains.get("labeled", ()), chains.get("labels", ()), strict=False))

    def chain_name(c: int | None) -> str:
        if c is None:
            return "-"
        label = labels.get(c)
        return label[0] if label else chr(65 + c % 256)

    def named(r: int) -> Residue:
        code = residues.insertion_codes[r]
        return Residue(chain_name(chain_of.get(r)), residues.seq_ns[r], "" if code == "~" else code,
                       residues.seqs[r])

    return named
