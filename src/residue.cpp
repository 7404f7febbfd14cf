/*
 * Maps the 38 residue-name codes to their three-letter names and one-letter codes, and a name back
 * to its code, and renders residue-table errors and strictness names. Both tables are indexed by
 * the enum value. A name goes back through a perfect hash built at compile time: pack turns it
 * into a 24-bit key, a searched multiplier spreads the 38 keys over 256 distinct slots, and lookup
 * folds lower case, reads one slot and compares the stored key.
 */
#include "residue.hpp"

#include <array>
#include <cstdint>

namespace zyk {
namespace {

// clang-format off
constexpr std::array<std::string_view, amino_acid_seq_count> names = {
    "GLY", "ALA", "VAL", "LEU", "ILE", "PRO", "SER", "THR", "ASN", "GLN", "CYS", "CYD", "CYX",
    "MET", "PHE", "TYR", "TYD", "TRP", "ASP", "ASH", "GLU", "GLH", "HIS", "HIN", "HID", "HIE",
    "HIP", "LYS", "LYD", "LYN", "ARG", "HYP", "ACE", "BNC", "NME", "NMA", "NHH", "UNK",
};
// One letter per entry of names, in the same order, so several names share a letter: CYS, CYD and
// CYX are all C.
constexpr std::string_view letters = "GAVLIPSTNQCCCMFYYWDDEEHHHHHKKKROXXXXXX";
// clang-format on

constexpr std::uint32_t pack(std::string_view s) {
    // The first byte lands in the highest of the 24 used bits: "GLY" becomes 'G' << 16 | 'L' << 8
    // | 'Y'. Only s[0..2] are read, unchecked, so callers pass at least three characters, as
    // lookup does after its size check.
    return (std::uint32_t(static_cast<unsigned char>(s[0])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[1])) << 8) | std::uint32_t(static_cast<unsigned char>(s[2]));
}

constexpr auto keys = [] {
    std::array<std::uint32_t, names.size()> k{};
    for (std::size_t i = 0; i < names.size(); ++i) k[i] = pack(names[i]);
    return k;
}();

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// The names by a multiplicative hash of their key into 256 slots, one name per slot: a lookup is
// one multiplication and one comparison, whatever the name (perception asks for every residue,
// most of them waters and ligands that are no amino acid).
constexpr std::size_t slot(std::uint32_t key, std::uint32_t multiplier) { return (key * multiplier) >> 24; }

// Odd multipliers are tried upward from the start value until every key has its own slot. The
// 32-bit product wraps, and slot keeps its top 8 bits, so slots run 0 to 255.
constexpr std::uint32_t multiplier = [] {
    for (std::uint32_t m = 0x9E3779B1U;; m += 2) {
        std::array<bool, 256> taken{};
        bool distinct = true;
        for (std::uint32_t k : keys) {
            // taken is read before it is marked, so any key meeting an earlier one clears
            // distinct.
            distinct = distinct && !taken[slot(k, m)];
            taken[slot(k, m)] = true;
        }
        if (distinct) return m;
    }
}();

// With 38 names, no index reaches 0xFF.
constexpr std::uint8_t empty_slot = 0xFF;
constexpr auto slots = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(empty_slot);
    for (std::size_t i = 0; i < keys.size(); ++i) t[slot(keys[i], multiplier)] = std::uint8_t(i);
    return t;
}();

// A name matches written in upper case or in lower case, never in mixed case.
std::optional<AminoAcidSeq> lookup(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    std::uint32_t key = pack(text);
    // Each lower-case byte is at least 'a', so subtracting 0x20 per byte never borrows across
    // bytes. A mixed "Gly" keeps its lower bytes and matches no key, since every name is upper
    // case.
    if (is_lower(text[0]) && is_lower(text[1]) && is_lower(text[2])) key -= 0x202020U;  // 'a' - 'A' in each byte
    const std::uint8_t i = slots[slot(key, multiplier)];
    // A foreign name can hash to a taken slot; comparing the stored key rejects it.
    if (i == empty_slot || keys[i] != key) return std::nullopt;
    return static_cast<AminoAcidSeq>(i);
}

}  // namespace

std::string to_string(ResidueRef r) { return "ResidueRef(" + std::to_string(r.index) + ")"; }

std::string message(const ResiduesError& e) {
    const std::string a = std::to_string(e.a), b = std::to_string(e.b);
    switch (e.kind) {
        case ResiduesError::Kind::LabelMismatch:
            return "labeled and labels have different lengths (" + a + " != " + b + ")";
        case ResiduesError::Kind::InvalidLabel: return "a nonexistent residue was labeled (" + a + " != " + b + ")";
        case ResiduesError::Kind::LabelsMissing: return "labels are missing";
        case ResiduesError::Kind::LabeledMissing: return "labeled is missing";
        case ResiduesError::Kind::InvalidSeqsLength:
            return "seqs and residues have different lengths (" + a + " != " + b + ")";
        case ResiduesError::Kind::InvalidSeqNLength:
            return "seq_ns and residues have different lengths (" + a + " != " + b + ")";
        case ResiduesError::Kind::InvalidInsertionCodesLength:
            return "insertion_codes and residues have different lengths (" + a + " != " + b + ")";
    }
    return "invalid residues";
}

std::string_view to_pdb_std_name(AminoAcidSeq aa) {
    const auto i = static_cast<std::size_t>(aa);
    // An AminoAcidSeq cast from an out-of-range number reads as UNK, and one_letter_code gives X,
    // rather than reading past the table.
    return i < names.size() ? names[i] : std::string_view("UNK");
}

char one_letter_code(AminoAcidSeq aa) {
    const auto i = static_cast<std::size_t>(aa);
    return i < letters.size() ? letters[i] : 'X';
}

std::expected<AminoAcidSeq, Error> from_pdb_std_name(std::string_view name) {
    if (auto aa = lookup(name)) return *aa;
    return std::unexpected(Error::parse_amino_acid(std::string(name)));
}

bool is_amino_acid(std::string_view name) { return lookup(name).has_value(); }

std::optional<AminoAcidSeq> amino_acid_seq_from_code(std::uint8_t code) {
    // Codes follow enum order: 0 is GLY, 37 is UNK.
    if (code >= amino_acid_seq_count) return std::nullopt;
    return static_cast<AminoAcidSeq>(code);
}

std::string_view atom_check_strictness_name(AtomCheckStrictness s) {
    switch (s) {
        case AtomCheckStrictness::NONE: return "NONE";
        case AtomCheckStrictness::Heavy: return "Heavy";
        case AtomCheckStrictness::All: return "All";
    }
    return "NONE";
}

}  // namespace zyk
