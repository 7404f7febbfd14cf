#include "perceive.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "diag.hpp"
#include "text.hpp"

namespace zyk {
namespace {

using A = AminoAcidAtom;
constexpr std::uint32_t no_residue = std::numeric_limits<std::uint32_t>::max();
constexpr float covalent_binder_distance = 2.5f;
constexpr float peptide_bond_distance = 2.0f;

// ---- guarded access to an unchecked record ----

Element element_of(const Topology& t, std::uint32_t atom) {
    return atom < t.symbols.size() ? t.symbols[atom] : Element::X;
}

// The label of an atom; empty when labels are absent or too short (an empty label never parses).
std::string_view label_of(const std::vector<std::string>* labels, std::uint32_t atom) {
    if (!labels || atom >= labels->size()) return {};
    return (*labels)[atom];
}

// The atom names the labels give, each label parsed once (perception asks for most of them
// several times); nothing for a label that names no atom, or for an atom without a label.
class AtomNames {
public:
    explicit AtomNames(const std::vector<std::string>* labels)
        : labels_(labels), codes_(labels ? labels->size() : 0, unread) {}

    std::optional<AminoAcidAtom> operator()(std::uint32_t atom) const {
        if (atom >= codes_.size()) return std::nullopt;
        std::uint8_t code = codes_[atom];
        if (code == unread) [[unlikely]]
            code = read(atom);
        if (code == no_name) return std::nullopt;
        return static_cast<AminoAcidAtom>(code);
    }

private:
    static constexpr std::uint8_t unread = 0xFF, no_name = 0xFE;
    static_assert(amino_acid_atom_count < no_name);

    [[gnu::noinline]] std::uint8_t read(std::uint32_t atom) const {
        const auto name = parse_amino_acid_atom((*labels_)[atom]);
        codes_[atom] = name ? static_cast<std::uint8_t>(*name) : no_name;
        return codes_[atom];
    }

    const std::vector<std::string>* labels_;
    mutable std::vector<std::uint8_t> codes_;
};

std::optional<std::array<float, 3>> position_of(const Topology& t, std::uint32_t atom) {
    const std::size_t i = std::size_t(atom) * 3;
    if (i + 3 > t.geometry.size()) return std::nullopt;
    return std::array<float, 3>{t.geometry[i], t.geometry[i + 1], t.geometry[i + 2]};
}

// Distance in single precision, summed in x, y, z order: the cut-offs compare against it.
float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const std::vector<std::string>* labels_or_null(const TRC& trc) {
    return trc.topology.labels ? &*trc.topology.labels : nullptr;
}

std::optional<AminoAcidSeq> kind_of(const Residues& res, std::size_t r) {
    if (r >= res.seqs.size() || !is_amino_acid(res.seqs[r])) return std::nullopt;
    return *from_pdb_std_name(res.seqs[r]);
}

std::optional<std::int32_t> seq_n_of(const Residues& res, std::size_t r) {
    if (r >= res.seq_ns.size()) return std::nullopt;
    return res.seq_ns[r];
}

using Kinds = std::vector<std::optional<AminoAcidSeq>>;

// The kind of each residue for the per-residue work. A residue without atoms (a sequence
// position the readers add where the coordinates have no residue) has nothing to check or
// perceive, so it has no kind: otherwise every structure with an unresolved loop would fail
// the completeness check and get no bonds at all.
Kinds residue_kinds(const Residues& res) {
    Kinds kinds(res.residues.size());
    // Neighbouring residues mostly share a name: reuse the previous answer.
    std::string_view last_name;
    std::optional<AminoAcidSeq> last_kind;
    bool have_last = false;
    const std::size_t named = std::min(kinds.size(), res.seqs.size());  // beyond: no name, no kind
    for (std::size_t r = 0; r < named; ++r) {
        if (res.residues[r].empty()) continue;
        const std::string_view name = res.seqs[r];
        if (!have_last || name != last_name) {
            last_kind = kind_of(res, r);
            last_name = name;
            have_last = true;
        }
        kinds[r] = last_kind;
    }
    return kinds;
}

// For each atom, the first residue (in residue order) that lists it.
std::vector<std::uint32_t> atom_owners(const TRC& trc) {
    std::vector<std::uint32_t> owner(trc.topology.symbols.size(), no_residue);
    const auto& residues = trc.residues.residues;
    for (std::size_t r = 0; r < residues.size(); ++r) {
        for (std::uint32_t a : residues[r]) {
            if (a < owner.size() && owner[a] == no_residue) owner[a] = std::uint32_t(r);
        }
    }
    return owner;
}

std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t(a) << 32) | b;
}

// The unordered atom pairs of a bond list, grouped by their smaller atom (atoms beyond the atom
// count share one overflow group). Bond lists are mostly in atom order, so building and querying
// stay cache-friendly where a hash set would not; each group is sorted, so a query costs the
// logarithm of one atom's degree whatever the input.
class BondIndex {
public:
    BondIndex(std::span<const Bond> bonds, std::size_t atom_count) : groups_(atom_count + 1) {
        start_.assign(groups_ + 1, 0);
        for (const Bond& b : bonds) ++start_[group(std::min(b.first, b.second)) + 1];
        for (std::size_t g = 0; g < groups_; ++g) start_[g + 1] += start_[g];
        partners_.resize(bonds.size());
        std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
        for (const Bond& b : bonds) {
            const std::uint32_t lo = std::min(b.first, b.second), hi = std::max(b.first, b.second);
            partners_[fill[group(lo)]++] = pair_key(lo, hi);
        }
        for (std::size_t g = 0; g < groups_; ++g) {
            if (start_[g + 1] - start_[g] > 1)
                std::sort(partners_.begin() + long(start_[g]), partners_.begin() + long(start_[g + 1]));
        }
    }

