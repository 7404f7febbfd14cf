"""Lists and checks the release files in a folder (`tools/dev wheel` runs it on dist/).

    python tools/check_dist.py dist/

The wheel must carry the module, its type stubs and markers, the `zyk` package and the bundled
examples, and nothing else: no tests, benchmarks, sources or grafted libraries (the module needs
nothing outside the C++ runtime). Its tag must be manylinux, its version pyproject.toml's and
numpy its only requirement. The sdist must carry what a build from it needs, and none of what a
checkout accumulates (environments, build trees, the built site).
"""

from __future__ import annotations

import re
import sys
import tarfile
import tomllib
import zipfile
from email.parser import Parser
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Every file of the wheel matches one of these (the dist-info folder aside).
WHEEL_ALLOWED = [
    r"libzyk\.cpython-[^/]+\.so",
    r"libzyk\.pyi",
    r"libzyk-stubs/(__init__\.pyi|py\.typed)",
    r"zyk/[^/]+\.(py|pyi|so)",
    r"zyk/py\.typed",
    r"libzyk_examples/[^/]+",
]
WHEEL_REQUIRED = [
    "libzyk.pyi",
    "libzyk-stubs/__init__.pyi",
    "libzyk-stubs/py.typed",
    "zyk/__init__.py",
    "zyk/__main__.py",
    "zyk/cli.py",
    "zyk/py.typed",
    "libzyk_examples/__init__.py",
    "libzyk_examples/5dpv.pdb",
]
SDIST_REQUIRED = [
    "pyproject.toml",
    "CMakeLists.txt",
    "README.md",
    "PKG-INFO",
    "py/stubgen_patterns.txt",
    "py/zyk/__init__.py",
    "py/libzyk_examples/5dpv.pdb",
    "src/trc.cpp",
]
SDIST_FORBIDDEN = re.compile(r"(^|/)(build|dist|\.venv[^/]*|_build|_generated|__pycache__|\.git)/|\.(so|o|pyc)$")


def check_wheel(path: Path, version: str) -> list[str]:
    problems = []
    with zipfile.ZipFile(path) as z:
        files = [info for info in z.infolist() if not info.is_dir()]
        names = [info.filename for info in files]
        dist_info = f"libzyk-{version}.dist-info/"
        print(f"{path.name}: {path.stat().st_size / 1e6:.2f} MB, {len(names)} files")
        for info in files:
            print(f"  {info.file_size:>9}  {info.filename}")
        unexpected = [
            n for n in names if not n.startswith(dist_info) and not any(re.fullmatch(p, n) for p in WHEEL_ALLOWED)
        ]
        if unexpected:
            problems.append(f"unexpected files in the wheel: {', '.join(unexpected)}")
        missing = [n for n in WHEEL_REQUIRED if n not in names]
        if not any(re.fullmatch(WHEEL_ALLOWED[0], n) for n in names):
            missing.append("the module libzyk.cpython-*.so")
        if missing:
            problems.append(f"missing from the wheel: {', '.join(missing)}")
        if dist_info + "METADATA" not in names:
            return problems + [f"no {dist_info}METADATA in the wheel"]
        metadata = Parser().parsestr(z.read(dist_info + "METADATA").decode())
        tags = Parser().parsestr(z.read(dist_info + "WHEEL").decode()).get_all("Tag") or []
    if not tags or not all("manylinux" in t for t in tags):
        problems.append(f"the wheel is not tagged manylinux: {tags}")
    requires = [r.split(";")[0].strip() for r in metadata.get_all("Requires-Dist") or [] if "extra ==" not in r]
    if [re.split(r"[<>=!~ ]", r)[0] for r in requires] != ["numpy"]:
        problems.append(f"the wheel should require numpy alone, not {requires}")
    return problems


def check_sdist(path: Path, version: str) -> list[str]:
    prefix = f"libzyk-{version}/"
    with tarfile.open(path) as t:
        names = [n.removeprefix(prefix) for n in t.getnames() if n.startswith(prefix)]
    print(f"{path.name}: {path.stat().st_size / 1e6:.2f} MB, {len(names)} files")
    problems = []
    missing = [n for n in SDIST_REQUIRED if n not in names]
    if missing:
        problems.append(f"missing from the sdist: {', '.join(missing)}")
    junk = [n for n in names if SDIST_FORBIDDEN.search(n)]
    if junk:
        problems.append(f"files of a checkout's work in the sdist: {', '.join(junk[:10])}")
    return problems


def main(folder: str) -> int:
    version = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
    dist = Path(folder)
    wheels = sorted(dist.glob("libzyk-*.whl"))
    sdists = sorted(dist.glob("libzyk-*.tar.gz"))
    problems = []
    if [w.name.split("-")[1] for w in wheels] != [version] or [s.name for s in sdists] != [f"libzyk-{version}.tar.gz"]:
        problems.append(
            f"expected one wheel and one sdist of version {version} in {dist}, found "
            f"{', '.join(p.name for p in wheels + sdists) or 'none'}"
        )
    for wheel in wheels:
        problems += check_wheel(wheel, version)
    for sdist in sdists:
        problems += check_sdist(sdist, version)
    for problem in problems:
        print(f"check_dist: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
