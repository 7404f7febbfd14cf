"""zyk.write: several structures per file in every format, compression, file objects, errors."""

import bz2
import gzip
import io
import lzma

import pytest

import libzyk
import zyk
from libzyk import TRC, Element

UNPACK = {"": lambda data: data, ".gz": gzip.decompress, ".bz2": bz2.decompress, ".xz": lzma.decompress}


@pytest.fixture(scope="module")
def samples(corpus):
    """Several structures for each format: NMR models, SDF records, XYZ frames."""
    return {
        "pdb": zyk.read(corpus / "cif" / "2beg.cif")[:3],
        "sdf": zyk.read(corpus / "sdf" / "ligs3d.sdf")[:3],
        "xyz": zyk.read(corpus / "wild" / "xyz" / "coordinates_test.xyz")[:3],
    }


def geometry(structures):
    return [t.topology.geometry.round(3).tolist() for t in structures]


@pytest.mark.parametrize("fmt", ["pdb", "sdf", "xyz"])
@pytest.mark.parametrize("count", [1, 3])
@pytest.mark.parametrize("ending", ["", ".gz", ".bz2", ".xz"])
def test_write_and_read_back(samples, tmp_path, fmt, count, ending):
    structures = samples[fmt][:count]
    path = tmp_path / f"out.{fmt}{ending}"
    assert zyk.write(structures if count > 1 else structures[0], path) is None
    text = UNPACK[ending](path.read_bytes()).decode()
    assert text == zyk.write(structures, format=fmt)
    back = zyk.read(path)
    assert len(back) == count
    assert geometry(back) == geometry(structures)
    assert [t.num_residues for t in back] == [t.num_residues for t in structures]
    if fmt == "sdf":
        assert [t.to_dict() for t in back] == [t.to_dict() for t in structures]


def test_pdb_models_share_one_header(samples):
    models = samples["pdb"]
    text = zyk.write(models, format="pdb")
    lines = text.splitlines()
    assert [line for line in lines if line.startswith(("MODEL", "ENDMDL", "END"))] == [
        "MODEL        1",
        "ENDMDL",
        "MODEL        2",
        "ENDMDL",
        "MODEL        3",
        "ENDMDL",
        "END",
    ]
    single = libzyk.to_pdb(models[0])
    seqres = [line for line in single.splitlines() if line.startswith("SEQRES")]
    assert [line for line in lines if line.startswith("SEQRES")] == seqres
    assert lines.index(seqres[-1]) < lines.index("MODEL        1")
    # Read back, every model has the residues it has alone (a header per model would add them again).
    alone = [libzyk.from_pdb(libzyk.to_pdb(m))[0].to_dict()["residues"] for m in models]
    assert [t.to_dict()["residues"] for t in libzyk.from_pdb(text)] == alone


def test_one_structure_is_the_writers_text(samples):
    trc = samples["pdb"][0]
    assert zyk.write(trc, format="pdb") == libzyk.to_pdb(trc) + "END\n"
    assert zyk.write(samples["sdf"][0], format="sdf") == libzyk.to_sdf(samples["sdf"][0])
    assert zyk.write(samples["xyz"][0], format="xyz") == libzyk.to_xyz(samples["xyz"][0]) + "\n"


def test_models_with_different_headers_are_refused(samples, corpus, tmp_path):
    other = zyk.read(corpus / "pdb" / "1a8o.pdb")[0]
    with pytest.raises(ValueError, match=r"out.pdb: structures 1 and 2 differ in their SEQRES, HELIX or SHEET"):
        zyk.write([samples["pdb"][0], other], tmp_path / "out.pdb")
    assert not (tmp_path / "out.pdb").exists()


@pytest.mark.parametrize("fmt,text", [("pdb", "END\n"), ("sdf", ""), ("xyz", "")])
def test_no_structures(fmt, text):
    assert zyk.write([], format=fmt) == text


