"""What the log events cost the readers while nobody listens.

    tools/dev bench-log-cost [--rounds N]

Builds bench/core_driver.cpp twice with the release flags (CMake, ZYK_BUILD_BENCH_DRIVER), once as
shipped and once with every log event compiled out (ZYK_LOG_COMPILED_OUT), runs both on the
generated 10 MB PDB and mmCIF inputs in alternation and prints each one's best read time and their ratio.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import inputs  # noqa: E402

ROOT = HERE.parent
BUILD = ROOT / "build" / "log-cost"
CACHE = ROOT / "build" / "bench-data"


def build_drivers() -> tuple[Path, Path]:
    """bench/core_driver.cpp linked with the core as shipped and with its log events compiled out,
    both built by the project's CMake definition of the core (release flags)."""
    bin_dir = Path(sys.executable).parent
    cmake = str(bin_dir / "cmake") if (bin_dir / "cmake").exists() else "cmake"
    generator = ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={bin_dir / 'ninja'}"] if (bin_dir / "ninja").exists() else []
    print("# building the core drivers", file=sys.stderr, flush=True)
    subprocess.run(
        [
            cmake,
            "-S",
            str(ROOT),
            "-B",
            str(BUILD),
            *generator,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DZYK_BUILD_MODULE=OFF",
            "-DZYK_BUILD_BENCH_DRIVER=ON",
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    subprocess.run(
        [cmake, "--build", str(BUILD), "--parallel", "2", "--target", "core_driver", "core_driver_no_log"],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return BUILD / "core_driver", BUILD / "core_driver_no_log"


def best_read(binary: Path, fmt: str, path: Path) -> float:
    run = subprocess.run([str(binary), fmt, str(path), "1"], check=True, capture_output=True, text=True)
    return json.loads(run.stdout)["read_s"]


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=15, help="alternating runs of each build (default 15)")
    args = ap.parse_args()
    shipped, stripped = build_drivers()
    for fmt, path in (("pdb", inputs.pdb_text(CACHE, 10)), ("mmcif", inputs.mmcif_text(CACHE, 10))):
        best = {"shipped": float("inf"), "compiled out": float("inf")}
        for _ in range(args.rounds):
            best["shipped"] = min(best["shipped"], best_read(shipped, fmt, path))
            best["compiled out"] = min(best["compiled out"], best_read(stripped, fmt, path))
        size = path.stat().st_size / 1e6
        print(
            f"{fmt:<6} {size:.1f} MB: log events as shipped {best['shipped'] * 1e3:.2f} ms, "
            f"compiled out {best['compiled out'] * 1e3:.2f} ms, "
            f"shipped/compiled out {best['shipped'] / best['compiled out']:.3f}"
        )


if __name__ == "__main__":
    main()
