"""`python -m zyk`: the `zyk` command line."""

import sys

from zyk.cli import main

sys.exit(main())
