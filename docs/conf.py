"""The libzyk documentation site: `make docs` builds it into docs/_build/html and runs every
example on it (the doctest builder)."""

import doctest
import sys
from importlib.metadata import version as distribution_version
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "_ext"))

project = "libzyk"
author = "the libzyk developers"
copyright = "the libzyk developers"
# The installed distribution's version: pyproject.toml's, the one the module reports.
release = version = distribution_version("libzyk")

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.doctest",
    "zyk_docs",
]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
# benchmarks.md is written by `make bench` and included by performance.md.
exclude_patterns = ["_build", "_generated", "benchmarks.md"]

myst_enable_extensions = ["colon_fence", "deflist"]
myst_heading_anchors = 3

html_theme = "furo"
html_title = f"libzyk {release}"
html_static_path = ["_static"]
html_css_files = ["zyk.css"]

# Docstrings mark names with single backquotes: show them as code.
default_role = "literal"
autodoc_default_options = {"members": True, "undoc-members": True, "member-order": "bysource"}
autodoc_typehints = "signature"
autodoc_typehints_format = "short"
autodoc_class_signature = "mixed"

# Long results may be wrapped over several lines.
doctest_default_flags = doctest.ELLIPSIS | doctest.IGNORE_EXCEPTION_DETAIL | doctest.NORMALIZE_WHITESPACE
# The examples write their files into a fresh folder of their own.
doctest_global_setup = """
import os, tempfile
os.chdir(tempfile.mkdtemp(prefix="zyk-docs-"))
"""
