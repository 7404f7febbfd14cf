// Structure assembly for the readers that key their residues (PDB, mmCIF): atoms come in with
// the key of their residue, and out come the residue table in key order, the chain table with
// its labels, the fragments with their charges, and the bonds by atom pair.
//
// The format decides what it passes in: which fields form a key and how a missing insertion
// code is written there, how the keys of one chain order (`KeyOrder`), and which residues
// without atoms to add (SEQRES, the polymer sequence). What follows from those is decided here,
// once for every reader: chains in identifier order, a chain's residues a contiguous run of
// residue indices, one fragment per residue with atoms.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bond.hpp"
#include "chain.hpp"
#include "residue.hpp"
#include "topology.hpp"

namespace zyk::convert {

inline constexpr std::uint32_t no_index = std::numeric_limits<std::uint32_t>::max();

// Residue key texts are a few bytes: compared in line rather than through memcmp.
inline bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Byte-wise three-way comparison (bytes unsigned, a prefix first).
inline int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The key of a residue. Texts are views: what they point into must outlive the assembly and
// the index it gives.
struct ResidueKey {
    std::string_view chain;
    std::int32_t number = 0;
    std::string_view insertion_code;  // as the format writes it into keys, also when there is none
    std::string_view name;

    friend bool operator==(const ResidueKey& a, const ResidueKey& b) {
        return a.number == b.number && same_bytes(a.chain, b.chain) && same_bytes(a.insertion_code, b.insertion_code) &&
               same_bytes(a.name, b.name);
    }
};

// How a format orders the keys of one chain. The number must decide first, ascending: the
// assembly finds a chain's residues by number.
using KeyOrder = bool (*)(const ResidueKey& a, const ResidueKey& b);

// Number, then insertion code, then name, texts byte by byte. With "~" for a missing insertion
// code, a residue without one follows those with one at its number: 52A, 52B, 52.
bool by_number_code_name(const ResidueKey& a, const ResidueKey& b);

// Finds residues and chains of a finished structure by key.
class ResidueIndex {
public:
    ResidueIndex() = default;
    ResidueIndex(KeyOrder order, std::vector<ResidueKey> keys, std::vector<std::string_view> chains)
        : order_(order), keys_(std::move(keys)), chains_(std::move(chains)) {}

    std::optional<std::uint32_t> residue(const ResidueKey& key) const;
    std::optional<std::uint32_t> chain(std::string_view id) const;

private:
    KeyOrder order_ = by_number_code_name;
    std::vector<ResidueKey> keys_;          // per residue index
    std::vector<std::string_view> chains_;  // per chain index
};

// What an assembly gives: the tables in key order and the index over them.
struct AssembledResidues {
    Residues residues;  // `labeled` and `labels` absent
    Chains chains;      // each chain labeled with its identifier; no helices or sheets
    ResidueIndex index;
};

// The residues of one structure, assembled from its atoms in atom order.
class ResidueAssembly {
public:
    explicit ResidueAssembly(KeyOrder order) : order_(order) {}

    void reserve(std::size_t atoms) { atom_residue_.reserve(atoms); }
    // Forgets every atom and residue, keeping the storage for the next structure (the models of
    // one text mostly repeat their residues).
    void clear();
    std::size_t atom_count() const { return atom_residue_.size(); }

    // The next atom (its index: the number of atoms before it) belongs to residue `key`.
    // `insertion_code` is what the residue table stores for the residue; the last atom's wins.
    void add_atom(const ResidueKey& key, std::string_view insertion_code) {
        std::uint32_t r = last_;
        if (r == no_index || !(residues_[r].key == key)) [[unlikely]] {
            r = find_or_add(key, insertion_code);
            last_ = r;
        }
        Entry& e = residues_[r];
        e.insertion_code = insertion_code;
        ++e.atom_count;
        atom_residue_.push_back(r);
    }

    // Adds a residue without atoms unless its key is taken; true when added. It joins the key
    // order at the next `sort`.
    bool add_residue(const ResidueKey& key, std::string_view insertion_code);

