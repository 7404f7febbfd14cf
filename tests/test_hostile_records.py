"""Random, mostly invalid records (built with from_dict) and random arguments handed to every
method, view and writer: each call returns or raises a Python exception, and never crashes,
hangs or reads outside the record."""

import os
import pickle

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import libzyk
from libzyk import TRC, AtomCheckStrictness

# CI draws the same 150 examples every run; ZYK_HYPOTHESIS_EXAMPLES=N draws N fresh ones, for
# longer hunts (e.g. against the sanitizer build).
EXAMPLES = int(os.environ.get("ZYK_HYPOTHESIS_EXAMPLES", "0")) or None
SETTINGS = settings(
    max_examples=EXAMPLES or 150,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
    derandomize=EXAMPLES is None,
)

# Indices at the edges of their 32-bit storage; small ones are drawn around the table sizes.
BIG = st.sampled_from([2**31 - 1, 2**31, 2**32 - 1])
BIG_SIGNED = st.sampled_from([-(2**31), 2**31 - 1])
SYMBOL = st.sampled_from(["C", "N", "O", "S", "H", "Fe", "X", "Og", "c"])
LABEL = st.one_of(
    st.sampled_from(["N", "CA", "C", "O", "CB", "OG", "SG", "H", "HG", "OXT", "H1", "H2"]), st.text(max_size=6)
)
RESIDUE_NAME = st.one_of(st.sampled_from(["ALA", "GLY", "SER", "CYS", "HOH", "LIG", "HIS", "PRO"]), st.text(max_size=5))
# What a field may hold instead of what it should: wrong types, shapes and values.
JUNK = st.sampled_from(
    [
        None,
        0,
        -1,
        2**32,
        2**64,
        1.5,
        float("nan"),
        "x",
        "\udcff",
        "N\x00",
        b"x",
        [None],
        [[]],
        {},
        [1.5],
        ["a"],
        ["Zz"],
        [(0, 1)],
        [(0, 1, 7)],
        [[1, 2, 3, 4]],
        [-1],
        [2**40],
        object(),
    ]
)


def sometimes(strategy):
    """The field absent (None) or present; mostly present."""
    return st.one_of(strategy, strategy, st.none())


@st.composite
def index(draw, n):
    return draw(st.one_of(st.integers(0, max(n - 1, 0)), st.integers(0, n + 2), BIG))


@st.composite
def per_atom(draw, n, element):
    size = draw(st.sampled_from([n, n, n, max(n - 1, 0), n + 1, 0]))
    return draw(st.lists(element, min_size=size, max_size=size))


@st.composite
def topology(draw):
    n = draw(st.integers(0, 8))
    i = index(n)
    bond = st.tuples(i, i, st.sampled_from([0, 1, 2, 3, 4, 5, 6, 250, 251, 252, 253, 254, 255]))
    fragments = st.lists(st.lists(i, max_size=4), max_size=4)
    t = {
        "symbols": draw(st.lists(SYMBOL, min_size=n, max_size=n)),
        "geometry": draw(st.lists(st.floats(width=32), min_size=3 * n, max_size=3 * n)),
        "labels": draw(sometimes(per_atom(n, LABEL))),
        "formal_charges": draw(sometimes(per_atom(n, st.integers(-3, 3) | BIG_SIGNED))),
        "partial_charges": draw(sometimes(per_atom(n, st.floats(width=32)))),
        "connectivity": draw(sometimes(st.lists(bond, max_size=10))),
        "stereochemistry": draw(sometimes(st.lists(st.sampled_from([0, 1, -1]), max_size=10))),
        "velocities": draw(sometimes(per_atom(3 * n, st.floats(width=32)))),
        "fragments": draw(sometimes(fragments)),
        "fragment_formal_charges": draw(sometimes(st.lists(st.integers(-3, 3), max_size=4))),
        "fragment_partial_charges": draw(sometimes(st.lists(st.floats(width=32), max_size=4))),
        "fragment_multiplicities": draw(sometimes(st.lists(st.integers(0, 255), max_size=4))),
    }
    t["schema_version"] = draw(st.sampled_from(["0.2.0", "1.4.2-rc.1+build.7", "18446744073709551615.0.0"]))
    return n, t