def test_structures_without_residues_are_written_as_one(samples):
    frame = samples["xyz"][0]
    assert frame.num_residues == 0
    with pytest.raises(ValueError, match="AtomsNotInResidues"):
        libzyk.to_sdf(frame)
    [record] = zyk.read(zyk.write(frame, format="sdf").encode(), format="sdf")
    assert record.topology.symbols == frame.topology.symbols
    assert record.residues.seqs == ["LIG"]
    [model] = zyk.read(zyk.write(frame, format="pdb").encode(), format="pdb")
    assert geometry([model]) == geometry([frame])
    assert model.residues.seqs == ["LIG"] and model.residues.insertion_codes == [""]


def test_the_single_residue_form_keeps_the_topology():
    trc = TRC.from_dict(
        {
            "topology": {
                "schema_version": "0.2.0",
                "symbols": ["C", "O"],
                "geometry": [0, 0, 0, 1.2, 0, 0],
                "formal_charges": [0, 0],
                "connectivity": [(0, 1, 2)],
                "stereochemistry": [1],
            },
            "residues": {"residues": [], "seqs": [], "seq_ns": [], "insertion_codes": []},
            "chains": {"chains": []},
        }
    )
    text = zyk.write(trc, format="sdf")
    assert "\n  1  2  2  1     0  0\n" in text  # a double bond, stereo "up"
    [back] = zyk.read(text.encode(), format="sdf")
    assert repr(back.topology.connectivity) == repr(trc.topology.connectivity)
    assert back.topology.stereochemistry == trc.topology.stereochemistry


@pytest.mark.parametrize(
    "make,read_back",
    [
        (io.StringIO, lambda f: f.getvalue()),
        (io.BytesIO, lambda f: f.getvalue().decode()),
    ],
)
def test_file_objects(samples, make, read_back):
    stream = make()
    assert zyk.write(samples["sdf"], stream, format="sdf") is None
    assert read_back(stream) == zyk.write(samples["sdf"], format="sdf")


@pytest.mark.parametrize("mode", ["w", "wb"])
def test_an_open_file_gives_its_format_by_name(samples, tmp_path, mode):
    with open(tmp_path / "frames.xyz", mode) as f:
        zyk.write(samples["xyz"], f)
    assert geometry(zyk.read(tmp_path / "frames.xyz")) == geometry(samples["xyz"])


@pytest.mark.parametrize(
    "dest,format,message",
    [
        (None, None, "no file name to tell the format; give format="),
        (io.StringIO(), None, "no file name to tell the format; give format="),
        ("{tmp}/out.txt", None, "out.txt: cannot tell the format from the name; give format="),
        ("{tmp}/out.cif", None, "out.cif: cannot write mmcif; writable formats: pdb, sdf, xyz"),
        (None, "mmcif", "format='mmcif' cannot be written; use one of: pdb, sdf, xyz"),
    ],
)
def test_format_errors(samples, tmp_path, dest, format, message):
    if isinstance(dest, str):
        dest = dest.format(tmp=tmp_path)
    with pytest.raises(ValueError, match=message):
        zyk.write(samples["pdb"], dest, format=format)
    assert list(tmp_path.iterdir()) == []


def test_format_overrides_the_name(samples, tmp_path):
    zyk.write(samples["xyz"], tmp_path / "frames.txt.gz", format="xyz")
    assert geometry(zyk.read(tmp_path / "frames.txt.gz", format="xyz")) == geometry(samples["xyz"])


def test_a_writer_error_names_the_file_and_the_structure(tmp_path):
    good = TRC([Element.C], [[0, 0, 0]])
    bad = TRC([Element.C], [[0, 0, 0]], formal_charges=[16])
    with pytest.raises(ValueError) as caught:
        zyk.write([good, bad], tmp_path / "out.sdf")
    assert str(caught.value) == f"{tmp_path / 'out.sdf'}: SDF write error: could not format charge"
    assert caught.value.__notes__ == ["structure 2 of 2"]
    assert not (tmp_path / "out.sdf").exists()


@pytest.mark.parametrize("structures", [[1], ["not a TRC"], 3])
def test_only_structures_are_written(structures):
    with pytest.raises(TypeError, match="structures must be a TRC or an iterable of TRC"):
        zyk.write(structures, format="pdb")