    bool contains(std::uint32_t a, std::uint32_t b) const {
        const std::size_t g = group(std::min(a, b));
        return std::binary_search(partners_.begin() + long(start_[g]), partners_.begin() + long(start_[g + 1]),
                                  pair_key(a, b));
    }

private:
    std::size_t group(std::uint32_t atom) const { return std::min<std::size_t>(atom, groups_ - 1); }

    std::size_t groups_;
    std::vector<std::uint64_t> start_;
    std::vector<std::uint64_t> partners_;  // full pair keys, so the overflow group stays exact
};

// ---- the neighbour search of the covalent-binder test ----

void append_point(std::string& out, const std::array<float, 3>& p) {
    out += '[';
    for (int k = 0; k < 3; ++k) {
        if (k) out += ", ";
        text::append_shortest(out, p[std::size_t(k)], text::FloatStyle::Debug);
    }
    out += ']';
}

void report_near(const std::array<float, 3>& point, const std::array<float, 3>& position, float d) {
    std::string line;
    append_point(line, point);
    line += " :: ";
    append_point(line, position);
    line += " :: ";
    text::append_shortest(line, d, text::FloatStyle::Display);
    line += '\n';
    diag::err(line);
}

// The atoms of the non-amino-acid residues, in residue order, scanned by the first queries and
// then indexed by a uniform grid so that each serine looks only at its neighbourhood. Results
// and diagnostics are those of a scan of the whole list in order. Built on first use: most
// structures never ask.
class NearSearch {
public:
    explicit NearSearch(const TRC& trc) : trc_(trc) {}

    std::vector<std::uint32_t> query(const std::array<float, 3>& point, float threshold) {
        collect();
        std::vector<std::uint32_t> hits;  // positions in `sequence_`
        // The first few queries scan the list (most structures ask a few times, if at all);
        // later ones pay for the grid once.
        const bool scan = queries_ < scans_before_grid;
        ++queries_;
        if (!finite(point)) {
            // No distance to a non-finite point compares as small.
        } else if (!scan && threshold < cell_size * 0.99f) {
            build_grid();
            const Cell c = cell_of(point);
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    const Cell lo{c[0] + dx, c[1] + dy, c[2] - 1}, hi{c[0] + dx, c[1] + dy, c[2] + 1};
                    auto it = std::lower_bound(cells_.begin(), cells_.end(), lo,
                                               [](const Entry& e, const Cell& k) { return e.cell < k; });
                    for (; it != cells_.end() && it->cell <= hi; ++it) consider(point, threshold, it->slot, hits);
                }
            }
            std::sort(hits.begin(), hits.end());
        } else {
            for (std::uint32_t slot = 0; slot < sequence_.size(); ++slot) consider(point, threshold, slot, hits);
        }
        std::vector<std::uint32_t> atoms;
        atoms.reserve(hits.size());
        for (std::uint32_t slot : hits) {
            const std::uint32_t atom = sequence_[slot];
            const auto position = *position_of(trc_.topology, atom);
            report_near(point, position, distance(position, point));
            atoms.push_back(atom);
        }
        return atoms;
    }

private:
    // Cells of 4 Å, more than the cut-off in use, so that the 3x3x3 block around a point holds
    // every atom whose single-precision distance can come out within it. A coordinate names its
    // cell by floor(v / 4); beyond 2^62 Å, where neighbouring floats are far more than a cell
    // apart, each value is a cell of its own, named outside the range of the ordinary ones.
    // Non-finite positions are never near anything and stay out of the grid.
    using Cell = std::array<std::int64_t, 3>;
    struct Entry {
        Cell cell;
        std::uint32_t slot;
    };
    static constexpr float cell_size = 4.0f;

    static bool finite(const std::array<float, 3>& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
    static std::int64_t cell_id(float v) {
        constexpr double huge = 4611686018427387904.0;  // 2^62
        if (std::fabs(double(v)) < huge) return std::int64_t(std::floor(double(v) / double(cell_size)));
        const auto bits = std::bit_cast<std::uint32_t>(v);
        const std::int64_t id = (std::int64_t(1) << 61) + std::int64_t(bits & 0x7FFFFFFFu);
        return (bits >> 31) ? -id : id;
    }
    static Cell cell_of(const std::array<float, 3>& p) { return {cell_id(p[0]), cell_id(p[1]), cell_id(p[2])}; }

    void consider(const std::array<float, 3>& point, float threshold, std::uint32_t slot,
                  std::vector<std::uint32_t>& hits) const {
        const auto position = position_of(trc_.topology, sequence_[slot]);
        if (position && distance(*position, point) <= threshold) hits.push_back(slot);
    }

    void collect() {
        if (collected_) return;
        collected_ = true;
        const auto& residues = trc_.residues.residues;
        for (std::uint32_t r : non_amino_acid_iter(trc_.residues)) {
            for (std::uint32_t a : residues[r]) sequence_.push_back(a);
        }
    }

    void build_grid() {
        if (built_) return;
        built_ = true;
        cells_.reserve(sequence_.size());
        for (std::uint32_t slot = 0; slot < sequence_.size(); ++slot) {
            const auto p = position_of(trc_.topology, sequence_[slot]);
            if (p && finite(*p)) cells_.push_back({cell_of(*p), slot});
        }
        std::sort(cells_.begin(), cells_.end(),
                  [](const Entry& a, const Entry& b) { return a.cell != b.cell ? a.cell < b.cell : a.slot < b.slot; });
    }

    static constexpr std::uint32_t scans_before_grid = 8;

    const TRC& trc_;
    bool collected_ = false;
    bool built_ = false;
    std::uint32_t queries_ = 0;
    std::vector<std::uint32_t> sequence_;
    std::vector<Entry> cells_;
};

