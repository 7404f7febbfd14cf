"""Memory stays flat over many read-write cycles, and the module leaves no live instances
behind at exit (nanobind reports those on stderr)."""

import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SANITIZED = bool(os.environ.get("ZYK_SANITIZED"))

CYCLES = textwrap.dedent("""
    import json, sys
    import libzyk

    def rss_mb():
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) / 1024

    pdb = open(sys.argv[1]).read()
    sdf = open(sys.argv[2]).read()
    cycles = int(sys.argv[3])

    def cycle():
        trc = libzyk.from_pdb(pdb)[0]
        libzyk.to_pdb(trc)
        libzyk.to_xyz(trc)
        trc.to_dict()
        trc.topology.geometry
        trc.residues.seqs
        for ligand in libzyk.from_sdf(sdf)[:3]:
            libzyk.to_sdf(ligand)
        try:
            libzyk.from_pdb("ATOM  bad")
        except ValueError:
            pass

    warm_up = cycles // 10
    for _ in range(warm_up):
        cycle()
    after_warm_up = rss_mb()
    for _ in range(cycles - warm_up):
        cycle()
    print(json.dumps({"cycles": cycles, "after_warm_up_mb": after_warm_up, "at_end_mb": rss_mb()}))
""")


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' quarantine holds freed memory, so RSS grows by design")
def test_read_write_cycles_keep_memory_flat(corpus):
    run = subprocess.run(
        [sys.executable, "-c", CYCLES, str(corpus / "pdb" / "pept.pdb"), str(corpus / "sdf" / "cdk2.sdf"), "10000"],
        capture_output=True,
        text=True,
        timeout=1200,
    )
    assert run.returncode == 0, run.stderr[-3000:]
    figures = json.loads(run.stdout.strip().splitlines()[-1])
    print(json.dumps(figures))
    # A leak of even a few hundred bytes per cycle would show as megabytes here.
    assert figures["at_end_mb"] - figures["after_warm_up_mb"] < 8, figures


USE_EVERYTHING = textwrap.dedent("""
    import pickle, sys
    import libzyk
    from libzyk import AtomCheckStrictness, TRC

    trc = libzyk.from_pdb(open(sys.argv[1]).read())[0]
    ligand = libzyk.from_sdf(open(sys.argv[2]).read())[0]
    models = libzyk.from_mmcif(open(sys.argv[3]).read())
    libzyk.from_xyz(libzyk.to_xyz(ligand))
    libzyk.to_pdb(trc); libzyk.to_sdf(ligand)
    trc.perceive_bonds(AtomCheckStrictness.Heavy)
    part = trc.subset_by_residues([0]).extend(ligand)
    part.with_fragments([list(range(part.num_atoms))]).with_geometry(part.topology.geometry)
    TRC.from_dict(trc.to_dict()); pickle.loads(pickle.dumps(ligand))
    for view in (trc.topology, trc.residues, trc.chains):
        [getattr(view, n) for n in dir(view) if not n.startswith("_")]
    bonds = list(ligand.topology.connectivity or [])
    [b.order for b in bonds]
    # Error paths, where a half-built object is easiest to lose.
    long_label = TRC([libzyk.Element.C], [[0.0, 0.0, 0.0]], labels=["TOOLONG"])
    charged = TRC([libzyk.Element.C], [[0.0, 0.0, 0.0]], formal_charges=[16])
    failing = [
        lambda: libzyk.from_xyz("x"), lambda: libzyk.from_xyz("1\\nc\\nQq 0 0 0"), lambda: libzyk.from_pdb("ATOM  x"),
        lambda: libzyk.from_sdf("x"), lambda: libzyk.from_mmcif("data_x\\nloop_\\n_a.b\\n'"),
        lambda: TRC.from_dict({"topology": 1}), lambda: TRC.from_dict({**ligand.to_dict(), "residues": {"residues": [[99]]}}),
        lambda: ligand.subset_by_residues([99]), lambda: ligand.with_geometry([[0.0, 0.0]]),
        lambda: ligand.with_fragments([[0, 0]]), lambda: long_label.perceive_bonds(AtomCheckStrictness.All),
        lambda: libzyk.to_pdb(long_label), lambda: libzyk.to_sdf(charged), lambda: TRC(["C"], [[0, 0, 0]], labels=[1]),
        lambda: trc.perceive_formal_charges(), lambda: libzyk.to_pdb(None),
    ]
    for call in failing:
        try:
            call()
        except (ValueError, TypeError):
            pass
    # Objects held by module-level names at exit are the interpreter's to free, not a leak.
    del trc, ligand, models, bonds, part, long_label, charged, failing, call
""")


def test_no_instances_are_leaked_at_exit(corpus):
    run = subprocess.run(
        [
            sys.executable,
            "-c",
            USE_EVERYTHING,
            str(corpus / "pdb" / "1tii.pdb"),
            str(corpus / "sdf" / "cdk2.sdf"),
            str(corpus / "cif" / "1a8o.cif"),
        ],
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stderr[-3000:]
    assert "leaked" not in run.stderr, run.stderr[-3000:]


def test_a_leaked_reference_would_be_reported():
    # The check above has teeth: one reference too many keeps a structure alive past exit.
    leak = "import ctypes, libzyk\nt = libzyk.from_xyz('1\\nc\\nH 0 0 0')\nctypes.pythonapi.Py_IncRef(ctypes.py_object(t))\n"
    run = subprocess.run([sys.executable, "-c", leak], capture_output=True, text=True, timeout=60)
    assert "leaked" in run.stderr


# A test session in the shape of this suite: libzyk objects as parametrize values and module
# globals, and a hypothesis test, which leaves a callback in gc.callbacks.
SESSION = textwrap.dedent("""
    import pytest
    from hypothesis import given, settings, strategies as st
    import libzyk
    from libzyk import Element

    WATER = libzyk.from_xyz("3\\nw\\nO 0 0 0\\nH 0 0.76 -0.47\\nH 0 -0.76 -0.47")

    @pytest.mark.parametrize("element", [Element.C, Element.O])
    def test_member(element):
        assert int(element) > 0

    @settings(max_examples=5, deadline=None)
    @given(st.integers(0, 3))
    def test_drawn(n):
        assert WATER.num_atoms == 3
""")


@pytest.mark.parametrize("leak", [False, True])
def test_a_test_session_leaves_only_real_leaks_behind(tmp_path, leak):
    # The suite's conftest is loaded as a plugin: it must keep the session from pinning libzyk
    # objects past exit, and a reference the module leaks must still be reported.
    session = SESSION + ("import ctypes\nctypes.pythonapi.Py_IncRef(ctypes.py_object(WATER))\n" if leak else "")
    (tmp_path / "test_session.py").write_text(session)
    env = {
        **os.environ,
        "PYTHONPATH": os.pathsep.join(filter(None, [str(ROOT / "tests"), os.environ.get("PYTHONPATH")])),
    }
    run = subprocess.run(
        [
            sys.executable,
            "-m",
            "pytest",
            "-q",
            "-p",
            "conftest",
            "-p",
            "no:cacheprovider",
            "--rootdir",
            str(tmp_path),
            str(tmp_path / "test_session.py"),
        ],
        capture_output=True,
        text=True,
        timeout=300,
        cwd=tmp_path,
        env=env,
    )
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    assert run.stdout.rstrip().splitlines()[-1].startswith("3 passed")
    if leak:
        assert "leaked instance" in run.stderr and '"libzyk.TRC"' in run.stderr, run.stderr[-3000:]
    else:
        assert "leaked" not in run.stderr, run.stderr[-3000:]
