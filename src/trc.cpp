/*
 * Builds, validates, subsets, concatenates and edits a TRC, which is a topology plus residues
 * (groups of atom indices with a per-residue sequence name, number, insertion code and optional
 * labels) plus chains (groups of residue indices with optional helix and sheet tables and labels).
 * new_trc assembles one from TRCParts and fills in defaults; check verifies the cross-references
 * between the three parts. new_trc_from_residue_subset renumbers atoms, residues and chains in
 * selection order, and extend appends another TRC after shifting its indices past those of self.
 * with_geometry and with_fragments return edited copies. Every failure is reported through
 * std::expected, and message turns the error values into text.
 */
#include "trc.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "index_map.hpp"
#include "vectors.hpp"

namespace zyk {

// Maps each error kind to text. Nested topology and residue errors are delegated to their own
// message overloads, so the wording for those lives there.
std::string message(const TRCError& e) {
    using K = TRCError::Kind;
    switch (e.kind) {
        // The ref field is printed as a residue reference here, and as an atom reference for
        // AtomDoesNotExist.
        case K::ResidueNotInChain: return "residue not in any chain '" + to_string(ResidueRef{e.ref}) + "'";
        case K::ResidueDoesNotExist: return "referenced residue not in residues '" + to_string(ResidueRef{e.ref}) + "'";
        case K::InvalidChains:
            switch (e.chains) {
                case TRCError::ChainsProblem::LabelMismatch: return "labeled and labels have different lengths";
                case TRCError::ChainsProblem::LabelsMissing: return "labels are missing";
                case TRCError::ChainsProblem::LabeledMissing: return "labeled is missing";
            }
            // Reached when the chains field holds a value other than the three handled above.
            return "invalid chains";
        case K::AtomsNotInResidues: return "atoms exist in the topology that are not in any residue";
        case K::AtomDoesNotExist:
            // check reports both an out-of-range atom and an atom listed in a second residue under
            // this one kind, hence the combined wording.
            return "atom does not exist or is in more than one residue: " + to_string(AtomRef{e.ref});
        case K::InvalidTopology: return message(e.topology);
        case K::InvalidResidues: return message(e.residues);
    }
    // Reached only when kind holds a value outside the handled enumerators.
    return "invalid structure";
}

std::string message(const TRCPartsError& e) {
    return "geometry has " + std::to_string(e.positions) + " positions but there are " + std::to_string(e.symbols) +
           " symbols";
}

namespace {

// 0, 1, ..., n - 1.
std::vector<std::uint32_t> all_indices(std::size_t n) {
    // For example, n = 3 gives {0, 1, 2}. It is used as the default single residue covering every
    // atom and the default single chain covering every residue.
    std::vector<std::uint32_t> out(n);
    std::iota(out.begin(), out.end(), 0U);
    return out;
}

}  // namespace

// Only the position count is validated here; any optional part that is supplied is taken as it
// stands, and check is what cross-checks the result. When residues are absent, one residue holds
// all atoms and gets sequence "UNK", number 1 and insertion code "~". When chains are absent, one
// chain holds all residues.
std::expected<TRC, TRCPartsError> new_trc(TRCParts parts) {
    const std::size_t n = parts.symbols.size();
    // The error carries the geometry size first and the symbol count second, the order that
    // message prints them in.
    if (parts.geometry.size() != n) return std::unexpected(TRCPartsError{parts.geometry.size(), n});
    // Positions are flattened to x, y, z triples, so atom i's y coordinate lands at index 3 * i +
    // 1.
    std::vector<float> geometry(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 3; ++k) geometry[3 * i + k] = parts.geometry[i][k];
    }

    // Residues and chains start empty and are filled below, after the topology has taken the
    // symbols and flat geometry.
    TRC trc{make_topology(std::move(parts.symbols), std::move(geometry)), {}, {}};
    Topology& t = trc.topology;
    t.labels = std::move(parts.labels);
    t.formal_charges = std::move(parts.formal_charges);
    t.partial_charges = std::move(parts.partial_charges);
    t.connectivity = std::move(parts.connectivity);
    t.fragments = std::move(parts.fragments);

