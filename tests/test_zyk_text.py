"""Cutting XYZ trajectories into frames and completing molfiles (zyk._text)."""

import pytest

import libzyk
from zyk._text import complete_molfile, xyz_frames

WATER = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n"
ION = "1\nion\nNa 1 2 3\n"


@pytest.mark.parametrize("text,expected", [
    (WATER, [(1, WATER)]),
    (WATER + ION, [(1, WATER), (6, ION)]),
    (WATER + ION + WATER, [(1, WATER), (6, ION), (9, WATER)]),
    # The last frame need not end in a line feed; blank lines after it are no frame.
    (WATER + ION.rstrip("\n"), [(1, WATER), (6, ION.rstrip("\n"))]),
    (WATER + "\n  \n\t\n", [(1, WATER)]),
    # Carriage returns stay in the lines (the reader trims them); a count with "+" and blanks.
    ("1\r\nc\r\nH 0 0 0\r\n" + " +1 \nc\nH 1 1 1\n", [(1, "1\r\nc\r\nH 0 0 0\r\n"), (4, " +1 \nc\nH 1 1 1\n")]),
    ("0\nempty\n" + ION, [(1, "0\nempty\n"), (3, ION)]),
])
def test_frames(text, expected):
    assert xyz_frames(text) == expected
    joined = "".join(frame for _, frame in expected)
    assert text.startswith(joined) and not text[len(joined):].strip()


@pytest.mark.parametrize("text,expected", [
    # The reader refuses these, at the line where the frame starts.
    ("", [(1, "")]),
    ("\n\n", [(1, "\n\n")]),
    (WATER + "END\n", [(1, WATER), (6, "END\n")]),
    (WATER + "-1\nc\n", [(1, WATER), (6, "-1\nc\n")]),
    # A count beyond the end of the text: the rest is the frame, and the reader finds the gap.
    (WATER + "5\nshort\nC 0 0 0\n", [(1, WATER), (6, "5\nshort\nC 0 0 0\n")]),
    ("3\nshort\nC 0 0 0\n", [(1, "3\nshort\nC 0 0 0\n")]),
    # Unicode digits are no count for the reader.
    ("\u0663\nc\n", [(1, "\u0663\nc\n")]),
])
def test_faulty_texts_become_frames_the_reader_refuses(text, expected):
    assert xyz_frames(text) == expected


def test_frames_read_back_like_the_writer_wrote_them():
    structures = [libzyk.TRC([libzyk.Element.C] * n, [[i, 0, 0] for i in range(n)]) for n in (1, 0, 3)]
    text = "".join(libzyk.to_xyz(t).rstrip("\n") + "\n" for t in structures)
    frames = [libzyk.from_xyz(frame) for _, frame in xyz_frames(text)]
    assert [f.num_atoms for f in frames] == [1, 0, 3]


def test_long_trajectory_is_cut_in_linear_time():
    frame = "2\nstep\nC 0 0 0\nO 0 0 1.2\n"
    frames = xyz_frames(frame * 20000)
    assert len(frames) == 20000 and frames[-1] == (4 * 19999 + 1, frame)


MOLFILE = ("ethane\n     ZYKF           3D\n\n"
           "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
           "  1  2  1  0\n"
           "M  END\n")


@pytest.mark.parametrize("text,expected", [
    (MOLFILE, MOLFILE + "$$$$\n"),
    (MOLFILE.rstrip("\n"), MOLFILE + "$$$$\n"),
    (MOLFILE + "$$$$\n", MOLFILE + "$$$$\n"),
    (MOLFILE + "$$$$", MOLFILE + "$$$$"),
    # A terminator the reader refuses stays for it to report.
    (MOLFILE + "$$$$ \n", MOLFILE + "$$$$ \n"),
    (MOLFILE + "$$$$\n\n", MOLFILE + "$$$$\n\n"),
    ("", ""),
    ("\n \n", "\n \n"),
])
def test_complete_molfile(text, expected):
    assert complete_molfile(text) == expected


def test_a_completed_molfile_is_one_record():
    [trc] = libzyk.from_sdf(complete_molfile(MOLFILE))
    assert trc.num_atoms == 2 and len(trc.topology.connectivity) == 1
    with pytest.raises(ValueError, match="terminator"):
        libzyk.from_sdf(MOLFILE)
