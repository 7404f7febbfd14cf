/*
 * Collects residues as atoms are read, keyed by chain, number, insertion code and name, and
 * removes duplicates through an open-addressing hash table over the entry list. Chains are
 * interned into group numbers. sort orders residues by chain identifier and then by the format's
 * KeyOrder, with a counting pass the first time and a merge of new entries on later calls, and
 * then records where each chain's run begins. finish emits the residue table, the chain table and
 * a ResidueIndex whose positions match the table rows. Separately, fragments_of sums formal
 * charges per non-empty residue, and BondTable::ascending emits bonds sorted by key with the
 * latest setting kept.
 */
#include "convert/assembly.hpp"

#include <algorithm>
#include <numeric>
#include <string>

namespace zyk::convert {

bool by_number_code_name(const ResidueKey& a, const ResidueKey& b) {
    // Number decides first, so (10, "B") sorts before (11, "A") whatever the insertion codes and
    // names.
    if (a.number != b.number) return a.number < b.number;
    if (const int c = compare_bytes(a.insertion_code, b.insertion_code)) return c < 0;
    return compare_bytes(a.name, b.name) < 0;
}

namespace {

// FNV-1a over the key's texts and number; residue keys are a few bytes each.
std::uint64_t key_hash(const ResidueKey& k) {
    // These are the standard 64-bit FNV-1a offset basis and prime.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&h](std::string_view t) {
        for (char c : t) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        h = (h ^ 0xFF) * 0x100000001b3ULL;  // separator: ("AB","C") differs from ("A","BC")
    };
    mix(k.chain);
    mix(k.insertion_code);
    mix(k.name);
    // The number is folded in last as an unsigned 32-bit value, so negative residue numbers still
    // hash deterministically.
    return (h ^ std::uint32_t(k.number)) * 0x100000001b3ULL;
}

// Keys of different chains order by chain identifier, keys of one chain as the format orders them.
bool key_before(const ResidueKey& a, const ResidueKey& b, KeyOrder order) {
    // Comparing chains first keeps each chain's residues contiguous in any order built on
    // key_before.
    if (const int c = compare_bytes(a.chain, b.chain)) return c < 0;
    return order(a, b);
}

}  // namespace

// --- Index -----------------------------------------------------------------------------

std::optional<std::uint32_t> ResidueIndex::residue(const ResidueKey& key) const {
    // This needs keys_ sorted by key_before with the same order_. finish builds the keys in table
    // order, so the returned position is also the residue's row in the table.
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key, [this](const ResidueKey& a, const ResidueKey& b) {
        return key_before(a, b, order_);
    });
    // lower_bound returns the first key not less than the target, so an equality check is still
    // needed to reject a neighbour.
    if (it == keys_.end() || !(*it == key)) return std::nullopt;
    return std::uint32_t(it - keys_.begin());
}

std::optional<std::uint32_t> ResidueIndex::chain(std::string_view id) const {
    const auto it = std::lower_bound(chains_.begin(), chains_.end(), id,
                                     [](std::string_view a, std::string_view b) { return compare_bytes(a, b) < 0; });
    if (it == chains_.end() || !same_bytes(*it, id)) return std::nullopt;
    return std::uint32_t(it - chains_.begin());
}

// --- Residue slots ---------------------------------------------------------------------

std::uint32_t ResidueAssembly::Slots::find(const ResidueKey& key, std::uint64_t hash,
                                           const std::vector<Entry>& residues) const {
    if (cells_.empty()) return no_index;
    // mask_ is the cell count minus one, and the cell count is always a power of two. Probing is
    // linear with wrap-around, and the load is kept at most one half, so an empty cell ends every
    // miss.
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Cell& c = cells_[i];
        if (c.residue == no_index) return no_index;
        // The stored low 32 bits of the hash are checked first, so full key comparisons run almost
        // only on real matches.
        if (c.hash == std::uint32_t(hash) && residues[c.residue].key == key) return c.residue;
    }
}

