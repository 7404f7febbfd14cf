"""Text that is broken on purpose: random bytes, lone surrogates, NUL characters, counts that
promise more than any file holds, enormous numbers of lines, enormous lines. Every reader
returns a correct result or raises a clear Python exception, with bounded memory."""

import json
import os
import subprocess
import sys
import textwrap

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import libzyk
from conftest import CORPUS
from libzyk import TRC, Element
from mmcif_text import atom, atom_sites, cif, loop, singles

READERS = {"pdb": libzyk.from_pdb, "mmcif": libzyk.from_mmcif, "sdf": libzyk.from_sdf, "xyz": libzyk.from_xyz}
SANITIZED = bool(os.environ.get("ZYK_SANITIZED"))

SDF_ATOM = "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0"


def sdf(counts: str, atoms: list[str], data: str = "") -> str:
    return "name\n  zyk\n\n" + counts + "\n" + "".join(a + "\n" for a in atoms) + "M  END\n" + data + "$$$$\n"


def read(reader: str, text: str):
    """The reader's result, or the exception it raised; anything else (a crash) fails the run."""
    try:
        return READERS[reader](text)
    except ValueError as e:  # UnicodeError included
        assert str(e), "an exception without a message"
        return e


# ---- random bytes ----------------------------------------------------------------------------


def corpus_heads():
    heads = {}
    for reader, pattern in (("pdb", "pdb/*.pdb"), ("mmcif", "cif/*.cif"), ("sdf", "sdf/*.sdf")):
        heads[reader] = [p.read_bytes()[:3000] for p in sorted(CORPUS.glob(pattern))] or [b""]
    heads["xyz"] = [b"3\nwater\nO 0 0 0.117\nH 0 0.757 -0.467\nH 0 -0.757 -0.467\n"]
    return heads


HEADS = corpus_heads() if CORPUS.is_dir() else {r: [b""] for r in READERS}


@st.composite
def damaged(draw, reader):
    """The start of a real file with a few byte ranges overwritten, inserted or cut."""
    data = bytearray(draw(st.sampled_from(HEADS[reader])))
    for _ in range(draw(st.integers(1, 6))):
        at = draw(st.integers(0, len(data)))
        action = draw(st.sampled_from(["put", "insert", "cut"]))
        junk = draw(st.binary(min_size=1, max_size=12))
        if action == "put":
            data[at : at + len(junk)] = junk
        elif action == "insert":
            data[at:at] = junk
        else:
            del data[at : at + draw(st.integers(1, 200))]
    return bytes(data)


@pytest.mark.parametrize("errors", ["replace", "surrogateescape"])
@pytest.mark.parametrize("reader", list(READERS))
@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow], derandomize=True)
@given(data=st.data())
def test_damaged_text_reads_or_raises(reader, errors, data):
    raw = data.draw(st.one_of(damaged(reader), st.binary(max_size=300)))
    text = raw.decode("utf-8", errors=errors)
    result = read(reader, text)
    if errors == "surrogateescape" and any("\udc80" <= c <= "\udcff" for c in text):
        assert isinstance(result, UnicodeError)


# ---- characters a C string would choke on ------------------------------------------------------


@pytest.mark.parametrize("reader", list(READERS))
def test_lone_surrogate_is_a_unicode_error(reader):
    with pytest.raises(UnicodeError, match="surrogate"):
        READERS[reader]("1\n\udcff\nH 0 0 0\n")


@pytest.mark.parametrize("field", ["labels", "residue_seqs", "residue_insertion_codes"])
def test_lone_surrogate_in_record_text_is_a_unicode_error(field):
    kw = {
        "labels": ["\ud800"],
        "residues": [[0]],
        "residue_seqs": ["ALA"],
        "residue_seq_ns": [1],
        "residue_insertion_codes": [""],
        "chains": [[0]],
    }
    kw[field] = ["\ud800"]
    with pytest.raises(ValueError, match="surrogate"):
        TRC([Element.C], [[0.0, 0.0, 0.0]], **kw)