    Residues& res = trc.residues;
    if (parts.residues) {
        res.residues = std::move(*parts.residues);
    } else {
        res.residues.push_back(all_indices(n));
    }
    // r is taken after the residue list is settled, so every default list below has one entry per
    // residue, supplied or default.
    const std::size_t r = res.residues.size();
    // With r = 2 the default is {"UNK", "UNK"}.
    res.seqs = parts.residue_seqs ? std::move(*parts.residue_seqs) : std::vector<std::string>(r, "UNK");
    if (parts.residue_seq_ns) {
        res.seq_ns = std::move(*parts.residue_seq_ns);
    } else {
        res.seq_ns.resize(r);
        // Default sequence numbers are 1-based: r = 3 gives 1, 2, 3.
        std::iota(res.seq_ns.begin(), res.seq_ns.end(), 1);
    }
    res.insertion_codes =
        parts.residue_insertion_codes ? std::move(*parts.residue_insertion_codes) : std::vector<std::string>(r, "~");

    if (parts.chains) {
        trc.chains.chains = std::move(*parts.chains);
    } else {
        // The default chain lists every residue index, including residues that were supplied
        // rather than defaulted.
        trc.chains.chains.push_back(all_indices(r));
    }
    return trc;
}

// Checks run in a fixed order and the first failure is returned: the topology, the residue labels
// and per-residue list lengths, the chain labels, then whether the residues split the atoms into
// disjoint groups that cover them all, whether every residue sits in some chain, and whether every
// chain entry names an existing residue.
std::expected<void, TRCError> check(const TRC& trc) {
    using K = TRCError::Kind;
    // ref defaults to 0 for kinds that carry no index.
    auto fail = [](K kind, std::uint32_t ref = 0) {
        TRCError e{kind};
        e.ref = ref;
        return std::unexpected(e);
    };
    auto fail_residues = [](ResiduesError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
        TRCError e{K::InvalidResidues};
        e.residues = ResiduesError{kind, a, b};
        return std::unexpected(e);
    };
    auto fail_chains = [](TRCError::ChainsProblem problem) {
        TRCError e{K::InvalidChains};
        e.chains = problem;
        return std::unexpected(e);
    };

    // The topology is checked first, and its error is wrapped rather than flattened into a TRC
    // kind.
    if (auto ok = check(trc.topology); !ok) {
        TRCError e{K::InvalidTopology};
        e.topology = ok.error();
        return std::unexpected(e);
    }

    const Residues& res = trc.residues;
    const std::size_t r = res.residues.size();
    using RK = ResiduesError::Kind;
    // labeled and labels must be both present or both absent.
    if (!res.labeled && res.labels) return fail_residues(RK::LabeledMissing);
    if (res.labeled && !res.labels) return fail_residues(RK::LabelsMissing);
    if (res.labeled && res.labels) {
        if (res.labeled->size() != res.labels->size()) {
            return fail_residues(RK::LabelMismatch, res.labeled->size(), res.labels->size());
        }
        for (std::uint32_t i : *res.labeled) {
            // For an out-of-range label index, the error reports the labeled size and r rather
            // than the offending index.
            if (i >= r) return fail_residues(RK::InvalidLabel, res.labeled->size(), r);
        }
    }
    // Each per-residue list must have exactly r entries.
    if (res.seqs.size() != r) return fail_residues(RK::InvalidSeqsLength, res.seqs.size(), r);
    if (res.seq_ns.size() != r) return fail_residues(RK::InvalidSeqNLength, res.seq_ns.size(), r);
    if (res.insertion_codes.size() != r)
        return fail_residues(RK::InvalidInsertionCodesLength, res.insertion_codes.size(), r);

    const Chains& ch = trc.chains;
    using CP = TRCError::ChainsProblem;
    // Chain labels follow the same presence rules as residue labels. An out-of-range labeled chain
    // index is reported as LabelMismatch, because ChainsProblem has no separate kind for it.
    if (ch.labeled && !ch.labels) return fail_chains(CP::LabelsMissing);
    if (ch.labeled && ch.labels) {
        if (ch.labeled->size() != ch.labels->size()) return fail_chains(CP::LabelMismatch);
        for (std::uint32_t i : *ch.labeled) {
            if (i >= ch.chains.size()) return fail_chains(CP::LabelMismatch);
        }
    }
    if (!ch.labeled && ch.labels) return fail_chains(CP::LabeledMissing);

    const std::size_t n = trc.topology.symbols.size();
    // With no residues the TRC is valid only if it also has no atoms.
    if (r == 0) {
        if (n > 0) return fail(K::AtomsNotInResidues);
    } else {
        // seen rejects out-of-range and repeated atoms alike. Because no duplicate gets past it,
        // distinct == n means every atom is covered. For example, with n = 3, residues {0, 1} and
        // {2} pass, while {0, 1} alone gives distinct = 2 and fails.
        std::vector<bool> seen(n, false);
        std::size_t distinct = 0;
        for (const Residue& residue : res.residues) {
            for (std::uint32_t atom : residue) {
                if (atom >= n || seen[atom]) return fail(K::AtomDoesNotExist, atom);
                seen[atom] = true;
                ++distinct;
            }
        }
        if (distinct != n) return fail(K::AtomsNotInResidues);

        // The first residue (in index order) that no chain lists.
        std::vector<bool> in_chain(r, false);
        // Chain entries out of range are skipped here and are caught by the loop after this block.
        for (const Chain& chain : ch.chains) {
            for (std::uint32_t i : chain) {
                if (i < r) in_chain[i] = true;
            }
        }
        // The reported residue is the lowest-indexed residue that no chain lists.
        for (std::size_t i = 0; i < r; ++i) {
            if (!in_chain[i]) return fail(K::ResidueNotInChain, std::uint32_t(i));
        }
    }

    // This also runs when r == 0, where any chain entry at all fails.
    for (const Chain& chain : ch.chains) {
        for (std::uint32_t i : chain) {
            if (i >= r) return fail(K::ResidueDoesNotExist, i);
        }
    }
    return {};
}

