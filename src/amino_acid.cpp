/*
 * Turns atom-name text into AminoAcidAtom codes through a hash table built at compile time, and
 * builds per-residue alias tables that fold alternate atom names onto the names the templates use.
 * The residue templates are written as text: heavy atoms, hydrogens, bonds with their orders, and
 * protonation states. They are parsed into AminoAcidTemplate records once, by the first call that
 * needs them. Callers get a template by residue kind, and variant kinds share their parent's
 * template. They then use canonical and find_protonation_state to pick the state whose missing
 * hydrogens match, and is_terminus, append_termini_bonds and gen_termini_charge to handle chain
 * ends. A malformed template text aborts the process.
 */
#include "amino_acid.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diag.hpp"
#include "text.hpp"

namespace zyk {
namespace {

using A = AminoAcidAtom;
using S = AminoAcidSeq;

// clang-format off
constexpr std::array<std::string_view, amino_acid_atom_count> atom_names = {
    "N", "CA", "C", "O", "CB", "CG", "CG1", "CG2", "CD", "CD1", "CD2", "CE", "CE1", "CE2", "CE3",
    "CZ", "CZ2", "CZ3", "CH2", "OG", "OG1", "OD", "OD1", "OD2", "OE1", "OE2", "OH", "ND1", "ND2",
    "NE", "NE1", "NE2", "NZ", "NH1", "NH2", "SG", "SD", "H", "HA", "HA2", "HA3", "HB", "HB1",
    "HB2", "HB3", "HG", "HG1", "HG2", "HG3", "HG11", "HG12", "HG13", "HG21", "HG22", "HG23", "HD",
    "HD1", "HD2", "HD3", "HD11", "HD12", "HD13", "HD21", "HD22", "HD23", "HE", "HE1", "HE2", "HE3",
    "HE21", "HE22", "HZ", "HZ1", "HZ2", "HZ3", "HH", "HH2", "HH11", "HH12", "HH21", "HH22", "OXT",
    "HXT", "CH3", "H1", "H2", "H3", "1HA", "2HA", "3HA", "HH31", "HH32", "HH33", "1H", "2H", "3H",
    "OC1", "OC2", "HA1",
};
// clang-format on

// Every name is 1 to 4 bytes long and free of NUL bytes: its bytes, zero-padded, make a unique
// 32-bit key. Parsing hashes the key into a small open-addressing table built at compile time.
constexpr std::uint32_t name_key(std::string_view s) {
    // Byte i of the name goes into bits 8*i to 8*i+7, so "CA" gives 'C' | 'A' << 8 = 0x4143; the
    // bytes above the name's length stay zero.
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < s.size(); ++i) key |= std::uint32_t(static_cast<unsigned char>(s[i])) << (8 * i);
    return key;
}

// The product wraps at 32 bits, and the shift keeps its top 8 bits, so the slot always lies in
// 0..255.
constexpr std::size_t name_slot(std::uint32_t key) { return std::size_t((key * 0x9E3779B1u) >> 24); }

// One cell of the name table; code is the name's index in atom_names, and length 0 can only mean
// an empty cell because every name has at least one byte.
struct NameSlot {
    std::uint32_t key = 0;
    std::uint8_t length = 0;  // 0: empty slot
    std::uint8_t code = 0;
};

// Linear probing: a name whose slot is taken moves to the next free cell, wrapping past 255. This
// needs fewer names than the 256 cells, or the probe loop at compile time would never stop.
constexpr std::array<NameSlot, 256> name_table = [] {
    std::array<NameSlot, 256> table{};
    for (std::size_t i = 0; i < atom_names.size(); ++i) {
        const std::uint32_t key = name_key(atom_names[i]);
        std::size_t slot = name_slot(key);
        while (table[slot].length != 0) slot = (slot + 1) & 255;
        // The code is the position in atom_names, and the parser casts it straight to
        // AminoAcidAtom, so atom_names must list the names in the enum's order.
        table[slot] = {key, std::uint8_t(atom_names[i].size()), std::uint8_t(i)};
    }
    return table;
}();

constexpr std::size_t seq_index(S s) { return static_cast<std::size_t>(s); }

// The alias rules of one residue kind; the first row (H1, OC1, OC2) holds for GLY ... HYP.
constexpr A map_alias(A atom, S residue) {
    // Kinds whose enum value is at most HYP's take the terminal renames below; the kinds after HYP
    // skip them.
    const bool amino_acid = seq_index(residue) <= seq_index(S::HYP);
    if (amino_acid) {
        if (atom == A::H1) return A::H;
        if (atom == A::OC1) return A::O;
        if (atom == A::OC2) return A::OXT;
    }
    switch (residue) {
        case S::GLY:
            // GLY's template names its alpha hydrogens HA2 and HA3, so HA1 becomes HA3 and a pair
            // HA1/HA2 lands on the template's names.
            if (atom == A::HA1) return A::HA3;
            break;
        case S::LEU:
        case S::SER:
        case S::ASN:
        case S::PHE:
        case S::TYR:
        case S::TYD:
        case S::TRP:
        case S::ASP:
        case S::ASH:
        case S::HIS:
        case S::HIN:
        case S::HID:
        case S::HIE:
        case S::HIP:
            // These templates name the beta hydrogens HB2 and HB3, so HB1 becomes HB3.
            if (atom == A::HB1) return A::HB3;
            break;
        case S::ILE:
            // ILE's template uses CD1, HG12/HG13 and HD11..HD13. The bare CD and the hydrogens
            // written HG11, HD1, HD2 and HD3 are renamed to those names.
            if (atom == A::CD) return A::CD1;
            if (atom == A::HG11) return A::HG13;
            if (atom == A::HD1) return A::HD11;
            if (atom == A::HD2) return A::HD12;
            if (atom == A::HD3) return A::HD13;
            break;
        case S::PRO:
        case S::ARG:
        case S::LYS:
        case S::LYD:
        case S::LYN:
            if (atom == A::HB1) return A::HB3;
            if (atom == A::HG1) return A::HG3;
            if (atom == A::HD1) return A::HD3;
            // HE1 becomes HE3 only for LYS, LYD and LYN, because PRO and ARG are excluded here.
            if (residue != S::PRO && residue != S::ARG && atom == A::HE1) return A::HE3;
            break;
        case S::GLN:
        case S::CYS:
        case S::CYD:
        case S::CYX:
        case S::MET:
        case S::GLU:
        case S::GLH:
            if (atom == A::HB1) return A::HB3;
            if (atom == A::HG1) return A::HG3;
            break;
        case S::HYP:
            if (atom == A::HB1) return A::HB3;
            if (atom == A::HD1) return A::HD3;
            break;
        case S::ACE:
            // Both spellings of the methyl hydrogens, HH3n and nH, map to the H1..H3 that the ACE
            // template lists.
            if (atom == A::HH31 || atom == A::_1H) return A::H1;
            if (atom == A::HH32 || atom == A::_2H) return A::H2;
            if (atom == A::HH33 || atom == A::_3H) return A::H3;
            break;
        case S::NME:
            // The NME template calls its methyl carbon C, so CH3 is renamed.
            if (atom == A::CH3) return A::C;
            if (atom == A::HH31) return A::H1;
            if (atom == A::HH32) return A::H2;
            if (atom == A::HH33) return A::H3;
            break;
        default: break;
    }
    // A name with no rule for this kind is its own canonical name.
    return atom;
}

using AliasTable = std::array<std::array<std::uint8_t, amino_acid_atom_count>, amino_acid_seq_count>;
// Holds the result of map_alias for every residue kind and atom, indexed [kind][atom], so lookups
// never run the switch. Each entry is stored as a byte.
constexpr AliasTable alias_table = [] {
    AliasTable t{};
    for (std::size_t r = 0; r < amino_acid_seq_count; ++r) {
        for (std::size_t a = 0; a < amino_acid_atom_count; ++a) {
            t[r][a] = static_cast<std::uint8_t>(map_alias(static_cast<A>(a), static_cast<S>(r)));
        }
    }
    return t;
}();

// For each residue kind, the names that have an alias there: the only ones canonical() has to
// look at.
constexpr std::array<AtomSet, amino_acid_seq_count> alias_sources = [] {
    // An atom goes into a kind's set only where the alias table changes it. For ILE this includes
    // CD and HG11, but not CA.
    std::array<AtomSet, amino_acid_seq_count> out{};
    for (std::size_t r = 0; r < amino_acid_seq_count; ++r) {
        for (std::size_t a = 0; a < amino_acid_atom_count; ++a) {
            if (alias_table[r][a] != a) out[r].insert(static_cast<A>(a));
        }
    }
    return out;
}();

// ---- the templates, written as text and turned into records on first use ----

struct StateText {
    // States name the state, such as "HID".
    std::string_view name;
    // Pairs of a heavy-atom name and its formal charge, separated by commas or blanks.
    std::string_view charges;  // "SG -1, ND1 +1"
    // The template hydrogens that this state lacks.
    std::string_view absent;   // "HD1 HE2"
};

// One residue template as text; heavy lists the heavy atoms in the order that fixes their
// positions in the built record.
struct TemplateText {
    S kind;
    std::string_view heavy;
    std::string_view hydrogens;
    std::string_view bonds;           // "N-CA 1, C-O 2, CD1-CG R, OD1-CG 1.5"
    std::array<StateText, 5> states;  // empty name: unused; no states at all: one named after the kind
};

// clang-format off
constexpr std::array<TemplateText, 26> template_texts = {{
    {S::GLY, "N CA C O", "H HA2 HA3",
     "N-CA 1, C-O 2, CA-C 1, N-H 1, CA-HA2 1, CA-HA3 1", {}},
    {S::ALA, "N CA C O CB", "H HA HB1 HB2 HB3",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, N-H 1, CA-HA 1, CB-HB1 1, CB-HB2 1, CB-HB3 1", {}},
    {S::VAL, "N CA C O CB CG1 CG2", "H HA HB HG11 HG12 HG13 HG21 HG22 HG23",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG1-CB 1, CG2-CB 1, CA-HA 1, CB-HB 1, CG1-HG11 1, CG1-HG12 1, "
     "CG1-HG13 1, CG2-HG21 1, CG2-HG22 1, CG2-HG23 1, N-H 1", {}},
    {S::LEU, "N CA C O CB CG CD1 CD2", "H HA HB2 HB3 HG HD11 HD12 HD13 HD21 HD22 HD23",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD1-CG 1, CD2-CG 1, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, "
     "CG-HG 1, CD1-HD11 1, CD1-HD12 1, CD1-HD13 1, CD2-HD21 1, CD2-HD22 1, CD2-HD23 1", {}},
    {S::ILE, "N CA C O CB CG1 CG2 CD1", "H HA HB HG12 HG13 HG21 HG22 HG23 HD11 HD12 HD13",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG1-CB 1, CG2-CB 1, CD1-CG1 1, N-H 1, CA-HA 1, CB-HB 1, CG1-HG12 1, "
     "CG1-HG13 1, CG2-HG21 1, CG2-HG22 1, CG2-HG23 1, CD1-HD11 1, CD1-HD12 1, CD1-HD13 1", {}},
    {S::PRO, "N CA C O CB CG CD", "HA HB2 HB3 HG2 HG3 HD2 HD3",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD-CG 1, CD-N 1, CA-HA 1, CB-HB2 1, CB-HB3 1, CG-HG2 1, "
     "CG-HG3 1, CD-HD2 1, CD-HD3 1", {}},
    {S::SER, "N CA C O CB OG", "H HA HB2 HB3 HG",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, OG-CB 1, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, OG-HG 1", {}},
    {S::THR, "N CA C O CB OG1 CG2", "H HA HB HG1 HG21 HG22 HG23",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, OG1-CB 1, CG2-CB 1, N-H 1, CA-HA 1, CB-HB 1, OG1-HG1 1, CG2-HG21 1, "
     "CG2-HG22 1, CG2-HG23 1", {}},
    {S::ASN, "N CA C O CB CG OD1 ND2", "H HA HB2 HB3 HD21 HD22",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, OD1-CG 2, ND2-CG 1, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, "
     "ND2-HD21 1, ND2-HD22 1", {}},
    {S::GLN, "N CA C O CB CG CD OE1 NE2", "H HA HB2 HB3 HG2 HG3 HE21 HE22",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD-CG 1, OE1-CD 2, NE2-CD 1, N-H 1, CA-HA 1, CB-HB2 1, "
     "CB-HB3 1, CG-HG2 1, CG-HG3 1, NE2-HE21 1, NE2-HE22 1", {}},
    {S::CYS, "N CA C O CB SG", "H HA HB2 HB3 HG",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, SG-CB 1, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, SG-HG 1",
     {{{"CYS", "", ""}, {"CYD", "SG -1", "HG"}, {"CYX", "SG -1", "HG"}}}},
    {S::MET, "N CA C O CB CG SD CE", "H HA HB2 HB3 HG2 HG3 HE1 HE2 HE3",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, SD-CG 1, CE-SD 1, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, "
     "CG-HG2 1, CG-HG3 1, CE-HE1 1, CE-HE2 1, CE-HE3 1", {}},
    {S::PHE, "N CA C O CB CG CD1 CD2 CE1 CE2 CZ", "H HA HB2 HB3 HD1 HD2 HE1 HE2 HZ",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD1-CG R, CD2-CG R, CE1-CD1 R, CE2-CD2 R, CZ-CE1 R, "
     "CZ-CE2 R, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, CD1-HD1 1, CD2-HD2 1, CE1-HE1 1, CE2-HE2 1, CZ-HZ 1", {}},
    {S::TYR, "N CA C O CB CG CD1 CD2 CE1 CE2 CZ OH", "H HA HB2 HB3 HD1 HD2 HE1 HE2 HH",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD1-CG R, CD2-CG R, CE1-CD1 R, CE2-CD2 R, CZ-CE1 R, "
     "CZ-CE2 R, OH-CZ 1, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, CD1-HD1 1, CD2-HD2 1, CE1-HE1 1, CE2-HE2 1, "
     "OH-HH 1",
     {{{"TYR", "", ""}, {"TYD", "OH -1", "HH"}}}},
    {S::TRP, "N CA C O CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2", "H HA HB2 HB3 HD1 HE1 HE3 HZ2 HZ3 HH2",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD1-CG R, CD2-CG R, NE1-CD1 R, CE2-CD2 R, CE2-NE1 R, "
     "CE3-CD2 R, CZ2-CE2 R, CZ3-CE3 R, CH2-CZ2 R, CH2-CZ3 R, N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, "
     "CD1-HD1 1, NE1-HE1 1, CD2-HD2 1, CE3-HE3 1, CZ2-HZ2 1, CZ3-HZ3 1, CH2-HH2 1", {}},
    {S::ASP, "N CA C O CB CG OD1 OD2", "H HA HB2 HB3 HD2",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, OD1-CG 1.5, OD2-CG 1.5, N-H 1, CA-HA 1, CB-HB2 1, "
     "CB-HB3 1, OD2-HD2 1",
     {{{"ASP", "OD2 -1", "HD2"}, {"ASH", "", ""}}}},
    {S::GLU, "N CA C O CB CG CD OE1 OE2", "H HA HB2 HB3 HG2 HG3 HE2",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD-CG 1, OE1-CD 1.5, OE2-CD 1.5, N-H 1, CA-HA 1, "
     "CB-HB2 1, CB-HB3 1, CG-HG2 1, CG-HG3 1, OE2-HE2 1",
     {{{"GLU", "OE2 -1", "HE2"}, {"GLH", "", ""}}}},
    {S::HIS, "N CA C O CB CG ND1 CD2 CE1 NE2", "H HA HB2 HB3 HD1 HD2 HE1 HE2",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, ND1-CG R, CD2-CG R, CE1-ND1 R, NE2-CD2 R, NE2-CE1 R, "
     "N-H 1, CA-HA 1, CB-HB2 1, CB-HB3 1, ND1-HD1 1, CD2-HD2 1, CE1-HE1 1, NE2-HE2 1",
     {{{"HIS", "", "HD1"}, {"HIN", "ND1 -1", "HD1 HE2"}, {"HID", "", "HE2"}, {"HIE", "", "HD1"},
       {"HIP", "ND1 +1", ""}}}},
    {S::LYS, "N CA C O CB CG CD CE NZ", "H HA HB2 HB3 HG2 HG3 HD2 HD3 HE2 HE3 HZ1 HZ2 HZ3",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD-CG 1, CE-CD 1, NZ-CE 1, N-H 1, CA-HA 1, CB-HB2 1, "
     "CB-HB3 1, CG-HG2 1, CG-HG3 1, CD-HD2 1, CD-HD3 1, CE-HE2 1, CE-HE3 1, NZ-HZ1 1, NZ-HZ2 1, NZ-HZ3 1",
     {{{"LYS", "NZ +1", ""}, {"LYD", "", "HZ3"}, {"LYN", "", "HZ3"}}}},
    {S::ARG, "N CA C O CB CG CD NE CZ NH1 NH2", "H HA HB2 HB3 HG2 HG3 HD2 HD3 HE HH11 HH12 HH21 HH22",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD-CG 1, NE-CD 1, CZ-NE 1, NH1-CZ 1.5, NH2-CZ 1.5, N-H 1, "
     "CA-HA 1, CB-HB2 1, CB-HB3 1, CG-HG2 1, CG-HG3 1, CD-HD2 1, CD-HD3 1, NE-HE 1, NH1-HH11 1, "
     "NH1-HH12 1, NH2-HH21 1, NH2-HH22 1",
     {{{"ARG", "NH2 +1", ""}}}},
    {S::HYP, "N CA C O CB CG CD OD", "HA HB2 HB3 HG HD2 HD3 HD",
     "N-CA 1, C-O 2, CA-C 1, CB-CA 1, CG-CB 1, CD-CG 1, CD-N 1, OD-CG 1, CA-HA 1, CB-HB2 1, CB-HB3 1, "
     "CG-HG 1, CD-HD2 1, CD-HD3 1, OD-HD 1", {}},
    {S::ACE, "CH3 C O", "H1 H2 H3",
     "C-CH3 1, C-O 2, CH3-H1 1, CH3-H2 1, CH3-H3 1", {}},
    {S::BNC, "C O", "HA",
     "C-O 2, C-HA 1", {}},
    {S::NME, "N C", "H H1 H2 H3",
     "N-C 1, N-H 1, C-H1 1, C-H2 1, C-H3 1", {}},
    {S::NMA, "N CA", "H 1HA 2HA 3HA",
     "N-CA 1, N-H 1, CA-1HA 1, CA-2HA 1, CA-3HA 1", {}},
    {S::NHH, "N", "H1 H2",
     "N-H1 1, N-H2 1", {}},
}};
// clang-format on

// The template texts are fixed data: a name that does not parse is a defect of this file, caught
// by the tests that build every template.
[[noreturn]] void bad_template_text(std::string_view what) {
    // Writes the offending text to stderr and then ends the process; no error value reaches the
    // caller.
    std::fprintf(stderr, "libzyk: malformed amino-acid template text: %.*s\n", int(what.size()), what.data());
    std::abort();
}

// Used only on template text, so an unknown name aborts instead of returning an error.
A atom_or_die(std::string_view name) {
    auto a = parse_amino_acid_atom(name);
    if (!a) bad_template_text(name);
    return *a;
}

// Calls f(token) for each token separated by any of `seps`.
template <class F>
void for_each_token(std::string_view text, std::string_view seps, F&& f) {
    // Runs of separators are skipped and empty tokens are never passed on. With seps ", " the text
    // "SG -1, ND1 +1" yields "SG", "-1", "ND1", "+1".
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && seps.find(text[i]) != std::string_view::npos) ++i;
        std::size_t j = i;
        while (j < text.size() && seps.find(text[j]) == std::string_view::npos) ++j;
        if (j > i) f(text.substr(i, j - i));
        i = j;
    }
}

// Accepts exactly the four spellings used in template_texts; any other string aborts, so the
// function needs no final return.
BondOrder order_from_text(std::string_view s) {
    if (s == "1") return BondOrder::Single;
    if (s == "2") return BondOrder::Double;
    if (s == "R") return BondOrder::Ring;
    if (s == "1.5") return BondOrder::OneAndAHalf;
    bad_template_text(s);
}

AminoAcidTemplate build(const TemplateText& text) {
    AminoAcidTemplate t;
    t.kind = text.kind;
    // -1 marks an atom that is not a heavy atom of this template; the other entries are indices
    // into heavy_atoms.
    t.heavy_position.fill(-1);
    for_each_token(text.heavy, " ", [&](std::string_view name) {
        const A a = atom_or_die(name);
        // The position is taken before push_back, so it equals the index the atom gets. For GLY,
        // "N CA C O" gives N 0, CA 1, C 2, O 3.
        t.heavy_position[static_cast<std::size_t>(a)] = std::int8_t(t.heavy_atoms.size());
        t.heavy_atoms.push_back(a);
        t.heavy_set.insert(a);
    });
    for_each_token(text.hydrogens, " ", [&](std::string_view name) { t.hydrogens.insert(atom_or_die(name)); });
    for_each_token(text.bonds, ",", [&](std::string_view item) {
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        // In "OD1-CG 1.5" the dash is at 3 and the blank at 6. That gives first atom substr(0,3) =
        // "OD1", second substr(4,2) = "CG", and order "1.5".
        const std::size_t dash = item.find('-'), blank = item.find(' ');
        // A bond item without a dash, without an order, or with a blank before the dash is
        // malformed.
        if (dash == std::string_view::npos || blank == std::string_view::npos || blank < dash) bad_template_text(item);
        t.bonds.push_back({atom_or_die(item.substr(0, dash)), atom_or_die(item.substr(dash + 1, blank - dash - 1)),
                           order_from_text(item.substr(blank + 1))});
    });
    // Rows with an empty name are padding in the fixed five-slot array.
    for (const StateText& st : text.states) {
        if (st.name.empty()) continue;
        ProtonationState state;
        // Every heavy atom starts at charge 0; only the atoms named in the charges text are
        // changed.
        state.charges.assign(t.heavy_atoms.size(), 0);
        std::string_view pending;
        // Tokens come in pairs. The first of a pair is held in pending, and the second is parsed
        // as its charge at that atom's heavy position.
        for_each_token(st.charges, ", ", [&](std::string_view tok) {
            if (pending.empty()) {
                pending = tok;
                return;
            }
            const std::int8_t pos = t.heavy_position[static_cast<std::size_t>(atom_or_die(pending))];
            auto q = text::parse_int<std::int8_t>(tok);
            // Aborts when the named atom is not a heavy atom of this template, or when the charge
            // token does not parse.
            if (pos < 0 || !q) bad_template_text(st.charges);
            state.charges[std::size_t(pos)] = *q;
            pending = {};
        });
        // An odd number of tokens leaves a name without a charge.
        if (!pending.empty()) bad_template_text(st.charges);
        for_each_token(st.absent, " ",
                       [&](std::string_view name) { state.absent_hydrogens.insert(atom_or_die(name)); });
        t.protonation_states.emplace_back(std::string(st.name), std::move(state));
    }
    // A kind with no state rows gets one state named by to_pdb_std_name. It has all charges 0 and
    // no absent hydrogens.
    if (t.protonation_states.empty()) {
        ProtonationState state;
        state.charges.assign(t.heavy_atoms.size(), 0);
        t.protonation_states.emplace_back(std::string(to_pdb_std_name(t.kind)), std::move(state));
    }
    // Besides its own atoms, any template allows the terminal names H, OXT, HXT and H1..H3.
    t.allowed = t.heavy_set | t.hydrogens | AtomSet{A::H, A::OXT, A::HXT, A::H1, A::H2, A::H3};
    return t;
}

// Position of the template written for each residue kind, -1 for UNK.
constexpr std::array<std::int8_t, amino_acid_seq_count> template_slot = [] {
    // Maps each residue kind to its index in template_texts. Kinds with no text stay at -1.
    std::array<std::int8_t, amino_acid_seq_count> slot{};
    slot.fill(-1);
    // This loop must run before the aliases below, because each variant copies its parent's slot.
    // CYD and CYX, for example, both get CYS's index.
    for (std::size_t i = 0; i < template_texts.size(); ++i) slot[seq_index(template_texts[i].kind)] = std::int8_t(i);
    auto alias = [&](S variant, S parent) { slot[seq_index(variant)] = slot[seq_index(parent)]; };
    alias(S::CYD, S::CYS);
    alias(S::CYX, S::CYS);
    alias(S::TYD, S::TYR);
    alias(S::ASH, S::ASP);
    alias(S::GLH, S::GLU);
    alias(S::HIN, S::HIS);
    alias(S::HID, S::HIS);
    alias(S::HIE, S::HIS);
    alias(S::HIP, S::HIS);
    alias(S::LYD, S::LYS);
    alias(S::LYN, S::LYS);
    return slot;
}();

// The array lives for the rest of the program, so the pointers aa_template_by_tok hands out remain
// valid.
const std::array<AminoAcidTemplate, 26>& all_templates() {
    // A function-local static: built by the first caller, the others wait for it.
    static const std::array<AminoAcidTemplate, 26> templates = [] {
        std::array<AminoAcidTemplate, 26> out;
        for (std::size_t i = 0; i < template_texts.size(); ++i) out[i] = build(template_texts[i]);
        return out;
    }();
    return templates;
}

// The PRO and HYP templates list no H and bond N to CD, so the terminus code treats them apart.
bool is_pro_like(const AminoAcidTemplate& t) { return t.kind == S::PRO || t.kind == S::HYP; }

}  // namespace

