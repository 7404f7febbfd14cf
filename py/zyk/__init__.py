"""Structure files for `libzyk`: read and write paths, bytes and file objects in every format.

    >>> import libzyk_examples, zyk
    >>> models = zyk.read(libzyk_examples.path("5dpv.pdb"))   # list of libzyk.TRC, one per model
    >>> zyk.write(models, "5dpv.xyz.gz")                       # format and compression from the name

The `libzyk` module itself reads and writes text (`libzyk.from_pdb(text)` and the others); this
package adds files, compression, format detection and the `zyk` command line.
"""

from __future__ import annotations

from typing import Final

import libzyk
from zyk._files import FORMATS, WRITABLE, read, write

# One version for the distribution: pyproject.toml's, compiled into the module.
__version__: Final[str] = libzyk.__version__

__all__ = ["FORMATS", "WRITABLE", "read", "write"]