// ---- editing ----

namespace {

// Wraps a ResiduesError kind and its two numbers into an EditError.
EditError residues_error(ResiduesError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
    EditError e{EditError::Kind::InvalidResidues};
    e.residues = ResiduesError{kind, a, b};
    return e;
}

}  // namespace

// refs defines the new residues in order: new residue k is old residue refs[k]. Refs and their
// atom indices are range-checked up front. The topology, residues and chains are then built
// separately, and the first error among them is returned.
std::expected<TRC, EditError> new_trc_from_residue_subset(const TRC& trc, std::span<const std::uint32_t> refs) {
    const std::vector<Residue>& residues = trc.residues.residues;
    for (std::uint32_t ref : refs) {
        if (ref >= residues.size()) {
            // The error carries the offending ref and the residue count.
            return std::unexpected(EditError{EditError::Kind::ResidueOutOfRange, ref, residues.size()});
        }
    }
    const std::size_t n = trc.topology.symbols.size();
    std::vector<Residue> atom_lists;
    atom_lists.reserve(refs.size());
    for (std::uint32_t ref : refs) {
        for (std::uint32_t atom : residues[ref]) {
            // The error carries the residue, the bad atom index and the atom count.
            if (atom >= n) return std::unexpected(EditError{EditError::Kind::ResidueAtomOutOfRange, ref, atom, n});
        }
        // Original atom indices are copied, and the topology builder receives these lists in refs
        // order.
        atom_lists.push_back(residues[ref]);
    }
    auto topology = new_topology_from_residue_subset(trc.topology, atom_lists);
    if (!topology) return std::unexpected(topology.error());
    auto new_residues = new_residues_from_subset(trc.residues, refs);
    if (!new_residues) return std::unexpected(new_residues.error());
    auto chains = new_chains_from_residue_subset(trc.chains, refs);
    if (!chains) return std::unexpected(chains.error());
    return TRC{std::move(*topology), std::move(*new_residues), std::move(*chains)};
}