NUL_TEXTS = {
    # a NUL inside the comment, the name line or a value: the text goes on after it
    "xyz": ("2\nco\x00mment\nH 0 0 0\nH 0 0 1\n", 2),
    "sdf": (
        sdf("  1  0  0  0  0  0  0  0  0  0999 V2000", [SDF_ATOM], "> <note>\na\x00b\n\n").replace("name", "na\x00me"),
        1,
    ),
    "pdb": (
        "REMARK   1 a\x00b\n"
        "ATOM      1  CA  GLY A   1       0.000   0.000   0.000  1.00  0.00           C\n"
        "ATOM      2  O   HOH B   2       5.000   0.000   0.000  1.00  0.00           O\n",
        2,
    ),
    "mmcif": (
        cif(
            singles("_struct", {"title": "'a\x00b'"}),
            atom_sites([atom("CA", "GLY", 1), atom("O", "HOH", 2, chain="B")]),
        ),
        2,
    ),
}


@pytest.mark.parametrize("reader", list(NUL_TEXTS))
def test_embedded_nul_does_not_end_the_text(reader):
    text, atoms = NUL_TEXTS[reader]
    result = READERS[reader](text)
    first = result if isinstance(result, TRC) else result[0]
    assert first.num_atoms == atoms


def test_nul_in_an_atom_symbol_is_refused():
    with pytest.raises(ValueError, match="XYZ parse error"):
        libzyk.from_xyz("1\nc\nH\x00 0 0 0\n")


# ---- counts, line numbers and line lengths, with peak memory measured in a child process ------

PROBE = textwrap.dedent("""
    import json, sys
    import libzyk
    sys.path.insert(0, sys.argv[3])
    from test_bad_text import big_text

    def status_mb(key):
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith(key + ":")) / 1024

    text = big_text(sys.argv[1])
    reader = getattr(libzyk, sys.argv[2])
    with open("/proc/self/clear_refs", "w") as f:  # the peak restarts from here
        f.write("5")
    before = status_mb("VmRSS")
    try:
        r = reader(text)
        outcome = {"atoms": r.num_atoms if hasattr(r, "num_atoms") else sum(t.num_atoms for t in r),
                   "models": 1 if hasattr(r, "num_atoms") else len(r)}
    except ValueError as e:
        outcome = {"error": type(e).__name__ + ": " + str(e)[:300]}
    outcome.update(text_mb=len(text) / 2**20, before_mb=before, peak_mb=status_mb("VmHWM"))
    print(json.dumps(outcome))
""")

HUGE = 10**18
MILLIONS = 10**7
LONG = 50 * 2**20
ATOM_LINE = "ATOM      1  CA  GLY A   1       0.000   0.000   0.000  1.00  0.00           C\n"


