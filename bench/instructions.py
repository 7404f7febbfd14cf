"""Instructions per byte of each reader and writer, counted by callgrind through the Python call.

    tools/dev bench-instructions [--cases from_pdb,to_pdb] [--size 10] [--calls 2]
    make bench-instructions

Wall time on a shared machine drifts with its load; the number of instructions a call executes
does not, so a change can be judged by these counts without a quiet machine. Each case runs the
benchmark suite's libzyk call (bench/suite.py, the same input and the same call as the timings)
in a fresh interpreter under `valgrind --tool=callgrind`, once with one call and once with
1 + CALLS calls; the difference over CALLS is one call: argument conversion, the core's work, the
Python objects made and the previous result freed, without the interpreter's start, the imports,
the preparation and what the first call sets up once (both runs make it). The bytes are those of
the suite's size column (the text read, or written).

Writes docs/benchmarks-instructions.json, which bench/suite.py puts into docs/benchmarks.md as
its own table (with --render, or with the next full run).
"""

from __future__ import annotations

import argparse
import datetime as dt
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import libzyk  # noqa: E402
import suite  # noqa: E402

ROOT = HERE.parent
OUTPUT = ROOT / "docs" / "benchmarks-instructions.json"
CASES = ("from_pdb", "from_mmcif", "from_sdf", "from_xyz", "to_pdb", "to_sdf", "to_xyz")

# Run under valgrind: prepares the case as the suite does, then makes the calls. Hash
# randomisation is off, so that both runs execute the same preparation, and NumPy's BLAS
# starts no threads, whose waiting would be counted.
QUIET_ENV = {"PYTHONHASHSEED": "0", "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"}
CHILD = """
import sys
sys.path.insert(0, {here!r})
import suite
case, inp = suite.CASE_BY_NAME[{case!r}], suite.Input.parse({key!r})
with suite.quiet():
    prepared = case.prepare("libzyk", inp)
    for _ in range({calls}):
        result = prepared.call()
print(prepared.bytes)
"""


def count(case: str, key: str, calls: int) -> tuple[int, int]:
    """Instructions of a fresh interpreter that prepares `case` on `key` and calls it `calls`
    times, and the bytes the call handles."""
    code = CHILD.format(here=str(HERE), case=case, key=key, calls=calls)
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run(
            [
                "valgrind",
                "--tool=callgrind",
                f"--callgrind-out-file={tmp}/callgrind.out",
                sys.executable,
                "-c",
                code,
            ],
            capture_output=True,
            text=True,
            env={**os.environ, **QUIET_ENV},
        )
    if run.returncode != 0:
        raise RuntimeError(f"{case} on {key} failed under valgrind:\n{run.stderr[-3000:]}")
    collected = re.findall(r"Collected\s*:\s*(\d+)", run.stderr)
    if not collected:
        raise RuntimeError(f"no instruction count in valgrind's output:\n{run.stderr[-3000:]}")
    return int(collected[-1]), int(run.stdout.strip().splitlines()[-1])


def valgrind_version() -> str:
    run = subprocess.run(["valgrind", "--version"], capture_output=True, text=True, check=True)
    return run.stdout.strip()


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cases", help="comma-separated cases (default: all): " + ", ".join(CASES))
    ap.add_argument("--size", type=int, default=10, help="MB of the generated inputs (default 10)")
    ap.add_argument("--calls", type=int, default=2, help="extra calls in the second run (default 2)")
    ap.add_argument(
        "--output", type=Path, default=OUTPUT, help="where the figures go (default docs/benchmarks-instructions.json)"
    )
    args = ap.parse_args()
    if shutil.which("valgrind") is None:
        ap.error("valgrind is not installed (apt-get install valgrind)")
    names = args.cases.split(",") if args.cases else list(CASES)
    unknown = [n for n in names if n not in CASES]
    if unknown:
        ap.error(f"unknown case {', '.join(unknown)}; cases are {', '.join(CASES)}")

    rows = []
    for name in names:
        case = suite.CASE_BY_NAME[name]
        inp = suite.Input(case.generated, str(args.size))
        inp.path()  # generated here, not under valgrind
        once, size = count(name, inp.key, 1)
        more, _ = count(name, inp.key, 1 + args.calls)
        per_call = round((more - once) / args.calls)
        row = {
            "case": name,
            "input": inp.key,
            "label": inp.label(),
            "bytes": size,
            "instructions": per_call,
            "per_byte": per_call / size,
        }
        rows.append(row)
        print(
            f"{name:<12} {inp.label():<18} {size / 1e6:8.2f} MB {per_call:>15,} instructions, "
            f"{row['per_byte']:.2f} per byte",
            flush=True,
        )

    command = "make bench-instructions" + (f' ARGS="{" ".join(sys.argv[1:])}"' if sys.argv[1:] else "")
    results = {
        "command": command,
        "date": dt.datetime.now(dt.UTC).strftime("%Y-%m-%d %H:%M UTC"),
        "valgrind": valgrind_version(),
        "python": platform.python_version(),
        "libzyk": getattr(libzyk, "__version__", ""),
        "calls": args.calls,
        "rows": rows,
    }
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text(json.dumps(results, indent=1) + "\n")
    print()
    print(suite.instructions_markdown(results))
    print(f"wrote {args.output}; make bench ARGS=--render puts it into docs/benchmarks.md")


if __name__ == "__main__":
    main()