// New residue k takes the sequence name, number and insertion code of refs[k], plus a contiguous
// block of new atom indices numbered in selection order. For example, residues {0, 1} and {2, 3,
// 4} with refs {1, 0} give blocks {0, 1, 2} and {3, 4}.
std::expected<Residues, EditError> new_residues_from_subset(const Residues& res, std::span<const std::uint32_t> refs) {
    using RK = ResiduesError::Kind;
    const std::size_t r = res.residues.size();
    for (std::uint32_t ref : refs) {
        if (ref >= r) return std::unexpected(EditError{EditError::Kind::ResidueOutOfRange, ref, r});
    }
    if (res.seqs.size() != r) return std::unexpected(residues_error(RK::InvalidSeqsLength, res.seqs.size(), r));
    if (res.seq_ns.size() != r) return std::unexpected(residues_error(RK::InvalidSeqNLength, res.seq_ns.size(), r));
    if (res.insertion_codes.size() != r) {
        return std::unexpected(residues_error(RK::InvalidInsertionCodesLength, res.insertion_codes.size(), r));
    }
    if (res.labeled && !res.labels) return std::unexpected(residues_error(RK::LabelsMissing));
    if (res.labeled && res.labeled->size() != res.labels->size()) {
        return std::unexpected(residues_error(RK::LabelMismatch, res.labeled->size(), res.labels->size()));
    }

    Residues out;
    out.residues.reserve(refs.size());
    out.seqs.reserve(refs.size());
    out.seq_ns.reserve(refs.size());
    out.insertion_codes.reserve(refs.size());
    // The numbering continues across blocks, so the output's atom indices run 0 through the total
    // selected atom count minus 1.
    std::uint32_t next_atom = 0;
    for (std::uint32_t ref : refs) {
        Residue block(res.residues[ref].size());
        for (std::uint32_t& a : block) a = next_atom++;
        out.residues.push_back(std::move(block));
        out.seqs.push_back(res.seqs[ref]);
        out.seq_ns.push_back(res.seq_ns[ref]);
        out.insertion_codes.push_back(res.insertion_codes[ref]);
    }
    if (res.labeled) {
        // Used as a lookup from an original residue index to the position j in labeled whose
        // labels it carries, or none.
        const FirstPositions label_of(*res.labeled, r);
        std::vector<std::uint32_t> labeled;
        std::vector<std::vector<std::string>> labels;
        // Every selected occurrence of a labeled residue gets its own copy of the labels. For
        // example, labeled {2} with refs {2, 5, 2} gives labeled {0, 2}.
        for (std::size_t k = 0; k < refs.size(); ++k) {
            const std::uint32_t j = label_of.find(refs[k]);
            if (j == FirstPositions::none) continue;
            labeled.push_back(std::uint32_t(k));
            labels.push_back((*res.labels)[j]);
        }
        // The output keeps labeled and labels both present or both absent, never as empty lists.
        if (!labeled.empty()) {
            out.labeled = std::move(labeled);
            out.labels = std::move(labels);
        }
    }
    return out;
}

namespace {

// The rows of a table of parallel lists that every list has.
template <class... Lists>
std::size_t complete_rows(const Lists&... lists) {
    // Rows past the end of the shortest list are ignored: list sizes 4, 4 and 3 give 3 rows.
    return std::min({lists.size()...});
}

}  // namespace