// An out-of-range code gives "?" rather than reading past atom_names.
std::string_view to_str(AminoAcidAtom atom) {
    const auto i = static_cast<std::size_t>(atom);
    return i < atom_names.size() ? atom_names[i] : std::string_view("?");
}

std::optional<AminoAcidAtom> parse_amino_acid_atom(std::string_view text) {
    // Names longer than four bytes cannot be in the table, and the empty string is rejected before
    // text[0] is read.
    if (text.empty() || text.size() > 4) return std::nullopt;
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(text[i])); };
    // Builds the same key as name_key, with the byte shifts unrolled through fallthrough.
    std::uint32_t key = byte(0);
    switch (text.size()) {
        case 4: key |= byte(3) << 24; [[fallthrough]];
        case 3: key |= byte(2) << 16; [[fallthrough]];
        case 2: key |= byte(1) << 8; break;
        default: break;
    }
    // Follows the same probe sequence that built the table; reaching an empty cell means the name
    // is unknown. The loop always ends because the table has free cells.
    for (std::size_t slot = name_slot(key);; slot = (slot + 1) & 255) {
        const NameSlot& entry = name_table[slot];
        if (entry.length == 0) return std::nullopt;
        // The length check is also required to match. For "CA" the key is 0x4143, and the probe
        // stops at the cell holding that key with length 2.
        if (entry.key == key && entry.length == text.size()) return static_cast<AminoAcidAtom>(entry.code);
    }
}

