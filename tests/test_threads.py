"""Eight threads calling every reader, writer and method at once on shared inputs get what
serial calls get. Where a free-threaded interpreter is installed, the same runs there, with
the GIL left disabled by the import."""

import os
import pickle
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import libzyk
from libzyk import TRC, AtomCheckStrictness

THREADS = 8
SECONDS = float(os.environ.get("ZYK_THREAD_SECONDS", "3"))
ROOT = Path(__file__).resolve().parent.parent


def fingerprint(value):
    """A comparable form of whatever a call returns."""
    if isinstance(value, TRC):
        return ("TRC", pickle.dumps(value.to_dict()))
    if isinstance(value, list):
        return [fingerprint(v) for v in value]
    return value


def outcome(op):
    """The fingerprint of the call's result, or of the exception it raised."""
    try:
        return fingerprint(op())
    except Exception as e:  # noqa: BLE001 - an exception is a result to compare too
        return f"raised {type(e).__name__}: {e}"


def operations(corpus: Path):
    pdb = (corpus / "pdb" / "1tii.pdb").read_text()
    cif = (corpus / "cif" / "1a8o.cif").read_text()
    sdf = (corpus / "sdf" / "cdk2.sdf").read_text()
    protein = libzyk.from_pdb(pdb)[0]
    ligand = libzyk.from_sdf(sdf)[0]
    xyz = libzyk.to_xyz(ligand)
    half = list(range(0, protein.num_residues, 2))
    moved = [[x + 1.0, y, z] for x, y, z in protein.topology.geometry.tolist()]
    return {
        "from_pdb": lambda: libzyk.from_pdb(pdb),
        "from_mmcif": lambda: libzyk.from_mmcif(cif),
        "from_sdf": lambda: libzyk.from_sdf(sdf),
        "from_xyz": lambda: libzyk.from_xyz(xyz),
        "to_pdb": lambda: libzyk.to_pdb(protein),
        "to_sdf": lambda: libzyk.to_sdf(ligand),
        "to_xyz": lambda: libzyk.to_xyz(protein),
        "perceive_bonds": lambda: protein.perceive_bonds(AtomCheckStrictness.Heavy),
        "perceive_formal_charges": lambda: protein.perceive_formal_charges(),
        "check": lambda: protein.check(),
        "to_dict": lambda: pickle.dumps(protein.to_dict()),
        "from_dict": lambda: TRC.from_dict(ligand.to_dict()),
        "subset_by_residues": lambda: protein.subset_by_residues(half),
        "with_geometry": lambda: protein.with_geometry(moved),
        "with_fragments": lambda: ligand.with_fragments([list(range(ligand.num_atoms))]),
        "extend": lambda: protein.extend(ligand),
        "pickle": lambda: pickle.loads(pickle.dumps(protein)),
        "views": lambda: (
            protein.topology.symbols,
            protein.topology.geometry.tolist(),
            protein.residues.seqs,
            protein.residues.seq_ns,
            protein.chains.chains,
            protein.topology.connectivity is None,
        ),
        "failing_read": lambda: libzyk.from_sdf("broken"),
    }


def hammer(ops: dict, threads: int, seconds: float) -> dict:
    """Runs every operation from `threads` threads, each in its own rotation, for `seconds`;
    returns the calls made and every result that differs from the serial one."""
    expected = {name: outcome(op) for name, op in ops.items()}
    names = list(ops)
    calls = [0] * threads
    problems: list[str] = []
    start = threading.Barrier(threads)

    def work(k: int) -> None:
        start.wait()
        deadline = time.monotonic() + seconds
        order = names[k % len(names) :] + names[: k % len(names)]
        while time.monotonic() < deadline or calls[k] < len(names):
            name = order[calls[k] % len(order)]
            got = outcome(ops[name])
            if got != expected[name]:
                problems.append(f"thread {k}: {name} gave a different result")
            calls[k] += 1

    pool = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return {"calls": sum(calls), "problems": problems}


def test_threads_get_the_serial_results(corpus):
    outcome = hammer(operations(corpus), THREADS, SECONDS)
    assert outcome["problems"] == []
    print(
        f"{THREADS} threads, {outcome['calls']} calls in {SECONDS} s, GIL enabled: "
        f"{getattr(sys, '_is_gil_enabled', lambda: True)()}"
    )


# ---- a free-threaded interpreter, when one is installed ---------------------------------------


def free_threaded_python() -> str | None:
    for name in ("python3.13t", "python3.14t", "python3.15t"):
        found = shutil.which(name)
        if found:
            return found
    pyenv = Path(os.environ.get("PYENV_ROOT", Path.home() / ".pyenv")) / "versions"
    for candidate in sorted(pyenv.glob("3.1[3-9]*t*/bin/python3*t")):
        return str(candidate)
    return None


@pytest.fixture(scope="module")
def free_threaded_venv() -> Path:
    python = free_threaded_python()
    if python is None:
        pytest.skip("no free-threaded interpreter (python3.13t or later) installed")
    venv = ROOT / "build" / "venv-free-threaded"
    py = venv / "bin" / "python"
    if not py.exists():
        subprocess.run([python, "-m", "venv", str(venv)], check=True)
        subprocess.run([str(py), "-m", "pip", "install", "-q", "-r", str(ROOT / "requirements-dev.txt")], check=True)
    build = subprocess.run(
        [
            str(py),
            "-m",
            "pip",
            "install",
            "-q",
            "--no-build-isolation",
            "--no-deps",
            str(ROOT),
            "-Cbuild-dir=build/free-threaded",
        ],
        capture_output=True,
        text=True,
        cwd=ROOT,
    )
    assert build.returncode == 0, build.stderr[-3000:]
    return py


def test_free_threaded_import_keeps_the_gil_disabled(free_threaded_venv):
    run = subprocess.run(
        [str(free_threaded_venv), "-c", "import sys, libzyk; print(sys._is_gil_enabled())"],
        capture_output=True,
        text=True,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "False"
    assert "GIL" not in run.stderr  # no "enabling the GIL" warning


def test_free_threaded_threads_get_the_serial_results(free_threaded_venv):
    run = subprocess.run(
        [
            str(free_threaded_venv),
            "-m",
            "pytest",
            "-q",
            "-p",
            "no:cacheprovider",
            "-s",
            f"{__file__}::test_threads_get_the_serial_results",
        ],
        capture_output=True,
        text=True,
        cwd=ROOT,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    assert "GIL enabled: False" in run.stdout