// Each original chain that contains a selected residue becomes one new chain. New chains are
// created in the order in which selected residues first reach them, and their members are new
// residue indices. Helix and sheet rows survive only when their chain and both end residues
// survive. Chain labels follow their chain.
std::expected<Chains, EditError> new_chains_from_residue_subset(const Chains& chains,
                                                                std::span<const std::uint32_t> refs) {
    if (chains.labeled && !chains.labels) return std::unexpected(EditError{EditError::Kind::ChainLabelsMissing});
    if (chains.labeled && chains.labeled->size() != chains.labels->size()) {
        return std::unexpected(
            EditError{EditError::Kind::ChainLabelMismatch, chains.labeled->size(), chains.labels->size()});
    }
    constexpr std::uint32_t none = FirstPositions::none;
    const std::size_t count = refs.size();
    // Maps an original residue index to its first position in refs, or none when it is not
    // selected.
    const FirstPositions new_residue(refs);

    // For every selected residue (by its first position), the chains that contain it, in chain
    // order, each once: two passes over the chain lists fill a compact table.
    std::vector<std::uint32_t> start(count + 1, 0), last_chain(count, none);
    // First pass: count the chains for each selected residue. Chains are scanned in ascending c,
    // so last_chain[k] == c happens only when the same residue is listed twice in one chain, and
    // that repeat is not counted again.
    for (std::size_t c = 0; c < chains.chains.size(); ++c) {
        for (std::uint32_t i : chains.chains[c]) {
            const std::uint32_t k = new_residue.find(i);
            if (k == none || last_chain[k] == c) continue;
            last_chain[k] = std::uint32_t(c);
            ++start[k + 1];
        }
    }
    // Prefix sums turn counts into offsets: counts {2, 0, 1} give start {0, 2, 2, 3}.
    for (std::size_t k = 0; k < count; ++k) start[k + 1] += start[k];
    std::vector<std::uint32_t> chains_of(start[count]);
    // fill is each residue's write cursor. last_chain is reset so that the second pass skips
    // exactly the repeats the first pass skipped and writes exactly start[count] entries.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    std::fill(last_chain.begin(), last_chain.end(), none);
    for (std::size_t c = 0; c < chains.chains.size(); ++c) {
        for (std::uint32_t i : chains.chains[c]) {
            const std::uint32_t k = new_residue.find(i);
            if (k == none || last_chain[k] == c) continue;
            last_chain[k] = std::uint32_t(c);
            chains_of[fill[k]++] = std::uint32_t(c);
        }
    }

    Chains out;
    std::vector<std::uint32_t> counterpart(chains.chains.size(), none);
    std::vector<std::uint32_t> origin;
    // Duplicates in refs share the chain list of their first position, so each occurrence k is
    // appended to the same chains. For example, chains A = {0, 1} and B = {1, 2} with refs {2, 1}
    // give new chain 0 from B as {0, 1}, new chain 1 from A as {1}, and origin {B, A}.
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t first = new_residue.find(refs[k]);
        for (std::uint32_t p = start[first]; p < start[first + 1]; ++p) {
            const std::uint32_t c = chains_of[p];
            if (counterpart[c] == none) {
                counterpart[c] = std::uint32_t(out.chains.size());
                origin.push_back(c);
                out.chains.push_back(Chain{std::uint32_t(k)});
            } else {
                out.chains[counterpart[c]].push_back(std::uint32_t(k));
            }
        }
    }
    // Guards helix and sheet chain refs that fall outside the original chain list.
    auto new_chain = [&](std::uint32_t c) { return c < counterpart.size() ? counterpart[c] : none; };

    if (chains.alpha_helices) {
        const AlphaHelices& h = *chains.alpha_helices;
        AlphaHelices kept;
        const std::size_t rows =
            complete_rows(h.helix_ids, h.chain_refs, h.start_residues, h.end_residues, h.classes, h.lengths);
        for (std::size_t i = 0; i < rows; ++i) {
            const std::uint32_t c = new_chain(h.chain_refs[i]);
            // Both ends map to their first selected position, and a row is dropped when either end
            // or its chain is missing. Kept rows keep their ids, class and length unchanged.
            const std::uint32_t s = new_residue.find(h.start_residues[i]), e = new_residue.find(h.end_residues[i]);
            if (c == none || s == none || e == none) continue;
            kept.push(h.helix_ids[i], c, s, e, h.classes[i], h.lengths[i]);
        }
        // An empty table is left absent rather than stored.
        if (kept.size() > 0) out.alpha_helices = std::move(kept);
    }
    if (chains.beta_sheets) {
        const BetaSheets& b = *chains.beta_sheets;
        BetaSheets kept;
        const std::size_t rows = complete_rows(b.sheet_ids, b.strand_ids, b.strand_ordinals, b.num_strands,
                                               b.chain_refs, b.start_residues, b.end_residues, b.senses);
        for (std::size_t i = 0; i < rows; ++i) {
            const std::uint32_t c = new_chain(b.chain_refs[i]);
            const std::uint32_t s = new_residue.find(b.start_residues[i]), e = new_residue.find(b.end_residues[i]);
            if (c == none || s == none || e == none) continue;
            // Sheet rows are filtered the same way, with the chain and both ends remapped and the
            // other fields copied as they are.
            kept.push(b.sheet_ids[i], b.strand_ids[i], b.strand_ordinals[i], b.num_strands[i], c, s, e, b.senses[i]);
        }
        if (kept.size() > 0) out.beta_sheets = std::move(kept);
    }
    if (chains.labeled) {
        // Labels follow chains through origin: new chain nc takes the labels of original chain
        // origin[nc].
        const FirstPositions label_of(*chains.labeled, chains.chains.size());
        std::vector<std::uint32_t> labeled;
        std::vector<std::vector<std::string>> labels;
        for (std::size_t nc = 0; nc < origin.size(); ++nc) {
            const std::uint32_t j = label_of.find(origin[nc]);
            if (j == none) continue;
            labeled.push_back(std::uint32_t(nc));
            labels.push_back((*chains.labels)[j]);
        }
        if (!labeled.empty()) {
            out.labeled = std::move(labeled);
            out.labels = std::move(labels);
        }
    }
    return out;
}

