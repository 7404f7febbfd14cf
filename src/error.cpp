/*
 * Builds and renders the library Error. Each static factory goes through make, which sets the
 * kind, residue kind, sequence number and atom list. The factories whose kind carries a text or an
 * insertion code set that field afterwards, and every factory leaves the fields its kind does not
 * use empty. message turns an error into one sentence per kind, and debug_string gives the kind
 * name with its fields in braces. Both render absent values through the shared helpers aa_name,
 * seq and list_notation.
 */
#include "error.hpp"

#include <algorithm>

#include "residue.hpp"
#include "text.hpp"

namespace zyk {
namespace {

using Kind = Error::Kind;

// Always leaves the insertion code absent and the text empty; the factories that need them assign
// them after this call.
Error make(Kind kind, std::optional<AminoAcidSeq> aa, std::optional<std::int32_t> seq_n,
           std::vector<std::string> atoms) {
    Error e{kind, aa, seq_n, std::nullopt, {}, std::move(atoms)};
    return e;
}

// With sorted set, a copy is sorted, so the error's own atom list keeps its order; unsorted, the
// items are read in place without copying. Example: {"HB", "HA"} sorted renders as ["HA", "HB"],
// each name passed through text::quoted and joined by ", ". An empty list renders as [].
std::string list_notation(const std::vector<std::string>& items, bool sorted) {
    std::vector<std::string> copy;
    // Points at items or at copy; copy lives in this scope, so the pointer stays valid through the
    // loop.
    const std::vector<std::string>* list = &items;
    if (sorted) {
        copy = items;
        std::sort(copy.begin(), copy.end());
        list = &copy;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i) out += ", ";
        out += text::quoted((*list)[i]);
    }
    out += "]";
    return out;
}

// An error without a residue kind renders it as "UNK".
std::string aa_name(const Error& e) { return e.aa ? std::string(to_pdb_std_name(*e.aa)) : "UNK"; }

std::string seq(const Error& e) { return e.aa_seq_n ? std::to_string(*e.aa_seq_n) : "???"; }

std::string_view kind_name(Kind k) {
    switch (k) {
        case Kind::BadTerminusError: return "BadTerminusError";
        case Kind::ParseAminoAcid: return "ParseAminoAcid";
        case Kind::UnsupportedAminoAcidAtom: return "UnsupportedAminoAcidAtom";
        case Kind::BadAtomLabel: return "BadAtomLabel";
        case Kind::BadProtonationState: return "BadProtonationState";
        case Kind::ClashBetweenCovalentBinderAndHydrogen: return "ClashBetweenCovalentBinderAndHydrogen";
        case Kind::MissingAminoAcidTopologyData: return "MissingAminoAcidTopologyData";
        case Kind::MissingAminoAcidHeavyAtoms: return "MissingAminoAcidHeavyAtoms";
        case Kind::NoAminoAcidHydrogens: return "NoAminoAcidHydrogens";
        case Kind::MissingAminoAcidTemplate: return "MissingAminoAcidTemplate";
        case Kind::DuplicateAtomsInAminoAcid: return "DuplicateAtomsInAminoAcid";
        case Kind::WrongAtomsInAminoAcid: return "WrongAtomsInAminoAcid";
        case Kind::DuplicateAminoAcid: return "DuplicateAminoAcid";
    }
    // Reached only for a kind value outside the enum.
    return "Error";
}

// Name of the list field of each kind, for the debug form.
std::string_view list_field(Kind k) {
    // Only the five kinds that reach the default branch of debug_string use this name;
    // BadTerminusError writes its "found" label itself.
    switch (k) {
        case Kind::BadTerminusError: return "found";
        case Kind::BadProtonationState: return "hydrogen_atoms";
        case Kind::ClashBetweenCovalentBinderAndHydrogen: return "clashing_atoms";
        case Kind::MissingAminoAcidHeavyAtoms: return "missing_atoms";
        case Kind::DuplicateAtomsInAminoAcid: return "duplicate_atoms";
        case Kind::WrongAtomsInAminoAcid: return "wrong_atoms";
        default: return {};
    }
}

}  // namespace

