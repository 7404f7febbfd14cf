"""Structure files in and out: sources, compression, format detection, several structures per file.

Everything here turns a source into one text and hands it to one reader of the `libzyk` module
(or a writer's texts into one file); the readers and writers stay the only code that looks at
records.
"""

from __future__ import annotations

import bz2
import codecs
import gzip
import io
import logging
import lzma
import os
import re
import zlib
from collections.abc import Callable, Iterable, Sequence
from typing import Final, Protocol, cast

import libzyk
from libzyk import TRC
from zyk import _native

log = logging.getLogger("zyk")

FORMATS: Final = ("pdb", "mmcif", "sdf", "xyz")
WRITABLE: Final = ("pdb", "sdf", "xyz")

# File endings of each format, checked after a compression ending is taken off.
SUFFIXES: Final = {
    ".pdb": "pdb",
    ".ent": "pdb",
    ".cif": "mmcif",
    ".mmcif": "mmcif",
    ".pdbx": "mmcif",
    ".sdf": "sdf",
    ".sd": "sdf",
    ".mol": "sdf",
    ".xyz": "xyz",
}
# Biological assemblies of the archive: .pdb1, .pdb2, ...
_ASSEMBLY_SUFFIX = re.compile(r"\.pdb[0-9]+")
COMPRESSIONS: Final = {".gz": "gzip", ".bz2": "bzip2", ".xz": "xz"}


class SupportsRead(Protocol):
    def read(self, size: int = -1, /) -> bytes | str: ...


class SupportsWriteStr(Protocol):
    def write(self, text: str, /) -> object: ...


class SupportsWriteBytes(Protocol):
    def write(self, data: bytes, /) -> object: ...


type Source = str | os.PathLike[str] | bytes | bytearray | memoryview | SupportsRead
type Destination = str | os.PathLike[str] | SupportsWriteStr | SupportsWriteBytes


# ---------------------------------------------------------------------------------------------
# Names


def split_name(name: str) -> tuple[str | None, str | None]:
    """(format, compression) that a file name's endings say, each None when it says none.

    >>> split_name("1abc.CIF.gz")
    ('mmcif', 'gzip')
    """
    base = os.path.basename(name).lower()
    stem, suffix = os.path.splitext(base)
    compression = COMPRESSIONS.get(suffix)
    if compression is not None:
        stem, suffix = os.path.splitext(stem)
    fmt = SUFFIXES.get(suffix) or ("pdb" if _ASSEMBLY_SUFFIX.fullmatch(suffix) else None)
    return fmt, compression


def format_of(name: str) -> str | None:
    """The format a file name's ending says (under a compression ending), or None."""
    return split_name(name)[0]


def _checked_format(format: str | None, allowed: Sequence[str], what: str) -> str | None:
    if format is None or format in allowed:
        return format
    raise ValueError(f"format={format!r} cannot be {what}; use one of: {', '.join(allowed)}")


# ---------------------------------------------------------------------------------------------
# Reading


_MAGIC: Final[tuple[tuple[bytes, str, Callable[[bytes], bytes]], ...]] = (
    (b"\x1f\x8b", "gzip", gzip.decompress),
    (b"BZh", "bzip2", bz2.decompress),
    (b"\xfd7zXZ\x00", "xz", lzma.decompress),
)


def _decompress(data: bytes, name: str) -> bytes:
    """`data` unpacked when its first bytes say it is compressed (whatever the file name says)."""
    for magic, kind, unpack in _MAGIC:
        if data.startswith(magic):
            try:
                return unpack(data)
            except (OSError, EOFError, ValueError, zlib.error, lzma.LZMAError) as e:
                raise ValueError(f"{name}: bad {kind} data: {e}") from None
    return data


def _one_mark_per_byte(error: UnicodeError) -> tuple[str, int]:
    if not isinstance(error, UnicodeDecodeError):
        raise error
    return "?" * (error.end - error.start), error.end


# Each byte that is not UTF-8 becomes one "?": columns of fixed-column lines stay where they were.
_REPLACE_BYTES = "zyk.one_mark_per_byte"
codecs.register_error(_REPLACE_BYTES, _one_mark_per_byte)