std::expected<AminoAcidAtom, Error> amino_acid_atom_from_text(std::string_view text) {
    if (auto a = parse_amino_acid_atom(text)) return *a;
    return std::unexpected(Error::unsupported_amino_acid_atom(std::string(text)));
}

// Out-of-range codes are returned unchanged instead of indexing the table.
AminoAcidAtom get_equivalence_class(AminoAcidAtom atom, AminoAcidSeq residue) {
    const auto a = static_cast<std::size_t>(atom);
    const auto r = static_cast<std::size_t>(residue);
    if (a >= amino_acid_atom_count || r >= amino_acid_seq_count) return atom;
    return static_cast<AminoAcidAtom>(alias_table[r][a]);
}

// The names come in the order for_each visits the atoms.
std::vector<std::string> AtomSet::names() const {
    std::vector<std::string> out;
    out.reserve(size());
    for_each([&](AminoAcidAtom a) { out.emplace_back(to_str(a)); });
    return out;
}

// Only atoms that have an alias for this kind are rewritten. For ILE, {CA, CD, HG11} becomes {CA,
// CD1, HG13}. Two names mapping to the same target merge into one, so LEU's {HB1, HB3} becomes
// {HB3}.
AtomSet canonical(const AtomSet& atoms, AminoAcidSeq kind) {
    const auto r = static_cast<std::size_t>(kind);
    if (r >= amino_acid_seq_count) return atoms;
    const AtomSet aliased = atoms & alias_sources[r];
    AtomSet out = atoms - aliased;
    aliased.for_each([&](AminoAcidAtom a) { out.insert(static_cast<A>(alias_table[r][static_cast<std::size_t>(a)])); });
    return out;
}

