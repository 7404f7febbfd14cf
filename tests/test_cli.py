"""The `zyk` command line, end to end on the corpus."""

import gzip
import shutil
import subprocess
import sys
from importlib.metadata import version
from pathlib import Path

import pytest

import libzyk
import zyk as package
from zyk import _files, cli

ZYK = Path(sys.executable).parent / "zyk"


def zyk(*args, stdin=None, check=None, text=True):
    run = subprocess.run([str(ZYK), *map(str, args)], input=stdin, capture_output=True, text=text, timeout=300)
    if check is not None:
        assert run.returncode == check, run.stdout + run.stderr
    assert "Traceback" not in (run.stderr if text else run.stderr.decode()), run.stderr
    return run


def rows(stdout):
    lines = stdout.strip().splitlines()
    assert lines[0].split("\t")[0] == "file"
    return [line.split("\t") for line in lines[1:]]


@pytest.mark.parametrize("args", [["--help"], ["info", "--help"], ["convert", "--help"], ["check", "--help"]])
def test_help_everywhere(args):
    run = zyk(*args, check=0)
    assert "usage: zyk" in run.stdout


def test_no_command_is_a_usage_error():
    run = zyk()
    assert run.returncode == 2 and "usage: zyk" in run.stderr


def test_version_is_the_packages():
    assert zyk("--version", check=0).stdout == f"zyk {version('libzyk')}\n"


def test_python_m_zyk_is_the_same_command(corpus):
    run = subprocess.run(
        [sys.executable, "-m", "zyk", "info", corpus / "pdb" / "1a8o.pdb"], capture_output=True, text=True, timeout=300
    )
    assert run.returncode == 0 and run.stdout == zyk("info", corpus / "pdb" / "1a8o.pdb").stdout


@pytest.mark.parametrize("args", [["-j", "0"], ["-j", "x"], ["--strictness", "most"]])
def test_bad_options_are_usage_errors(corpus, args):
    run = zyk("check", corpus / "pdb" / "1a8o.pdb", *args)
    assert run.returncode == 2 and "usage: zyk check" in run.stderr


@pytest.mark.parametrize("name", ["pdb/1tii.pdb", "pdb/2beg.pdb", "cif/1a8o.cif", "cif/2beg.cif", "sdf/cdk2.sdf"])
def test_info_matches_the_library(corpus, name):
    path = corpus / name
    table = rows(zyk("info", path, check=0).stdout)
    text = path.read_text()
    reader = {"pdb": libzyk.from_pdb, "cif": libzyk.from_mmcif, "sdf": libzyk.from_sdf}[path.suffix[1:]]
    structures = reader(text)
    assert len(table) == len(structures)
    for row, trc in zip(table, structures, strict=True):
        assert int(row[2]) == trc.num_atoms
        assert int(row[3]) == trc.num_residues
        assert int(row[4]) == trc.num_chains
        bonds = len(trc.topology.connectivity or [])
        # mmCIF blocks without component bonds get their bonds perceived on reading, as PDB files do.
        assert int(row[7]) == bonds if path.suffix != ".cif" else int(row[7]) >= bonds


def test_info_walks_directories_and_reads_gzip(corpus, tmp_path):
    shutil.copy(corpus / "pdb" / "1a8o.pdb", tmp_path / "a.pdb")
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "b.cif.gz").write_bytes(gzip.compress((corpus / "cif" / "1a8o.cif").read_bytes()))
    (tmp_path / "notes.txt").write_text("not a structure")
    table = rows(zyk("info", tmp_path, check=0).stdout)
    assert [Path(r[0]).name for r in table] == ["a.pdb", "b.cif.gz"]
    assert table[0][2] == table[1][2]  # same entry, same atoms


def test_info_from_standard_input(corpus):
    text = (corpus / "pdb" / "1a8o.pdb").read_text()
    table = rows(zyk("info", "-", stdin=text, check=0).stdout)
    assert int(table[0][2]) == libzyk.from_pdb(text)[0].num_atoms