namespace {

// Shifts every index of a list of index groups.
void shift_groups(std::vector<std::vector<std::uint32_t>>& groups, std::uint32_t offset) {
    // Adds offset to every index so that a group list from another structure refers past self's
    // entries.
    for (auto& group : groups) {
        for (std::uint32_t& i : group) i += offset;
    }
}

void shift(std::vector<std::uint32_t>& list, std::uint32_t offset) {
    for (std::uint32_t& i : list) i += offset;
}

// Result of merge_labels; on LabelMismatch the two mismatched sizes are written to the a and b
// out-parameters.
enum class LabelMerge : std::uint8_t { Done, LabelsMissing, LabelMismatch };

// Merges `other`'s labeled entries (indices shifted by `offset`) into `self`'s: a label list of
// an index that `self` already labels is extended, a new index is appended.
LabelMerge merge_labels(std::optional<std::vector<std::uint32_t>>& self_labeled,
                        std::optional<std::vector<std::vector<std::string>>>& self_labels,
                        std::optional<std::vector<std::uint32_t>>&& other_labeled,
                        std::optional<std::vector<std::vector<std::string>>>&& other_labels, std::uint32_t offset,
                        std::uint64_t& a, std::uint64_t& b) {
    if (!other_labeled) return LabelMerge::Done;
    // Indices are shifted before merging so that they refer to the combined numbering.
    shift(*other_labeled, offset);
    // When self has no labels, other's are taken over whole, which also covers other having
    // labeled without labels.
    if (!self_labeled) {
        self_labeled = std::move(other_labeled);
        self_labels = std::move(other_labels);
        return LabelMerge::Done;
    }
    if (!self_labels) return LabelMerge::Done;
    if (!other_labels) return LabelMerge::LabelsMissing;
    // The merge reads labels[i] for every labeled[i].
    if (self_labeled->size() != self_labels->size()) {
        a = self_labeled->size();
        b = self_labels->size();
        return LabelMerge::LabelMismatch;
    }
    if (other_labeled->size() != other_labels->size()) {
        a = other_labeled->size();
        b = other_labels->size();
        return LabelMerge::LabelMismatch;
    }
    // position maps a labeled index to its slot in self. try_emplace keeps the first slot when
    // self repeats an index.
    std::unordered_map<std::uint32_t, std::size_t> position;
    position.reserve(self_labeled->size() + other_labeled->size());
    for (std::size_t k = 0; k < self_labeled->size(); ++k) position.try_emplace((*self_labeled)[k], k);
    for (std::size_t i = 0; i < other_labeled->size(); ++i) {
        const std::uint32_t index = (*other_labeled)[i];
        std::vector<std::string>& labels = (*other_labels)[i];
        // A fresh index gets slot self_labeled->size(), which is exactly where the push_back below
        // puts it. A repeated index, from self or from earlier in other, has its label list
        // extended instead. For example, self {0: {"a"}} merged with other {0: {"b"}} at offset 0
        // gives {0: {"a", "b"}}.
        const auto [it, fresh] = position.try_emplace(index, self_labeled->size());
        if (fresh) {
            self_labeled->push_back(index);
            self_labels->push_back(std::move(labels));
        } else {
            append((*self_labels)[it->second], std::move(labels));
        }
    }
    return LabelMerge::Done;
}

// Only declared; the two specializations below each define how one table type is taken over or
// extended column by column.
template <class Table>
void take_or_append(std::optional<Table>& self, Table&& other);

template <>
void take_or_append(std::optional<AlphaHelices>& self, AlphaHelices&& other) {
    // An absent table takes over other's table whole; otherwise every column is appended, so row i
    // stays aligned across the columns.
    if (!self) {
        self = std::move(other);
        return;
    }
    append(self->helix_ids, std::move(other.helix_ids));
    append(self->chain_refs, std::move(other.chain_refs));
    append(self->start_residues, std::move(other.start_residues));
    append(self->end_residues, std::move(other.end_residues));
    append(self->classes, std::move(other.classes));
    append(self->lengths, std::move(other.lengths));
}

template <>
void take_or_append(std::optional<BetaSheets>& self, BetaSheets&& other) {
    if (!self) {
        self = std::move(other);
        return;
    }
    append(self->sheet_ids, std::move(other.sheet_ids));
    append(self->strand_ids, std::move(other.strand_ids));
    append(self->strand_ordinals, std::move(other.strand_ordinals));
    append(self->num_strands, std::move(other.num_strands));
    append(self->chain_refs, std::move(other.chain_refs));
    append(self->start_residues, std::move(other.start_residues));
    append(self->end_residues, std::move(other.end_residues));
    append(self->senses, std::move(other.senses));
}

}  // namespace