bool is_cap(AminoAcidSeq kind) {
    return kind == S::ACE || kind == S::BNC || kind == S::NME || kind == S::NMA || kind == S::NHH;
}

// Returns null for an out-of-range kind or one with no template; variant kinds get their parent's
// record.
const AminoAcidTemplate* aa_template_by_tok(AminoAcidSeq kind) {
    const auto r = static_cast<std::size_t>(kind);
    if (r >= amino_acid_seq_count) return nullptr;
    const std::int8_t slot = template_slot[r];
    if (slot < 0) return nullptr;
    return &all_templates()[std::size_t(slot)];
}

// Takes the template hydrogens that are absent after aliasing and returns the first state, in
// written order, whose absent set equals them exactly. For HIS with only HD1 missing, the "HIS"
// row matches before "HIE". Hydrogens outside the template do not count, and null means no state
// fits.
const ProtonationState* find_protonation_state(const AminoAcidTemplate& t, const AtomSet& present,
                                               const AtomSet& substituted) {
    const AtomSet have = canonical(present | substituted, t.kind);
    const AtomSet missing = t.hydrogens - have;
    for (const auto& [name, state] : t.protonation_states) {
        if (state.absent_hydrogens == missing) return &state;
    }
    return nullptr;
}

// Caps are never termini. At the N end, H2 or H3 marks the terminus. At the C end, OXT marks it,
// and OC2 already maps to OXT for amino acids.
bool is_terminus(const AminoAcidTemplate& t, const AtomSet& atoms, bool n_terminus) {
    if (is_cap(t.kind)) return false;
    const AtomSet mapped = canonical(atoms, t.kind);
    if (n_terminus) return mapped.contains(A::H2) || mapped.contains(A::H3);
    return mapped.contains(A::OXT);
}