def test_convert_pdb_to_xyz_and_back_through_stdout(corpus, tmp_path):
    out = tmp_path / "x.xyz"
    zyk("convert", corpus / "pdb" / "1a8o.pdb", out, check=0)
    trc = libzyk.from_xyz(out.read_text())
    assert trc.num_atoms == libzyk.from_pdb((corpus / "pdb" / "1a8o.pdb").read_text())[0].num_atoms
    run = zyk("convert", corpus / "pdb" / "1a8o.pdb", "-", "--to", "pdb", check=0)
    again = libzyk.from_pdb(run.stdout)[0]
    assert again.num_atoms == trc.num_atoms


def test_convert_mmcif_to_gzipped_pdb(corpus, tmp_path):
    out = tmp_path / "y.pdb.gz"
    zyk("convert", corpus / "cif" / "1a8o.cif", out, check=0)
    text = gzip.decompress(out.read_bytes()).decode()
    assert (
        libzyk.from_pdb(text)[0].num_atoms == libzyk.from_mmcif((corpus / "cif" / "1a8o.cif").read_text())[0].num_atoms
    )


def test_convert_from_stdin_to_stdout(corpus):
    text = (corpus / "sdf" / "ligs3d.sdf").read_text()
    run = zyk("convert", "-", "-", "--from", "sdf", "--to", "sdf", stdin=text, check=0)
    assert len(libzyk.from_sdf(run.stdout)) == len(libzyk.from_sdf(text))


def test_several_models_become_model_sections_unless_one_is_picked(corpus, tmp_path):
    source = corpus / "cif" / "2beg.cif"
    models = libzyk.from_mmcif(source.read_text())
    assert len(models) > 1
    zyk("convert", source, tmp_path / "all.pdb", check=0)
    back = libzyk.from_pdb((tmp_path / "all.pdb").read_text())
    assert [t.topology.geometry.tolist() for t in back] == [t.topology.geometry.tolist() for t in models]
    assert [t.num_residues for t in back] == [t.num_residues for t in models]
    zyk("convert", source, tmp_path / "m.pdb", "--model", 2, check=0)
    [second] = libzyk.from_pdb((tmp_path / "m.pdb").read_text())
    assert second.topology.geometry.tolist() == models[1].topology.geometry.tolist()
    run = zyk("convert", source, tmp_path / "m.pdb", "--model", 999)
    assert run.returncode == 1 and "model 999 does not exist" in run.stderr


@pytest.mark.parametrize("to,count", [("sdf", 10), ("xyz", 10), ("pdb", 10)])
def test_every_record_of_an_sdf_file_is_converted(corpus, tmp_path, to, count):
    zyk("convert", corpus / "sdf" / "ligs3d.sdf", tmp_path / f"out.{to}", check=0)
    back = package.read(tmp_path / f"out.{to}")
    assert len(back) == count
    expected = libzyk.from_sdf((corpus / "sdf" / "ligs3d.sdf").read_text())[3].topology.geometry
    assert abs(back[3].topology.geometry - expected).max() <= 0.0006  # PDB keeps 3 decimals


@pytest.mark.parametrize(
    "args,message",
    [
        (["info", "/nonexistent/file.pdb"], "No such file or directory"),
        (["convert", "/nonexistent/file.pdb", "out.pdb"], "No such file or directory"),
        (["convert", "{corpus}/pdb/1a8o.pdb", "out.unknown"], "give --to"),
        (
            ["convert", "{corpus}/pdb/1a8o.pdb", "{tmp}/out.pdb", "--to", "pdb.gz"],
            "asks for gzip compression; end the output's name in .gz",
        ),
        (["convert", "{corpus}", "{tmp}/out"], "converting a directory needs --to"),
        (["info", "{tmp}/x.txt"], "x.txt: cannot tell the format"),
        (["convert", "{corpus}/pdb/1a8o.pdb", "out.cif"], "cannot write mmcif"),
        (["convert", "{corpus}/pdb/1a8o.pdb", "{tmp}/out.sdf"], "SDF write error"),
    ],
)
def test_errors_are_one_line(corpus, tmp_path, args, message):
    (tmp_path / "x.txt").write_text("nothing\n")
    args = [a.format(corpus=corpus, tmp=tmp_path) for a in args]
    run = zyk(*args)
    assert run.returncode != 0
    assert message in run.stderr
    assert all(line.startswith(("zyk:", "  ")) for line in run.stderr.strip().splitlines())


