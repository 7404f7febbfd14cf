// The PDB reader's loop: lines into models, for either line policy (strict: line.hpp; lenient:
// lenient.hpp). The residues, chains and fragments of a model are assembled by
// convert/assembly.hpp; what is PDB's own stays here: the residue keys, SEQRES residues, CONECT
// bonds, HELIX and SHEET records. Each policy is instantiated in a translation unit of its own
// (reader.cpp, lenient.cpp), so that the strict reader is compiled exactly as when it was the
// only one.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>
#include <unordered_map>

#include "convert/assembly.hpp"
#include "convert/pdb/lenient.hpp"
#include "convert/pdb/reader.hpp"
#include "log.hpp"
#include "text.hpp"

namespace zyk::pdb {
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
// An ATOM or HETATM line must reach its element columns (77-78).
constexpr std::size_t shortest_atom_line = 78;
// Atoms reserved for a first model at most (more only as they come): a short text reserves what
// it can hold, a long one with many models does not reserve the whole text for the first.
constexpr std::size_t first_model_atoms = 4096;

template <class T>
std::string num(T v) {
    std::string s;
    text::append_int(s, v);
    return s;
}

// Residue keys: chain, number, insertion code ("~" for none), name. A chain's keys order by
// number, then insertion code, then name, byte-wise: "52A" < "52B" < "52".
constexpr std::string_view no_insertion_code = "~";
constexpr convert::KeyOrder residue_order = convert::by_number_code_name;

// A CONECT pair as serial numbers, with the line that lists it (for errors).
struct Pair {
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t line;
};

// What one MODEL ... ENDMDL section (or the whole text without MODEL lines) collects.
struct Section {
    std::vector<Element> symbols;
    std::vector<float> geometry;
    std::vector<std::string> names;
    std::vector<std::int32_t> charges;
    std::vector<std::uint32_t> serials;
    convert::ResidueAssembly residues{residue_order};
    std::vector<Pair> bonds;
    bool open = false;

    void reserve(std::size_t atoms) {
        symbols.reserve(atoms);
        geometry.reserve(3 * atoms);
        names.reserve(atoms);
        charges.reserve(atoms);
        serials.reserve(atoms);
        residues.reserve(atoms);
    }

    // Ready for the next model: the per-atom lists went to the structure; the residue assembly
    // keeps its storage.
    void start_next() {
        convert::ResidueAssembly kept = std::move(residues);
        kept.clear();
        *this = Section{};
        residues = std::move(kept);
    }

    // Gives back what a first model reserved beyond twice its atoms (the lists become the
    // structure's and live on with it).
    void release_unused() {
        const std::size_t n = symbols.size();
        if (symbols.capacity() <= 2 * n + 64) return;
        symbols.shrink_to_fit();
        geometry.shrink_to_fit();
        names.shrink_to_fit();
        charges.shrink_to_fit();
        serials.shrink_to_fit();
    }
};

// Serial number -> index of the first atom with it.
class SerialIndex {
public:
    explicit SerialIndex(const std::vector<std::uint32_t>& serials) {
        const auto [lowest, highest] = std::minmax_element(serials.begin(), serials.end());
        first_ = serials.empty() ? 0 : *lowest;
        const std::uint32_t span = serials.empty() ? 0 : *highest - first_;
        // A table over the range of serials when they are about as many as it has entries
        // (a ligand numbered from 2152 on, say); a hash map otherwise.
        dense_ = std::uint64_t(span) <= 4 * std::uint64_t(serials.size()) + 1024;
        if (dense_) {
            table_.assign(std::size_t(span) + 1, none);
            for (std::size_t i = 0; i < serials.size(); ++i) {
                if (table_[serials[i] - first_] == none) table_[serials[i] - first_] = std::uint32_t(i);
            }
        } else {
            map_.reserve(serials.size());
            for (std::size_t i = 0; i < serials.size(); ++i) map_.try_emplace(serials[i], std::uint32_t(i));
        }
    }