// Appends single bonds with the lower index first and does not remove bonds already in out. PRO
// and HYP get their N-H bond here, because their templates lack it.
void append_termini_bonds(const AminoAcidTemplate& t, const AtomIndexMap& atom_index, std::vector<Bond>& out) {
    if (is_cap(t.kind)) return;
    auto single = [&](std::uint32_t a, std::uint32_t b) {
        out.push_back(Bond{std::min(a, b), std::max(a, b), BondOrder::Single});
    };
    if (atom_index.contains(A::N)) {
        const std::uint32_t n = atom_index.at(A::N);
        if (is_pro_like(t) && atom_index.contains(A::H)) single(n, atom_index.at(A::H));
        for (A h : {A::H1, A::H2, A::H3}) {
            if (atom_index.contains(h)) single(n, atom_index.at(h));
        }
    }
    // The C-OXT bond is added only when both atoms are present, and OXT-HXT likewise.
    if (atom_index.contains(A::C) && atom_index.contains(A::OXT)) single(atom_index.at(A::C), atom_index.at(A::OXT));
    if (atom_index.contains(A::OXT) && atom_index.contains(A::HXT))
        single(atom_index.at(A::OXT), atom_index.at(A::HXT));
}

std::vector<Bond> gen_termini_bonds(const AminoAcidTemplate& t, const AtomIndexMap& atom_index) {
    std::vector<Bond> out;
    append_termini_bonds(t, atom_index, out);
    return out;
}

// C end: a present HXT means neutral, otherwise -1. N end: counts H and H1..H3 among the atoms,
// without aliasing. PRO and HYP count one more. Two gives 0 and three gives +1, so ALA with H1 H2
// H3 is +1, and so is PRO with H2 H3.
std::expected<std::int8_t, Error> gen_termini_charge(const AminoAcidTemplate& t, const AtomSet& atoms,
                                                     bool n_terminus) {
    if (!n_terminus) return std::int8_t(atoms.contains(A::HXT) ? 0 : -1);
    int count = int((atoms & AtomSet{A::H, A::H1, A::H2, A::H3}).size());
    if (is_pro_like(t)) ++count;
    if (count == 2) return std::int8_t(0);
    if (count == 3) return std::int8_t(1);
    // Any other count is written out through diag::out before the error is returned.
    std::string shown;
    text::append_int(shown, count);
    diag::out(shown);
    return std::unexpected(Error::bad_terminus(atoms.names()));
}

}  // namespace zyk