AtomSet substitutes(const TRC& trc, AminoAcidSeq kind, const Residue& atoms, const std::vector<std::string>* labels,
                    NearSearch& near) {
    if (kind != AminoAcidSeq::SER) return {};
    std::optional<std::uint32_t> og;
    for (std::uint32_t a : atoms) {
        if (label_of(labels, a) == "OG") og = a;
    }
    if (!og) return {};
    const auto point = position_of(trc.topology, *og);
    if (!point) return {};
    bool hydrogen = false, heavy = false;
    for (std::uint32_t a : near.query(*point, covalent_binder_distance)) {
        (element_of(trc.topology, a) == Element::H ? hydrogen : heavy) = true;
    }
    if (hydrogen) {
        diag::err(
            "WARNING: hydrogen in non-protein residue (e.g. water) clashes with protein atom. Check the protonation of "
            "your ligands and waters.\n");
    }
    return heavy ? AtomSet{A::HG} : AtomSet{};
}

// The atom names of a residue as written; fails on the first label that is not a name.
std::expected<AtomSet, Error> present_atoms(const Residue& atoms, const std::vector<std::string>* labels) {
    AtomSet present;
    for (std::uint32_t a : atoms) {
        const std::string_view label = label_of(labels, a);
        const auto atom = parse_amino_acid_atom(label);
        if (!atom) return std::unexpected(Error::bad_atom_label(std::string(label)));
        present.insert(*atom);
    }
    return present;
}

// The completeness checks of one residue that read only its atom names, in their fixed order:
// the names as written when they pass. Labels present.
std::expected<AtomSet, Error> check_names(const TRC& trc, std::size_t r, AminoAcidSeq kind, const AtomNames& names_of) {
    const std::vector<std::string>* labels = &*trc.topology.labels;
    const Residues& res = trc.residues;
    const AminoAcidTemplate* t = aa_template_by_tok(kind);
    if (!t) return std::unexpected(Error::missing_amino_acid_template(kind));
    const Residue& atoms = res.residues[r];

    AtomSet present;
    for (std::uint32_t a : atoms) {
        const auto atom = names_of(a);
        if (!atom) return std::unexpected(Error::bad_atom_label(std::string(label_of(labels, a))));
        if (!present.insert(*atom)) {
            return std::unexpected(
                Error::duplicate_atoms_in_amino_acid(kind, seq_n_of(res, r), {std::string(to_str(*atom))}));
        }
    }

    const AtomSet names = canonical(present, kind);
    std::vector<std::string> missing;
    for (A heavy : t->heavy_atoms) {
        if (!names.contains(heavy)) missing.emplace_back(to_str(heavy));
    }
    if (!missing.empty())
        return std::unexpected(Error::missing_amino_acid_heavy_atoms(kind, seq_n_of(res, r), std::move(missing)));
    return present;
}

// The checks after those of the names (a covalently bound ligand, the protonation state), for a
// residue whose names pass with `present`.
std::expected<void, Error> check_placement(const TRC& trc, AtomCheckStrictness strictness, std::size_t r,
                                           AminoAcidSeq kind, const AtomSet& present, NearSearch& near) {
    const std::vector<std::string>* labels = &*trc.topology.labels;
    const Residues& res = trc.residues;
    const AminoAcidTemplate* t = aa_template_by_tok(kind);
    const auto seq_n = seq_n_of(res, r);
    const AtomSet substituted = substitutes(trc, kind, res.residues[r], labels, near);
    if (const AtomSet clash = present & substituted; !clash.empty()) {
        return std::unexpected(Error::clash_between_covalent_binder_and_hydrogen(kind, seq_n, clash.names()));
    }

    if (strictness == AtomCheckStrictness::All && !find_protonation_state(*t, present, substituted)) {
        std::vector<std::string> hydrogens;
        present.for_each([&](A a) {
            if (to_str(a).front() == 'H') hydrogens.emplace_back(to_str(a));
        });
        if (hydrogens.empty()) return std::unexpected(Error::no_amino_acid_hydrogens(kind, seq_n));
        return std::unexpected(Error::bad_protonation_state(kind, seq_n, std::move(hydrogens)));
    }
    return {};
}

// The completeness checks of one residue of kind `kind`, in their fixed order; labels present.
// With what the memo learned from its names, only the checks that read positions run.
std::expected<void, Error> check_residue(const TRC& trc, AtomCheckStrictness strictness, std::size_t r,
                                         AminoAcidSeq kind, NearSearch& near, const AtomNames& names_of,
                                         const ResidueNameMemo::Learned* learned = nullptr) {
    if (learned && learned->names_pass) return check_placement(trc, strictness, r, kind, learned->present, near);
    auto present = check_names(trc, r, kind, names_of);
    if (!present) return std::unexpected(std::move(present.error()));
    return check_placement(trc, strictness, r, kind, *present, near);
}

bool checks_anything(const TRC& trc, AtomCheckStrictness strictness) {
    return strictness != AtomCheckStrictness::NONE && trc.topology.labels && !trc.residues.residues.empty();
}

std::expected<void, Error> ensure(const TRC& trc, AtomCheckStrictness strictness, const Kinds& kinds, NearSearch& near,
                                  const AtomNames& names) {
    if (!checks_anything(trc, strictness)) return {};
    for (std::size_t r = 0; r < kinds.size(); ++r) {
        if (!kinds[r]) continue;
        if (auto ok = check_residue(trc, strictness, r, *kinds[r], near, names); !ok) return ok;
    }
    return {};
}

using LearnedResidues = std::vector<const ResidueNameMemo::Learned*>;

