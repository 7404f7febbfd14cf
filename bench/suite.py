"""The benchmark suite: every case for libzyk and its peers, side by side, in one run.

    tools/dev bench [--quick] [--cases from_pdb,to_pdb] [--sizes 1,10] [--rounds N] [--no-memory]
    make bench ARGS="--quick"

Each case runs every library on the same input, round by round (the order rotating), and keeps
each library's best wall time, so that a busy moment on a shared machine does not favour one
side. Peak memory is measured once per case and library in a fresh interpreter: the peak above
what the interpreter holds once the input is ready. Inputs are generated into build/bench-data/
(see inputs.py). A full run (no --quick, --cases or --sizes) writes docs/benchmarks.md,
docs/benchmarks.png, the measured figures (docs/benchmarks.json) and the table in README.md;
--write makes any run do so, --render writes them again from the saved figures. The instruction
counts of bench/instructions.py (docs/benchmarks-instructions.json) go into docs/benchmarks.md too.
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import datetime as dt
import gc
import io
import json
import os
import platform
import re
import subprocess
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import inputs  # noqa: E402
import libzyk as z  # noqa: E402

ROOT = HERE.parent
CACHE = ROOT / "build" / "bench-data"
PEERS = ("gemmi", "biopython", "biotite", "rdkit")
LIBS = ("libzyk",) + PEERS
TEXT_SIZES = (1, 10, 100)
ATOM_SIZES = (10_000, 100_000, 1_000_000)


def quiet():
    """Perception reports what it could not do on stdout/stderr; timing runs keep it quiet."""
    sink = io.StringIO()
    stack = contextlib.ExitStack()
    stack.enter_context(contextlib.redirect_stdout(sink))
    stack.enter_context(contextlib.redirect_stderr(sink))
    return stack


# ---- inputs ----


@dataclass(frozen=True)
class Input:
    kind: str  # corpus, cut, pdb, mmcif, sdf, xyz, protein, lattice
    value: str  # corpus path below the corpus, name of a file cut from one, MB of text, or atoms

    @property
    def key(self) -> str:
        return f"{self.kind}:{self.value}"

    @staticmethod
    def parse(key: str) -> Input:
        kind, value = key.split(":", 1)
        return Input(kind, value)

    @property
    def is_text(self) -> bool:
        return self.kind not in ("protein", "lattice")

    def path(self) -> Path:
        if self.kind == "corpus":
            return inputs.CORPUS / self.value
        if self.kind == "cut":
            return inputs.SMALL_PDB[self.value](CACHE)
        make = {"pdb": inputs.pdb_text, "mmcif": inputs.mmcif_text, "sdf": inputs.sdf_text, "xyz": inputs.xyz_text}
        return make[self.kind](CACHE, int(self.value))

    def label(self) -> str:
        if self.kind == "corpus":
            return self.value.split("/")[-1]
        if self.kind == "cut":
            return self.value
        if self.is_text:
            return f"generated {self.value} MB"
        return f"{self.kind} {int(self.value):,} atoms"

    def text(self) -> str:
        return self.path().read_text()


def corpus(suffix: str) -> list[Input]:
    folder = {"pdb": "pdb", "cif": "cif", "sdf": "sdf"}[suffix]
    return [Input("corpus", f"{folder}/{p.name}") for p in sorted((inputs.CORPUS / folder).glob(f"*.{suffix}"))]


# ---- cases ----
# A case prepares, for a library and an input, a call to time (None: the library has no such
# operation) and the size the call handles (bytes of text read or written; atoms otherwise).


@dataclass
class Prepared:
    call: Callable[[], object]
    bytes: int | None = None
    atoms: int | None = None


def text_bytes(texts) -> int:
    return sum(len(t.encode()) for t in texts)


def gemmi_mod():
    import gemmi

    return gemmi


def read_pdb(lib: str, text: str) -> Prepared | None:
    if lib == "libzyk":
        return Prepared(lambda: z.from_pdb(text))
    if lib == "gemmi":
        gemmi = gemmi_mod()
        return Prepared(lambda: gemmi.read_pdb_string(text))
    if lib == "biopython":
        from Bio.PDB import PDBParser

        return Prepared(lambda: PDBParser(QUIET=True).get_structure("s", io.StringIO(text)))
    if lib == "biotite":
        from biotite.structure.io import pdb

        return Prepared(lambda: pdb.PDBFile.read(io.StringIO(text)).get_structure())
    return None


def read_mmcif(lib: str, text: str) -> Prepared | None:
    if lib == "libzyk":
        return Prepared(lambda: z.from_mmcif(text))
    if lib == "gemmi":
        gemmi = gemmi_mod()
        return Prepared(lambda: gemmi.make_structure_from_block(gemmi.cif.read_string(text)[0]))
    if lib == "biopython":
        from Bio.PDB import MMCIFParser

        return Prepared(lambda: MMCIFParser(QUIET=True).get_structure("s", io.StringIO(text)))
    if lib == "biotite":
        from biotite.structure.io import pdbx

        return Prepared(lambda: pdbx.get_structure(pdbx.CIFFile.read(io.StringIO(text))))
    return None


def rdkit_chem():
    from rdkit import Chem, RDLogger

    RDLogger.DisableLog("rdApp.*")
    return Chem


def rdkit_read_sdf(text: str) -> list:
    Chem = rdkit_chem()
    supplier = Chem.SDMolSupplier()
    supplier.SetData(text, sanitize=False, removeHs=False)
    return [m for m in supplier]


def read_sdf(lib: str, text: str) -> Prepared | None:
    if lib == "libzyk":
        return Prepared(lambda: z.from_sdf(text))
    if lib == "rdkit":
        rdkit_chem()
        return Prepared(lambda: rdkit_read_sdf(text))
    return None


def read_xyz(lib: str, text: str) -> Prepared | None:
    if lib == "libzyk":
        return Prepared(lambda: z.from_xyz(text))
    if lib == "rdkit":
        Chem = rdkit_chem()
        return Prepared(lambda: Chem.MolFromXYZBlock(text))
    return None


def write_pdb(lib: str, text: str) -> Prepared | None:
    if lib == "libzyk":
        models = z.from_pdb(text)
        return Prepared(lambda: [z.to_pdb(m) for m in models], text_bytes(z.to_pdb(m) for m in models))
    if lib == "gemmi":
        st = gemmi_mod().read_pdb_string(text)
        return Prepared(st.make_pdb_string, len(st.make_pdb_string().encode()))
    if lib == "biopython":
        from Bio.PDB import PDBIO, PDBParser

        st = PDBParser(QUIET=True).get_structure("s", io.StringIO(text))

        def write():
            out = io.StringIO()
            w = PDBIO()
            w.set_structure(st)
            w.save(out)
            return out.getvalue()

        return Prepared(write)
    if lib == "biotite":
        from biotite.structure.io import pdb

        atoms = pdb.PDBFile.read(io.StringIO(text)).get_structure()

        def write():
            f = pdb.PDBFile()
            f.set_structure(atoms)
            out = io.StringIO()
            f.write(out)
            return out.getvalue()

        return Prepared(write)
    return None


def write_xyz(lib: str, text: str) -> Prepared | None:
    """to_xyz of the structures read from PDB text; gemmi's make_pdb_string of the same
    structures is the reference writer."""
    if lib == "libzyk":
        models = z.from_pdb(text)
        return Prepared(lambda: [z.to_xyz(m) for m in models], text_bytes(z.to_xyz(m) for m in models))
    if lib == "gemmi":
        st = gemmi_mod().read_pdb_string(text)
        return Prepared(st.make_pdb_string, len(st.make_pdb_string().encode()))
    return None


def write_sdf(lib: str, text: str) -> Prepared | None:
    """to_sdf of every record read from SDF text; RDKit writes the same molecules with
    MolToMolBlock, gemmi (the reference writer) the same molecules as PDB."""
    if lib == "libzyk":
        trcs = z.from_sdf(text)
        return Prepared(lambda: [z.to_sdf(t) for t in trcs], text_bytes(z.to_sdf(t) for t in trcs))
    if lib == "rdkit":
        Chem = rdkit_chem()
        mols = rdkit_read_sdf(text)
        return Prepared(lambda: [Chem.MolToMolBlock(m, kekulize=False) for m in mols])
    if lib == "gemmi":
        gemmi = gemmi_mod()
        structures = [gemmi.read_pdb_string(z.to_pdb(t)) for t in z.from_sdf(text)]
        return Prepared(
            lambda: [s.make_pdb_string() for s in structures], text_bytes(s.make_pdb_string() for s in structures)
        )
    return None


def structure(inp: Input):
    n = int(inp.value)
    with quiet():
        if inp.kind == "protein":
            return inputs.protein_trc(n), None
        return inputs.lattice_trc(n)


def ours_only(make: Callable[[z.TRC, int | None], Callable[[], object]]):
    def prepare(lib: str, inp: Input) -> Prepared | None:
        if lib != "libzyk":
            return None
        trc, ligand = structure(inp)
        return Prepared(make(trc, ligand), atoms=trc.num_atoms)

    return prepare


def on_text(reader):
    def prepare(lib: str, inp: Input) -> Prepared | None:
        text = inp.text()
        p = reader(lib, text)
        if p is not None and p.bytes is None:
            p.bytes = len(text.encode())
        return p

    return prepare


def perceive_charges(trc: z.TRC, _):
    with quiet():
        bonded = trc.perceive_bonds()
    return bonded.perceive_formal_charges


def from_dict(trc: z.TRC, _):
    d = trc.to_dict()
    return lambda: z.TRC.from_dict(d)


def subset(trc: z.TRC, _):
    every_other = list(range(0, trc.num_residues, 2))
    return lambda: trc.subset_by_residues(every_other)


@dataclass
class Case:
    name: str
    prepare: Callable[[str, Input], Prepared | None]
    corpus: list[Input] = field(default_factory=list)
    generated: str = ""  # input kind generated per size
    note: str = ""


CASES = [
    Case(
        "from_pdb",
        on_text(read_pdb),
        [Input("cut", name) for name in inputs.SMALL_PDB] + corpus("pdb"),
        "pdb",
        "reading, bond perception and Python objects; 5dpv-ske.pdb is 5dpv's ligand SKE alone, pept-4res.pdb the "
        "first four residues of pept.pdb",
    ),
    Case("to_pdb", on_text(write_pdb), corpus("pdb")[1:2], "pdb", "every model of the text read"),
    Case(
        "from_mmcif", on_text(read_mmcif), corpus("cif"), "mmcif", "gemmi: cif.read_string + make_structure_from_block"
    ),
    Case("from_sdf", on_text(read_sdf), corpus("sdf"), "sdf", "RDKit: SDMolSupplier, sanitize=False, removeHs=False"),
    Case(
        "to_sdf",
        on_text(write_sdf),
        corpus("sdf")[:1],
        "sdf",
        "every record; RDKit MolToMolBlock, gemmi make_pdb_string of the same molecules",
    ),
    Case("from_xyz", on_text(read_xyz), [], "xyz", "RDKit: MolFromXYZBlock"),
    Case(
        "to_xyz",
        on_text(write_xyz),
        corpus("pdb")[1:2],
        "pdb",
        "structures read from PDB; gemmi make_pdb_string of them",
    ),
    Case("perceive_bonds", ours_only(lambda t, _: t.perceive_bonds), [], "protein"),
    Case("perceive_formal_charges", ours_only(perceive_charges), [], "protein"),
    Case("to_dict", ours_only(lambda t, _: t.to_dict), [], "lattice"),
    Case("from_dict", ours_only(from_dict), [], "lattice"),
    Case("subset_by_residues", ours_only(subset), [], "lattice", "every other residue"),
    Case("extend", ours_only(lambda t, _: lambda: t.extend(t)), [], "lattice", "with itself"),
    Case(
        "get_fragments_near_fragment",
        ours_only(lambda t, lig: lambda: t.topology.get_fragments_near_fragment(lig, 5.0)),
        [],
        "lattice",
        "the 40-atom ligand at the centre, 5 Å",
    ),
]
CASE_BY_NAME = {c.name: c for c in CASES}


# ---- timing ----


def run_once(call: Callable[[], object], number: int = 1) -> float:
    gc.collect()
    t0 = time.perf_counter()
    for _ in range(number):
        result = call()
    elapsed = time.perf_counter() - t0
    del result
    return elapsed / number


def time_side_by_side(prepared: dict[str, Prepared], rounds: int) -> dict[str, float]:
    """Best time of each library, the libraries interleaved round by round. Calls under 20 ms
    are repeated within a round; a library whose call takes over 3 s stops after two runs."""
    names = list(prepared)
    best = {n: float("inf") for n in names}
    runs = {n: 0 for n in names}
    number = {}
    for n in names:  # the warm-up run (also checks the call works) calibrates the repeats
        t = run_once(prepared[n].call)
        best[n] = t
        runs[n] = 1
        number[n] = max(1, min(1000, int(0.02 / max(t, 1e-7))))
    for r in range(rounds):
        order = names[r % len(names) :] + names[: r % len(names)]
        for n in order:
            if best[n] > 3.0 and runs[n] >= 2:
                continue
            best[n] = min(best[n], run_once(prepared[n].call, number[n]))
            runs[n] += 1
    return best


PEAK_CODE = """
import gc, json, sys
sys.path.insert(0, {here!r})
import suite
case, inp, lib = suite.CASE_BY_NAME[{case!r}], suite.Input.parse({key!r}), {lib!r}
with suite.quiet():
    p = case.prepare(lib, inp)
