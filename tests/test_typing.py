"""The installed stubs describe the API well enough for a strict type checker."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def site_file(name: str) -> Path:
    import libzyk
    return Path(libzyk.__file__).parent / name


def test_stubs_are_installed():
    assert site_file("libzyk.pyi").is_file()
    assert site_file("libzyk-stubs/__init__.pyi").is_file()
    stub = site_file("libzyk.pyi").read_text()
    for name in ("class TRC", "class Topology", "def from_pdb(contents: str) -> list[TRC]", "def geometry(self)"):
        assert name in stub


def test_mypy_accepts_the_typed_example():
    pytest.importorskip("mypy")
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(ROOT / "examples" / "typed_usage.py")],
                         capture_output=True, text=True, cwd=ROOT, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr


def test_mypy_rejects_misuse(tmp_path):
    pytest.importorskip("mypy")
    bad = tmp_path / "bad.py"
    bad.write_text("import libzyk\nn: str = libzyk.TRC([libzyk.Element.H], [[0.0, 0.0, 0.0]]).num_atoms\n"
                   "libzyk.from_pdb(3)\n")
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", str(bad)], capture_output=True, text=True,
                         timeout=600)
    assert run.returncode == 1
    assert "bad.py:2" in run.stdout and "bad.py:3" in run.stdout


def mypy(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    # No cache: the checkout stays as it was.
    return subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", "/dev/null", *args],
                          capture_output=True, text=True, cwd=cwd, timeout=600)


def test_the_zyk_package_is_typed_strictly(tmp_path):
    pytest.importorskip("mypy")
    import zyk
    assert (Path(zyk.__file__).parent / "py.typed").is_file()
    run = mypy("--strict", "-p", "zyk", cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


def test_mypy_checks_calls_of_zyk(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "use.py").write_text(
        "import io\nfrom pathlib import Path\nimport libzyk\nimport zyk\n"
        "models: list[libzyk.TRC] = zyk.read(Path('x.pdb'), format='pdb', lenient=True)\n"
        "zyk.read(b'1\\nc\\nC 0 0 0\\n')\nzyk.read(io.BytesIO(b''))\nzyk.read(open('x.pdb'))\n"
        "text: str | None = zyk.write(models, io.StringIO(), format='sdf')\nzyk.write(models[0], 'x.xyz.gz')\n")
    run = mypy("--strict", "use.py", cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    (tmp_path / "bad.py").write_text("import zyk\nzyk.read(3)\nn: int = zyk.read('x.pdb')\nzyk.write([1], 'x.pdb')\n")
    run = mypy("bad.py", cwd=tmp_path)
    assert run.returncode == 1
    assert all(f"bad.py:{line}" in run.stdout for line in (2, 3, 4)), run.stdout