    std::uint32_t find(std::uint32_t serial) const {
        if (dense_) return serial >= first_ && serial - first_ < table_.size() ? table_[serial - first_] : none;
        const auto it = map_.find(serial);
        return it == map_.end() ? none : it->second;
    }

private:
    bool dense_ = true;
    std::uint32_t first_ = 0;
    std::vector<std::uint32_t> table_;
    std::unordered_map<std::uint32_t, std::uint32_t> map_;
};

// CONECT pairs -> bonds. A pair listed k times is a bond of order k; a pair listed in both
// directions counts in the direction seen first, and the bonds are listed in ascending order of
// their pairs in that direction (not of the smaller atom first, as convert::BondTable lists).
// With `strict`, a serial that no atom has is an error; otherwise the pair is skipped.
std::expected<std::vector<Bond>, Error> resolve_bonds(const std::vector<Pair>& pairs, const SerialIndex& index,
                                                      bool strict) {
    if (pairs.empty()) return std::vector<Bond>{};
    struct Counted {
        std::uint32_t a, b, count;
        Pair serials;
    };
    // The atom pairs in the order listed, then grouped by unordered pair (sorting, not hashing:
    // no allocation per pair), each group in listing order.
    struct Listed {
        std::uint64_t key;
        std::uint32_t order, a, b;
        Pair serials;
    };
    std::vector<Listed> listed;
    listed.reserve(pairs.size());
    for (const Pair& p : pairs) {
        const std::uint32_t a = index.find(p.first);
        if (a == none) {
            if (strict) return std::unexpected(Error::invalid_connection(p.first, p.line));
            continue;
        }
        const std::uint32_t b = index.find(p.second);
        if (b == none) {
            if (strict) return std::unexpected(Error::invalid_connection(p.second, p.line));
            continue;
        }
        if (a == b) continue;  // an atom is not bonded to itself
        listed.push_back({convert::pair_key(a, b), std::uint32_t(listed.size()), a, b, p});
    }
    std::sort(listed.begin(), listed.end(),
              [](const Listed& x, const Listed& y) { return x.key != y.key ? x.key < y.key : x.order < y.order; });
    std::vector<Counted> found;
    for (std::size_t i = 0; i < listed.size();) {
        // The pair counts in the direction it was listed first; the other one does not count.
        const Listed& first = listed[i];
        Counted c{first.a, first.b, 0, first.serials};
        for (; i < listed.size() && listed[i].key == first.key; ++i) c.count += listed[i].a == first.a ? 1U : 0U;
        found.push_back(c);
    }
    std::sort(found.begin(), found.end(),
              [](const Counted& x, const Counted& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    std::vector<Bond> bonds;
    bonds.reserve(found.size());
    for (const Counted& c : found) {
        // Six is the highest order there is: more repetitions than that are clamped.
        if (c.count > 6) {
            ZYK_WARN(log::target_pdb, "CONECT lists the bond between atoms " + num(c.serials.first) + " and " +
                                          num(c.serials.second) + " " + num(c.count) +
                                          " times; using bond order 6 (Sextuple)");
        }
        const auto order = static_cast<BondOrder>(std::min<std::uint32_t>(c.count, 6));
        bonds.push_back(Bond{std::min(c.a, c.b), std::max(c.a, c.b), order});
    }
    return bonds;
}

struct FileState {
    std::map<std::string, std::vector<std::string>, std::less<>> seqres;
    std::map<std::string, std::int32_t, std::less<>> dbref;
    std::vector<Helix> helices;
    std::vector<Sheet> sheets;
    std::vector<Pair> file_bonds;
    std::vector<TRC> models;
    std::vector<std::vector<std::uint32_t>> model_serials;
};

std::optional<HelixClass> helix_class_of(std::int32_t code) {
    if (code < 1 || code > 10) return std::nullopt;
    return helix_class_from_code(std::uint8_t(code));
}

std::optional<StrandSense> sense_of(std::int32_t sense, std::int32_t strand) {
    if (sense == -1) return StrandSense::AntiParallel;
    if (sense == 1) return StrandSense::Parallel;
    if (sense == 0 && strand == 1) return StrandSense::First;
    return std::nullopt;
}

// The strict reader's line policy is line.hpp's parsers themselves: nothing to keep.
struct StrictLines {};

// One reader for both line policies; `Lenient` selects LenientLines at compile time, so that
// the strict reader's loop is the one it has always been.
template <bool Lenient>
class Reader {
public:
    using Policy = std::conditional_t<Lenient, LenientLines, StrictLines>;

    Reader(std::string_view contents, bool include_seqres, Policy policy)
        : contents_(contents), include_seqres_(include_seqres), policy_(std::move(policy)) {}

    std::expected<std::vector<TRC>, Error> run() {
        text::Lines lines(contents_);
        std::string_view line;
        std::uint32_t number = 0;
        while (lines.next(line)) {
            if (number < none) ++number;
            remaining_ = lines.remaining_bytes();
            if (auto ok = process(line, number); !ok) {
                ok.error().locate(number, line.size());
                return std::unexpected(std::move(ok.error()));
            }
        }
        if (auto ok = end_section(true); !ok) return std::unexpected(std::move(ok.error()));
        if (!saw_atom_record_) {
            // Handing over a file name instead of the file's text reads as one line of an
            // unknown record: say why the result is empty.
            ZYK_WARN(log::target_pdb, "no ATOM or HETATM records in " + num(number) + " line(s) of text" +
                                          (number == 1 ? "; was a file name passed instead of the file's contents?"
                                                       : "; no models read"));
        }
        if (!file_.file_bonds.empty()) {
            for (std::size_t m = 0; m < file_.models.size(); ++m) {
                const SerialIndex index(file_.model_serials[m]);
                auto bonds = resolve_bonds(file_.file_bonds, index, true);
                if (!bonds) return std::unexpected(std::move(bonds.error()));
                auto& connectivity = *file_.models[m].topology.connectivity;
                connectivity.insert(connectivity.end(), bonds->begin(), bonds->end());
            }
        }
        return std::move(file_.models);
    }

private:
    std::expected<void, Error> process(std::string_view text, std::uint32_t number) {
        RecordKind kind;
        if constexpr (Lenient) {
            auto read = policy_.record_kind(text, number);
            if (!read) return std::unexpected(std::move(read.error()));
            if (!*read) return {};
            kind = **read;
        } else {
            auto read = record_kind(text);
            if (!read) return std::unexpected(std::move(read.error()));
            kind = *read;
        }
        const PaddedLine line{text, number, tracing_, std::size_t(contents_.data() + contents_.size() - text.data())};
        switch (kind) {
            case RecordKind::Atom: {
                saw_atom_record_ = true;
                // A first model reserves for the atoms the text can hold, up to a bound.
                if (section_.symbols.capacity() == 0) [[unlikely]]
                    section_.reserve(std::min(remaining_ / shortest_atom_line + 1, first_model_atoms));
                if constexpr (Lenient) {
                    if (auto ok = policy_.parse_atom_fields(line, atom_); !ok) return ok;
                } else {
                    if (auto ok = parse_atom_fields(line, atom_); !ok) return ok;
                }
                add_atom();
                return {};
            }
            case RecordKind::Conect: {
                serials_.clear();
                if (auto ok = parse_conect(line, serials_); !ok) return ok;
                if (serials_.size() >= 2) {
                    auto& target = section_.open ? section_.bonds : file_.file_bonds;
                    for (std::size_t i = 1; i < serials_.size(); ++i)
                        target.push_back({serials_[0], serials_[i], number});
                }
                return {};
            }
            case RecordKind::Seqres: {
                auto s = try_from_seqres(line);
                if (!s) return std::unexpected(std::move(s.error()));
                auto& names = file_.seqres[s->chain_id];
                for (std::string& name : s->res_names) names.push_back(std::move(name));
                return {};
            }
            case RecordKind::Dbref: {
                auto d = try_from_dbref(line);
                if (!d) return std::unexpected(std::move(d.error()));
                file_.dbref.try_emplace(std::move(d->chain_id), d->seq_begin);
                return {};
            }
            case RecordKind::Helix: {
                auto h = try_from_helix(line);
                if (!h) return std::unexpected(std::move(h.error()));
                file_.helices.push_back(std::move(*h));
                return {};
            }
            case RecordKind::Sheet: {
                auto s = try_from_sheet(line);
                if (!s) return std::unexpected(std::move(s.error()));
                file_.sheets.push_back(std::move(*s));
                return {};
            }
            case RecordKind::Model:
                if constexpr (Lenient) {
                    // A MODEL line inside a model with atoms: its ENDMDL is missing.
                    if (section_.open && !section_.symbols.empty()) {
                        policy_.note_unclosed_model(number);
                        if (auto ok = end_section(false); !ok) return ok;
                    }
                }
                section_.open = true;
                return {};
            case RecordKind::Endmdl: return end_section(false);
            case RecordKind::Ter:
                // Never fails and carries nothing we keep; parsed only for its field trace.
                if (tracing_) (void)try_from_ter(line);
                return {};
            case RecordKind::Other:
            case RecordKind::End: return {};
        }
        return {};
    }

    void add_atom() {
        Section& s = section_;
        s.open = true;
        const AtomFields& a = atom_;
        if (a.alt_loc && *a.alt_loc != "A") return;  // only the first alternate location is kept
        s.symbols.push_back(a.element);
        s.geometry.push_back(a.x);
        s.geometry.push_back(a.y);
        s.geometry.push_back(a.z);
        // The residue table stores the file's insertion code, or none.
        s.residues.add_atom({a.chain_id, a.res_seq, a.i_code ? *a.i_code : no_insertion_code, a.res_name},
                            a.i_code ? *a.i_code : std::string_view{});
        s.serials.push_back(a.serial);
        s.names.emplace_back(a.name);
        s.charges.push_back(a.charge);
    }

    std::expected<void, Error> end_section(bool at_end) {
        Section& s = section_;
        std::size_t previous = 0;
        if (!s.symbols.empty()) {
            previous = s.symbols.size();
            s.release_unused();
            auto model = finish(s);
            if (!model) return std::unexpected(std::move(model.error()));
            file_.models.push_back(std::move(*model));
            file_.model_serials.push_back(std::move(s.serials));
        } else {
            if (at_end && s.open) {
                ZYK_WARN(log::target_pdb, "No ATOM lines found despite being in a model; PDB file may be malformed");
            }
            if (!s.bonds.empty()) {
                ZYK_WARN(log::target_pdb,
                         "CONECT lines found but no ATOM lines found for this model; PDB file may be malformed");
            }
        }
        if (at_end) return {};
        section_.start_next();
        // The next model is most likely the same size; never reserve more than the text left
        // could hold.
        section_.reserve(std::min(previous, remaining_ / shortest_atom_line + 1));
        return {};
    }

    std::expected<TRC, Error> finish(Section& s) {
        s.residues.sort();
        if (!file_.seqres.empty()) add_seqres_residues(s);
        convert::AssembledResidues assembled = s.residues.finish();
        TRC trc{make_topology({}, {}), std::move(assembled.residues), std::move(assembled.chains)};
        add_helices_and_sheets(assembled.index, trc.chains);

        auto fragments = convert::fragments_of(trc.residues, s.charges);
        if (!fragments) return std::unexpected(Error::atom_charges_should_zip());
        Topology& top = trc.topology;
        top.symbols = std::move(s.symbols);
        top.geometry = std::move(s.geometry);
        top.labels = std::move(s.names);
        top.formal_charges = std::move(s.charges);
        // Model bonds never fail: pairs naming a serial the model lacks are skipped.
        top.connectivity.emplace();
        if (!s.bonds.empty()) {
            top.connectivity = resolve_bonds(s.bonds, SerialIndex(s.serials), false).value_or(std::vector<Bond>{});
        }
        top.fragments = std::move(fragments->fragments);
        top.fragment_formal_charges = std::move(fragments->formal_charges);
        return trc;
    }

    // The HELIX and SHEET records whose chain and end residues the model has.
    void add_helices_and_sheets(const convert::ResidueIndex& index, Chains& chains) const {
        for (const Helix& h : file_.helices) {
            const auto chain = index.chain(h.init_chain_id);
            const auto start = index.residue({h.init_chain_id, h.init_seq_num, h.init_i_code, h.init_res_name});
            const auto end = index.residue({h.end_chain_id, h.end_seq_num, h.end_i_code, h.end_res_name});
            if (!chain || !start || !end) continue;
            // Room for the helices a file lists, which every model of it mostly has.
            if (!chains.alpha_helices) chains.alpha_helices.emplace().reserve(file_.helices.size());
            chains.alpha_helices->push(
                h.helix_id, *chain, *start, *end, helix_class_of(h.helix_class),
                h.length > 0 ? std::optional<std::uint32_t>(std::uint32_t(h.length)) : std::nullopt);
        }
        for (const Sheet& sh : file_.sheets) {
            const auto chain = index.chain(sh.init_chain_id);
            const auto start = index.residue({sh.init_chain_id, sh.init_seq_num, sh.init_i_code, sh.init_res_name});
            const auto end = index.residue({sh.end_chain_id, sh.end_seq_num, sh.end_i_code, sh.end_res_name});
            if (!chain || !start || !end) continue;
            if (!chains.beta_sheets) chains.beta_sheets.emplace().reserve(file_.sheets.size());
            chains.beta_sheets->push(
                sh.sheet_id, num(sh.strand),
                sh.strand > 0 ? std::optional<std::uint32_t>(std::uint32_t(sh.strand)) : std::nullopt,
                sh.num_strands > 0 ? std::optional<std::uint32_t>(std::uint32_t(sh.num_strands)) : std::nullopt, *chain,
                *start, *end, sense_of(sh.sense, sh.strand));
        }
    }

    // Adds the residues SEQRES lists that this model lacks (or reports them), chain by chain.
    void add_seqres_residues(Section& s) {
        for (const auto& [chain, names] : file_.seqres) {
            const std::span<const std::uint32_t> run = s.residues.chain(chain);
            if (run.empty()) continue;
            // Copies: adding residues moves the assembly's keys.
            const convert::ResidueKey first_key = s.residues.key(run.front());
            const std::int64_t first = first_key.number;
            const std::int64_t last = s.residues.key(run.back()).number;

            // DBREF gives the number of the first SEQRES residue when it agrees with the
            // residue names: a sequence that starts with residues outside the database
            // segment (expression tags) has its DBREF number on a later residue, and numbering
            // from it would shift every residue added from SEQRES. Otherwise the first
            // residue's name places the sequence.
            const std::int64_t count = std::int64_t(names.size());
            const std::string_view first_name = first_key.name;
            std::int64_t start;
            const auto d = file_.dbref.find(chain);
            const std::int64_t from_dbref = d != file_.dbref.end() ? first - d->second : -1;
            if (d != file_.dbref.end() && from_dbref >= 0 && from_dbref < count &&
                names[std::size_t(from_dbref)] == first_name) {
                start = d->second;
            } else {
                const auto pos = std::find(names.begin(), names.end(), first_name);
                if (pos == names.end()) {
                    // A log message, built only when someone listens.
                    // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                    ZYK_WARN(log::target_pdb, "WARNING: chain " + chain +
                                                  ": could not align SEQRES with ATOM records (residue " +
                                                  std::string(first_name) + " at seq_n " + num(first) +
                                                  " not found in SEQRES). Skipping SEQRES processing for this chain.");
                    continue;
                }
                start = first - std::int64_t(pos - names.begin());
            }

            std::vector<std::pair<std::string_view, std::int64_t>> missing;
            // The chain's residues are in number order and the sequence's numbers ascend: one walk
            // through both finds the numbers the model has.
            std::size_t at = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::int64_t n = start + std::int64_t(i);
                if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                    continue;
                while (at < run.size() && s.residues.key(run[at]).number < n) ++at;
                if (at < run.size() && s.residues.key(run[at]).number == n) continue;
                if (include_seqres_) {
                    s.residues.add_residue({chain, std::int32_t(n), no_insertion_code, names[i]}, {});
                } else if (first < n && n < last) {
                    missing.emplace_back(names[i], n);
                }
            }
            if (include_seqres_) {
                const std::int64_t leading = std::max<std::int64_t>(0, first - start);
                const std::int64_t trailing = std::max<std::int64_t>(0, (start + count - 1) - last);
                if (leading + trailing > 10) {
                    ZYK_WARN(log::target_pdb,
                             "WARNING: chain " + chain + " has " + num(leading + trailing) +
                                 " empty terminal residues from SEQRES (resolved range: " + num(first) + "-" +
                                 num(last) + ", SEQRES range: " + num(start) + "-" + num(start + count - 1) +
                                 "). Use from_pdb_with_options(..., false) to exclude them.");
                }
            }
            if (!missing.empty()) {
                ZYK_WARN(log::target_pdb, [&] {
                    std::string m = "WARNING: chain " + chain + " has " + num(missing.size()) +
                                    " missing internal residue(s) from SEQRES that are being omitted because "
                                    "include_seqres is false: ";
                    for (std::size_t i = 0; i < missing.size(); ++i) {
                        if (i > 0) m += ", ";
                        m += missing[i].first;
                        m += ' ';
                        m += num(missing[i].second);
                    }
                    return m;
                }());
            }
        }
    }

    std::string_view contents_;
    bool include_seqres_;
    // Listeners are fixed for the duration of a call: decide once whether fields are traced.
    bool tracing_ = log::enabled(log::Level::Debug);
    std::size_t remaining_ = 0;
    bool saw_atom_record_ = false;
    FileState file_;
    Section section_;
    AtomFields atom_;
    std::vector<std::uint32_t> serials_;
    [[no_unique_address]] Policy policy_;
};

}  // namespace
}  // namespace zyk::pdb