    // Puts every residue added so far in key order: chains by identifier (byte-wise), within a
    // chain by the format's order.
    void sort();

    // Residues are handled by number (not their index in the finished table). Those of a chain
    // in key order as of the last `sort`; empty when the chain has none.
    std::span<const std::uint32_t> chain(std::string_view id) const;
    // Of a chain's residues (as `chain` gives them), those numbered `number`.
    std::span<const std::uint32_t> with_number(std::span<const std::uint32_t> residues, std::int32_t number) const;
    const ResidueKey& key(std::uint32_t residue) const { return residues_[residue].key; }

    // Sorts, then builds the tables: residue i is the i-th key, with its atoms in atom order.
    AssembledResidues finish();

private:
    struct Entry {
        ResidueKey key;
        std::string_view insertion_code;  // stored in the table
        std::uint32_t group;              // the chain's index in `group_names_`
        std::uint32_t atom_count = 0;
    };
    // Residue key -> residue, open addressing over residue numbers (the keys live in `residues_`).
    class Slots {
    public:
        std::uint32_t find(const ResidueKey& key, std::uint64_t hash, const std::vector<Entry>& residues) const;
        void insert(std::uint64_t hash, std::uint32_t residue);
        void clear();

    private:
        struct Cell {
            std::uint32_t hash;
            std::uint32_t residue;
        };
        void place(std::uint32_t hash, std::uint32_t residue);
        void grow();

        std::vector<Cell> cells_;
        std::size_t mask_ = 0;
        std::size_t count_ = 0;
    };

    std::uint32_t find_or_add(const ResidueKey& key, std::string_view insertion_code);
    std::uint32_t add(const ResidueKey& key, std::string_view insertion_code, std::uint64_t hash);
    std::uint32_t group_of(std::string_view chain);
    bool before(std::uint32_t a, std::uint32_t b) const;
    void sort_by_chain();
    void merge_added();
    void find_chain_runs();

    KeyOrder order_;
    std::vector<Entry> residues_;
    std::vector<std::uint32_t> atom_residue_;  // per atom; residues' atom lists are built at the end
    Slots slots_;
    std::uint32_t last_ = no_index;
    // Distinct chain identifiers in order of appearance, for ranking chains once.
    std::vector<std::string_view> group_names_;
    std::unordered_map<std::string_view, std::uint32_t> groups_;
    std::uint32_t last_group_ = no_index;
    // Key order as of the last sort: residues, the distinct chains, and where each chain's run
    // starts in `sorted_` (one more entry, the end).
    std::vector<std::uint32_t> sorted_;
    std::vector<std::string_view> chain_ids_;
    std::vector<std::uint32_t> chain_starts_;
    std::vector<std::uint32_t> index_of_;  // residue -> its index in the finished table
};

// One fragment per residue that has atoms, in residue order, and for each the sum of its atoms'
// formal charges (clamped to the 32-bit range).
struct Fragments {
    std::vector<Fragment> fragments;
    std::vector<std::int32_t> formal_charges;
};
// Nothing when a residue names an atom that has no charge in `charges`.
std::optional<Fragments> fragments_of(const Residues& residues, std::span<const std::int32_t> charges);

// An atom pair as one number, the smaller index in the high half: the same for (a, b) and (b, a),
// and ascending numbers are ascending pairs.
inline std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
    return a < b ? (std::uint64_t(a) << 32) | b : (std::uint64_t(b) << 32) | a;
}

// Bonds by atom pair: setting a pair again replaces its order. An atom is never bonded to itself.
class BondTable {
public:
    void set(std::uint32_t a, std::uint32_t b, BondOrder order) {
        if (a != b) entries_.push_back({pair_key(a, b), order});
    }
    // The bonds in ascending pair order, each pair with the order it was set to last.
    std::vector<Bond> ascending();

private:
    struct Entry {
        std::uint64_t key;
        BondOrder order;
    };
    std::vector<Entry> entries_;
};

}  // namespace zyk::convert