// The completeness checks of every residue: each failing residue with its first failure.
// `learned` is empty or has an entry per residue.
std::vector<ResidueIssue> check_each_residue(const TRC& trc, AtomCheckStrictness strictness, const Kinds& kinds,
                                             const AtomNames& names, const LearnedResidues& learned = {}) {
    std::vector<ResidueIssue> issues;
    if (!checks_anything(trc, strictness)) return issues;
    NearSearch near(trc);
    for (std::size_t r = 0; r < kinds.size(); ++r) {
        if (!kinds[r]) continue;
        const ResidueNameMemo::Learned* known = learned.empty() ? nullptr : learned[r];
        if (auto ok = check_residue(trc, strictness, r, *kinds[r], near, names, known); !ok) {
            issues.push_back({std::uint32_t(r), std::move(ok.error())});
        }
    }
    return issues;
}

// ---- the warning about a bond that perception did not reproduce ----

void append_atom(std::string& out, const Topology& t, std::uint32_t atom) {
    const std::string_view symbol = element_symbol(element_of(t, atom));
    if (!t.labels) {
        out += symbol;
        return;
    }
    out += label_of(&*t.labels, atom);
    out += " (";
    out += symbol;
    out += ')';
}

void append_bond_kind(std::string& out, BondOrder order) {
    std::string_view symbol = "?", word = "unknown bond";
    switch (order) {
        case BondOrder::OneAndAHalf: symbol = "∹", word = "1.5 bond"; break;
        case BondOrder::Ring: symbol = "⏣", word = "aromatic bond"; break;
        case BondOrder::Single: symbol = "-", word = "single bond"; break;
        case BondOrder::Double: symbol = "=", word = "double bond"; break;
        case BondOrder::Triple: symbol = "≡", word = "triple bond"; break;
        default: break;
    }
    out += symbol;
    out += " [";
    out += word;
    out += ']';
}

void append_residue(std::string& out, const Residues& res, std::uint32_t r) {
    if (const auto n = seq_n_of(res, r)) {
        text::append_int(out, *n);
    } else {
        out += "???";
    }
    out += " (";
    out += text::quoted(r < res.seqs.size() ? std::string_view(res.seqs[r]) : std::string_view());
    out += ')';
}

void warn_restored(const TRC& trc, const std::vector<std::uint32_t>& owner, const Bond& bond) {
    const Topology& t = trc.topology;
    std::string line = "WARNING: didn't add previously-existing bond during perception: ";
    append_atom(line, t, bond.first);
    line += ' ';
    append_atom(line, t, bond.second);
    line += ' ';
    append_bond_kind(line, bond.order);
    const std::uint32_t r1 = bond.first < owner.size() ? owner[bond.first] : no_residue;
    const std::uint32_t r2 = bond.second < owner.size() ? owner[bond.second] : no_residue;
    if (r1 != no_residue && r2 != no_residue) {
        line += " @ ";
        append_residue(line, trc.residues, r1);
        if (seq_n_of(trc.residues, r1) != seq_n_of(trc.residues, r2)) {
            line += " & ";
            append_residue(line, trc.residues, r2);
        }
    }
    line += ". Adding it now.\n";
    diag::err(line);
}

void append_signed(std::string& out, int v) {
    if (v >= 0) out += '+';
    text::append_int(out, v);
}

std::int8_t wrapping_add(std::int8_t a, std::int8_t b) {
    return std::int8_t(std::uint8_t(std::uint8_t(a) + std::uint8_t(b)));
}

bool is_hydrogen_label(std::string_view l) {
    if (l.empty()) return false;
    if (l[0] == 'H') return true;
    return l.size() >= 2 && (l[0] == '1' || l[0] == '2' || l[0] == '3') && l[1] == 'H';
}

// The stereochemistry list runs parallel to the bonds; while it does, every step keeps it so
// (kept and restored bonds keep their flag, new bonds get none). One that was already out of
// step is left as it is.
std::vector<Stereochemistry>* parallel_stereochemistry(Topology& t) {
    if (!t.connectivity || !t.stereochemistry || t.stereochemistry->size() != t.connectivity->size()) return nullptr;
    return &*t.stereochemistry;
}

}  // namespace

std::vector<std::uint32_t> non_amino_acid_iter(const Residues& residues) {
    std::vector<std::uint32_t> out;
    for (std::size_t r = 0; r < residues.residues.size(); ++r) {
        if (r >= residues.seqs.size() || !is_amino_acid(residues.seqs[r])) out.push_back(std::uint32_t(r));
    }
    return out;
}

std::vector<std::uint32_t> get_atoms_near_point(const Topology& topology, std::array<float, 3> point, float threshold,
                                                std::span<const std::uint32_t> atoms) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t a : atoms) {
        const auto position = position_of(topology, a);
        if (!position) continue;
        const float d = distance(*position, point);
        if (d <= threshold) {
            report_near(point, *position, d);
            out.push_back(a);
        }
    }
    return out;
}

AtomSet covalent_binder_substitutes(const TRC& trc, AminoAcidSeq kind, const Residue& atoms,
                                    const std::vector<std::string>& labels) {
    NearSearch near(trc);
    return substitutes(trc, kind, atoms, &labels, near);
}

std::expected<void, Error> ensure_no_missing_atoms(const TRC& trc, AtomCheckStrictness strictness) {
    NearSearch near(trc);
    return ensure(trc, strictness, residue_kinds(trc.residues), near, AtomNames(labels_or_null(trc)));
}

std::vector<ResidueIssue> check_residues(const TRC& trc, AtomCheckStrictness strictness) {
    return check_each_residue(trc, strictness, residue_kinds(trc.residues), AtomNames(labels_or_null(trc)));
}

