"""The installed stubs describe the API well enough for a strict type checker."""

import ast
import inspect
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
    for name in (
        "class TRC",
        "class Topology",
        "def from_pdb(contents: str) -> list[TRC]",
        "def geometry(self)",
        "\n__version__: str\n",
    ):
        assert name in stub


def test_mypy_accepts_the_typed_example():
    pytest.importorskip("mypy")
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(ROOT / "examples" / "typed_usage.py")],
        capture_output=True,
        text=True,
        cwd=ROOT,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout + run.stderr


def test_mypy_rejects_misuse(tmp_path):
    pytest.importorskip("mypy")
    bad = tmp_path / "bad.py"
    bad.write_text(
        "import libzyk\nn: str = libzyk.TRC([libzyk.Element.H], [[0.0, 0.0, 0.0]]).num_atoms\nlibzyk.from_pdb(3)\n"
    )
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", str(bad)], capture_output=True, text=True, timeout=600
    )
    assert run.returncode == 1
    assert "bad.py:2" in run.stdout and "bad.py:3" in run.stdout


def mypy(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    # No cache: the checkout stays as it was.
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", "/dev/null", *args],
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=600,
    )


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
        "text: str | None = zyk.write(models, io.StringIO(), format='sdf')\nzyk.write(models[0], 'x.xyz.gz')\n"
    )
    run = mypy("--strict", "use.py", cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    (tmp_path / "bad.py").write_text("import zyk\nzyk.read(3)\nn: int = zyk.read('x.pdb')\nzyk.write([1], 'x.pdb')\n")
    run = mypy("bad.py", cwd=tmp_path)
    assert run.returncode == 1
    assert all(f"bad.py:{line}" in run.stdout for line in (2, 3, 4)), run.stdout


def stub_functions():
    """(owner class or None, def) for every function and method of the stub but properties."""
    tree = ast.parse(site_file("libzyk.pyi").read_text())
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            yield None, node
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not any(
                    isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list
                ):
                    yield node.name, item


def shape(params):
    """Name, keyword-only and has-a-default of each parameter."""
    return [(p.name, p.kind is p.KEYWORD_ONLY, p.default is not p.empty) for p in params]


def stub_shape(node: ast.FunctionDef):
    args = node.args
    positional = args.posonlyargs + args.args
    defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
    return [(a.arg, False, d) for a, d in zip(positional, defaults, strict=True)] + [
        (a.arg, True, d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults, strict=True)
    ]


def test_stub_signatures_match_the_module():
    """The typed stub entries are written by hand: they must name the parameters the functions take."""
    import libzyk

    checked = set()
    for owner, node in stub_functions():
        if node.name.startswith("__") and node.name != "__init__":
            continue  # slots: positional-only, their parameter names do not matter
        if owner is None:
            runtime = shape(inspect.signature(getattr(libzyk, node.name)).parameters.values())
            expected = stub_shape(node)
        elif node.name == "__init__":
            runtime = shape(inspect.signature(getattr(libzyk, owner)).parameters.values())
            expected = stub_shape(node)[1:]
        else:
            static = any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)
            params = list(inspect.signature(getattr(getattr(libzyk, owner), node.name)).parameters.values())
            runtime = shape(params if static else params[1:])
            expected = stub_shape(node) if static else stub_shape(node)[1:]
        assert runtime == expected, (owner, node.name)
        checked.add((owner, node.name))
    # ... and every function and method has its entry.
    functions = {
        (None, n) for n, v in vars(libzyk).items() if callable(v) and not isinstance(v, type) and not n.startswith("__")
    }
    methods = {
        (c, n)
        for c, cls in vars(libzyk).items()
        if isinstance(cls, type)
        for n, v in vars(cls).items()
        if not n.startswith("__") and (callable(v) or isinstance(v, staticmethod))
    }
    assert checked == functions | methods | {("TRC", "__init__")}