def _decode(data: bytes, name: str) -> str:
    """UTF-8 text of `data` (a byte-order mark dropped). Files from the wild carry stray Latin-1
    bytes in remarks and titles; those must not make a file unreadable, so each undecodable byte
    becomes "?" and the "zyk" logger says so once, with the line of the first."""
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        log.warning("%s: bytes that are not UTF-8 were read as '?' (the first on line %d)", name, line)
        return data.decode("utf-8-sig", errors=_REPLACE_BYTES)


def _load(source: Source) -> tuple[str, bytes | str]:
    """The source's name for messages and its whole content."""
    if isinstance(source, str | os.PathLike):
        path = os.fspath(source)
        name = os.fsdecode(path)
        if "\n" in name:
            raise ValueError(
                "a str source is a path, and this one holds line feeds: for a structure's text, "
                "pass bytes (text.encode()) or call libzyk.from_pdb and the other readers"
            )
        with open(path, "rb") as f:
            return name, f.read()
    if isinstance(source, bytes | bytearray | memoryview):
        return "<bytes>", bytes(source)
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError(f"source must be a path, bytes or a file object, not {type(source).__name__}")
    data = read()
    if not isinstance(data, bytes | bytearray | str):
        raise TypeError(f"source.read() returned {type(data).__name__}, not bytes or str")
    file_name = getattr(source, "name", None)
    content = bytes(data) if isinstance(data, bytearray) else data
    return (file_name if isinstance(file_name, str) else "<stream>"), content


def sniff(text: str) -> str | None:
    """The format that the first lines of `text` show, or None."""
    lines = text[:65536].split("\n", 200)[:200]
    if len(lines) >= 4 and ("V2000" in lines[3] or "V3000" in lines[3]):
        return "sdf"
    if any(line.rstrip("\r") == "$$$$" for line in lines):
        return "sdf"
    first = next((line for line in lines if line.strip() and not line.startswith("#")), "")
    if first.lstrip().lower().startswith("data_"):
        return "mmcif"
    if _XYZ_COUNT.fullmatch(lines[0]):
        return "xyz"
    if any(line.startswith(_PDB_RECORDS) for line in lines):
        return "pdb"
    return None


_XYZ_COUNT = re.compile(r"\s*\+?[0-9]+\s*")
_PDB_RECORDS = (
    "HEADER",
    "TITLE ",
    "COMPND",
    "SOURCE",
    "KEYWDS",
    "EXPDTA",
    "AUTHOR",
    "REVDAT",
    "JRNL  ",
    "REMARK",
    "DBREF",
    "SEQRES",
    "HET   ",
    "HETNAM",
    "FORMUL",
    "HELIX ",
    "SHEET ",
    "SSBOND",
    "LINK  ",
    "CRYST1",
    "ORIGX",
    "SCALE",
    "MTRIX",
    "MODEL ",
    "ATOM  ",
    "HETATM",
    "ANISOU",
    "TER",
    "ENDMDL",
    "CONECT",
    "MASTER",
    "END",
)


def _with_name(error: ValueError, name: str, note: str | None = None) -> ValueError:
    """`error` as a ValueError whose message starts with `name`, with the same notes."""
    named = ValueError(f"{name}: {error}")
    for kept in getattr(error, "__notes__", ()):
        named.add_note(kept)
    if note:
        named.add_note(note)
    return named


def _read_pdb(text: str, lenient: bool) -> tuple[list[TRC], list[str]]:
    return _native.read_pdb_lenient(text) if lenient else (libzyk.from_pdb(text), [])


def _read_mmcif(text: str, lenient: bool) -> tuple[list[TRC], list[str]]:
    return _native.read_mmcif(text, lenient)


def _read_sdf(text: str, lenient: bool) -> tuple[list[TRC], list[str]]:
    return _native.read_molfile(text), []


def _read_xyz(text: str, lenient: bool) -> tuple[list[TRC], list[str]]:
    return _native.read_xyz_frames(text), []


# Each reader gives the structures and one sentence per kind of repair that lenient reading made.
_READERS: Final[dict[str, Callable[[str, bool], tuple[list[TRC], list[str]]]]] = {
    "pdb": _read_pdb,
    "mmcif": _read_mmcif,
    "sdf": _read_sdf,
    "xyz": _read_xyz,
}