void perceive_bonds_water(TRC& trc) {
    Topology& t = trc.topology;
    if (!t.connectivity) t.connectivity.emplace();
    std::vector<Bond>& bonds = *t.connectivity;
    std::vector<Stereochemistry>* stereo = parallel_stereochemistry(t);

    struct Water {
        std::uint32_t oxygen;
        std::uint32_t hydrogens[2];
    };
    std::vector<Water> waters;
    for (const Residue& residue : trc.residues.residues) {
        if (residue.size() != 3) continue;
        int oxygens = 0, hydrogens = 0;
        Water w{};
        for (std::uint32_t a : residue) {
            const Element e = element_of(t, a);
            if (e == Element::O) {
                ++oxygens;
                w.oxygen = a;
            } else if (e == Element::H && hydrogens < 2) {
                w.hydrogens[hydrogens++] = a;
            } else {
                hydrogens = 3;
            }
        }
        if (oxygens == 1 && hydrogens == 2) waters.push_back(w);
    }
    if (waters.empty()) return;

    // Only bonds at a water oxygen can make a hydrogen its neighbour already.
    std::vector<std::uint8_t> is_water_oxygen(t.symbols.size(), 0);
    for (const Water& w : waters) is_water_oxygen[w.oxygen] = 1;
    auto at_oxygen = [&](std::uint32_t a) { return a < is_water_oxygen.size() && is_water_oxygen[a]; };
    std::vector<std::uint64_t> keys;
    for (const Bond& b : bonds) {
        if (at_oxygen(b.first) || at_oxygen(b.second)) keys.push_back(pair_key(b.first, b.second));
    }
    std::sort(keys.begin(), keys.end());
    for (const Water& w : waters) {
        for (std::uint32_t h : w.hydrogens) {
            if (std::binary_search(keys.begin(), keys.end(), pair_key(w.oxygen, h))) continue;
            bonds.push_back(Bond{w.oxygen, h, BondOrder::Single});
            if (stereo) stereo->push_back(Stereochemistry::NONE);
        }
    }
}

namespace {

// The amino-acid bonds taken out before perception (remove_amino_acid_bonds); those it does not
// rebuild are put back (restore_bonds_not_rebuilt).
struct RemovedBonds {
    std::vector<Bond> bonds;
    std::vector<Stereochemistry> stereo;  // their flags, while the list runs parallel to the bonds
};

// Keeps what the templates cannot know, bonds touching a non-amino-acid residue and sulfur-sulfur
// bonds, and takes out the others, which are rebuilt.
RemovedBonds remove_amino_acid_bonds(Topology& t, const Kinds& kinds, const std::vector<std::uint32_t>& owner) {
    RemovedBonds removed;
    if (!t.connectivity) {
        t.connectivity.emplace();
        return removed;
    }
    std::vector<Stereochemistry>* stereo = parallel_stereochemistry(t);
    auto outside = [&](std::uint32_t a) { return a < owner.size() && owner[a] != no_residue && !kinds[owner[a]]; };
    std::vector<Bond>& bonds = *t.connectivity;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bonds.size(); ++i) {
        const Bond b = bonds[i];
        const bool sulfur = element_of(t, b.first) == Element::S && element_of(t, b.second) == Element::S;
        if (outside(b.first) || outside(b.second) || sulfur) {
            if (stereo) (*stereo)[kept] = (*stereo)[i];
            bonds[kept++] = b;
        } else {
            removed.bonds.push_back(b);
            if (stereo) removed.stereo.push_back((*stereo)[i]);
        }
    }
    bonds.resize(kept);
    if (stereo) stereo->resize(kept);
    return removed;
}

// The template and terminal bonds of one residue from its atom names, as positions in its atom
// list (so that residues with the same names share them): either all of them or those between
// the atoms it has.
class TemplateBonds {
public:
    TemplateBonds(const TRC& trc, const AtomNames& names) : trc_(trc), labels_(&*trc.topology.labels), names_(names) {}

    // Fails on a residue without a template, on a label that names no atom and on atoms the
    // template does not allow.
    std::expected<void, Error> whole(std::size_t r, AminoAcidSeq k) {
        const AminoAcidTemplate* tmpl = aa_template_by_tok(k);
        if (!tmpl) return std::unexpected(Error::missing_amino_acid_template(k));
        map_.clear();
        const Residue& atoms = trc_.residues.residues[r];
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const auto atom = names_(atoms[i]);
            if (!atom) return std::unexpected(Error::bad_atom_label(std::string(label_of(labels_, atoms[i]))));
            map_.set(get_equivalence_class(*atom, k), std::uint32_t(i));
        }
        if (const AtomSet wrong = map_.names() - tmpl->allowed; !wrong.empty()) {
            return std::unexpected(Error::wrong_atoms_in_amino_acid(k, seq_n_of(trc_.residues, r), wrong.names()));
        }
        collect(*tmpl);
        return {};
    }

    // Atoms whose label names no atom, or one the template does not allow, take no part. Of
    // several atoms with one canonical name the first takes part: the peptide bonds reach it.
    void from_atoms_present(std::size_t r, AminoAcidSeq k) {
        bonds_.clear();
        const AminoAcidTemplate* tmpl = aa_template_by_tok(k);
        if (!tmpl) return;
        map_.clear();
        const Residue& atoms = trc_.residues.residues[r];
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const auto atom = names_(atoms[i]);
            if (!atom) continue;
            const A name = get_equivalence_class(*atom, k);
            if (tmpl->allowed.contains(name) && !map_.contains(name)) map_.set(name, std::uint32_t(i));
        }
        collect(*tmpl);
    }

    // What the last successful step found.
    const std::vector<Bond>& bonds() const { return bonds_; }

private:
    void collect(const AminoAcidTemplate& tmpl) {
        bonds_.clear();
        for (const TemplateBond& tb : tmpl.bonds) {
            if (map_.contains(tb.first) && map_.contains(tb.second))
                bonds_.push_back(Bond{map_.at(tb.first), map_.at(tb.second), tb.order});
        }
        append_termini_bonds(tmpl, map_, bonds_);
    }

    const TRC& trc_;
    const std::vector<std::string>* labels_;
    const AtomNames& names_;
    AtomIndexMap map_;  // canonical name -> position in the residue
    std::vector<Bond> bonds_;
};