void ResidueAssembly::Slots::insert(std::uint64_t hash, std::uint32_t residue) {
    // Grows when the load would pass one half. With 64 cells and count_ 31, 2*32 = 64 does not
    // exceed 64, so no growth; at count_ 32 the table doubles to 128. On the first insert the
    // empty table grows to 64.
    if (2 * (count_ + 1) > cells_.size()) grow();
    place(std::uint32_t(hash), residue);
    ++count_;
}

void ResidueAssembly::Slots::clear() {
    // Capacity is kept and every cell is marked empty, so later inserts after clear reuse the
    // allocation.
    std::fill(cells_.begin(), cells_.end(), Cell{0, no_index});
    count_ = 0;
}

void ResidueAssembly::Slots::place(std::uint32_t hash, std::uint32_t residue) {
    std::size_t i = hash & mask_;
    while (cells_[i].residue != no_index) i = (i + 1) & mask_;
    cells_[i] = {hash, residue};
}

void ResidueAssembly::Slots::grow() {
    std::vector<Cell> old = std::move(cells_);
    // Doubling keeps the size a power of two, which the mask arithmetic requires.
    cells_.assign(old.empty() ? 64 : 2 * old.size(), Cell{0, no_index});
    mask_ = cells_.size() - 1;
    for (const Cell& c : old) {
        // Cells are re-placed from their stored hash without recomputing it from the key.
        if (c.residue != no_index) place(c.hash, c.residue);
    }
}

// --- Assembly --------------------------------------------------------------------------

void ResidueAssembly::clear() {
    residues_.clear();
    atom_residue_.clear();
    slots_.clear();
    // Resetting last_ and last_group_ stops the caches from pointing into the cleared lists.
    last_ = no_index;
    group_names_.clear();
    groups_.clear();
    last_group_ = no_index;
    sorted_.clear();
    chain_ids_.clear();
    chain_starts_.clear();
}

std::uint32_t ResidueAssembly::find_or_add(const ResidueKey& key, std::string_view insertion_code) {
    const std::uint64_t hash = key_hash(key);
    const std::uint32_t found = slots_.find(key, hash, residues_);
    return found != no_index ? found : add(key, insertion_code, hash);
}

std::uint32_t ResidueAssembly::add(const ResidueKey& key, std::string_view insertion_code, std::uint64_t hash) {
    const auto r = std::uint32_t(residues_.size());
    // The new entry starts with an atom count of 0, and its chain is interned to a group number.
    residues_.push_back(Entry{key, insertion_code, group_of(key.chain), 0});
    slots_.insert(hash, r);
    return r;
}

std::uint32_t ResidueAssembly::group_of(std::string_view chain) {
    // Consecutive calls for the same chain are answered from last_group_ without a map lookup.
    if (last_group_ != no_index && same_bytes(group_names_[last_group_], chain)) return last_group_;
    const auto [it, inserted] = groups_.try_emplace(chain, std::uint32_t(group_names_.size()));
    if (inserted) group_names_.push_back(chain);
    last_group_ = it->second;
    return last_group_;
}

bool ResidueAssembly::add_residue(const ResidueKey& key, std::string_view insertion_code) {
    const std::uint64_t hash = key_hash(key);
    // A key already present is rejected and nothing is added.
    if (slots_.find(key, hash, residues_) != no_index) return false;
    add(key, insertion_code, hash);
    return true;
}

bool ResidueAssembly::before(std::uint32_t a, std::uint32_t b) const {
    return key_before(residues_[a].key, residues_[b].key, order_);
}

void ResidueAssembly::sort() {
    // Entries are only appended, so equal sizes mean nothing was added since the last sort.
    if (sorted_.size() == residues_.size()) return;
    if (sorted_.empty()) {
        sort_by_chain();
    } else {
        merge_added();
    }
    find_chain_runs();
}

