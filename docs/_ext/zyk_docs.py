"""What the libzyk site makes at build time, from the installed package itself.

- The API reference of `libzyk` comes from the stub installed beside the module (types and
  docstrings): the module's own builtins carry no types. The HTML builders document the stub,
  loaded as `libzyk`; the doctest builder runs the examples against the real module.
- ``zyk-help``: the help of a `zyk` command, as `zyk ... --help` prints it.
- ``zyk-console``: shell commands run in a fresh folder holding the bundled 5dpv.pdb, shown with
  what they print; a command that fails (or does not fail when it should) fails the build.
- Every script in docs/figures/ runs and writes docs/_generated/<its name>.svg.
- Docstrings written for help() get the blank line reStructuredText needs before a list.
"""

from __future__ import annotations

import __future__

import ast
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import types
from pathlib import Path

from docutils import nodes
from docutils.parsers.rst import directives
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.util.docutils import SphinxDirective

DOCS = Path(__file__).resolve().parent.parent
FIGURES = DOCS / "figures"
GENERATED = DOCS / "_generated"


class _Source:
    """A default value shown as it is written in the stub."""

    def __init__(self, text: str) -> None:
        self.text = text

    def __repr__(self) -> str:
        return self.text


def _as_source(node: ast.expr) -> ast.expr:
    return ast.Call(func=ast.Name("_Source", ast.Load()), args=[ast.Constant(ast.unparse(node))], keywords=[])


def load_stub(name: str) -> types.ModuleType:
    """The extension module `name` as the stub installed beside it describes it.

    Annotations are postponed and default values kept as their text: the stub may name a class
    that it defines further down."""
    spec = importlib.util.find_spec(name)
    if spec is None or spec.origin is None:
        raise ExtensionError(f"{name} is not installed")
    stub = Path(spec.origin).with_name(name + ".pyi")
    if not stub.is_file():
        raise ExtensionError(f"no stub {stub} beside the module {spec.origin}")
    tree = ast.parse(stub.read_text(), str(stub))
    for node in ast.walk(tree):
        if isinstance(node, ast.arguments):
            node.defaults = [_as_source(d) for d in node.defaults]
            node.kw_defaults = [None if d is None else _as_source(d) for d in node.kw_defaults]
    ast.fix_missing_locations(tree)
    code = compile(tree, str(stub), "exec", flags=__future__.annotations.compiler_flag, dont_inherit=True)
    module = types.ModuleType(name)
    module.__file__ = str(stub)
    module.__dict__["_Source"] = _Source
    exec(code, module.__dict__)
    del module.__dict__["_Source"]
    return module


def _run(args: list[str], *, cwd: Path | None = None) -> subprocess.CompletedProcess[str]:
    # The environment's own tools first (zyk, python); help is wrapped at a fixed width.
    env = {**os.environ, "PATH": os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")]),
           "COLUMNS": "100"}
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)


def _make_figures(app: Sphinx) -> None:
    GENERATED.mkdir(exist_ok=True)
    for script in sorted(FIGURES.glob("*.py")):
        target = GENERATED / (script.stem + ".svg")
        run = _run([sys.executable, str(script), str(target)])
        if run.returncode != 0:
            raise ExtensionError(f"{script.name} failed:\n{run.stdout}{run.stderr}")


def _builder_inited(app: Sphinx) -> None:
    if app.builder.name == "doctest":
        return
    sys.modules["libzyk"] = load_stub("libzyk")
    _make_figures(app)


class ZykHelp(SphinxDirective):
    """The help of the `zyk` command named by the arguments (none: the top level)."""

    optional_arguments = 2

    def run(self) -> list[nodes.Node]:
        args = [sys.executable, "-m", "zyk", *self.arguments, "--help"]
        run = _run(args)
        if run.returncode != 0:
            raise self.error(f"zyk {' '.join(self.arguments)} --help failed: {run.stderr}")
        return [nodes.literal_block(run.stdout, run.stdout, language="text")]


class ZykConsole(SphinxDirective):
    """Shell commands (one per line) run in a fresh folder holding 5dpv.pdb, each shown with its
    output. `:returncode:` is the exit status the last command must give (default 0; the others
    must succeed)."""

    has_content = True
    option_spec = {"returncode": directives.nonnegative_int}

    def run(self) -> list[nodes.Node]:
        examples = importlib.util.find_spec("libzyk_examples")
        assert examples is not None and examples.submodule_search_locations
        expected_last = self.options.get("returncode", 0)
        shown = []
        with tempfile.TemporaryDirectory(prefix="zyk-console-") as work:
            shutil.copy(Path(examples.submodule_search_locations[0]) / "5dpv.pdb", work)
            commands = [line for line in self.content if line.strip()]
            for i, command in enumerate(commands):
                run = _run(["bash", "-c", command], cwd=Path(work))
                expected = expected_last if i == len(commands) - 1 else 0
                if run.returncode != expected:
                    raise self.error(f"`{command}` exited with {run.returncode}, not {expected}:\n"
                                     f"{run.stdout}{run.stderr}")
                shown.append(f"$ {command}\n{run.stdout}{run.stderr}")
        text = "".join(shown).rstrip("\n")
        return [nodes.literal_block(text, text, language="console")]


def _separate_lists(app: Sphinx, what: str, name: str, obj: object, options: object, lines: list[str]) -> None:
    """Inserts a blank line before a "- " list item that follows a paragraph line at the same
    indentation (help() shows such lists well; reStructuredText needs the blank line)."""
    out: list[str] = []
    for line in lines:
        if out and line.lstrip().startswith("- ") and out[-1].strip() and not out[-1].lstrip().startswith("- "):
            indent = len(line) - len(line.lstrip())
            if len(out[-1]) - len(out[-1].lstrip()) == indent:
                out.append("")
        out.append(line)
    lines[:] = out


def setup(app: Sphinx) -> dict[str, object]:
    app.connect("builder-inited", _builder_inited)
    app.connect("autodoc-process-docstring", _separate_lists)
    app.add_directive("zyk-help", ZykHelp)
    app.add_directive("zyk-console", ZykConsole)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