@st.composite
def record(draw):
    n, t = draw(topology())
    r = draw(st.integers(0, 5))
    atom_lists = st.lists(st.lists(index(n), max_size=5), min_size=r, max_size=draw(st.sampled_from([r, r + 1])))
    residue_ref = index(r)
    residues = {
        "residues": draw(atom_lists),
        "seqs": draw(st.lists(RESIDUE_NAME, min_size=r, max_size=r + 1)),
        "seq_ns": draw(st.lists(st.integers(-5, 5) | BIG_SIGNED, min_size=max(r - 1, 0), max_size=r)),
        "insertion_codes": draw(
            st.lists(st.sampled_from(["", "A", "AB", "\x00", "é"]), min_size=max(r - 1, 0), max_size=r + 1)
        ),
    }
    if draw(st.booleans()):
        residues["labeled"] = draw(st.lists(residue_ref, max_size=3))
        residues["labels"] = draw(st.lists(st.lists(st.text(max_size=3), max_size=2), max_size=3))
    c = draw(st.integers(0, 3))
    chain_ref = index(c)
    chains = {"chains": draw(st.lists(st.lists(residue_ref, max_size=4), min_size=c, max_size=c + 1))}
    h = draw(st.integers(0, 2))
    if draw(st.booleans()):
        chains["alpha_helices"] = {
            "helix_ids": ["H"] * h,
            "chain_refs": draw(st.lists(chain_ref, min_size=h, max_size=h + 1)),
            "start_residues": draw(st.lists(residue_ref, min_size=h, max_size=h)),
            "end_residues": draw(st.lists(residue_ref, min_size=h, max_size=h)),
            "classes": draw(st.lists(st.sampled_from([None, "Ribbon27", "RightHandedAlpha"]), min_size=h, max_size=h)),
            "lengths": draw(st.lists(st.none() | st.integers(0, 2**32 - 1), min_size=h, max_size=h)),
        }
    if draw(st.booleans()):
        chains["beta_sheets"] = {
            "sheet_ids": ["S"] * h,
            "strand_ids": ["1"] * h,
            "strand_ordinals": [None] * h,
            "num_strands": draw(st.lists(st.none() | st.integers(0, 3), min_size=h, max_size=h)),
            "chain_refs": draw(st.lists(chain_ref, min_size=h, max_size=h)),
            "start_residues": draw(st.lists(residue_ref, min_size=h, max_size=h)),
            "end_residues": draw(st.lists(residue_ref, min_size=h, max_size=h + 1)),
            "senses": draw(
                st.lists(st.sampled_from([None, "First", "Parallel", "AntiParallel"]), min_size=h, max_size=h)
            ),
        }
    return {"topology": t, "residues": residues, "chains": chains}


def paths(value, prefix=()):
    """Every key path and list position in a nested record."""
    yield prefix
    if isinstance(value, dict):
        for key, item in value.items():
            yield from paths(item, prefix + (key,))
    elif isinstance(value, list):
        for position, item in enumerate(value):
            yield from paths(item, prefix + (position,))


@st.composite
def junk_record(draw):
    """A well-typed record with one place (a field, a list item, a table) replaced by junk."""
    d = draw(record())
    path = draw(st.sampled_from([p for p in paths(d) if p]))
    target = d
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = draw(JUNK)
    return d


def attempt(call, *args):
    """Runs the call; a Python exception is an acceptable outcome, a crash is not."""
    try:
        return call(*args)
    except Exception:
        return None


