"""zyk.read: every kind of source, compression by magic, format detection, errors that name the file."""

import bz2
import gzip
import io
import logging
import lzma
import shutil

import pytest

import libzyk
import zyk
from zyk import _files

COMPRESS = {"gzip": gzip.compress, "bzip2": bz2.compress, "xz": lzma.compress}


def same(a, b):
    assert [t.to_dict() for t in a] == [t.to_dict() for t in b]


@pytest.fixture(scope="module")
def pdb(corpus):
    path = corpus / "pdb" / "1a8o.pdb"
    return path, libzyk.from_pdb(path.read_text())


def open_binary(path, _):
    return open(path, "rb")


def open_text(path, _):
    return open(path, encoding="utf-8")


SOURCES = {
    "str path": lambda path, data: str(path),
    "Path": lambda path, data: path,
    "bytes": lambda path, data: data,
    "bytearray": lambda path, data: bytearray(data),
    "memoryview": lambda path, data: memoryview(data),
    "binary file": open_binary,
    "text file": open_text,
    "BytesIO": lambda path, data: io.BytesIO(data),
    "StringIO": lambda path, data: io.StringIO(data.decode()),
}


@pytest.mark.parametrize("kind", SOURCES)
def test_every_kind_of_source(pdb, kind):
    path, expected = pdb
    source = SOURCES[kind](path, path.read_bytes())
    try:
        same(zyk.read(source), expected)
    finally:
        if hasattr(source, "close"):
            source.close()


@pytest.mark.parametrize("compression", COMPRESS)
@pytest.mark.parametrize("name", ["x.pdb.gz", "x.pdb.bz2", "x.pdb.xz", "x.pdb", "x", "x.gz"])
def test_compression_is_known_by_its_first_bytes(pdb, tmp_path, compression, name):
    path, expected = pdb
    packed = COMPRESS[compression](path.read_bytes())
    (tmp_path / name).write_bytes(packed)
    same(zyk.read(tmp_path / name), expected)
    same(zyk.read(io.BytesIO(packed)), expected)


def test_an_uncompressed_file_with_a_compression_ending(pdb, tmp_path):
    path, expected = pdb
    shutil.copy(path, tmp_path / "x.pdb.gz")
    same(zyk.read(tmp_path / "x.pdb.gz"), expected)