def read(source: Source, *, format: str | None = None, lenient: bool = False) -> list[TRC]:
    """Every structure of a file: one TRC per model (PDB, mmCIF), record (SDF) or frame (XYZ).

    `source` is a path (str or os.PathLike), bytes, or a binary or text file object, read once
    and whole. gzip, bzip2 and xz are recognised by their first bytes, whatever the name says.
    The format is `format` ("pdb", "mmcif", "sdf", "xyz") when given, else the file ending under
    a compression ending (.pdb .ent .pdb1, .cif .mmcif .pdbx, .sdf .sd .mol, .xyz), else the
    content. Bytes are decoded as UTF-8; a byte that is not UTF-8 is read as "?" (columns stay in
    place) and the "zyk" logger warns once per file.

    An SDF text without a "$$$$" line is a molfile, one record; an XYZ text gives every frame. An
    mmCIF block without component bonds gets the bonds that PDB reading perceives. With
    `lenient=True` the forms that other programs write are read as well (PDB: element symbols
    from atom names, ATOM lines that end early, blank lines, bare MODEL lines, a MODEL without
    ENDMDL, four-letter residue names, serials of asterisks; mmCIF: D and T as hydrogen), and the
    "zyk" logger warns once per kind of repair with its count and first line.

    A fault in the content is a ValueError whose message begins with the file's name, followed by
    the reader's message and notes; a missing file is FileNotFoundError.
    """
    fmt = _checked_format(format, FORMATS, "read")
    name, data = _load(source)
    text = data if isinstance(data, str) else _decode(_decompress(data, name), name)
    fmt = fmt or format_of(name) or sniff(text)
    if fmt is None:
        raise ValueError(
            f"{name}: cannot tell the format from the name or the first lines; give format= ({', '.join(FORMATS)})"
        )
    try:
        structures, repairs = _READERS[fmt](text, lenient)
    except ValueError as e:
        raise _with_name(e, name) from None
    for repair in repairs:
        log.warning("%s: %s", name, repair)
    return structures


# ---------------------------------------------------------------------------------------------
# Writing


def _single_residue(trc: TRC) -> TRC:
    """A structure with atoms but no residues (from XYZ) in the single-residue form the SDF reader
    gives a molecule: one residue "LIG" numbered 0 holding every atom, in one chain. The writers
    print only atoms that a residue holds; the topology is kept whole."""
    if trc.num_residues or not trc.num_atoms:
        return trc
    data = trc.to_dict()
    data["residues"] = {
        "residues": [list(range(trc.num_atoms))],
        "seqs": ["LIG"],
        "seq_ns": [0],
        "insertion_codes": [""],
    }
    data["chains"] = {"chains": [[0]]}
    return TRC.from_dict(data)


# Records that a PDB file holds once for all its models (the PDB reader applies them to every
# model that follows).
_PDB_SHARED_RECORDS = ("SEQRES", "HELIX ", "SHEET ")


def _pdb_text(structures: Sequence[TRC]) -> str:
    """One structure as the PDB writer prints it, several as MODEL/ENDMDL sections; then END.

    The sequence and secondary structure records are written once, before the first model, and so
    must be the same for every model."""
    texts = _each(structures, lambda trc: libzyk.to_pdb(_single_residue(trc)))
    if len(texts) == 1:
        return texts[0] + "END\n"
    shared: list[str] = []
    bodies: list[str] = []
    for i, text in enumerate(texts):
        lines = _lines(text)
        head = [line for line in lines if line.startswith(_PDB_SHARED_RECORDS)]
        if i == 0:
            shared = head
        elif head != shared:
            raise ValueError(
                f"structures 1 and {i + 1} differ in their SEQRES, HELIX or SHEET records, which a PDB "
                "file holds once for all its models; write them to separate files"
            )
        bodies.append("".join(line for line in lines if not line.startswith(_PDB_SHARED_RECORDS)))
    sections = (f"MODEL     {i:>4}\n{body}ENDMDL\n" for i, body in enumerate(bodies, 1))
    return "".join(shared) + "".join(sections) + "END\n"