def read_every_view(trc):
    for view in (trc.topology, trc.residues, trc.chains):
        for name in dir(view):
            if not name.startswith("_"):
                value = attempt(getattr, view, name)
                if callable(value) and name == "to_dict":
                    attempt(value)
        repr(view)
    for name in ("alpha_helices", "beta_sheets"):
        table = attempt(getattr, trc.chains, name)
        if table is not None:
            for field in dir(table):
                if not field.startswith("_"):
                    attempt(getattr, table, field)
    for bond in attempt(lambda: list(trc.topology.connectivity or [])) or []:
        repr(bond)


def call_everything(trc, data, other):
    attempt(trc.check)
    repr(trc)
    read_every_view(trc)
    for strictness in (AtomCheckStrictness.NONE, AtomCheckStrictness.Heavy, AtomCheckStrictness.All, "Heavy", 1):
        perceived = attempt(trc.perceive_bonds, strictness)
        if perceived is not None:
            attempt(perceived.perceive_formal_charges)
            attempt(libzyk.to_pdb, perceived)
    attempt(trc.perceive_formal_charges)
    attempt(trc.subset_by_residues, data.draw(st.lists(st.integers(-1, 7) | BIG, max_size=6)))
    n = trc.num_atoms
    attempt(
        trc.with_geometry,
        data.draw(st.lists(st.tuples(*[st.floats(width=32)] * 3), min_size=max(n - 1, 0), max_size=n + 1)),
    )
    attempt(trc.with_fragments, data.draw(st.lists(st.lists(st.integers(-1, n + 1) | BIG, max_size=n + 1), max_size=3)))
    attempt(trc.extend, trc)
    attempt(trc.extend, other)
    attempt(other.extend, trc)
    for write in (libzyk.to_pdb, libzyk.to_sdf, libzyk.to_xyz):
        text = attempt(write, trc)
        if text is not None:
            for read in (libzyk.from_pdb, libzyk.from_sdf, libzyk.from_xyz, libzyk.from_mmcif):
                attempt(read, text)
    written = attempt(trc.to_dict)
    if written is not None:
        attempt(TRC.from_dict, written)
    attempt(lambda: pickle.loads(pickle.dumps(trc)))


@SETTINGS
@given(record(), st.data())
def test_every_call_on_a_random_record_returns_or_raises(d, data):
    # Well-typed records deserialize; their contents (lengths, indices) are what is hostile.
    trc = TRC.from_dict(d)
    other = TRC.from_dict(data.draw(record()))
    call_everything(trc, data, other)


@SETTINGS
@given(junk_record(), st.data())
def test_junk_in_one_place_is_refused_or_survives_every_call(d, data):
    trc = attempt(TRC.from_dict, d)
    if trc is not None:
        call_everything(trc, data, trc)


@SETTINGS
@given(junk_record())
def test_parts_from_junk_dicts_return_or_raise(d):
    for cls, part in ((libzyk.Topology, "topology"), (libzyk.Residues, "residues"), (libzyk.Chains, "chains")):
        made = attempt(cls.from_dict, d[part])
        if made is not None:
            repr(made)
            attempt(made.to_dict)


@settings(max_examples=EXAMPLES or 150, deadline=None, derandomize=EXAMPLES is None)
@given(
    st.recursive(
        st.none() | st.integers() | st.floats() | st.text(max_size=4) | st.binary(max_size=4),
        lambda inner: (
            st.lists(inner, max_size=4)
            | st.tuples(inner, inner)
            | st.dictionaries(
                st.sampled_from(
                    [
                        "topology",
                        "residues",
                        "chains",
                        "symbols",
                        "geometry",
                        "residues",
                        "seqs",
                        "seq_ns",
                        "chains",
                        "labels",
                    ]
                )
                | st.text(max_size=3),
                inner,
                max_size=4,
            )
        ),
        max_leaves=20,
    )
)
def test_from_dict_of_arbitrary_nesting_raises_cleanly(value):
    for cls in (TRC, libzyk.Topology, libzyk.Residues, libzyk.Chains):
        attempt(cls.from_dict, value)