@pytest.mark.parametrize("compression,name", [("gzip", "x.pdb.gz"), ("bzip2", "x.pdb.bz2"), ("xz", "x.pdb")])
@pytest.mark.parametrize("damage", ["truncated", "corrupted"])
def test_damaged_compressed_data_is_a_value_error_naming_the_file(pdb, tmp_path, compression, name, damage):
    data = bytearray(COMPRESS[compression](pdb[0].read_bytes()))
    if damage == "truncated":
        data = data[: len(data) // 2]
    else:
        data[30:60] = b"\xff" * 30
    (tmp_path / name).write_bytes(bytes(data))
    with pytest.raises(ValueError, match=f"^{tmp_path / name}: bad {compression} data: "):
        zyk.read(tmp_path / name)


@pytest.mark.parametrize(
    "name,fmt,compression",
    [
        ("a.pdb", "pdb", None),
        ("A.PDB", "pdb", None),
        ("pdb1abc.ent.gz", "pdb", "gzip"),
        ("1abc.pdb1", "pdb", None),
        ("1abc.pdb12.bz2", "pdb", "bzip2"),
        ("a.cif", "mmcif", None),
        ("a.mmCIF", "mmcif", None),
        ("a.pdbx.xz", "mmcif", "xz"),
        ("a.sdf", "sdf", None),
        ("a.SD", "sdf", None),
        ("a.mol.GZ", "sdf", "gzip"),
        ("a.xyz", "xyz", None),
        ("dir.pdb/a.xyz", "xyz", None),
        ("a.txt", None, None),
        ("a.gz", None, "gzip"),
        ("a.pdb.zip", None, None),
        ("a.pdbq", None, None),
        ("pdb", None, None),
        ("a.tar.gz", None, "gzip"),
    ],
)
def test_names(name, fmt, compression):
    assert _files.split_name(name) == (fmt, compression)


MOLFILE = (
    "12345\n     ZYKF           3D\n\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  END\n"
)


@pytest.mark.parametrize(
    "text,fmt",
    [
        (
            "HEADER    TRANSFERASE\nATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\n",
            "pdb",
        ),
        ("ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\n", "pdb"),
        ("REMARK   1 made by a simulation\nCRYST1\n", "pdb"),
        ("data_1ABC\n#\nloop_\n_atom_site.id\n", "mmcif"),
        ("# written by a program\n\nDATA_x\n", "mmcif"),
        (MOLFILE, "sdf"),  # a title of digits is no XYZ count
        (MOLFILE.replace("V2000", "V3000"), "sdf"),
        ("title\nprogram\n\n  1  0\n    0.0 0.0 0.0 C\nM  END\n$$$$\n", "sdf"),
        ("3\nwater\nO 0 0 0\n", "xyz"),
        (" +3 \r\nwater\r\n", "xyz"),
        ("hello\nworld\n", None),
        ("", None),
    ],
)
def test_format_from_content(text, fmt):
    assert _files.sniff(text) == fmt


@pytest.mark.parametrize("sample", ["pdb/1a8o.pdb", "cif/1a8o.cif", "sdf/ligs3d.sdf", "wild/xyz/coordinates_test.xyz"])
def test_a_file_without_a_telling_name_is_read_by_its_content(corpus, tmp_path, sample):
    (tmp_path / "structure.dat").write_bytes((corpus / sample).read_bytes())
    same(zyk.read(tmp_path / "structure.dat"), zyk.read(corpus / sample))


def test_the_ending_decides_before_the_content(corpus, tmp_path):
    # XYZ text in a file named .pdb is read as PDB (and found wanting); format= overrides the name.
    xyz = corpus / "wild" / "xyz" / "coordinates_test.xyz"
    shutil.copy(xyz, tmp_path / "frames.pdb")
    with pytest.raises(ValueError, match="frames.pdb: PDB parse error"):
        zyk.read(tmp_path / "frames.pdb")
    same(zyk.read(tmp_path / "frames.pdb", format="xyz"), zyk.read(xyz))


@pytest.mark.parametrize("format", ["cif", "PDB", "mol", ""])
def test_unknown_format_names_are_refused(pdb, format):
    with pytest.raises(ValueError, match="pdb, mmcif, sdf, xyz"):
        zyk.read(pdb[0], format=format)


def test_content_without_a_known_format(tmp_path):
    (tmp_path / "notes.txt").write_text("nothing to see\n")
    with pytest.raises(ValueError, match=r"notes.txt: cannot tell the format .*give format="):
        zyk.read(tmp_path / "notes.txt")


BAD_PDB = b"ATOM      1  N   ALA A   1      xx.xxx  11.000  12.000  1.00  0.00           N\n"


@pytest.mark.parametrize(
    "source,name",
    [
        (lambda tmp: tmp / "bad.pdb", "{tmp}/bad.pdb"),
        (lambda tmp: str(tmp / "bad.pdb"), "{tmp}/bad.pdb"),
        (lambda tmp: open(tmp / "bad.pdb", "rb"), "{tmp}/bad.pdb"),
        (lambda tmp: BAD_PDB, "<bytes>"),
        (lambda tmp: io.BytesIO(BAD_PDB), "<stream>"),
    ],
)
def test_errors_name_the_file_and_keep_the_readers_message_and_notes(tmp_path, source, name):
    (tmp_path / "bad.pdb").write_bytes(BAD_PDB)
    src = source(tmp_path)
    with pytest.raises(ValueError) as direct:
        libzyk.from_pdb(BAD_PDB.decode())
    with pytest.raises(ValueError) as caught:
        zyk.read(src, format="pdb")
    if hasattr(src, "close"):
        src.close()
    assert str(caught.value) == f"{name.format(tmp=tmp_path)}: {direct.value}"
    assert getattr(caught.value, "__notes__", []) == getattr(direct.value, "__notes__", [])


def test_notes_of_the_reader_follow_the_error(monkeypatch):
    def failing(text, lenient):
        error = ValueError("PDB parse error: expected float at 3:31-38")
        error.add_note("line 3: ATOM ...")
        raise error

    monkeypatch.setitem(_files._READERS, "pdb", failing)
    with pytest.raises(ValueError) as caught:
        zyk.read(b"", format="pdb")
    assert str(caught.value) == "<bytes>: PDB parse error: expected float at 3:31-38"
    assert caught.value.__notes__ == ["line 3: ATOM ..."]


def test_missing_files_and_directories_stay_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        zyk.read(tmp_path / "missing.pdb")
    with pytest.raises(IsADirectoryError):
        zyk.read(tmp_path)


@pytest.mark.parametrize(
    "source,error,message",
    [
        (3, TypeError, "source must be a path, bytes or a file object, not int"),
        (object(), TypeError, "source must be a path, bytes or a file object, not object"),
        ("HEADER\nATOM      1  N   ALA A   1\n", ValueError, "holds line feeds"),
    ],
)
def test_sources_that_are_no_sources(source, error, message):
    with pytest.raises(error, match=message):
        zyk.read(source)


def test_stray_bytes_are_read_as_marks_in_place_and_told_once(caplog, corpus):
    lines = (corpus / "pdb" / "1a8o.pdb").read_bytes().split(b"\n")
    atom = next(i for i, line in enumerate(lines) if line.startswith(b"ATOM"))
    lines.insert(0, b"REMARK   1 caf\xe9 au lait \xff\xfe")
    atom += 1
    lines[atom] = lines[atom][:13] + b"\xe9" + lines[atom][14:]  # the atom name's first letter
    with caplog.at_level(logging.WARNING, logger="zyk"):
        [trc] = zyk.read(b"\n".join(lines), format="pdb")
    [clean] = zyk.read(corpus / "pdb" / "1a8o.pdb")
    assert trc.topology.geometry.tolist() == clean.topology.geometry.tolist()
    changed = [(a, b) for a, b in zip(trc.topology.labels, clean.topology.labels, strict=True) if a != b]
    assert changed == [("?", "N")]
    [record] = [r for r in caplog.records if r.name == "zyk"]
    assert "<bytes>" in record.getMessage() and "line 1" in record.getMessage()


def test_a_byte_order_mark_is_dropped(corpus):
    data = (corpus / "wild" / "xyz" / "coordinates_test.xyz").read_bytes()
    same(zyk.read(b"\xef\xbb\xbf" + data), zyk.read(data))


def test_every_frame_of_an_xyz_file(corpus):
    path = corpus / "wild" / "xyz" / "coordinates_test.xyz"
    frames = zyk.read(path)
    text = path.read_text()
    assert len(frames) == text.count("frame ") > 1
    assert [f.num_atoms for f in frames] == [int(text.split("\n")[0])] * len(frames)
    assert frames[0].to_dict() == libzyk.from_xyz(text).to_dict()
    assert frames[1].topology.geometry[0].tolist() != frames[0].topology.geometry[0].tolist()


def test_a_fault_in_a_later_frame_says_where_that_frame_starts():
    text = b"1\na\nC 0 0 0\n1\nb\nC 1 1 1\n2\nc\nC 2 2 2\n"
    with pytest.raises(ValueError) as caught:
        zyk.read(text, format="xyz")
    assert str(caught.value) == "<bytes>: XYZ parse error: missing atom line"
    assert caught.value.__notes__[-1] == "in the XYZ frame that starts at line 7"


def test_line_notes_of_a_later_frame_count_over_the_whole_file():
    with pytest.raises(ValueError) as caught:
        zyk.read(b"1\na\nC 0 0 0\n1\nb\nC 2 2\n", format="xyz")
    with pytest.raises(ValueError) as alone:
        libzyk.from_xyz("1\nb\nC 2 2\n")
    assert alone.value.__notes__ == ["line 3: C 2 2"]
    assert caught.value.__notes__ == ["line 6: C 2 2", "in the XYZ frame that starts at line 4"]


def test_trailing_blank_lines_are_no_frame():
    assert len(zyk.read(b"1\na\nC 0 0 0\n\n\n \n", format="xyz")) == 1


def test_a_molfile_is_one_record(corpus, tmp_path):
    [first, *_] = libzyk.from_sdf((corpus / "sdf" / "ligs3d.sdf").read_text())
    molfile = libzyk.to_sdf(first).replace("$$$$\n", "")
    for name in ("x.mol", "x.sdf", "x.MOL.gz"):
        data = gzip.compress(molfile.encode()) if name.endswith("gz") else molfile.encode()
        (tmp_path / name).write_bytes(data)
        same(zyk.read(tmp_path / name), [first])
    same(zyk.read(molfile.encode()), [first])


def test_a_multi_record_sdf_without_its_last_terminator_is_still_refused(corpus):
    text = (corpus / "sdf" / "ligs3d.sdf").read_text()
    with pytest.raises(ValueError, match="SDF parse error: .*terminator"):
        zyk.read(text[: text.rindex("$$$$")].encode(), format="sdf")


def test_lenient_reading_of_a_file_the_strict_reader_reads_changes_nothing(pdb, caplog):
    path, expected = pdb
    with caplog.at_level(logging.WARNING, logger="zyk"):
        same(zyk.read(path, lenient=True), expected)
    assert not [r for r in caplog.records if r.name == "zyk"]


def test_lenient_errors_name_the_file_and_the_line_of_the_original_text():
    with pytest.raises(ValueError) as caught:
        zyk.read(b"REMARK 1\n\nMODEL\n" + BAD_PDB, format="pdb", lenient=True)
    assert str(caught.value) == "<bytes>: PDB parse error: expected float at 4:30-38"
    assert caught.value.__notes__[0].startswith("line 4: ATOM      1")
