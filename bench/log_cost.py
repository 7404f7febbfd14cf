"""What the log events cost the readers while nobody listens.

    tools/dev bench-log-cost [--rounds N]

Builds bench/core_driver.cpp twice with the release flags, once as shipped and once with every
log event compiled out (ZYK_LOG_COMPILED_OUT), runs both on the generated 10 MB PDB and mmCIF
inputs in alternation and prints each one's best read time and their ratio.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import inputs  # noqa: E402

ROOT = HERE.parent
BUILD = ROOT / "build" / "log-cost"
CACHE = ROOT / "build" / "bench-data"


def compile_driver(name: str, defines: list[str]) -> Path:
    out = BUILD / name
    sources = sorted(str(p) for p in (ROOT / "src").rglob("*.cpp")) + [str(HERE / "core_driver.cpp")]
    newest = max(Path(s).stat().st_mtime for s in sources + [str(p) for p in (ROOT / "src").rglob("*.hpp")])
    if out.exists() and out.stat().st_mtime > newest:
        return out
    BUILD.mkdir(parents=True, exist_ok=True)
    cxx = os.environ.get("CXX", "g++")
    cmd = [cxx, "-std=c++23", "-O3", "-DNDEBUG", *defines, f"-I{ROOT / 'src'}", *sources, "-o", str(out)]
    print(f"# building {name}", file=sys.stderr, flush=True)
    subprocess.run(cmd, check=True)
    return out


def best_read(binary: Path, fmt: str, path: Path) -> float:
    run = subprocess.run([str(binary), fmt, str(path), "1"], check=True, capture_output=True, text=True)
    return json.loads(run.stdout)["read_s"]


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=15, help="alternating runs of each build (default 15)")
    args = ap.parse_args()
    shipped = compile_driver("core_driver", [])
    stripped = compile_driver("core_driver_no_log", ["-DZYK_LOG_COMPILED_OUT"])
    for fmt, path in (("pdb", inputs.pdb_text(CACHE, 10)), ("mmcif", inputs.mmcif_text(CACHE, 10))):
        best = {"shipped": float("inf"), "compiled out": float("inf")}
        for _ in range(args.rounds):
            best["shipped"] = min(best["shipped"], best_read(shipped, fmt, path))
            best["compiled out"] = min(best["compiled out"], best_read(stripped, fmt, path))
        size = path.stat().st_size / 1e6
        print(f"{fmt:<6} {size:.1f} MB: log events as shipped {best['shipped'] * 1e3:.2f} ms, "
              f"compiled out {best['compiled out'] * 1e3:.2f} ms, "
              f"shipped/compiled out {best['shipped'] / best['compiled out']:.3f}")


if __name__ == "__main__":
    main()