// Chains are ranked once and the residues dealt into chain order by counting, keeping the order
// of appearance within a chain; files list a chain's residues in order almost always, so a chain
// is sorted only when it is not.
void ResidueAssembly::sort_by_chain() {
    const std::size_t groups = group_names_.size();
    std::vector<std::uint32_t> chain_rank(groups);
    std::iota(chain_rank.begin(), chain_rank.end(), 0U);
    std::sort(chain_rank.begin(), chain_rank.end(),
              [&](std::uint32_t a, std::uint32_t b) { return compare_bytes(group_names_[a], group_names_[b]) < 0; });
    std::vector<std::uint32_t> start(groups + 1, 0);
    // start[g + 1] counts the residues of group g.
    for (const Entry& e : residues_) ++start[e.group + 1];
    std::vector<std::uint32_t> offset(groups);
    std::uint32_t at = 0;
    // Example: group 0 is "B" with 2 residues and group 1 is "A" with 3. The rank is [1, 0], so
    // offset[1] = 0 and offset[0] = 3.
    for (std::uint32_t g : chain_rank) {
        offset[g] = at;
        at += start[g + 1];
    }
    sorted_.resize(residues_.size());
    // Dealing in entry order keeps the order of appearance within each chain.
    for (std::size_t i = 0; i < residues_.size(); ++i) sorted_[offset[residues_[i].group]++] = std::uint32_t(i);
    // All residues in one group share a chain, so order_ alone is enough within it.
    auto less = [this](std::uint32_t a, std::uint32_t b) { return order_(residues_[a].key, residues_[b].key); };
    std::size_t begin = 0;
    for (std::uint32_t g : chain_rank) {
        const std::size_t end = begin + start[g + 1];
        const auto first = sorted_.begin() + std::ptrdiff_t(begin), last = sorted_.begin() + std::ptrdiff_t(end);
        if (!std::is_sorted(first, last, less)) std::sort(first, last, less);
        begin = end;
    }
}

// The residues added since the last sort, sorted among themselves and merged in.
void ResidueAssembly::merge_added() {
    const std::size_t sorted = sorted_.size();
    auto less = [this](std::uint32_t a, std::uint32_t b) { return before(a, b); };
    sorted_.resize(residues_.size());
    // New entries have the indices past the old count, because residues_ only grows by appending.
    std::iota(sorted_.begin() + std::ptrdiff_t(sorted), sorted_.end(), std::uint32_t(sorted));
    std::sort(sorted_.begin() + std::ptrdiff_t(sorted), sorted_.end(), less);
    // Both ranges are sorted by before, and merging them keeps the whole list in chain-then-key
    // order.
    std::inplace_merge(sorted_.begin(), sorted_.begin() + std::ptrdiff_t(sorted), sorted_.end(), less);
}

void ResidueAssembly::find_chain_runs() {
    chain_ids_.clear();
    chain_starts_.clear();
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
        const std::string_view chain = residues_[sorted_[i]].key.chain;
        // A run starts wherever the chain changes. Because sorted_ is in chain order, chain_ids_
        // comes out byte-sorted, which chain() relies on for its binary search.
        if (chain_ids_.empty() || !same_bytes(chain_ids_.back(), chain)) {
            chain_ids_.push_back(chain);
            chain_starts_.push_back(std::uint32_t(i));
        }
    }
    // The sentinel lets chain c span chain_starts_[c] up to chain_starts_[c + 1], including the
    // last chain.
    chain_starts_.push_back(std::uint32_t(sorted_.size()));
}

std::span<const std::uint32_t> ResidueAssembly::chain(std::string_view id) const {
    const auto it = std::lower_bound(chain_ids_.begin(), chain_ids_.end(), id,
                                     [](std::string_view a, std::string_view b) { return compare_bytes(a, b) < 0; });
    // An unknown chain identifier gives an empty span.
    if (it == chain_ids_.end() || !same_bytes(*it, id)) return {};
    const auto c = std::size_t(it - chain_ids_.begin());
    return std::span<const std::uint32_t>(sorted_).subspan(chain_starts_[c], chain_starts_[c + 1] - chain_starts_[c]);
}