def _lines(text: str) -> list[str]:
    """The lines of a writer's text, each with its line feed (only line feeds end a line)."""
    pieces = text.split("\n")
    return [piece + "\n" for piece in pieces[:-1]] + ([pieces[-1]] if pieces[-1] else [])


def _sdf_text(structures: Sequence[TRC]) -> str:
    return "".join(_each(structures, lambda trc: libzyk.to_sdf(_single_residue(trc))))


def _xyz_text(structures: Sequence[TRC]) -> str:
    frames = _each(structures, libzyk.to_xyz)
    return "".join(frame if frame.endswith("\n") else frame + "\n" for frame in frames)


def _each(structures: Sequence[TRC], writer: Callable[[TRC], str]) -> list[str]:
    """`writer` applied to every structure; a failure names the structure when there are several."""
    texts = []
    for i, trc in enumerate(structures, 1):
        try:
            texts.append(writer(trc))
        except ValueError as e:
            if len(structures) > 1:
                e.add_note(f"structure {i} of {len(structures)}")
            raise
    return texts


_WRITERS: Final[dict[str, Callable[[Sequence[TRC]], str]]] = {"pdb": _pdb_text, "sdf": _sdf_text, "xyz": _xyz_text}

_COMPRESSORS: Final[dict[str, Callable[[bytes], bytes]]] = {
    "gzip": lambda data: gzip.compress(data, mtime=0),
    "bzip2": bz2.compress,
    "xz": lzma.compress,
}


def compress(data: bytes, compression: str | None) -> bytes:
    """`data` packed as "gzip", "bzip2" or "xz", or unchanged for None."""
    return data if compression is None else _COMPRESSORS[compression](data)


def _is_binary(stream: object) -> bool:
    if isinstance(stream, io.TextIOBase):
        return False
    if isinstance(stream, io.RawIOBase | io.BufferedIOBase):
        return True
    return "b" in str(getattr(stream, "mode", ""))


def write(structures: TRC | Iterable[TRC], dest: Destination | None = None, *, format: str | None = None) -> str | None:
    """Write one structure or several to one file, or return the text.

    Several structures become MODEL/ENDMDL sections in PDB, records in SDF and frames in XYZ. A
    structure without residues (from XYZ) is written to PDB and SDF as one residue. `dest` is a
    path (format from its ending under a compression ending; .gz, .bz2 and .xz compress) or a
    text or binary file object (written as it is, never compressed; `format` is needed when it
    has no name). Without `dest` the text is returned and `format` is needed.

    The whole text is made before anything is written, so a structure the writer refuses leaves
    no file behind.
    """
    try:
        items = [structures] if isinstance(structures, TRC) else list(structures)
    except TypeError:
        raise TypeError(f"structures must be a TRC or an iterable of TRC, not {type(structures).__name__}") from None
    for i, item in enumerate(items):
        if not isinstance(item, TRC):
            raise TypeError(f"structures must be a TRC or an iterable of TRC; item {i} is {type(item).__name__}")
    fmt = _checked_format(format, WRITABLE, "written")
    name: str | None = None
    compression: str | None = None
    if isinstance(dest, str | os.PathLike):
        name = os.fsdecode(os.fspath(dest))
        named_format, compression = split_name(name)
        fmt = fmt or named_format
    elif dest is not None:
        stream_name = getattr(dest, "name", None)
        name = stream_name if isinstance(stream_name, str) else None
        fmt = fmt or (format_of(name) if name else None)
    if fmt is None:
        where = f"{name}: cannot tell the format from the name" if name else "no file name to tell the format"
        raise ValueError(f"{where}; give format= ({', '.join(WRITABLE)})")
    if fmt not in WRITABLE:
        raise ValueError(f"{name}: cannot write {fmt}; writable formats: {', '.join(WRITABLE)}")
    try:
        text = _WRITERS[fmt](items)
    except ValueError as e:
        raise (_with_name(e, name) if name else e) from None
    if dest is None:
        return text
    if isinstance(dest, str | os.PathLike):
        data = compress(text.encode("utf-8"), compression)
        with open(dest, "wb") as f:
            f.write(data)
    elif _is_binary(dest):
        cast(SupportsWriteBytes, dest).write(text.encode("utf-8"))
    else:
        cast(SupportsWriteStr, dest).write(text)
    return None