// The amino-acid bonds, one residue at a time: its peptide bond to the previous residue, then its
// template and terminal bonds, either all of them or those between the atoms it has.
class AminoAcidBonds {
public:
    // `learned` is empty or has an entry per residue (learn_residues).
    AminoAcidBonds(const TRC& trc, std::vector<Bond>& out, const AtomNames& names,
                   std::span<const ResidueNameMemo::Learned* const> learned = {})
        : trc_(trc), names_(names), learned_(learned), out_(out), template_(trc, names) {}

    void peptide(std::size_t r, AminoAcidSeq k) {
        if (r == 0) return;
        const auto c = first_named(r - 1, k, A::C);
        const auto n = c ? first_named(r, k, A::N) : std::nullopt;
        if (!c || !n) return;
        const auto pc = position_of(trc_.topology, *c), pn = position_of(trc_.topology, *n);
        if (pc && pn && distance(*pc, *pn) < peptide_bond_distance) {
            out_.push_back(Bond{std::min(*c, *n), std::max(*c, *n), BondOrder::Single});
        }
    }

    // Fails, having appended nothing, as TemplateBonds::whole does.
    std::expected<void, Error> whole(std::size_t r, AminoAcidSeq k) {
        if (auto ok = template_.whole(r, k); !ok) return ok;
        append(r, template_.bonds());
        return {};
    }

    void from_atoms_present(std::size_t r, AminoAcidSeq k) {
        template_.from_atoms_present(r, k);
        append(r, template_.bonds());
    }

    // Appends bonds given as positions in residue `r`'s atom list.
    void append(std::size_t r, std::span<const Bond> bonds) {
        const Residue& atoms = trc_.residues.residues[r];
        for (const Bond& b : bonds) {
            const std::uint32_t x = atoms[b.first], y = atoms[b.second];
            out_.push_back(Bond{std::min(x, y), std::max(x, y), b.order});
        }
    }

private:
    std::optional<A> canonical_at(std::uint32_t a, AminoAcidSeq k) const {
        const auto atom = names_(a);
        if (!atom) return std::nullopt;
        return get_equivalence_class(*atom, k);
    }

    // The first atom of residue `r` whose name is `name` in a residue of kind `k`.
    std::optional<std::uint32_t> first_named(std::size_t r, AminoAcidSeq k, A name) const {
        const Residue& atoms = trc_.residues.residues[r];
        if (const ResidueNameMemo::Learned* known = learned_.empty() ? nullptr : learned_[r]; known && known->named) {
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                if (get_equivalence_class(known->atoms[i], k) == name) return atoms[i];
            }
            return std::nullopt;
        }
        for (std::uint32_t a : atoms) {
            if (canonical_at(a, k) == name) return a;
        }
        return std::nullopt;
    }

    const TRC& trc_;
    const AtomNames& names_;
    std::span<const ResidueNameMemo::Learned* const> learned_;
    std::vector<Bond>& out_;
    TemplateBonds template_;
};

// What `memo` knows of each residue's labels, learned from this structure where it knew nothing
// yet; nothing for residues that are not amino acids (or have a label too long for a key).
// Empty without labels.
LearnedResidues learn_residues(const TRC& trc, const Kinds& kinds, const AtomNames& names, ResidueNameMemo& memo) {
    LearnedResidues learned;
    if (!trc.topology.labels) return learned;
    const std::vector<std::string>* labels = &*trc.topology.labels;
    learned.assign(kinds.size(), nullptr);
    std::optional<TemplateBonds> steps;
    std::string& key = memo.key;
    for (std::size_t r = 0; r < kinds.size(); ++r) {
        if (!kinds[r]) continue;
        const AminoAcidSeq kind = *kinds[r];
        const Residue& atoms = trc.residues.residues[r];
        std::size_t size = 1;
        bool fits = true;
        for (std::uint32_t a : atoms) {
            const std::size_t length = label_of(labels, a).size();
            fits = fits && length <= 0xFF;
            size += 1 + length;
        }
        if (!fits) continue;
        key.resize(size);
        char* out = key.data();
        *out++ = char(kind);
        for (std::uint32_t a : atoms) {
            const std::string_view label = label_of(labels, a);
            *out++ = char(label.size());
            for (char c : label) *out++ = c;
        }
        auto [it, fresh] = memo.learned.try_emplace(key);
        if (fresh) {
            ResidueNameMemo::Learned& l = it->second;
            l.named = true;
            for (std::uint32_t a : atoms) {
                const auto atom = names(a);
                l.named = l.named && atom.has_value();
                if (l.named) l.atoms.push_back(*atom);
            }
            if (!l.named) l.atoms.clear();
            if (auto present = check_names(trc, r, kind, names)) {
                l.names_pass = true;
                l.present = *present;
            }
            if (!steps) steps.emplace(trc, names);
            if (steps->whole(r, kind)) {
                l.template_pass = true;
                l.bonds = steps->bonds();
            }
        }
        learned[r] = &it->second;
    }
    return learned;
}

// Drops the bonds appended from `kept` on that a bond before it already records (the peptide
// bond from a modified residue, given by CONECT), so that none is listed twice.
void drop_bonds_recorded_before(Topology& t, std::size_t kept) {
    std::vector<Bond>& out = *t.connectivity;
    if (kept == 0 || out.size() <= kept) return;
    const BondIndex kept_bonds(std::span<const Bond>(out.data(), kept), t.symbols.size());
    out.erase(std::remove_if(out.begin() + long(kept), out.end(),
                             [&](const Bond& b) { return kept_bonds.contains(b.first, b.second); }),
              out.end());
}