// Carries only the atom list: no residue kind and no sequence number, so neither appears in its
// texts.
Error Error::bad_terminus(std::vector<std::string> found) {
    return make(Kind::BadTerminusError, {}, {}, std::move(found));
}

Error Error::parse_amino_acid(std::string found) {
    Error e = make(Kind::ParseAminoAcid, {}, {}, {});
    e.text = std::move(found);
    return e;
}

Error Error::unsupported_amino_acid_atom(std::string atom) {
    Error e = make(Kind::UnsupportedAminoAcidAtom, {}, {}, {});
    e.text = std::move(atom);
    return e;
}

Error Error::bad_atom_label(std::string label) {
    Error e = make(Kind::BadAtomLabel, {}, {}, {});
    e.text = std::move(label);
    return e;
}

Error Error::bad_protonation_state(AminoAcidSeq aa, std::optional<std::int32_t> seq_n,
                                   std::vector<std::string> hydrogens) {
    return make(Kind::BadProtonationState, aa, seq_n, std::move(hydrogens));
}

Error Error::clash_between_covalent_binder_and_hydrogen(AminoAcidSeq aa, std::optional<std::int32_t> seq_n,
                                                        std::vector<std::string> clashing) {
    return make(Kind::ClashBetweenCovalentBinderAndHydrogen, aa, seq_n, std::move(clashing));
}

Error Error::missing_amino_acid_topology_data() { return make(Kind::MissingAminoAcidTopologyData, {}, {}, {}); }

Error Error::missing_amino_acid_heavy_atoms(AminoAcidSeq aa, std::optional<std::int32_t> seq_n,
                                            std::vector<std::string> missing) {
    return make(Kind::MissingAminoAcidHeavyAtoms, aa, seq_n, std::move(missing));
}

Error Error::no_amino_acid_hydrogens(AminoAcidSeq aa, std::optional<std::int32_t> seq_n) {
    return make(Kind::NoAminoAcidHydrogens, aa, seq_n, {});
}

// No sequence number is stored for this kind, and its texts show only the residue name.
Error Error::missing_amino_acid_template(AminoAcidSeq aa) { return make(Kind::MissingAminoAcidTemplate, aa, {}, {}); }

Error Error::duplicate_atoms_in_amino_acid(AminoAcidSeq aa, std::optional<std::int32_t> seq_n,
                                           std::vector<std::string> duplicates) {
    return make(Kind::DuplicateAtomsInAminoAcid, aa, seq_n, std::move(duplicates));
}

Error Error::wrong_atoms_in_amino_acid(AminoAcidSeq aa, std::optional<std::int32_t> seq_n,
                                       std::vector<std::string> wrong) {
    return make(Kind::WrongAtomsInAminoAcid, aa, seq_n, std::move(wrong));
}

// The residue kind stays absent; the sequence number is always set, which debug_string relies on
// when it prints it without Some.
Error Error::duplicate_amino_acid(std::int32_t seq_n, std::optional<std::string> insertion_code) {
    Error e = make(Kind::DuplicateAminoAcid, {}, seq_n, {});
    e.aa_insertion_code = std::move(insertion_code);
    return e;
}

