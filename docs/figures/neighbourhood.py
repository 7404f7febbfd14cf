"""Draws the neighbourhood of the inhibitor 5DN in the bundled 5dpv.pdb: every fragment with an
atom within 4.5 Å of the ligand, seen from above the ligand's plane.

    python neighbourhood.py OUT.svg
"""

import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import libzyk  # noqa: E402
import libzyk_examples  # noqa: E402

COLOURS = {"C": "#404040", "N": "#2f5fb3", "O": "#c8322d", "S": "#c9a227"}
LABEL_BOX = {"boxstyle": "round,pad=0.15", "facecolor": "white", "edgecolor": "none", "alpha": 0.85}


def main(out: str) -> None:
    [trc] = libzyk.from_pdb(libzyk_examples.path("5dpv.pdb").read_text())
    topo, res = trc.topology, trc.residues
    residue_of = {a: r for r, atoms in enumerate(res.residues) for a in atoms}
    fragment_of = {a: f for f, atoms in enumerate(topo.fragments) for a in atoms}
    ligand = fragment_of[res.residues[res.seqs.index("5DN")][0]]
    near = topo.get_fragments_near_fragment(ligand, 4.5)

    # View from above the plane in which the ligand spreads most.
    xyz = topo.geometry
    ligand_atoms = topo.fragments[ligand]
    centre = xyz[ligand_atoms].mean(axis=0)
    _, _, axes = np.linalg.svd(xyz[ligand_atoms] - centre)
    flat = (xyz - centre) @ axes[:2].T

    fig, ax = plt.subplots(figsize=(7.5, 6.5))
    context = np.linalg.norm(xyz - centre, axis=1) < 14
    ax.scatter(*flat[context].T, s=3, color="#dddddd", zorder=0)
    palette = [*plt.get_cmap("tab10").colors, "#1b2a80", "#6b8e23", "#8b0000"]
    shown = {ligand: "#202020", **{f: palette[i % len(palette)] for i, f in enumerate(near)}}
    for bond in topo.connectivity:
        a, b = bond.atoms
        if fragment_of.get(a) == fragment_of.get(b) and fragment_of.get(a) in shown:
            f = fragment_of[a]
            width, z = (2.6, 2) if f == ligand else (1.4, 1)
            ax.plot(*flat[[a, b]].T, color=shown[f], lw=width, zorder=z)
    placed: list[tuple[float, float]] = []
    for f in near:
        atoms = topo.fragments[f]
        ax.scatter(*flat[atoms].T, s=12, color=shown[f], zorder=1)
        # The label goes beyond the fragment's outermost atom, away from the ligand.
        r = residue_of[atoms[0]]
        outer = flat[atoms][np.argmax(np.linalg.norm(flat[atoms], axis=1))]
        x, y = outer * (1 + 1.2 / np.linalg.norm(outer))
        while any(abs(x - px) < 2.6 and abs(y - py) < 0.9 for px, py in placed):
            y -= 0.9
        placed.append((x, y))
        ax.text(
            x,
            y,
            f"{res.seqs[r]} {res.seq_ns[r]}",
            fontsize=9,
            color=shown[f],
            ha="center",
            va="center",
            zorder=4,
            bbox=LABEL_BOX,
        )
    symbols = [str(topo.symbols[a]).split(".")[-1] for a in ligand_atoms]
    ax.scatter(
        *flat[ligand_atoms].T,
        s=36,
        zorder=3,
        edgecolors="white",
        linewidths=0.6,
        color=[COLOURS.get(s, "#7a3fa0") for s in symbols],
    )
    ax.set_title(f"5DN (fragment {ligand}) and the {len(near)} fragments within 4.5 Å", fontsize=11)
    ax.set_aspect("equal")
    ax.set_xlabel("Å")
    ax.set_ylabel("Å")
    ax.spines[["top", "right"]].set_visible(False)
    fig.tight_layout()
    fig.savefig(out, metadata={"Date": None})


if __name__ == "__main__":
    plt.rcParams["svg.hashsalt"] = "libzyk"
    main(sys.argv[1])