// The atom offset is the total entry count of self's residues: residues {0, 1} and {2} give offset
// 3, so other's {0} becomes {3}. The residue lists are appended before the labels are merged, so a
// label error returns with those lists already extended in self.
std::expected<void, ResiduesError> extend(Residues& self, Residues other) {
    std::uint64_t atom_entries = 0;
    for (const Residue& residue : self.residues) atom_entries += residue.size();
    const std::uint32_t atom_offset = std::uint32_t(atom_entries);
    const std::uint32_t residue_offset = std::uint32_t(self.residues.size());

    shift_groups(other.residues, atom_offset);
    append(self.residues, std::move(other.residues));
    append(self.seqs, std::move(other.seqs));
    append(self.seq_ns, std::move(other.seq_ns));
    append(self.insertion_codes, std::move(other.insertion_codes));

    std::uint64_t a = 0, b = 0;
    switch (merge_labels(self.labeled, self.labels, std::move(other.labeled), std::move(other.labels), residue_offset,
                         a, b)) {
        case LabelMerge::Done: return {};
        case LabelMerge::LabelsMissing: return std::unexpected(ResiduesError{ResiduesError::Kind::LabelsMissing});
        case LabelMerge::LabelMismatch: return std::unexpected(ResiduesError{ResiduesError::Kind::LabelMismatch, a, b});
    }
    return {};
}

// Chain indices in labels and tables are shifted by self's chain count, and residue indices by the
// total entry count of self's chains.
std::expected<void, TRCError::ChainsProblem> extend(Chains& self, Chains other) {
    std::uint64_t residue_entries = 0;
    for (const Chain& chain : self.chains) residue_entries += chain.size();
    const std::uint32_t residue_offset = std::uint32_t(residue_entries);
    const std::uint32_t chain_offset = std::uint32_t(self.chains.size());

    // Labels are merged first, and merge_labels returns its errors before changing self, so a
    // label error leaves self's chains unchanged.
    std::uint64_t a = 0, b = 0;
    switch (merge_labels(self.labeled, self.labels, std::move(other.labeled), std::move(other.labels), chain_offset, a,
                         b)) {
        case LabelMerge::Done: break;
        case LabelMerge::LabelsMissing: return std::unexpected(TRCError::ChainsProblem::LabelsMissing);
        case LabelMerge::LabelMismatch: return std::unexpected(TRCError::ChainsProblem::LabelMismatch);
    }

    shift_groups(other.chains, residue_offset);
    append(self.chains, std::move(other.chains));
    if (other.alpha_helices) {
        AlphaHelices& h = *other.alpha_helices;
        // Helix and sheet rows refer to chain and residue indices, so they get the same offsets as
        // the chain lists.
        shift(h.chain_refs, chain_offset);
        shift(h.start_residues, residue_offset);
        shift(h.end_residues, residue_offset);
        take_or_append(self.alpha_helices, std::move(h));
    }
    if (other.beta_sheets) {
        BetaSheets& s = *other.beta_sheets;
        shift(s.chain_refs, chain_offset);
        shift(s.start_residues, residue_offset);
        shift(s.end_residues, residue_offset);
        take_or_append(self.beta_sheets, std::move(s));
    }
    return {};
}