gc.collect()
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key))
with open("/proc/self/clear_refs", "w") as f:  # resets the peak to the current size
    f.write("5")
before = status("VmRSS:")
with suite.quiet():
    r = p.call()
print(json.dumps([before, status("VmHWM:")]))
"""


def peak_mb(case: Case, inp: Input, lib: str) -> float | None:
    code = PEAK_CODE.format(here=str(HERE), case=case.name, key=inp.key, lib=lib)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    before, after = json.loads(run.stdout.strip().splitlines()[-1])
    return max(after - before, 0) / 1024.0


# ---- results ----


@dataclass
class Row:
    case: str
    input: str
    label: str
    bytes: int | None
    atoms: int | None
    times: dict[str, float]
    peaks: dict[str, float | None]
    load: float

    def ratio(self, peer: str) -> float | None:
        if peer in self.times and "libzyk" in self.times:
            return self.times[peer] / self.times["libzyk"]
        return None

    def mb_per_s(self, lib: str = "libzyk") -> float | None:
        if self.bytes and lib in self.times:
            return self.bytes / 1e6 / self.times[lib]
        return None

    def size(self) -> str:
        if self.bytes is not None:
            return f"{self.bytes / 1e6:.2f} MB"
        return f"{self.atoms:,} atoms" if self.atoms else ""


def fmt_time(t: float) -> str:
    return f"{t * 1e3:.2f} ms" if t < 1 else f"{t:.3f} s"


def table(rows: list[Row], peers: list[str]) -> list[list[str]]:
    head = (
        ["case", "input", "size", "libzyk", "MB/s"]
        + [f"{p} (peer/ours)" for p in peers]
        + ["peak MB libzyk", "peak MB peers"]
    )
    out = [head]
    for r in rows:
        cells = [r.case, r.label, r.size(), fmt_time(r.times["libzyk"]), f"{r.mb_per_s():.0f}" if r.mb_per_s() else ""]
        for p in peers:
            cells.append(f"{fmt_time(r.times[p])} ({r.ratio(p):.2f}x)" if p in r.times else "")
        ours_peak = r.peaks.get("libzyk")
        cells.append(f"{ours_peak:.0f}" if ours_peak is not None else "")
        cells.append(", ".join(f"{p} {v:.0f}" for p, v in r.peaks.items() if p != "libzyk" and v is not None))
        out.append(cells)
    return out


def print_table(rows: list[Row], peers: list[str]) -> None:
    t = table(rows, peers)
    widths = [max(len(line[i]) for line in t) for i in range(len(t[0]))]
    for k, line in enumerate(t):
        print("  ".join(c.ljust(w) if i < 3 else c.rjust(w) for i, (c, w) in enumerate(zip(line, widths, strict=True))))
        if k == 0:
            print("  ".join("-" * w for w in widths))


def markdown(rows: list[Row], peers: list[str]) -> str:
    t = table(rows, peers)
    lines = ["| " + " | ".join(t[0]) + " |", "|" + "|".join(["---"] * 3 + ["---:"] * (len(t[0]) - 3)) + "|"]
    lines += ["| " + " | ".join(c.replace("|", "\\|") for c in line) + " |" for line in t[1:]]
    return "\n".join(lines) + "\n"


def machine(loads: list[float]) -> dict[str, str]:
    cpu = "unknown"
    with contextlib.suppress(OSError):
        cpu = next(
            (line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), cpu
        )
    mem = ""
    with contextlib.suppress(OSError, StopIteration):
        kb = next(int(line.split()[1]) for line in open("/proc/meminfo") if line.startswith("MemTotal"))
        mem = f"{kb / 1024 / 1024:.1f} GiB"
    versions = {"libzyk": getattr(z, "__version__", "")}
    for name, module, attr in (
        ("gemmi", "gemmi", "__version__"),
        ("biopython", "Bio", "__version__"),
        ("biotite", "biotite", "__version__"),
        ("rdkit", "rdkit", "__version__"),
        ("numpy", "numpy", "__version__"),
    ):
        with contextlib.suppress(ImportError):
            versions[name] = getattr(__import__(module), attr, "")
    return {
        "date": dt.datetime.now(dt.UTC).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": cpu,
        "cores": str(os.cpu_count()),
        "memory": mem,
        "os": platform.platform(),
        "python": platform.python_version(),
        "versions": ", ".join(f"{k} {v}" for k, v in versions.items() if v),
        "load": f"1-minute load average {min(loads):.2f} to {max(loads):.2f} during the run" if loads else "",
    }


def plot(rows: list[Row], peers: list[str], path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    text_rows = [r for r in rows if r.bytes and r.input.split(":")[0] in ("pdb", "mmcif", "sdf", "xyz")]
    if not text_rows:
        return
    sizes = sorted({int(r.input.split(":")[1]) for r in text_rows})
    cases = [c.name for c in CASES if any(r.case == c.name for r in text_rows)]
    libs = ["libzyk"] + peers
    colours = dict(zip(LIBS, ("tab:red", "tab:blue", "tab:green", "tab:orange", "tab:purple"), strict=True))
    fig, axes = plt.subplots(1, len(sizes), figsize=(5.5 * len(sizes), 4.8), squeeze=False, sharey=True)
    width = 0.8 / len(libs)
    for ax, size in zip(axes[0], sizes, strict=True):
        for k, lib in enumerate(libs):
            xs, ys = [], []
            for i, case in enumerate(cases):
                row = next((r for r in text_rows if r.case == case and r.input.endswith(f":{size}")), None)
                if row and row.mb_per_s(lib):
                    xs.append(i + (k - (len(libs) - 1) / 2) * width)
                    ys.append(row.mb_per_s(lib))
            ax.bar(xs, ys, width, label=lib, color=colours[lib])
        ax.set_xticks(range(len(cases)), cases, rotation=30, ha="right")
        ax.set_yscale("log")
        ax.set_title(f"generated inputs of about {size} MB")
        ax.grid(axis="y", which="both", alpha=0.3)
    axes[0][0].set_ylabel("throughput, MB/s (log scale)")
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="upper center", ncol=len(libs), bbox_to_anchor=(0.5, 0.95), frameon=False)
    fig.suptitle("Throughput per format (best of several runs, one thread)")
    fig.tight_layout(rect=(0, 0, 1, 0.92))
    path.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(path, dpi=110)


def instructions_markdown(results: dict) -> str:
    """The instruction counts of bench/instructions.py as a table, with how they were made."""
    lines = [
        "| case | input | size | instructions per call | instructions per byte |",
        "|---|---|---:|---:|---:|",
    ]
    for r in results["rows"]:
        lines.append(
            f"| {r['case']} | {r['label']} | {r['bytes'] / 1e6:.2f} MB | {r['instructions']:,} | {r['per_byte']:.2f} |"
        )
    calls = results["calls"]
    return (
        f"Counted with `{results['command']}` ({results['valgrind']}, Python {results['python']}, "
        f"{results['date']}): one libzyk call through Python, the difference between an interpreter "
        f"making one call and one making {1 + calls}, over {calls}; it includes converting the "
        "arguments and making the Python objects. Unlike wall time, the count does not change with "
        "the machine's load, so it judges a change on a busy machine. The size is the text read or "
        "written.\n\n" + "\n".join(lines) + "\n"
    )


def instructions_section(docs: Path) -> str:
    """The section on instruction counts, when bench/instructions.py has saved them."""
    path = docs / "benchmarks-instructions.json"
    if not path.is_file():
        return ""
    return "\n## Instructions per byte\n\n" + instructions_markdown(json.loads(path.read_text()))


def write_docs(rows: list[Row], peers: list[str], info: dict[str, str], command: str, seconds: float) -> None:
    docs = ROOT / "docs"
    docs.mkdir(exist_ok=True)
    plot(rows, peers, docs / "benchmarks.png")
    notes = "\n".join(f"- `{c.name}`: {c.note}" for c in CASES if c.note and any(r.case == c.name for r in rows))
    machine_line = (
        f"{info['cpu']}, {info['cores']} cores, {info['memory']}; {info['os']}; Python {info['python']}; "
        f"{info['versions']}; {info['date']}; {info['load']}"
    )
    body = f"""# Benchmarks