def big_text(case: str) -> str:
    """The texts of the memory cases, built in the child so that only the name crosses over."""
    sdf_counts = "  1  0  0  0  0  0  0  0  0  0999 V2000"
    return {
        "xyz_count_1e18": f"{HUGE}\nclaims a lot\nH 0 0 0\n",
        "xyz_count_beyond_64_bits": "1" + "0" * 30 + "\nc\nH 0 0 0\n",
        "sdf_counts_999": sdf("999999  0  0  0  0  0  0  0  0999 V2000", [SDF_ATOM]),
        "sdf_counts_1e18": sdf(f"{HUGE} 0  0  0  0  0  0  0  0999 V2000", [SDF_ATOM]),
        "mmcif_numbers_1e18": cif(
            atom_sites([atom("CA", "GLY", 1, label_seq=HUGE), atom("CA", "GLY", HUGE)]),
            loop("_entity_poly_seq", ["entity_id", "num", "mon_id"], [["1", str(HUGE), "GLY"]]),
            loop("_struct_sheet", ["id", "number_strands"], [["S", str(HUGE)]]),
            loop(
                "_struct_conf",
                [
                    "conf_type_id",
                    "id",
                    "beg_label_asym_id",
                    "beg_label_seq_id",
                    "end_label_asym_id",
                    "end_label_seq_id",
                    "pdbx_PDB_helix_length",
                ],
                [["HELX_P", "H1", "A", "1", "A", str(HUGE), str(HUGE)]],
            ),
        ),
        "pdb_serials_and_numbers_at_the_limit": ATOM_LINE.replace("    1  CA", "99999  CA").replace("A   1", "A9999")
        + "CONECT99999999999999999999\nMODEL 1000000000000000000\nEND\n",
        "pdb_1e7_lines": "REMARK 999 nothing\n" * MILLIONS + ATOM_LINE,
        "mmcif_1e7_lines": "data_x\n" + "# nothing\n" * MILLIONS + atom_sites([atom("CA", "GLY", 1)]),
        "sdf_1e7_lines": sdf(sdf_counts, [SDF_ATOM], "> <many>\n" + "x\n" * MILLIONS + "\n"),
        "xyz_1e7_atoms": f"{MILLIONS}\nten million\n" + "H 0 0 0\n" * MILLIONS,
        "pdb_50mb_line": "REMARK 999 " + "x" * LONG + "\n" + ATOM_LINE,
        "pdb_50mb_without_line_feed": "x" * LONG,
        "mmcif_50mb_value": cif(singles("_struct", {"title": "x" * LONG}), atom_sites([atom("CA", "GLY", 1)])),
        "mmcif_50mb_token": "data_" + "x" * LONG,
        "sdf_50mb_name": sdf(sdf_counts, [SDF_ATOM]).replace("name", "x" * LONG),
        "sdf_50mb_data_value": sdf(sdf_counts, [SDF_ATOM], "> <long>\n" + "x" * LONG + "\n\n"),
        "xyz_50mb_comment": "1\n" + "x" * LONG + "\nH 0 0 0\n",
        "xyz_50mb_atom_line": "1\nc\nH 0 0 0" + " " * LONG + "\n",
    }[case]


# case, reader, expected outcome: atom count, or the start of the error message
CASES = [
    ("xyz_count_1e18", "from_xyz", "XYZ parse error"),
    ("xyz_count_beyond_64_bits", "from_xyz", "XYZ parse error"),
    ("sdf_counts_999", "from_sdf", "SDF parse error"),
    ("sdf_counts_1e18", "from_sdf", "SDF parse error"),
    ("mmcif_numbers_1e18", "from_mmcif", None),
    ("pdb_serials_and_numbers_at_the_limit", "from_pdb", None),
    ("pdb_1e7_lines", "from_pdb", 1),
    ("mmcif_1e7_lines", "from_mmcif", 1),
    ("sdf_1e7_lines", "from_sdf", 1),
    ("xyz_1e7_atoms", "from_xyz", MILLIONS),
    ("pdb_50mb_line", "from_pdb", 1),
    ("pdb_50mb_without_line_feed", "from_pdb", 0),  # not a record the reader knows
    ("mmcif_50mb_value", "from_mmcif", 1),
    ("mmcif_50mb_token", "from_mmcif", None),
    ("sdf_50mb_name", "from_sdf", 1),
    ("sdf_50mb_data_value", "from_sdf", 1),
    ("xyz_50mb_comment", "from_xyz", 1),
    ("xyz_50mb_atom_line", "from_xyz", 1),
]


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' shadow memory and quarantine make RSS meaningless")
@pytest.mark.parametrize(("case", "reader", "expected"), CASES, ids=[c[0] for c in CASES])
def test_big_text_gives_a_result_or_an_error_in_bounded_memory(case, reader, expected):
    run = subprocess.run(
        [sys.executable, "-c", PROBE, case, reader, os.path.dirname(__file__)],
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stderr[-3000:]
    outcome = json.loads(run.stdout.strip().splitlines()[-1])
    if isinstance(expected, int):
        assert outcome.get("atoms") == expected, outcome
    elif isinstance(expected, str):
        assert outcome.get("error", "").startswith(f"ValueError: {expected}"), outcome
    # The call may need a few times the text for the result and its views, never more.
    growth = outcome["peak_mb"] - outcome["before_mb"]
    assert growth <= 4 * outcome["text_mb"] + 200, outcome
    print(case, json.dumps(outcome))