// Parts are extended in the order topology, residues, chains. The topology result is not
// inspected, and an error from residues or chains returns with the earlier parts already extended
// in self.
std::expected<void, TRCError> extend(TRC& self, TRC other) {
    extend(self.topology, std::move(other.topology));
    if (auto ok = extend(self.residues, std::move(other.residues)); !ok) {
        TRCError e{TRCError::Kind::InvalidResidues};
        e.residues = ok.error();
        return std::unexpected(e);
    }
    if (auto ok = extend(self.chains, std::move(other.chains)); !ok) {
        TRCError e{TRCError::Kind::InvalidChains};
        e.chains = ok.error();
        return std::unexpected(e);
    }
    return {};
}

// Returns a copy whose positions are replaced, and requires exactly one position per atom.
std::expected<TRC, EditError> with_geometry(const TRC& trc, std::span<const std::array<float, 3>> positions) {
    const std::size_t n = trc.topology.symbols.size();
    if (positions.size() != n) {
        return std::unexpected(EditError{EditError::Kind::GeometryPositionCount, positions.size(), n});
    }
    TRC out = trc;
    // The resize makes the geometry exactly 3 * n long, whatever length the copied geometry had.
    out.topology.geometry.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 3; ++k) out.topology.geometry[3 * i + k] = positions[i][k];
    }
    return out;
}

// The new fragments must partition the atoms: each atom must be in range, in at most one fragment,
// and in some fragment. The per-fragment charge sums are then recomputed from the per-atom
// charges.
std::expected<TRC, EditError> with_fragments(const TRC& trc, std::vector<Fragment> fragments) {
    using K = EditError::Kind;
    const Topology& t = trc.topology;
    const std::size_t n = t.symbols.size();
    std::vector<bool> seen(n, false);
    for (std::size_t f = 0; f < fragments.size(); ++f) {
        for (std::uint32_t atom : fragments[f]) {
            // The error carries the fragment index, the atom and the atom count.
            if (atom >= n) return std::unexpected(EditError{K::FragmentAtomOutOfRange, f, atom, n});
            if (seen[atom]) return std::unexpected(EditError{K::AtomInMultipleFragments, atom});
            seen[atom] = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Reports the lowest-indexed atom that no fragment lists.
        if (!seen[i]) return std::unexpected(EditError{K::AtomNotInFragment, i});
    }
    // The sums read one charge per fragment atom.
    auto length_error = [](TopologyError::Kind kind, std::size_t a, std::size_t b) {
        EditError e{K::InvalidTopology};
        e.topology = TopologyError{kind, a, b};
        return std::unexpected(e);
    };
    if (t.formal_charges && t.formal_charges->size() != n) {
        return length_error(TopologyError::Kind::InvalidFormalChargesLength, t.formal_charges->size(), n);
    }
    if (t.partial_charges && t.partial_charges->size() != n) {
        return length_error(TopologyError::Kind::InvalidPartialChargesLength, t.partial_charges->size(), n);
    }

    TRC out = trc;
    Topology& o = out.topology;
    // All three per-fragment lists are cleared. Only the charge sums whose per-atom source exists
    // are rebuilt, so fragment_multiplicities stays absent in the result.
    o.fragment_formal_charges.reset();
    o.fragment_partial_charges.reset();
    o.fragment_multiplicities.reset();
    if (t.formal_charges) {
        o.fragment_formal_charges.emplace();
        o.fragment_formal_charges->reserve(fragments.size());
        for (const Fragment& fragment : fragments) {
            // Summing in unsigned 32-bit makes overflow wrap instead of being signed overflow. The
            // cast back still gives the ordinary result: charges {1, -2} give -1.
            std::uint32_t sum = 0;  // wrapping 32-bit sum
            for (std::uint32_t a : fragment) sum += std::uint32_t((*t.formal_charges)[a]);
            o.fragment_formal_charges->push_back(std::int32_t(sum));
        }
    }
    if (t.partial_charges) {
        o.fragment_partial_charges.emplace();
        o.fragment_partial_charges->reserve(fragments.size());
        for (const Fragment& fragment : fragments) {
            // Starting at -0.0 leaves any addition unchanged, so an empty fragment yields -0.0,
            // while fragments whose charges are all +0.0 yield +0.0.
            float sum = -0.0f;
            for (std::uint32_t a : fragment) sum += (*t.partial_charges)[a];
            o.fragment_partial_charges->push_back(sum);
        }
    }
    // The fragments are moved in only after the sum loops above have finished reading them.
    o.fragments = std::move(fragments);
    return out;
}

}  // namespace zyk
