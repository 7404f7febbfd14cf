"""What the libzyk site makes at build time, from the installed package itself.

- The API reference of `libzyk` comes from the stub installed beside the module (types and
  docstrings): the module's own builtins carry no types. The HTML builders document the stub,
  loaded as `libzyk` once `zyk` has imported the real module; the doctest builder runs the
  examples against the real module.
- ``zyk-help``: the help of a `zyk` command, as `zyk ... --help` prints it.
- ``zyk-console``: shell commands run in a fresh folder holding the bundled 5dpv.pdb (and
  examples/), shown with what they print; a command that fails (or does not fail when it
  should) fails the build.
- Every script in docs/figures/ runs and writes docs/_generated/<its name>.svg.
- Docstrings written for help() get the blank line reStructuredText needs before a list.
"""

from __future__ import annotations
import __future__

import ast
import importlib
import importlib.machinery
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

import libzyk_examples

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


def _code_of(real: types.ModuleType, cls: str, member: str) -> ast.expr | None:
    """The code of an enumeration member (`Element.He` is 2), as the real module gives it."""
    value = getattr(getattr(real, cls, None), member, None)
    try:
        return None if value is None else ast.Constant(int(value))
    except TypeError:
        return None


# An enumeration with more members than this is summed up in its docstring (the 119 elements).
_MEMBERS_LISTED = 40


def _show_codes(real: types.ModuleType, cls: ast.ClassDef) -> None:
    """Gives the enumeration members of a class, which the stub leaves as `...`, their codes; a
    class with many members is summed up in its docstring instead."""
    members: list[tuple[ast.AnnAssign, str, ast.expr | None]] = []
    for item in cls.body:
        if (
            isinstance(item, ast.AnnAssign)
            and isinstance(item.target, ast.Name)
            and isinstance(item.value, ast.Constant)
            and item.value.value is Ellipsis
        ):
            members.append((item, item.target.id, _code_of(real, cls.name, item.target.id)))
    if len(members) <= _MEMBERS_LISTED:
        for item, _, code in members:
            item.value = code or item.value
        return
    named = [f"{name} = {ast.unparse(code) if code else '...'}" for _, name, code in members]
    summary = f"{len(members)} members (class attributes) and their codes: {', '.join(named[:4])}, ..., {named[-1]}."
    listed = {id(item) for item, _, _ in members}
    cls.body = [item for item in cls.body if id(item) not in listed]
    has_doc = cls.body and isinstance(cls.body[0], ast.Expr) and isinstance(cls.body[0].value, ast.Constant)
    if not has_doc:
        cls.body.insert(0, ast.Expr(ast.Constant(summary)))


def load_stub(real: types.ModuleType) -> types.ModuleType:
    """The extension module `real` as the stub installed beside it describes it.

    Annotations are postponed and default values kept as their text: the stub may name a class
    that it defines further down. Enumeration members show their codes. The module's loader gives
    autodoc the stub's text, so members keep the stub's order."""
    name = real.__name__
    stub = Path(real.__file__ or "").with_name(name + ".pyi")
    if not stub.is_file():
        raise ExtensionError(f"no stub {stub} beside the module {real.__file__}")
    tree = ast.parse(stub.read_text(), str(stub))
    for node in ast.walk(tree):
        if isinstance(node, ast.arguments):
            node.defaults = [_as_source(d) for d in node.defaults]
            node.kw_defaults = [None if d is None else _as_source(d) for d in node.kw_defaults]
        elif isinstance(node, ast.ClassDef):
            _show_codes(real, node)
    ast.fix_missing_locations(tree)
    code = compile(tree, str(stub), "exec", flags=__future__.annotations.compiler_flag, dont_inherit=True)
    module = types.ModuleType(name)
    module.__file__ = str(stub)
    module.__loader__ = importlib.machinery.SourceFileLoader(name, str(stub))
    module.__dict__["_Source"] = _Source
    exec(code, module.__dict__)
    del module.__dict__["_Source"]
    return module


def _run(args: list[str], *, cwd: Path | None = None) -> subprocess.CompletedProcess[str]:
    # The environment's own tools first (zyk, python); help is wrapped at a fixed width.
    env = {
        **os.environ,
        "PATH": os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")]),
        "COLUMNS": "90",
    }
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)


def _make_figures() -> None:
    GENERATED.mkdir(exist_ok=True)
    for script in sorted(FIGURES.glob("*.py")):
        target = GENERATED / (script.stem + ".svg")
        run = _run([sys.executable, str(script), str(target)])
        if run.returncode != 0:
            raise ExtensionError(f"{script.name} failed:\n{run.stdout}{run.stderr}")


def _builder_inited(app: Sphinx) -> None:
    # The real module first: the package documented from its code (zyk) imports it and keeps
    # it, and the examples run against it.
    real = importlib.import_module("libzyk")
    importlib.import_module("zyk.cli")
    if app.builder.name == "doctest":
        return
    # From here on, autodoc's own import of `libzyk` finds the stub.
    sys.modules["libzyk"] = load_stub(real)
    _make_figures()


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
    """Shell commands (one per line) run in a fresh folder holding 5dpv.pdb and the checkout's
    examples/, each shown with its output. `:returncode:` is the exit status that the last
    command must give (default 0; the others must succeed)."""

    has_content = True
    option_spec = {"returncode": directives.nonnegative_int}

    def run(self) -> list[nodes.Node]:
        expected_last = self.options.get("returncode", 0)
        shown = []
        with tempfile.TemporaryDirectory(prefix="zyk-console-") as work:
            shutil.copy(libzyk_examples.path("5dpv.pdb"), work)
            (Path(work) / "examples").symlink_to(DOCS.parent / "examples")
            commands = [line for line in self.content if line.strip()]
            for i, command in enumerate(commands):
                run = _run(["bash", "-c", command], cwd=Path(work))
                expected = expected_last if i == len(commands) - 1 else 0
                if run.returncode != expected:
                    raise self.error(
                        f"`{command}` exited with {run.returncode}, not {expected}:\n{run.stdout}{run.stderr}"
                    )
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