// Reports and puts back every removed bond that perception did not rebuild, with its flag when
// `stereo` runs parallel to the bonds.
void restore_bonds_not_rebuilt(TRC& trc, const std::vector<std::uint32_t>& owner, const RemovedBonds& removed,
                               std::vector<Stereochemistry>* stereo) {
    if (removed.bonds.empty()) return;
    Topology& t = trc.topology;
    std::vector<Bond>& out = *t.connectivity;
    const BondIndex present(out, t.symbols.size());
    for (std::size_t i = 0; i < removed.bonds.size(); ++i) {
        const Bond& b = removed.bonds[i];
        if (present.contains(b.first, b.second)) continue;
        warn_restored(trc, owner, b);
        out.push_back(b);
        if (stereo) stereo->push_back(removed.stereo[i]);
    }
}

// Takes out the amino-acid bonds, has `amino_acid_bonds` append them anew to the bond list it
// is given (only when labels are present), puts back what it did not rebuild and adds the water
// bonds. When `amino_acid_bonds` fails, the bonds appended so far stay, and its error is
// returned without restoring anything or adding water bonds.
template <class AminoAcidBondStep>
std::expected<void, Error> rebuild_bonds(TRC& trc, const Kinds& kinds, AminoAcidBondStep&& amino_acid_bonds) {
    Topology& t = trc.topology;
    // Only the bonds given beforehand ask which residue an atom belongs to.
    const bool bonded = t.connectivity && !t.connectivity->empty();
    const std::vector<std::uint32_t> owner = bonded ? atom_owners(trc) : std::vector<std::uint32_t>{};
    const RemovedBonds removed = remove_amino_acid_bonds(t, kinds, owner);
    std::vector<Stereochemistry>* stereo = parallel_stereochemistry(t);  // decided before bonds are added
    if (t.labels) {
        std::vector<Bond>& out = *t.connectivity;
        const std::size_t kept = out.size();
        // About one bond per atom of a protein, template, peptide and water bonds together.
        out.reserve(kept + t.symbols.size() + removed.bonds.size());
        std::expected<void, Error> ok = amino_acid_bonds(out);
        drop_bonds_recorded_before(t, kept);
        if (stereo) stereo->resize(out.size(), Stereochemistry::NONE);
        if (!ok) return ok;
    }
    restore_bonds_not_rebuilt(trc, owner, removed, stereo);
    perceive_bonds_water(trc);
    return {};
}

}  // namespace

std::expected<void, Error> perceive_bonds(TRC& trc, AtomCheckStrictness strictness) {
    const Kinds kinds = residue_kinds(trc.residues);
    const AtomNames names(labels_or_null(trc));
    {
        NearSearch near(trc);
        if (auto ok = ensure(trc, strictness, kinds, near, names); !ok) return ok;
    }
    return rebuild_bonds(trc, kinds, [&](std::vector<Bond>& out) -> std::expected<void, Error> {
        AminoAcidBonds bonds(trc, out, names);
        for (std::size_t r = 0; r < kinds.size(); ++r) {
            if (!kinds[r]) continue;
            bonds.peptide(r, *kinds[r]);
            if (auto ok = bonds.whole(r, *kinds[r]); !ok) return ok;
        }
        return {};
    });
}

namespace {

// Without a memo every residue is worked out from its labels.
std::vector<ResidueIssue> by_residue(TRC& trc, AtomCheckStrictness strictness, ResidueNameMemo* memo) {
    const Kinds kinds = residue_kinds(trc.residues);
    const AtomNames names(labels_or_null(trc));
    const LearnedResidues learned = memo ? learn_residues(trc, kinds, names, *memo) : LearnedResidues{};
    std::vector<ResidueIssue> checked = check_each_residue(trc, strictness, kinds, names, learned);
    std::vector<ResidueIssue> issues;
    (void)rebuild_bonds(trc, kinds, [&](std::vector<Bond>& out) -> std::expected<void, Error> {
        AminoAcidBonds bonds(trc, out, names, learned);
        auto next = checked.begin();  // in residue order, like this walk
        for (std::size_t r = 0; r < kinds.size(); ++r) {
            if (!kinds[r]) continue;
            const AminoAcidSeq k = *kinds[r];
            bonds.peptide(r, k);
            std::optional<Error> issue;
            const ResidueNameMemo::Learned* known = learned.empty() ? nullptr : learned[r];
            if (next != checked.end() && next->residue == r) {
                issue = std::move(next++->error);
            } else if (known && known->template_pass) {
                bonds.append(r, known->bonds);
            } else if (auto ok = bonds.whole(r, k); !ok) {
                issue = std::move(ok.error());
            }
            if (!issue) continue;
            issues.push_back({std::uint32_t(r), std::move(*issue)});
            bonds.from_atoms_present(r, k);
        }
        return {};
    });
    // Without labels there is neither a check nor a template step, so nothing is left over.
    return issues;
}

}  // namespace

std::vector<ResidueIssue> perceive_bonds_by_residue(TRC& trc, AtomCheckStrictness strictness) {
    return by_residue(trc, strictness, nullptr);
}

std::vector<ResidueIssue> perceive_bonds_by_residue(TRC& trc, AtomCheckStrictness strictness, ResidueNameMemo& memo) {
    return by_residue(trc, strictness, &memo);
}