std::span<const std::uint32_t> ResidueAssembly::with_number(std::span<const std::uint32_t> residues,
                                                            std::int32_t number) const {
    // This assumes the span ascends by number, as by_number_code_name orders it. For numbers 5, 6,
    // 6, 7 and a target of 6, it returns the two middle residues.
    const auto first = std::partition_point(residues.begin(), residues.end(),
                                            [&](std::uint32_t r) { return residues_[r].key.number < number; });
    const auto last =
        std::partition_point(first, residues.end(), [&](std::uint32_t r) { return residues_[r].key.number <= number; });
    return residues.subspan(std::size_t(first - residues.begin()), std::size_t(last - first));
}

AssembledResidues ResidueAssembly::finish() {
    sort();
    const std::size_t n = sorted_.size();
    AssembledResidues out;
    Residues& table = out.residues;
    Chains& chains = out.chains;
    table.residues.reserve(n);
    table.seqs.reserve(n);
    table.seq_ns.reserve(n);
    table.insertion_codes.reserve(n);
    std::vector<ResidueKey> keys;
    keys.reserve(n);
    // index_of_ maps each entry index to its row in the output table.
    index_of_.resize(residues_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = residues_[sorted_[i]];
        index_of_[sorted_[i]] = std::uint32_t(i);
        table.residues.emplace_back().reserve(e.atom_count);
        table.seqs.emplace_back(e.key.name);
        table.seq_ns.push_back(e.key.number);
        table.insertion_codes.emplace_back(e.insertion_code);
        keys.push_back(e.key);
    }
    for (std::size_t atom = 0; atom < atom_residue_.size(); ++atom) {
        // Each atom is appended to the row of its residue, so atoms stay in file order within a
        // residue.
        table.residues[index_of_[atom_residue_[atom]]].push_back(std::uint32_t(atom));
    }
    const std::size_t chain_count = chain_ids_.size();
    chains.chains.resize(chain_count);
    chains.labeled.emplace();
    chains.labels.emplace();
    for (std::size_t c = 0; c < chain_count; ++c) {
        Chain& members = chains.chains[c];
        members.resize(chain_starts_[c + 1] - chain_starts_[c]);
        // A chain's residues occupy consecutive rows, because the table follows sorted_.
        std::iota(members.begin(), members.end(), chain_starts_[c]);
        chains.labeled->push_back(std::uint32_t(c));
        chains.labels->push_back({std::string(chain_ids_[c])});
    }
    out.index = ResidueIndex(order_, std::move(keys), chain_ids_);
    return out;
}

// --- Fragments and bonds ---------------------------------------------------------------

std::optional<Fragments> fragments_of(const Residues& residues, std::span<const std::int32_t> charges) {
    Fragments out;
    out.fragments.reserve(residues.residues.size());
    out.formal_charges.reserve(residues.residues.size());
    for (const Residue& r : residues.residues) {
        // Empty residues are skipped, so fragment i need not be residue i.
        if (r.empty()) continue;
        std::int64_t sum = 0;
        for (std::uint32_t atom : r) {
            // Any atom index beyond the charge list makes the whole call fail.
            if (atom >= charges.size()) return std::nullopt;
            sum += charges[atom];
        }
        // The sum is taken in 64 bits and then clamped, so a huge total saturates instead of
        // wrapping.
        sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
        out.fragments.push_back(r);
        out.formal_charges.push_back(std::int32_t(sum));
    }
    return out;
}

std::vector<Bond> BondTable::ascending() {
    // The sort is stable, so within a run of equal keys the last entry is the most recent setting.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
    std::vector<Bond> out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i + 1 < entries_.size() && entries_[i + 1].key == entries_[i].key) continue;  // the last setting wins
        // The key holds the first atom in its high 32 bits and the second atom in its low 32 bits.
        out.push_back(Bond{std::uint32_t(entries_[i].key >> 32), std::uint32_t(entries_[i].key), entries_[i].order});
    }
    return out;
}

}  // namespace zyk::convert