@pytest.mark.parametrize("command", [["info"], ["check"], ["convert", "-", "--to", "xyz"]])
def test_a_refused_file_shows_its_line_and_hint(tmp_path, command):
    bad = tmp_path / "bad.pdb"
    line = "ATOM      1  N   ALA A   1      10.000  11.000  12.000  1.00  0.00"
    bad.write_text("REMARK   1 NO ELEMENT COLUMNS\n" + line + "\n")
    run = zyk(command[0], bad, *command[1:])
    assert run.returncode == 1
    assert "PDB parse error: invalid symbol" in run.stderr
    assert f"    line 2: {line}\n" in run.stderr
    assert "    the line ends before columns 77-78 (element symbol)" in run.stderr
    assert all(line.startswith(("zyk:", "  ")) for line in run.stderr.strip().splitlines())


@pytest.mark.parametrize("damage", ["truncated", "corrupted"])
def test_damaged_gzip_is_a_one_line_error(corpus, tmp_path, damage):
    data = bytearray(gzip.compress((corpus / "pdb" / "5dpv.pdb").read_bytes()))
    if damage == "truncated":
        data = data[: len(data) // 2]
    else:
        data[40:60] = b"\xff" * 20  # deflate data no decoder accepts
    path = tmp_path / "x.pdb.gz"
    path.write_bytes(bytes(data))
    run = zyk("info", path)
    assert run.returncode == 1
    assert "x.pdb.gz: bad gzip data" in run.stderr


def test_batch_keeps_going_past_bad_files(corpus, tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    shutil.copy(corpus / "pdb" / "1a8o.pdb", src / "good.pdb")
    (src / "bad.pdb").write_text("ATOM      1  N   ALA A   1      xx.xxx  11.000  12.000  1.00  0.00           N\n")
    (src / "worse.xyz").write_text("3\ncomment\nC 0 0 0\n")
    out = tmp_path / "out"
    run = zyk("convert", src, out, "--to", "xyz")
    assert run.returncode == 1
    assert (out / "good.xyz").exists()
    assert "2 file(s) could not be converted" in run.stderr
    assert "bad.pdb: PDB parse error" in run.stderr and "worse.xyz: XYZ parse error" in run.stderr


def test_progress_bar_on_request(corpus, tmp_path):
    run = zyk("info", corpus / "pdb", "--progress", check=0)
    assert "files" in run.stderr and "[" in run.stderr


@pytest.mark.parametrize("strictness", ["none", "heavy", "all"])
def test_check_reports_per_file(corpus, strictness):
    run = zyk("check", corpus / "pdb" / "1a8o.pdb", corpus / "sdf" / "ligs3d.sdf", "--strictness", strictness)
    assert run.returncode == (1 if strictness == "all" else 0), run.stdout
    assert "ligs3d.sdf: ok" in run.stdout
    lines = [line for line in run.stdout.splitlines() if "1a8o.pdb" in line]
    assert lines and all(
        ": ok" in line or ": check: " in line or ": bonds: " in line or ": charges: " in line for line in lines
    )


@pytest.mark.parametrize("name", ["pdb/1a8o.pdb", "pdb/5dpv.pdb", "cif/4zhl.cif"])
@pytest.mark.parametrize("strictness", ["none", "heavy"])
def test_a_sound_crystal_structure_passes_below_all(corpus, name, strictness):
    run = zyk("check", corpus / name, "--strictness", strictness, check=0)
    path = corpus / name
    assert run.stdout.splitlines() == [
        f"{path}: charges: info: not assigned; formal charges need every hydrogen, which only --strictness all "
        f"checks ({run.stdout.split('checks (')[1].split(')')[0]})",
        f"{path}: ok",
    ]
    assert "is unprotonated" in run.stdout


def test_every_failing_residue_is_listed_with_chain_number_and_name(corpus):
    path = corpus / "pdb" / "1a8o.pdb"
    run = zyk("check", path, "--strictness", "all")
    assert run.returncode == 1
    [trc] = libzyk.from_pdb(path.read_text())
    with_atoms = [
        r
        for r, atoms in enumerate(trc.residues.residues)
        if atoms and libzyk.AminoAcidSeq.is_amino_acid(trc.residues.seqs[r])
    ]
    lines = run.stdout.splitlines()
    assert len(lines) == len(with_atoms)
    first = with_atoms[0]
    name, number = trc.residues.seqs[first], trc.residues.seq_ns[first]
    assert lines[0] == (
        f"{path}: bonds: chain A {name} {number}: amino acid {name} @ {number} is unprotonated, "
        "but protonation is required for this task"
    )


BROKEN = (
    # chain A: an alanine without CB; chain B: a glycine with a CB; a water; chain C: a sound glycine.
    "ATOM      1  N   ALA A   5      11.104   6.134  -6.504  1.00  0.00           N\n"
    "ATOM      2  CA  ALA A   5      11.639   6.071  -5.147  1.00  0.00           C\n"
    "ATOM      3  C   ALA A   5      13.147   6.071  -5.147  1.00  0.00           C\n"
    "ATOM      4  O   ALA A   5      13.747   7.071  -5.147  1.00  0.00           O\n"
    "ATOM      5  N   GLY B  17A     21.104   6.134  -6.504  1.00  0.00           N\n"
    "ATOM      6  CA  GLY B  17A     21.639   6.071  -5.147  1.00  0.00           C\n"
    "ATOM      7  C   GLY B  17A     23.147   6.071  -5.147  1.00  0.00           C\n"
    "ATOM      8  O   GLY B  17A     23.747   7.071  -5.147  1.00  0.00           O\n"
    "ATOM      9  CB  GLY B  17A     21.000   5.000  -4.000  1.00  0.00           C\n"
    "HETATM   10  O   HOH B 101      30.000  30.000  30.000  1.00  0.00           O\n"
    "ATOM     11  N   GLY C   1      41.104   6.134  -6.504  1.00  0.00           N\n"
    "ATOM     12  CA  GLY C   1      41.639   6.071  -5.147  1.00  0.00           C\n"
    "ATOM     13  C   GLY C   1      43.147   6.071  -5.147  1.00  0.00           C\n"
    "ATOM     14  O   GLY C   1      43.747   7.071  -5.147  1.00  0.00           O\n"
    "END\n"
)


@pytest.mark.parametrize(
    "strictness,expected",
    [
        # A glycine's CB fails bond perception at every level; the missing CB from heavy on; at "all"
        # each residue reports its first problem, here the missing hydrogens.
        ("none", ['bonds: chain B GLY 17A: wrong atoms in GLY @ 17: ["CB"] should not be present']),
        (
            "heavy",
            [
                'bonds: chain A ALA 5: missing heavy atoms in ALA @ 5: ["CB"] are missing',
                'bonds: chain B GLY 17A: wrong atoms in GLY @ 17: ["CB"] should not be present',
            ],
        ),
        (
            "all",
            [
                'bonds: chain A ALA 5: missing heavy atoms in ALA @ 5: ["CB"] are missing',
                "bonds: chain B GLY 17A: amino acid GLY @ 17 is unprotonated, but protonation is required for this task",
                "bonds: chain C GLY 1: amino acid GLY @ 1 is unprotonated, but protonation is required for this task",
            ],
        ),
    ],
)
def test_check_finds_problems(tmp_path, strictness, expected):
    pdb = tmp_path / "broken.pdb"
    pdb.write_text(BROKEN)
    run = zyk("check", pdb, "--strictness", strictness)
    assert run.returncode == 1
    lines = run.stdout.splitlines()
    assert lines[: len(expected)] == [f"{pdb}: {line}" for line in expected]
    assert lines[len(expected) :] == (
        []
        if strictness == "all"
        else [
            f"{pdb}: charges: info: not assigned; formal charges need every hydrogen, which only --strictness all checks "
            '(missing heavy atoms in ALA @ 5: ["CB"] are missing)'
        ]
    )


def pdb_atom(serial, name, res, chain, num, x, y, z, element, het=False):
    record = "HETATM" if het else "ATOM  "
    return (
        f"{record}{serial:5d}  {name:<3} {res:>3} {chain}{num:4d}    {x:8.3f}{y:8.3f}{z:8.3f}"
        f"  1.00  0.00          {element:>2}\n"
    )


def test_a_clash_with_a_ligand_is_reported_at_its_residue(tmp_path):
    # A serine hydrogen where a ligand carbon binds: the serine alone is sound, with the ligand not.
    serine = [
        ("N", 0, 0, 0, "N"),
        ("CA", 1.5, 0, 0, "C"),
        ("C", 2, 1.4, 0, "C"),
        ("O", 3.2, 1.6, 0, "O"),
        ("CB", 2, -1, 1, "C"),
        ("OG", 3.4, -1, 1, "O"),
        ("HG", 3.8, -1.5, 1.5, "H"),
    ]
    pdb = tmp_path / "bound.pdb"
    pdb.write_text(
        "".join(pdb_atom(i, n, "SER", "A", 7, x, y, z, e) for i, (n, x, y, z, e) in enumerate(serine, 1))
        + pdb_atom(20, "C1", "LIG", "B", 1, 3.4, -1, 3.3, "C", het=True)
        + "END\n"
    )
    run = zyk("check", pdb)
    assert run.returncode == 1
    assert run.stdout.splitlines()[0] == (
        f'{pdb}: bonds: chain A SER 7: on SER @ 7: the atom(s) ["HG"] clash with a covalent binder'
    )


def test_check_lists_each_model(tmp_path):
    sound = "".join(line for line in BROKEN.splitlines(keepends=True) if " C   1 " in line)
    path = tmp_path / "two.pdb"
    path.write_text(f"MODEL        1\n{BROKEN.replace('END\n', '')}ENDMDL\nMODEL        2\n{sound}ENDMDL\nEND\n")
    run = zyk("check", path, "--strictness", "heavy")
    assert run.returncode == 1
    assert [line.split(": bonds: ")[0] for line in run.stdout.splitlines() if ": bonds: " in line] == [
        f"{path} model 1",
        f"{path} model 1",
    ]


def test_lenient_is_accepted_everywhere(corpus, tmp_path):
    path = corpus / "pdb" / "1a8o.pdb"
    assert zyk("info", path, "--lenient", check=0).stdout == zyk("info", path, check=0).stdout
    assert zyk("check", path, "--lenient", check=0).stdout == zyk("check", path, check=0).stdout
    zyk("convert", path, tmp_path / "x.xyz", "--lenient", check=0)
    assert package.read(tmp_path / "x.xyz")[0].num_atoms == libzyk.from_pdb(path.read_text())[0].num_atoms


def test_directory_walks_find_every_ending(corpus, tmp_path):
    src = tmp_path / "in"
    (src / "deep").mkdir(parents=True)
    pdb = (corpus / "pdb" / "1a8o.pdb").read_bytes()
    (src / "a.ent").write_bytes(pdb)
    (src / "b.pdb1").write_bytes(pdb)
    (src / "deep" / "c.pdbx").write_bytes((corpus / "cif" / "1a8o.cif").read_bytes())
    (src / "deep" / "d.mol").write_text(
        libzyk.to_sdf(libzyk.from_sdf((corpus / "sdf" / "ligs3d.sdf").read_text())[0]).replace("$$$$\n", "")
    )
    (src / "e.xyz.bz2").write_bytes(__import__("bz2").compress(b"1\nion\nNa 0 0 0\n"))
    (src / "readme.txt").write_text("not a structure")
    table = rows(zyk("info", src, check=0).stdout)
    assert [Path(r[0]).name for r in table] == ["a.ent", "b.pdb1", "e.xyz.bz2", "c.pdbx", "d.mol"]
    zyk("convert", src, tmp_path / "out", "--to", "xyz.gz", check=0)
    written = sorted(str(p.relative_to(tmp_path / "out")) for p in (tmp_path / "out").rglob("*") if p.is_file())
    assert written == ["a.xyz.gz", "b.xyz.gz", "deep/c.xyz.gz", "deep/d.xyz.gz", "e.xyz.gz"]
    assert package.read(tmp_path / "out" / "deep" / "d.xyz.gz")[0].num_atoms == 36
    assert gzip.decompress((tmp_path / "out" / "e.xyz.gz").read_bytes()).startswith(b"1\nzyk molecule\n")


def test_inputs_that_would_write_one_output_are_refused_up_front(corpus, tmp_path):
    src = tmp_path / "in"
    (src / "sub").mkdir(parents=True)
    shutil.copy(corpus / "pdb" / "1a8o.pdb", src / "a.pdb")
    shutil.copy(corpus / "pdb" / "1a8o.pdb", src / "sub" / "x.pdb")
    shutil.copy(corpus / "cif" / "1a8o.cif", src / "sub" / "x.cif.gz")
    run = zyk("convert", src, tmp_path / "out", "--to", "sdf")
    assert run.returncode == 1
    assert run.stderr == (
        f"zyk: error: {src}/sub/x.cif.gz and {src}/sub/x.pdb would both be written to "
        f"{tmp_path}/out/sub/x.sdf; convert one of them on its own\n"
    )
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize(
    "source,to,unpack",
    [
        ("pdb/1a8o.pdb", "pdb.gz", gzip.decompress),
        ("pdb/1a8o.pdb", "xyz.bz2", __import__("bz2").decompress),
        ("sdf/ligs3d.sdf", "sdf.xz", __import__("lzma").decompress),
        ("sdf/ligs3d.sdf", "xyz", bytes),
    ],
)
def test_compressed_output(corpus, tmp_path, source, to, unpack):
    source = corpus / source
    ending = to.partition(".")[2]
    out = tmp_path / ("x." + to)
    zyk("convert", source, out, check=0)
    zyk("convert", source, tmp_path / "y.out", "--to", to.partition(".")[0], check=0)
    assert unpack(out.read_bytes()) == (tmp_path / "y.out").read_bytes()
    stdout = zyk("convert", source, "-", "--to", to, check=0, text=False).stdout
    assert unpack(stdout) == (tmp_path / "y.out").read_bytes()
    if ending:
        zyk("convert", source, tmp_path / f"z.{to}", "--to", to, check=0)


@pytest.mark.parametrize("command", ["info", "check"])
def test_worker_processes_print_in_file_order(corpus, tmp_path, command):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("5dpv.pdb", "1a8o.pdb", "1tii.pdb", "pept.pdb"):
        shutil.copy(corpus / "pdb" / name, src / name)
    shutil.copy(corpus / "sdf" / "ligs3d.sdf", src / "z.sdf")
    (src / "bad.xyz").write_text("2\nonly one\nC 0 0 0\n")
    one = zyk(command, src, "-j", 1)
    two = zyk(command, src, "-j", 2, "--progress")
    every = zyk(command, src)
    assert one.returncode == two.returncode == every.returncode == 1
    assert one.stdout == two.stdout == every.stdout
    assert one.stderr == every.stderr
    assert "bad.xyz: XYZ parse error" in two.stderr and "6/6 files" in two.stderr


def test_directory_conversion_in_worker_processes(corpus, tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("1a8o.pdb", "1tii.pdb", "pept.pdb"):
        shutil.copy(corpus / "pdb" / name, src / name)
    zyk("convert", src, tmp_path / "one", "--to", "pdb", "-j", 1, check=0)
    zyk("convert", src, tmp_path / "two", "--to", "pdb", "-j", 2, check=0)
    for name in ("1a8o.pdb", "1tii.pdb", "pept.pdb"):
        assert (tmp_path / "one" / name).read_bytes() == (tmp_path / "two" / name).read_bytes()


def test_notes_are_printed_under_the_error(monkeypatch, capsys, tmp_path):
    def failing(text, lenient):
        error = ValueError("PDB parse error: expected float at 3:31-38")
        error.add_note("line 3: ATOM ...")
        raise error

    monkeypatch.setitem(_files._READERS, "pdb", failing)
    (tmp_path / "x.pdb").write_text("")
    assert cli.main(["convert", str(tmp_path / "x.pdb"), str(tmp_path / "y.xyz")]) == 1
    assert capsys.readouterr().err == (
        f"zyk: error: {tmp_path}/x.pdb: PDB parse error: expected float at 3:31-38\n    line 3: ATOM ...\n"
    )
    assert cli.main(["info", str(tmp_path / "x.pdb"), str(tmp_path / "x.pdb"), "-j", "1"]) == 1
    assert capsys.readouterr().err.splitlines()[-2:] == [
        f"  {tmp_path}/x.pdb: PDB parse error: expected float at 3:31-38",
        "    line 3: ATOM ...",
    ]
