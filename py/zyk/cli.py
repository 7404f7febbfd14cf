"""The `zyk` command: inspect, convert and check structure files.

    zyk info FILE_OR_DIR...          models, atoms, residues, chains, helices, sheets, bonds, charge
    zyk convert IN OUT               convert between PDB, mmCIF (read only), SDF and XYZ
    zyk convert IN_DIR OUT_DIR --to sdf
    zyk check FILE_OR_DIR...         validation, bond and formal-charge perception

Reading and writing go through `zyk.read` and `zyk.write`: formats from the file endings or the
content, gzip, bzip2 and xz recognised by their first bytes. "-" reads standard input or writes
standard output. Directories are walked recursively, their files shared among worker processes
(-j); bad files are reported at the end and make the exit status non-zero.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from collections.abc import Callable, Iterable, Sequence
from concurrent.futures import FIRST_COMPLETED, Future, ProcessPoolExecutor, wait
from dataclasses import dataclass, field
from pathlib import Path
from typing import Final

import libzyk
from libzyk import TRC
from zyk import _check, _files

STRICTNESS: Final = {
    "none": libzyk.AtomCheckStrictness.NONE,
    "heavy": libzyk.AtomCheckStrictness.Heavy,
    "all": libzyk.AtomCheckStrictness.All,
}
_COMPRESSION_ENDINGS: Final = {compression: suffix for suffix, compression in _files.COMPRESSIONS.items()}
# --to values: a writable format, optionally with a compression ending (xyz.gz).
TARGETS: Final = [fmt + ending for fmt in _files.WRITABLE for ending in ("", *_files.COMPRESSIONS)]


class CliError(Exception):
    """A failure reported without a traceback: its message, then its notes (the line where a
    reader stopped, a hint) indented below it."""

    def __init__(self, message: str, notes: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.message = message
        self.notes = list(notes)

    def __reduce__(self) -> tuple[type[CliError], tuple[str, list[str]]]:
        return CliError, (self.message, self.notes)


def _failed(error: ValueError) -> CliError:
    return CliError(str(error), getattr(error, "__notes__", ()))


def read_structures(path: str, fmt: str | None, lenient: bool) -> list[TRC]:
    """Every structure of a file, or of standard input for "-"."""
    try:
        return _files.read(sys.stdin.buffer if path == "-" else path, format=fmt, lenient=lenient)
    except OSError as e:
        raise CliError(f"{path}: {e.strerror or e}") from None
    except ValueError as e:
        raise _failed(e) from None


def expand(paths: Iterable[str]) -> list[str]:
    """Files named directly, plus the structure files found under named directories."""
    out: list[str] = []
    for p in paths:
        if p != "-" and os.path.isdir(p):
            for root, dirs, files in os.walk(p):
                dirs.sort()
                out.extend(os.path.join(root, f) for f in sorted(files) if _files.format_of(f))
        else:
            out.append(p)
    return out


class Progress:
    """A one-line progress bar on standard error, shown for long runs on a terminal."""

    def __init__(self, total: int, enabled: bool | None = None) -> None:
        self.total = total
        self.done = 0
        self.start = time.monotonic()
        self.enabled = (sys.stderr.isatty() and total > 1) if enabled is None else enabled
        self.last = 0.0

    def step(self) -> None:
        self.done += 1
        if not self.enabled:
            return
        now = time.monotonic()
        if now - self.last < 0.1 and self.done < self.total:
            return
        self.last = now
        width = 30
        filled = width * self.done // max(self.total, 1)
        rate = self.done / max(now - self.start, 1e-9)
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} files, {rate:.1f}/s")
        sys.stderr.flush()

    def close(self) -> None:
        if self.enabled:
            sys.stderr.write("\n")
            sys.stderr.flush()


@dataclass
class Outcome:
    """What the work on one file printed and how many problems it found."""

    lines: list[str] = field(default_factory=list)
    problems: int = 0


Work = Callable[[str, argparse.Namespace], Outcome]


def _default_jobs() -> int:
    return os.process_cpu_count() or 1


def for_each_file(paths: list[str], args: argparse.Namespace, work: Work) -> tuple[int, list[CliError]]:
    """Runs `work` on every file (in worker processes when there are several files and jobs),
    printing each file's lines in the order of `paths`. Returns the number of problems found and
    the failures of the files that could not be handled."""
    jobs = min(args.jobs or _default_jobs(), len(paths))
    progress = Progress(len(paths), args.progress)
    problems = 0
    failures: list[CliError] = []

    def emit(result: Outcome | CliError) -> None:
        nonlocal problems
        if isinstance(result, CliError):
            failures.append(result)
        else:
            problems += result.problems
            for line in result.lines:
                print(line)

    try:
        if jobs < 2:
            for path in paths:
                emit(_attempt(work, path, args))
                progress.step()
        else:
            _in_workers(paths, args, work, jobs, emit, progress)
    finally:
        progress.close()
    return problems, failures


def _attempt(work: Work, path: str, args: argparse.Namespace) -> Outcome | CliError:
    try:
        return work(path, args)
    except CliError as e:
        return e


def _in_workers(
    paths: list[str],
    args: argparse.Namespace,
    work: Work,
    jobs: int,
    emit: Callable[[Outcome | CliError], None],
    progress: Progress,
) -> None:
    """`work` on every path in `jobs` processes. The progress bar moves as files finish; `emit`
    gets the results in path order, each as soon as it and every one before it are done."""
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        try:
            index_of = {pool.submit(_attempt, work, path, args): i for i, path in enumerate(paths)}
            pending: set[Future[Outcome | CliError]] = set(index_of)
            ready: dict[int, Outcome | CliError] = {}
            next_index = 0
            while pending:
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for future in done:
                    ready[index_of[future]] = future.result()
                    progress.step()
                while next_index in ready:
                    emit(ready.pop(next_index))
                    next_index += 1
        except BaseException:
            pool.shutdown(wait=False, cancel_futures=True)
            raise


def report_failures(failures: list[CliError], what: str) -> int:
    if not failures:
        return 0
    print(f"zyk: {len(failures)} file(s) could not be {what}:", file=sys.stderr)
    for failure in failures:
        print(f"  {failure.message}", file=sys.stderr)
        for note in failure.notes:
            print(f"    {note}", file=sys.stderr)
    return 1


# ---------------------------------------------------------------------------------------------
# info


@dataclass
class Summary:
    atoms: int
    residues: int
    chains: int
    helices: int
    sheets: int
    bonds: int
    charge: int


def summarize(trc: TRC) -> Summary:
    topo, chains = trc.topology, trc.chains
    helices = len(chains.alpha_helices.helix_ids) if chains.alpha_helices is not None else 0
    sheets = len(set(chains.beta_sheets.sheet_ids)) if chains.beta_sheets is not None else 0
    bonds = len(topo.connectivity) if topo.connectivity is not None else 0
    charge = int(topo.formal_charges.sum()) if topo.formal_charges is not None else 0
    return Summary(trc.num_atoms, trc.num_residues, trc.num_chains, helices, sheets, bonds, charge)


def info_file(path: str, args: argparse.Namespace) -> Outcome:
    structures = read_structures(path, args.format, args.lenient)
    out = Outcome()
    for i, trc in enumerate(structures, 1):
        s = summarize(trc)
        out.lines.append(
            f"{path}\t{i}/{len(structures)}\t{s.atoms}\t{s.residues}\t{s.chains}\t{s.helices}\t"
            f"{s.sheets}\t{s.bonds}\t{s.charge}"
        )
    if not structures:
        out.lines.append(f"{path}\t0/0\t0\t0\t0\t0\t0\t0\t0")
    return out


def cmd_info(args: argparse.Namespace) -> int:
    paths = expand(args.paths)
    print("file\tmodel\tatoms\tresidues\tchains\thelices\tsheets\tbonds\tcharge")
    _, failures = for_each_file(paths, args, info_file)
    return report_failures(failures, "read")


# ---------------------------------------------------------------------------------------------
# convert


def split_target(target: str) -> tuple[str, str | None]:
    """ "xyz.gz" -> ("xyz", "gzip")."""
    fmt, dot, ending = target.partition(".")
    return fmt, (_files.COMPRESSIONS["." + ending] if dot else None)


def select_models(structures: list[TRC], model: int | None, name: str) -> list[TRC]:
    if model is None:
        return structures
    if not 1 <= model <= len(structures):
        raise CliError(f"{name}: model {model} does not exist (the input has {len(structures)})")
    return [structures[model - 1]]


def convert_one(src: str, dst: str, args: argparse.Namespace) -> None:
    fmt, compression = split_target(args.to) if args.to else (None, None)
    if dst != "-":
        named_format, named_compression = _files.split_name(dst)
        fmt = fmt or named_format
        if compression is not None and named_compression != compression:
            raise CliError(
                f"{dst}: --to {args.to} asks for {compression} compression; "
                f"end the output's name in {_COMPRESSION_ENDINGS[compression]}"
            )
    if fmt is None:
        raise CliError(f"{dst}: cannot tell the output format; give --to")
    if fmt not in _files.WRITABLE:
        raise CliError(f"{dst}: cannot write {fmt} (writable: {', '.join(_files.WRITABLE)})")
    structures = select_models(read_structures(src, args.source_format, args.lenient), args.model, src)
    if not structures:
        raise CliError(f"{src}: no structure to write")
    try:
        if dst != "-":
            _files.write(structures, dst, format=fmt)  # its errors name `dst`
            return
        text = _files.write(structures, format=fmt)
    except ValueError as e:
        raise CliError(str(e) if dst != "-" else f"{src}: {e}", getattr(e, "__notes__", ())) from None
    except OSError as e:
        raise CliError(f"{dst}: {e.strerror or e}") from None
    assert text is not None
    if compression is None:
        sys.stdout.write(text)
        sys.stdout.flush()
    else:
        sys.stdout.buffer.write(_files.compress(text.encode("utf-8"), compression))
        sys.stdout.buffer.flush()


def convert_file(src: str, args: argparse.Namespace) -> Outcome:
    convert_one(src, args.targets[src], args)
    return Outcome()


def output_names(sources: list[str], in_dir: str, out_dir: str, target: str) -> dict[str, str]:
    """Where each file of `in_dir` goes under `out_dir`; two inputs that would write the same
    output (x.pdb and x.cif) are refused before anything is written."""
    names: dict[str, str] = {}
    written_by: dict[str, str] = {}
    for src in sources:
        rel = Path(src).relative_to(in_dir)
        stem = rel.name
        if _files.split_name(stem)[1] is not None:
            stem = os.path.splitext(stem)[0]
        dst = str(Path(out_dir) / rel.parent / (os.path.splitext(stem)[0] + "." + target))
        if dst in written_by:
            raise CliError(
                f"{written_by[dst]} and {src} would both be written to {dst}; convert one of them on its own"
            )
        written_by[dst] = src
        names[src] = dst
    return names


def cmd_convert(args: argparse.Namespace) -> int:
    if not os.path.isdir(args.input):
        convert_one(args.input, args.output, args)
        return 0
    if not args.to:
        raise CliError("converting a directory needs --to")
    sources = expand([args.input])
    args.targets = output_names(sources, args.input, args.output, args.to)
    for dst in args.targets.values():
        Path(dst).parent.mkdir(parents=True, exist_ok=True)
    _, failures = for_each_file(sources, args, convert_file)
    return report_failures(failures, "converted")


# ---------------------------------------------------------------------------------------------
# check


def check_structure(trc: TRC, strictness: libzyk.AtomCheckStrictness) -> tuple[list[str], list[str]]:
    """(failures, information) of one structure, each line "step: ..."; every failing residue
    is listed with its chain, number and name."""
    try:
        trc.check()
    except ValueError as e:
        return [f"check: {e}"], []
    failures = [f"bonds: {p}" for p in _check.bond_problems(trc, strictness)]
    if strictness != libzyk.AtomCheckStrictness.All:
        try:
            trc.perceive_formal_charges()
        except ValueError as e:
            return failures, [
                f"charges: info: not assigned; formal charges need every hydrogen, which only "
                f"--strictness all checks ({e})"
            ]
        return failures, []
    seen = set(failures)
    failures += [
        line for p in _check.charge_problems(trc) if (line := f"charges: {p}") not in seen and f"bonds: {p}" not in seen
    ]
    return failures, []


def check_file(path: str, args: argparse.Namespace) -> Outcome:
    structures = read_structures(path, args.format, args.lenient)
    strictness = STRICTNESS[args.strictness]
    out = Outcome()
    information: list[str] = []
    for i, trc in enumerate(structures, 1):
        where = f"{path} model {i}" if len(structures) > 1 else path
        failures, info = check_structure(trc, strictness)
        out.problems += len(failures)
        out.lines += [f"{where}: {line}" for line in failures]
        information = information or info
    # The same note for every model of a file would only repeat itself.
    out.lines += [f"{path}: {line}" for line in information]
    if not out.problems:
        out.lines.append(f"{path}: ok")
    return out


def cmd_check(args: argparse.Namespace) -> int:
    problems, failures = for_each_file(expand(args.paths), args, check_file)
    status = report_failures(failures, "read")
    return 1 if problems or status else 0


# ---------------------------------------------------------------------------------------------
# arguments


def _jobs(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be 1 or more")
    return value


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="zyk", description="Inspect, convert and check molecular structure files.")
    p.add_argument("--version", action="version", version=f"zyk {libzyk.__version__}")
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")
    formats = list(_files.FORMATS)

    def common(sp: argparse.ArgumentParser) -> None:
        sp.add_argument(
            "--lenient", action="store_true", help="repair what the strict readers refuse (files from other programs)"
        )
        sp.add_argument(
            "-j", "--jobs", type=_jobs, metavar="N", help="worker processes for several files (default: one per core)"
        )
        g = sp.add_mutually_exclusive_group()
        g.add_argument(
            "--progress", dest="progress", action="store_true", default=None, help="always show the progress bar"
        )
        g.add_argument("--no-progress", dest="progress", action="store_false", help="never show the progress bar")

    info = sub.add_parser(
        "info",
        help="summarise structure files",
        description="Print, per model: atoms, residues, chains, helices, sheets, bonds and the formal charge total.",
    )
    info.add_argument("paths", nargs="+", metavar="FILE", help="files or directories ('-' for standard input)")
    info.add_argument("--format", choices=formats, help="input format (default: from the file ending or content)")
    common(info)
    info.set_defaults(run=cmd_info)

    conv = sub.add_parser(
        "convert",
        help="convert between formats",
        description="Convert a structure file (or a "
        "directory of them) to PDB, SDF or XYZ. Several models become MODEL sections (PDB), "
        "records (SDF) or frames (XYZ); --model picks one.",
    )
    conv.add_argument("input", metavar="IN", help="input file, directory, or '-' for standard input")
    conv.add_argument("output", metavar="OUT", help="output file, directory, or '-' for standard output")
    conv.add_argument("--from", dest="source_format", choices=formats, help="input format")
    conv.add_argument(
        "--to",
        choices=TARGETS,
        metavar="FORMAT",
        help=f"output format, optionally compressed: {', '.join(TARGETS)} (default: from the ending of OUT)",
    )
    conv.add_argument("--model", type=int, help="write only this model (1-based)")
    common(conv)
    conv.set_defaults(run=cmd_convert)

    chk = sub.add_parser(
        "check",
        help="validate and run perception",
        description="Run validation, bond perception "
        "and formal-charge perception on every structure and list every failing residue.",
    )
    chk.add_argument("paths", nargs="+", metavar="FILE", help="files or directories ('-' for standard input)")
    chk.add_argument("--format", choices=formats, help="input format (default: from the file ending or content)")
    chk.add_argument(
        "--strictness",
        choices=list(STRICTNESS),
        default="heavy",
        help="how strictly amino-acid atoms are checked (default: heavy); formal charges need "
        "hydrogens and are checked only with 'all'",
    )
    common(chk)
    chk.set_defaults(run=cmd_check)
    return p


def main(argv: list[str] | None = None) -> int:
    args = parser().parse_args(argv)
    try:
        status: int = args.run(args)
        return status
    except CliError as e:
        print(f"zyk: error: {e.message}", file=sys.stderr)
        for note in e.notes:
            print(f"    {note}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("zyk: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader of our output went away (zyk info ... | head): not an error of ours.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 0


if __name__ == "__main__":
    sys.exit(main())
