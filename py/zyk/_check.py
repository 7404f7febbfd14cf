"""What is wrong with a structure, residue by residue.

The core tells every failing residue in one call (`zyk._native`): the residues whose bonds
perception cannot perceive whole, or those that fail the completeness checks; one more run of
the operation on the residues that pass tells what fails besides them.
"""

from __future__ import annotations

import contextlib
import io
from collections.abc import Callable
from dataclasses import dataclass

from libzyk import TRC, AtomCheckStrictness
from zyk import _native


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


def bond_problems(trc: TRC, strictness: AtomCheckStrictness) -> list[Problem]:
    """Every failure of bond perception at `strictness`: each failing residue on its own, in
    residue order, then what fails without any of them."""
    return _problems(trc, lambda t: t.perceive_bonds(strictness), lambda t: _native.bond_problems(t, int(strictness)))


def charge_problems(trc: TRC) -> list[Problem]:
    """Every failure of formal-charge perception, as `bond_problems` lists them; formal charges
    check every residue at the strictness All."""
    return _problems(
        trc, lambda t: t.perceive_formal_charges(), lambda t: _native.residue_problems(t, int(AtomCheckStrictness.All))
    )


def _problems(
    trc: TRC, run: Callable[[TRC], object], by_residue: Callable[[TRC], list[tuple[int, str]]]
) -> list[Problem]:
    try:
        run(trc)
        return []
    except ValueError as e:
        whole = str(e)
    # The first run above has shown its diagnostics; the runs below would repeat them.
    with contextlib.redirect_stderr(io.StringIO()):
        try:
            found = by_residue(trc)
        except ValueError:
            found = []
        if not found:
            return [Problem(whole)]
        faulty = {r for r, _ in found}
        left = _failure(trc.subset_by_residues([r for r in range(trc.num_residues) if r not in faulty]), run)
    named = _residue_names(trc)
    return [Problem(message, named(r)) for r, message in found] + ([Problem(left)] if left is not None else [])


def _failure(trc: TRC, run: Callable[[TRC], object]) -> str | None:
    try:
        run(trc)
        return None
    except ValueError as e:
        return str(e)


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
        return Residue(chain_name(chain_of.get(r)), residues.seq_ns[r], "" if code == "~" else code, residues.seqs[r])

    return named