std::expected<void, Error> perceive_formal_charges(TRC& trc) {
    const Kinds kinds = residue_kinds(trc.residues);
    NearSearch near(trc);
    if (auto ok = ensure(trc, AtomCheckStrictness::All, kinds, near, AtomNames(labels_or_null(trc))); !ok) return ok;

    Topology& t = trc.topology;
    const Residues& res = trc.residues;
    if (t.connectivity && t.labels) {
        const std::vector<std::string>* labels = &*t.labels;
        auto& charges = t.formal_charges;
        auto store = [&](std::uint32_t a, std::int8_t q) {
            if (charges && a < charges->size()) (*charges)[a] = q;
        };

        // Sulfur atoms bonded to another sulfur (disulfides): their charge is raised by one.
        std::vector<std::uint8_t> in_disulfide(t.symbols.size(), 0);
        for (const Bond& b : *t.connectivity) {
            if (b.first != b.second && element_of(t, b.first) == Element::S && element_of(t, b.second) == Element::S) {
                in_disulfide[b.first] = in_disulfide[b.second] = 1;
            }
        }

        struct Entry {
            std::uint32_t atom;
            A name;
            std::int8_t charge;
        };
        std::vector<Entry> entries;
        std::int8_t total = 0;
        for (std::size_t r = 0; r < res.residues.size(); ++r) {
            const auto kind = kinds[r];
            if (!kind) continue;
            const AminoAcidTemplate* tmpl = aa_template_by_tok(*kind);
            const Residue& atoms = res.residues[r];
            auto present = present_atoms(atoms, labels);
            if (!tmpl || !present) continue;  // excluded by the checks above
            const AtomSet substituted = substitutes(trc, *kind, atoms, labels, near);
            const ProtonationState* state = find_protonation_state(*tmpl, *present, substituted);
            if (!state) continue;

            entries.clear();
            for (std::uint32_t a : atoms) {
                const A name = get_equivalence_class(*parse_amino_acid_atom(label_of(labels, a)), *kind);
                if (name == A::OXT) {
                    entries.push_back({a, name, 0});  // provisional; the C-terminal rule decides
                } else if (const std::int8_t pos = tmpl->heavy_position[static_cast<std::size_t>(name)]; pos >= 0) {
                    entries.push_back({a, name, state->charges[std::size_t(pos)]});
                }
            }

            const bool c_terminal = is_terminus(*tmpl, *present, false);
            const bool n_terminal = is_terminus(*tmpl, *present, true);
            std::optional<std::int8_t> n_charge;
            if (n_terminal &&
                std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.name == A::N; })) {
                auto q = gen_termini_charge(*tmpl, *present, true);
                if (!q) return std::unexpected(std::move(q.error()));
                n_charge = *q;
            }

            for (const Entry& e : entries) {
                std::int8_t q = e.charge;
                if (c_terminal && e.name == A::OXT) {
                    q = present->contains(A::HXT) ? 0 : -1;
                } else if (n_terminal && e.name == A::N) {
                    q = *n_charge;
                }
                if (element_of(t, e.atom) == Element::S && in_disulfide[e.atom]) q = wrapping_add(q, 1);
                if (q < -1 || q > 2) {
                    std::string line = "WARNING: atom ";
                    text::append_int(line, e.atom);
                    line += " has unexpectedly large magnitude of charge: ";
                    append_signed(line, q);
                    line += ".\n";
                    diag::err(line);
                }
                store(e.atom, q);
                total = wrapping_add(total, q);
            }
            for (std::uint32_t a : atoms) {
                if (is_hydrogen_label(label_of(labels, a))) store(a, 0);
            }
        }
        if (!res.residues.empty() && (total < -20 || total > 20)) {
            std::string line = "WARNING: total charge of all amino acids has unexpectedly large magnitude: ";
            append_signed(line, total);
            line += ".\n";
            diag::err(line);
        }
    }

    if (!t.fragments) {
        t.fragment_formal_charges.reset();
    } else {
        std::vector<std::int32_t> sums;
        sums.reserve(t.fragments->size());
        const auto& charges = t.formal_charges;
        for (const Fragment& fragment : *t.fragments) {
            std::uint32_t sum = 0;
            if (charges) {
                for (std::uint32_t a : fragment) {
                    if (a < charges->size()) sum += std::uint32_t((*charges)[a]);
                }
            }
            sums.push_back(std::int32_t(sum));
        }
        t.fragment_formal_charges = std::move(sums);
    }
    return {};
}

std::expected<void, TRCError> check_perception_input(const TRC& trc, bool formal_charges) {
    const Topology& t = trc.topology;
    const std::size_t n = t.symbols.size();
    auto topology_error = [](TopologyError::Kind kind, std::uint64_t a, std::uint64_t b) {
        TRCError e{TRCError::Kind::InvalidTopology};
        e.topology = TopologyError{kind, a, b};
        return std::unexpected(e);
    };
    if (t.geometry.size() != 3 * n)
        return topology_error(TopologyError::Kind::InvalidGeometryLength, t.geometry.size(), n);
    if (t.labels && t.labels->size() != n)
        return topology_error(TopologyError::Kind::InvalidLabelsLength, t.labels->size(), n);
    if (formal_charges && t.formal_charges && t.formal_charges->size() != n) {
        return topology_error(TopologyError::Kind::InvalidFormalChargesLength, t.formal_charges->size(), n);
    }
    if (t.connectivity) {
        for (const Bond& b : *t.connectivity) {
            if (b.first >= n || b.second >= n)
                return topology_error(TopologyError::Kind::InvalidConnectivity, b.first, b.second);
        }
    }
    const Residues& res = trc.residues;
    const std::size_t r = res.residues.size();
    auto residues_error = [](ResiduesError::Kind kind, std::uint64_t a, std::uint64_t b) {
        TRCError e{TRCError::Kind::InvalidResidues};
        e.residues = ResiduesError{kind, a, b};
        return std::unexpected(e);
    };
    if (res.seqs.size() != r) return residues_error(ResiduesError::Kind::InvalidSeqsLength, res.seqs.size(), r);
    if (res.seq_ns.size() != r) return residues_error(ResiduesError::Kind::InvalidSeqNLength, res.seq_ns.size(), r);
    for (const Residue& residue : res.residues) {
        for (std::uint32_t a : residue) {
            if (a >= n) {
                TRCError e{TRCError::Kind::AtomDoesNotExist};
                e.ref = a;
                return std::unexpected(e);
            }
        }
    }
    return {};
}

}  // namespace zyk