Measured with `{command}` ({seconds / 60:.0f} minutes). Every case runs each library on the same
input, round by round, and keeps each one's best wall time (one thread). The ratio is the peer's
time divided by ours: above 1, libzyk is faster. MB/s is the size column over our time (the text
read or written; for the structure cases the size is the atom count). Peak memory is measured
once per case and library in a fresh interpreter, above what it holds once the input is ready.
Generated inputs are deterministic (bench/inputs.py); empty cells are operations a peer does
not have.

Machine: {machine_line}.

{notes}

![throughput](benchmarks.png)

{markdown(rows, peers)}{instructions_section(docs)}"""
    (docs / "benchmarks.md").write_text(body)
    results = {
        "command": command,
        "seconds": seconds,
        "machine": info,
        "peers": peers,
        "rows": [dataclasses.asdict(r) for r in rows],
    }
    (docs / "benchmarks.json").write_text(json.dumps(results, indent=1) + "\n")

    readme = ROOT / "README.md"
    main_rows = [r for r in rows if r.input.endswith(":10") or r.input.endswith(":100000")]
    section = (
        f"<!-- bench:start -->\nMeasured on {machine_line}.\n\n{markdown(main_rows or rows, peers)}\n<!-- bench:end -->"
    )
    text = readme.read_text()
    if "<!-- bench:start -->" in text:
        text = re.sub(r"<!-- bench:start -->.*?<!-- bench:end -->", lambda _: section, text, flags=re.S)
        readme.write_text(text)


def available(lib: str) -> bool:
    module = {"libzyk": "libzyk", "gemmi": "gemmi", "biopython": "Bio", "biotite": "biotite", "rdkit": "rdkit"}[lib]
    try:
        __import__(module)
        return True
    except ImportError:
        return False


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument(
        "--quick", action="store_true", help="1 MB and 10 MB inputs (10k and 100k atoms) only, fewer rounds"
    )
    ap.add_argument("--cases", help="comma-separated case names (default: all): " + ", ".join(CASE_BY_NAME))
    ap.add_argument("--sizes", help="comma-separated text sizes in MB (default 1,10,100); atoms follow as 10k per MB")
    ap.add_argument("--rounds", type=int, help="timing rounds per case (default 5, --quick 3)")
    ap.add_argument("--no-corpus", action="store_true", help="generated inputs only")
    ap.add_argument("--no-memory", action="store_true", help="skip the peak-memory subprocesses")
    ap.add_argument("--peers", help="comma-separated peers (default: every one installed)")
    ap.add_argument("--write", action="store_true", help="write docs/ and the README table even for a partial run")
    ap.add_argument(
        "--render",
        action="store_true",
        help="write docs/ and the README table again from docs/benchmarks.json, measuring nothing",
    )
    args = ap.parse_args()
    if args.render:
        figures = ROOT / "docs" / "benchmarks.json"
        if not figures.is_file():
            ap.error(f"--render needs the figures of a full run in {figures}; run make bench first")
        saved = json.loads(figures.read_text())
        write_docs(
            [Row(**r) for r in saved["rows"]], saved["peers"], saved["machine"], saved["command"], saved["seconds"]
        )
        print("wrote docs/benchmarks.md, docs/benchmarks.png and the README table from docs/benchmarks.json")
        return

    started = time.perf_counter()
    sizes = (
        [int(s) for s in args.sizes.split(",")] if args.sizes else list(TEXT_SIZES[:2] if args.quick else TEXT_SIZES)
    )
    atom_sizes = [10_000 * s for s in sizes]
    rounds = args.rounds or (3 if args.quick else 5)
    names = args.cases.split(",") if args.cases else list(CASE_BY_NAME)
    unknown = [n for n in names if n not in CASE_BY_NAME]
    if unknown:
        ap.error(f"unknown case {', '.join(unknown)}; cases are {', '.join(CASE_BY_NAME)}")
    wanted_peers = args.peers.split(",") if args.peers else list(PEERS)
    peers = [p for p in wanted_peers if available(p)]
    missing = [p for p in wanted_peers if p not in peers]
    if missing:
        print(f"# not installed, left out: {', '.join(missing)}", file=sys.__stderr__)

    rows: list[Row] = []
    loads: list[float] = []
    for name in names:
        case = CASE_BY_NAME[name]
        todo = [] if args.no_corpus else list(case.corpus)
        if case.generated in ("protein", "lattice"):
            todo += [Input(case.generated, str(n)) for n in atom_sizes]
        else:
            todo += [Input(case.generated, str(s)) for s in sizes]
        for inp in todo:
            load = os.getloadavg()[0]
            loads.append(load)
            prepared: dict[str, Prepared] = {}
            with quiet():
                for lib in ("libzyk", *peers):
                    try:
                        p = case.prepare(lib, inp)
                    except Exception as e:  # a peer that cannot read this input gets an empty cell
                        print(f"# {name} {inp.label()}: {lib} failed: {type(e).__name__}: {e}", file=sys.__stderr__)
                        continue
                    if p is not None:
                        prepared[lib] = p
                try:
                    times = time_side_by_side(prepared, rounds)
                except Exception as e:
                    print(f"# {name} {inp.label()}: {type(e).__name__}: {e}", file=sys.__stderr__)
                    continue
            ours = prepared["libzyk"]
            peaks = {}
            if not args.no_memory:
                peaks = {lib: peak_mb(case, inp, lib) for lib in prepared}
            row = Row(name, inp.key, inp.label(), ours.bytes, ours.atoms, times, peaks, load)
            rows.append(row)
            del prepared, ours
            gc.collect()
            ratios = ", ".join(f"{p} {row.ratio(p):.2f}x" for p in peers if row.ratio(p))
            mbs = f", {row.mb_per_s():.0f} MB/s" if row.mb_per_s() else ""
            print(
                f"{name:<28} {inp.label():<24} {row.size():>16} libzyk {fmt_time(times['libzyk'])}{mbs}"
                f"{'; ' + ratios if ratios else ''}  (load {load:.2f})",
                flush=True,
            )

    seconds = time.perf_counter() - started
    print()
    print_table(rows, peers)
    info = machine(loads)
    print(f"\n{info['cpu']}, {info['cores']} cores, {info['memory']}, Python {info['python']}; {info['versions']}")
    print(f"{info['load']}; {seconds:.0f} s")
    full = not (args.quick or args.cases or args.sizes or args.no_corpus or args.peers)
    if full or args.write:
        command = "make bench" + (f' ARGS="{" ".join(sys.argv[1:])}"' if sys.argv[1:] else "")
        write_docs(rows, peers, info, command, seconds)
        print("wrote docs/benchmarks.md, docs/benchmarks.png and the README table")


if __name__ == "__main__":
    main()
