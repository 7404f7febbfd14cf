"""zyk._native: XYZ trajectories, molfiles and per-residue problems, with libzyk's TRC objects."""

import time

import pytest

import libzyk
from zyk import _native

WATER = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n"
ION = "1\nion\nNa 1 2 3\n"


def test_the_capsule_hands_out_real_trc_objects():
    assert type(libzyk._capi).__name__ == "PyCapsule"
    [trc] = _native.read_xyz_frames(ION)
    assert type(trc) is libzyk.TRC
    assert trc.to_dict() == libzyk.from_xyz(ION).to_dict()


@pytest.mark.parametrize(
    "text,atoms",
    [
        (WATER, [3]),
        (WATER + ION, [3, 1]),
        (WATER + ION + WATER, [3, 1, 3]),
        # The last frame need not end in a line feed; blank lines after it are no frame.
        (WATER + ION.rstrip("\n"), [3, 1]),
        (WATER + "\n  \n\t\n", [3]),
        # Carriage returns, a count with "+" and blanks, an empty frame.
        ("1\r\nc\r\nH 0 0 0\r\n" + " +1 \nc\nH 1 1 1\n", [1, 1]),
        ("0\nempty\n" + ION, [0, 1]),
    ],
)
def test_xyz_frames(text, atoms):
    frames = _native.read_xyz_frames(text)
    assert [f.num_atoms for f in frames] == atoms
    assert frames[0].to_dict() == libzyk.from_xyz(text).to_dict()


@pytest.mark.parametrize(
    "text,message,notes",
    [
        ("", "XYZ parse error: parsing atom count: cannot parse integer from empty string", ["line 1 (empty)"]),
        ("\n\n", "XYZ parse error: parsing atom count: cannot parse integer from empty string", ["line 1 (empty)"]),
        (
            WATER + "END\n",
            "XYZ parse error: parsing atom count: invalid digit found in string",
            ["line 6: END", "in the XYZ frame that starts at line 6"],
        ),
        (
            WATER + "-1\nc\n",
            "XYZ parse error: parsing atom count: invalid digit found in string",
            ["line 6: -1", "in the XYZ frame that starts at line 6"],
        ),
        # A count beyond the end of the text.
        (
            WATER + "5\nshort\nC 0 0 0\n",
            "XYZ parse error: missing atom line",
            ["line 9 (after the end of the text)", "in the XYZ frame that starts at line 6"],
        ),
        ("\u0663\nc\n", "XYZ parse error: parsing atom count: invalid digit found in string", ["line 1: \u0663"]),
    ],
)
def test_faulty_frames_are_told_at_their_lines(text, message, notes):
    with pytest.raises(ValueError) as caught:
        _native.read_xyz_frames(text)
    assert str(caught.value) == message
    assert getattr(caught.value, "__notes__", []) == notes


def test_a_long_trajectory_is_read_in_linear_time():
    frame = "2\nstep\nC 0 0 0\nO 0 0 1.2\n"
    start = time.perf_counter()
    frames = _native.read_xyz_frames(frame * 20000)
    assert len(frames) == 20000 and time.perf_counter() - start < 5


MOLFILE = (
    "ethane\n     ZYKF           3D\n\n"
    "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "M  END\n"
)


@pytest.mark.parametrize("text", [MOLFILE, MOLFILE.rstrip("\n"), MOLFILE + "$$$$\n", MOLFILE + "$$$$"])
def test_a_molfile_is_one_record(text):
    [trc] = _native.read_molfile(text)
    assert trc.num_atoms == 2 and len(trc.topology.connectivity) == 1
    assert trc.to_dict() == libzyk.from_sdf(MOLFILE + "$$$$\n")[0].to_dict()


@pytest.mark.parametrize("text", [MOLFILE + "$$$$ \n", MOLFILE + "$$$$\n\n", "", "\n \n"])
def test_texts_with_a_terminator_line_or_none_at_all_are_read_as_they_stand(text):
    with pytest.raises(ValueError) as expected:
        libzyk.from_sdf(text)
    with pytest.raises(ValueError) as caught:
        _native.read_molfile(text)
    assert str(caught.value) == str(expected.value)


def test_a_molfile_fault_is_told_at_its_line():
    broken = MOLFILE.replace("    1.5400    0.0000    0.0000 C ", "    1.5400    0.0000    0.0000 Qq")
    with pytest.raises(ValueError) as caught:
        _native.read_molfile(broken)
    assert str(caught.value).startswith("SDF parse error: ")
    assert caught.value.__notes__[0].startswith("line 6: ")


def residue(name, number, atoms, x0):
    return [(a, name, number, x0 + 1.5 * i) for i, a in enumerate(atoms)]


def structure(*residues):
    atoms = [atom for r in residues for atom in r]
    spans, start = [], 0
    for r in residues:
        spans.append(list(range(start, start + len(r))))
        start += len(r)
    return libzyk.TRC(
        [libzyk.Element.C] * len(atoms),
        [[x, 0, 0] for *_, x in atoms],
        labels=[a for a, *_ in atoms],
        residues=spans,
        residue_seqs=[r[0][1] for r in residues],
        residue_seq_ns=[r[0][2] for r in residues],
    )


def test_residue_problems_names_every_failing_residue():
    trc = structure(
        residue("ALA", 1, ["N", "CA", "C", "O", "CB"], 0),
        residue("SER", 2, ["N", "CA", "C", "O"], 20),
        residue("GLY", 3, ["N", "CA", "C", "O", "CB"], 40),
    )
    heavy = int(libzyk.AtomCheckStrictness.Heavy)
    assert _native.residue_problems(trc, heavy) == [(1, 'missing heavy atoms in SER @ 2: ["CB", "OG"] are missing')]
    assert _native.residue_problems(trc, 0) == []
    # The glycine's CB fails only the template step of bond perception.
    assert [r for r, _ in _native.bond_problems(trc, heavy)] == [1, 2]
    assert _native.bond_problems(trc, 0) == [(2, 'wrong atoms in GLY @ 3: ["CB"] should not be present')]


@pytest.mark.parametrize(
    "args,error",
    [
        ((None, 1), TypeError),
        (("trc", 1), TypeError),
        ((structure(residue("ALA", 1, ["N"], 0)), 3), ValueError),
        ((structure(residue("ALA", 1, ["N"], 0)), "heavy"), TypeError),
    ],
)
def test_residue_problems_refuses_bad_arguments(args, error):
    with pytest.raises(error):
        _native.residue_problems(*args)
    with pytest.raises(error):
        _native.bond_problems(*args)


def test_the_stub_lists_every_function():
    stub = (__import__("pathlib").Path(_native.__file__).parent / "_native.pyi").read_text()
    declared = {line.split("(")[0][4:] for line in stub.splitlines() if line.startswith("def ")}
    assert declared == {name for name in vars(_native) if not name.startswith("_")}
