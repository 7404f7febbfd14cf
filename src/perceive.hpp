// Bond and formal-charge perception for amino-acid residues, from residue and atom names, and
// the completeness checks both run first.
//
// Records may arrive unchecked (built from Python). Every index taken from a record is guarded:
// an atom index beyond a per-atom list reads as "no label", "no element" (X) or "no position",
// a residue beyond `seqs` has no name (so it is not an amino acid) and one beyond `seq_ns` no
// number. `check_perception_input` reports those defects as a validation error for callers that
// want to refuse such records up front.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "amino_acid.hpp"
#include "error.hpp"
#include "residue.hpp"
#include "trc.hpp"

namespace zyk {

// Rebuilds the amino-acid bonds of `trc` in place (changes only topology.connectivity): keeps
// bonds touching non-amino-acid residues and sulfur-sulfur bonds, adds the template, peptide and
// terminal bonds, restores (with a warning) every earlier bond not reproduced, then bonds
// three-atom waters. On an error from the per-residue step the bonds perceived so far remain.
std::expected<void, Error> perceive_bonds(TRC& trc, AtomCheckStrictness strictness);

// A residue whose amino-acid bonds could not all be perceived from its template, and why: the
// first completeness check it fails or, past the checks, the error of the template step.
struct ResidueIssue {
    std::uint32_t residue;
    Error error;
};

// Bond perception that never gives up on a structure. A residue with an issue gets the template
// bonds between the atoms it has: only atoms whose label names an atom the template allows take
// part (the first of several with one canonical name), and a residue without a template gets
// none. Its peptide bonds, the kept bonds, the restoring of bonds not reproduced (with their
// warnings) and the water bonds are those of perceive_bonds, so no bond given beforehand is
// lost. Where no residue has an issue, the result equals that of perceive_bonds. Returns the
// issues in residue order, at most one per residue.
std::vector<ResidueIssue> perceive_bonds_by_residue(TRC& trc, AtomCheckStrictness strictness);

// What perceive_bonds_by_residue learns from the atom labels of a residue, kept for the residues
// after it of the same kind with the same labels in the same order: most residues of a kind in a
// structure, and every model of a file, repeat them. What it keeps reads only the labels (the
// atom names, the name checks, the template bonds); whatever depends on positions is worked out
// for each residue.
struct ResidueNameMemo {
    struct Learned {
        bool named = false;                // every label names an atom
        std::vector<AminoAcidAtom> atoms;  // those names in order (when named)
        bool names_pass = false;           // the checks that read only the names pass
        AtomSet present;                   // the atom names as written (when they pass)
        bool template_pass = false;        // the residue can be perceived whole from its template
        std::vector<Bond> bonds;           // its template and terminal bonds, as positions in its atom list
    };
    // Keyed by the residue kind and the labels of its atoms in order, each after its length.
    std::unordered_map<std::string, Learned> learned;
    std::string key;  // reused to build keys
};

// The same, learning from and using `memo`: the result equals that of the call without it.
std::vector<ResidueIssue> perceive_bonds_by_residue(TRC& trc, AtomCheckStrictness strictness, ResidueNameMemo& memo);

// Bonds the two hydrogens of every three-atom residue whose elements are O, H, H in some order to
// its oxygen, unless already bonded (oxygen first, Single).
void perceive_bonds_water(TRC& trc);

// Assigns formal charges in place (changes only formal_charges and fragment_formal_charges).
std::expected<void, Error> perceive_formal_charges(TRC& trc);

// Checks every residue with an amino-acid name against its template; the first failing residue
// decides the error.
std::expected<void, Error> ensure_no_missing_atoms(const TRC& trc, AtomCheckStrictness strictness);

// The checks of ensure_no_missing_atoms run residue by residue: every failing residue with its
// first failure, in residue order; empty when ensure_no_missing_atoms passes.
std::vector<ResidueIssue> check_residues(const TRC& trc, AtomCheckStrictness strictness);

// The hydrogens of a residue that a covalently bound ligand replaces: {HG} for a serine whose OG
// lies within 2.5 Å (inclusive) of a heavy atom of a non-amino-acid residue, otherwise none.
AtomSet covalent_binder_substitutes(const TRC& trc, AminoAcidSeq kind, const Residue& atoms,
                                    const std::vector<std::string>& labels);

// The residues whose name is not an amino-acid name, in order.
std::vector<std::uint32_t> non_amino_acid_iter(const Residues& residues);

// The atoms of `atoms`, in input order, within `threshold` (inclusive) of `point`; writes one
// diagnostic line per atom found.
std::vector<std::uint32_t> get_atoms_near_point(const Topology& topology, std::array<float, 3> point, float threshold,
                                                std::span<const std::uint32_t> atoms);

// The index and length invariants perception relies on: geometry of 3 values per atom, labels
// (and, with `formal_charges`, formal charges) one per atom, bond and residue atoms below the
// atom count, seqs and seq_ns as long as the residue table. Reported with the validation
// messages of the record checks.
std::expected<void, TRCError> check_perception_input(const TRC& trc, bool formal_charges);

}  // namespace zyk