std::string message(const Error& e) {
    switch (e.kind) {
        case Kind::BadTerminusError:
            // The atoms keep their stored order here, while every other list message sorts them.
            // The bracketed list is itself wrapped in single quotes.
            return "terminal residue has bad hydrogens, found '" + list_notation(e.atoms, false) + "'";
        case Kind::ParseAminoAcid: return "invalid amino acid name, found '" + e.text + "'";
        case Kind::UnsupportedAminoAcidAtom: return "unsupported amino acid atom '" + e.text + "'";
        case Kind::BadAtomLabel: return "bad atom label: " + text::quoted(e.text);
        case Kind::BadProtonationState:
            return "bad protonation state for " + aa_name(e) + " @ " + seq(e) + ": " + list_notation(e.atoms, true) +
                   " doesn't match a known state";
        case Kind::ClashBetweenCovalentBinderAndHydrogen:
            return "on " + aa_name(e) + " @ " + seq(e) + ": the atom(s) " + list_notation(e.atoms, true) +
                   " clash with a covalent binder";
        case Kind::MissingAminoAcidTopologyData: return "missing topology data (i.e. bond info) for this amino acid";
        case Kind::MissingAminoAcidHeavyAtoms:
            return "missing heavy atoms in " + aa_name(e) + " @ " + seq(e) + ": " + list_notation(e.atoms, true) +
                   " are missing";
        case Kind::NoAminoAcidHydrogens:
            return "amino acid " + aa_name(e) + " @ " + seq(e) +
                   " is unprotonated, but protonation is required for this task";
        case Kind::MissingAminoAcidTemplate: return "missing template for " + aa_name(e);
        case Kind::DuplicateAtomsInAminoAcid:
            return "duplicate atoms in " + aa_name(e) + " @ " + seq(e) + ": " + list_notation(e.atoms, true) +
                   " appear more than once";
        case Kind::WrongAtomsInAminoAcid:
            return "wrong atoms in " + aa_name(e) + " @ " + seq(e) + ": " + list_notation(e.atoms, true) +
                   " should not be present";
        case Kind::DuplicateAminoAcid:
            // The insertion code follows the number with no separator: sequence 42 with code "A"
            // gives "42A", and without a code just "42". An absent number would print 0.
            return "duplicate amino acid with same seq_id and insertion code: " +
                   std::to_string(e.aa_seq_n.value_or(0)) + e.aa_insertion_code.value_or("");
    }
    // Reached only for a kind value outside the enum.
    return "library error";
}

std::string debug_string(const Error& e) {
    std::string out(kind_name(e.kind));
    std::vector<std::string> fields;
    // Renders the optional number as Some(n) or None.
    auto opt_seq = [&] { return e.aa_seq_n ? "Some(" + std::to_string(*e.aa_seq_n) + ")" : std::string("None"); };
    switch (e.kind) {
        case Kind::ParseAminoAcid: fields.push_back("found: " + text::quoted(e.text)); break;
        case Kind::UnsupportedAminoAcidAtom: fields.push_back("amino_acid_atom: " + text::quoted(e.text)); break;
        case Kind::BadAtomLabel: fields.push_back("atom_label: " + text::quoted(e.text)); break;
        // No fields, so the early return below gives the bare kind name.
        case Kind::MissingAminoAcidTopologyData: break;
        case Kind::MissingAminoAcidTemplate: fields.push_back("aa: " + aa_name(e)); break;
        case Kind::NoAminoAcidHydrogens:
            fields.push_back("aa: " + aa_name(e));
            fields.push_back("aa_seq_n: " + opt_seq());
            break;
        case Kind::DuplicateAminoAcid:
            // Printed as a plain number, not Some(n), because duplicate_amino_acid always sets it.
            fields.push_back("aa_seq_n: " + std::to_string(e.aa_seq_n.value_or(0)));
            fields.push_back("aa_insertion_code: " + (e.aa_insertion_code
                                                          ? "Some(" + text::quoted(*e.aa_insertion_code) + ")"
                                                          : std::string("None")));
            break;
        // Debug lists keep stored order here and in the default branch, unlike the sorted lists of
        // message.
        case Kind::BadTerminusError: fields.push_back("found: " + list_notation(e.atoms, false)); break;
        // Covers BadProtonationState, ClashBetweenCovalentBinderAndHydrogen,
        // MissingAminoAcidHeavyAtoms, DuplicateAtomsInAminoAcid and WrongAtomsInAminoAcid, each
        // with its list under the name list_field gives.
        default:
            fields.push_back("aa: " + aa_name(e));
            fields.push_back("aa_seq_n: " + opt_seq());
            fields.push_back(std::string(list_field(e.kind)) + ": " + list_notation(e.atoms, false));
    }
    // Example: MissingAminoAcidTopologyData renders as just its name, with no braces.
    if (fields.empty()) return out;
    // Example: NoAminoAcidHydrogens with no number renders as NoAminoAcidHydrogens { aa: <name>,
    // aa_seq_n: None }.
    out += " { ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i];
    }
    out += " }";
    return out;
}

}  // namespace zyk
