/*
 * Parses and prints semver-style schema versions, turns topology and edit errors into messages,
 * checks that a Topology's optional lists agree with its atoms, bonds and fragments, and builds
 * new topologies by taking a subset of atoms or by appending one topology to another. check and
 * check_list_lengths share the same helpers for per-atom, velocity and per-fragment lengths; check
 * also checks bond indices and that the fragments split the atoms into disjoint groups.
 * new_topology_from_residue_subset runs check_list_lengths first, because it then indexes every
 * per-atom list by atom. extend assumes its inputs are consistent and pads or drops lists so that
 * the result keeps their lengths in step. get_fragments_near_fragment places the query fragment's
 * positions in a SiteGrid and tests every other fragment's atoms against it.
 */
#include "topology.hpp"

#include <type_traits>

#include "index_map.hpp"
#include "spatial.hpp"
#include "text.hpp"
#include "vectors.hpp"

namespace zyk {
namespace {

// Only ASCII letters, digits and '-' pass; every byte of a multi-byte UTF-8 character is rejected.
bool is_alnum_or_hyphen(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty view gives true, so callers test for emptiness before relying on it.
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The checks run in a fixed order, and that order picks the message: "" is empty, "1a" has an
// unexpected character, "01" has a leading zero. Because only digits reach parse_int, overflow is
// its only possible failure. For example "18446744073709551616" (2^64) gives the u64::MAX message.
std::expected<std::uint64_t, std::string> parse_version_number(std::string_view s, std::string_view what) {
    if (s.empty()) return std::unexpected("empty string, expected a semver version");
    if (!all_digits(s)) return std::unexpected("unexpected character in " + std::string(what) + " version number");
    // A lone "0" is allowed; only longer numbers may not start with zero.
    if (s.size() > 1 && s[0] == '0')
        return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
    auto v = text::parse_int<std::uint64_t>(s);
    if (!v) return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
    return *v;
}

// Splits `s` at every '.' and requires each segment to be non-empty and made of letters, digits
// and hyphens. With numeric_rules, a purely numeric segment may not have a leading zero: "rc.01"
// fails, but "0a" passes because it is not all digits. A leading, doubled or trailing dot ("a.")
// leaves an empty segment and fails.
std::expected<void, std::string> check_identifiers(std::string_view s, bool numeric_rules, std::string_view what) {
    if (s.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The empty check must come first, because all_digits is true for an empty segment.
        if (id.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
        for (char c : id) {
            if (!is_alnum_or_hyphen(c)) return std::unexpected("unexpected character in " + std::string(what));
        }
        if (numeric_rules && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return std::unexpected("invalid leading zero in " + std::string(what) + " identifier");
        }
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

// Pre-release and build parts are written only when non-empty, which matches parse_schema_version,
// since it never accepts an empty one.
std::string to_string(const SchemaVersion& v) {
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) s += "-" + v.pre;
    if (!v.build.empty()) s += "+" + v.build;
    return s;
}

// The build metadata is split off at the first '+' before the pre-release is looked for, so a
// build may contain '-'. For example "1.0.0-rc-1+b-2" gives pre "rc-1" and build "b-2". The errors
// are reported in the order build, pre-release, numbers. White space is not trimmed.
std::expected<SchemaVersion, std::string> parse_schema_version(std::string_view text) {
    SchemaVersion v;
    std::string_view rest = text;
    const std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        if (auto ok = check_identifiers(build, false, "build metadata"); !ok) return std::unexpected(ok.error());
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    const std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        const std::string_view pre = rest.substr(dash + 1);
        if (auto ok = check_identifiers(pre, true, "pre-release"); !ok) return std::unexpected(ok.error());
        v.pre = std::string(pre);
        rest = rest.substr(0, dash);
    }
    // Pointers to the three fields let a single loop fill major, minor and patch in order.
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    const char* names[3] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        const bool last = i == 2;
        // The message names the part that is missing after this one. For "1.2", minor is read and
        // then no dot is left, so the message mentions the patch version number.
        if (!last && dot == std::string_view::npos) {
            return std::unexpected("unexpected end of input while parsing " + std::string(names[i + 1]) +
                                   " version number");
        }
        const std::string_view part = last ? rest : rest.substr(0, dot);
        auto n = parse_version_number(part, names[i]);
        if (!n) return std::unexpected(n.error());
        *parts[i] = *n;
        if (!last) rest = rest.substr(dot + 1);
    }
    return v;
}

std::string to_string(AtomRef a) { return "AtomRef(" + std::to_string(a.index) + ")"; }

// Sets only the schema version, symbols and geometry; every other member starts from {}. No
// lengths are checked.
Topology make_topology(std::vector<Element> symbols, std::vector<float> geometry) {
    Topology t{
        current_schema_version(), std::move(symbols), std::move(geometry), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return t;
}

std::string message(const TopologyError& e) {
    using K = TopologyError::Kind;
    // For the length kinds, `a` is the length found and `b` the atom or fragment count it must
    // match. For InvalidConnectivity, they are the two atom indices of the bond.
    const std::string a = std::to_string(e.a), b = std::to_string(e.b);
    switch (e.kind) {
        case K::InvalidGeometryLength: return "geometry length does not symbol length * 3: " + a + " != " + b + " * 3";
        case K::InvalidLabelsLength: return "labels length does not match symbols length: " + a + " != " + b;
        case K::InvalidPartialChargesLength:
            return "partial charges length does not match symbols length: " + a + " != " + b;
        case K::InvalidFormalChargesLength:
            return "formal charges length does not match symbols length: " + a + " != " + b;
        case K::InvalidConnectivity:
            return "invalid connectivity between: " + to_string(AtomRef{std::uint32_t(e.a)}) + " and " +
                   to_string(AtomRef{std::uint32_t(e.b)});
        case K::InvalidStereochemistryExistence: return "stereochemistry exists but connectivity does not";
        case K::InvalidStereochemistryLength:
            return "stereochemistry length does not match connectivity length: " + a + " != " + b;
        case K::InvalidVelocitiesLength: return "velocities length does not match symbols length: " + a + " != " + b;
        case K::InvalidFragments: return "invalid fragments";
        case K::InvalidFragmentRef: return "invalid fragment reference: " + a;
        case K::InvalidFragmentFormalChargesLength:
            return "fragment formal charges length does not match fragment length: " + a + " != " + b;
        case K::InvalidFragmentPartialChargesLength:
            return "fragment partial charges length does not match fragment length: " + a + " != " + b;
        case K::InvalidFragmentMultiplicitiesLength:
            return "fragment multiplicities length does not match fragment length: " + a + " != " + b;
    }
    // Reached only for a kind value outside the enumerators listed above.
    return "invalid topology";
}

namespace {

using CheckResult = std::expected<void, TopologyError>;

CheckResult fail(TopologyError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
    return std::unexpected(TopologyError{kind, a, b});
}

// The lists with one entry per atom.
CheckResult check_atom_lists(const Topology& t) {
    using K = TopologyError::Kind;
    // The symbol count sets every per-atom length, and geometry holds three floats per atom: 4
    // atoms need 12. An absent optional list always passes.
    const std::size_t n = t.symbols.size();
    if (t.geometry.size() != 3 * n) return fail(K::InvalidGeometryLength, t.geometry.size(), n);
    if (t.labels && t.labels->size() != n) return fail(K::InvalidLabelsLength, t.labels->size(), n);
    if (t.partial_charges && t.partial_charges->size() != n) {
        return fail(K::InvalidPartialChargesLength, t.partial_charges->size(), n);
    }
    if (t.formal_charges && t.formal_charges->size() != n) {
        return fail(K::InvalidFormalChargesLength, t.formal_charges->size(), n);
    }
    return {};
}

CheckResult check_velocities(const Topology& t) {
    const std::size_t n = t.symbols.size();
    if (t.velocities && t.velocities->size() != 3 * n) {
        return fail(TopologyError::Kind::InvalidVelocitiesLength, t.velocities->size(), n);
    }
    return {};
}

// The lists with one entry per fragment. Without fragments they must be absent or empty:
// they are checked against a fragment count of 0.
CheckResult check_fragment_lists(const Topology& t) {
    using K = TopologyError::Kind;
    // Counting 0 fragments when they are absent means that a per-fragment list which is present
    // but non-empty fails.
    const std::size_t f = t.fragments ? t.fragments->size() : 0;
    if (t.fragment_formal_charges && t.fragment_formal_charges->size() != f) {
        return fail(K::InvalidFragmentFormalChargesLength, t.fragment_formal_charges->size(), f);
    }
    if (t.fragment_partial_charges && t.fragment_partial_charges->size() != f) {
        return fail(K::InvalidFragmentPartialChargesLength, t.fragment_partial_charges->size(), f);
    }
    if (t.fragment_multiplicities && t.fragment_multiplicities->size() != f) {
        return fail(K::InvalidFragmentMultiplicitiesLength, t.fragment_multiplicities->size(), f);
    }
    return {};
}

}  // namespace

// The checks run in order and the first failure is returned: per-atom lengths, bond ends (in range
// and not equal), stereochemistry, velocities, fragment partition, then per-fragment lengths.
// Duplicate bonds are not rejected.
std::expected<void, TopologyError> check(const Topology& t) {
    using K = TopologyError::Kind;
    if (auto ok = check_atom_lists(t); !ok) return ok;
    const std::size_t n = t.symbols.size();
    if (t.connectivity) {
        for (const Bond& bond : *t.connectivity) {
            if (bond.first >= n || bond.second >= n || bond.first == bond.second) {
                return fail(K::InvalidConnectivity, bond.first, bond.second);
            }
        }
        if (t.stereochemistry && t.stereochemistry->size() != t.connectivity->size()) {
            return fail(K::InvalidStereochemistryLength, t.stereochemistry->size(), t.connectivity->size());
        }
    } else if (t.stereochemistry) {
        return fail(K::InvalidStereochemistryExistence);
    }
    if (auto ok = check_velocities(t); !ok) return ok;
    if (t.fragments) {
        // Every atom must lie in exactly one fragment. With 3 atoms, {{0,1},{2}} passes. {{0,1}}
        // fails because distinct is 2, not 3. {{0,1},{1,2}} fails at the second 1. An empty
        // fragment is allowed.
        std::vector<bool> seen(n, false);
        std::size_t distinct = 0;
        for (const Fragment& fragment : *t.fragments) {
            for (std::uint32_t atom : fragment) {
                // The range test comes before seen[atom], so seen is never indexed out of range.
                if (atom >= n || seen[atom]) return fail(K::InvalidFragments);
                seen[atom] = true;
                ++distinct;
            }
        }
        if (distinct != n) return fail(K::InvalidFragments);
    }
    return check_fragment_lists(t);
}

// ---- editing ----

std::string message(const EditError& e) {
    using K = EditError::Kind;
    // The meaning of a, b and c depends on the kind; for example, ResidueAtomOutOfRange carries
    // the residue index, the atom and the atom count.
    const std::string a = std::to_string(e.a), b = std::to_string(e.b), c = std::to_string(e.c);
    switch (e.kind) {
        // These two kinds forward to the error stored inside the EditError.
        case K::InvalidTopology: return message(e.topology);
        case K::InvalidResidues: return message(e.residues);
        case K::ChainLabelsMissing: return "labels are missing";
        case K::ChainLabelMismatch: return "labeled and labels have different lengths";
        case K::ResidueOutOfRange: return "refs contains residue " + a + ", but there are only " + b + " residues";
        case K::ResidueAtomOutOfRange:
            return "residue " + a + " contains atom " + b + ", but there are only " + c + " atoms";
        case K::FragmentAtomOutOfRange:
            return "fragment " + a + " contains atom " + b + ", but there are only " + c + " atoms";
        case K::AtomInMultipleFragments: return "atom " + a + " appears in multiple fragments";
        case K::AtomNotInFragment: return "atom " + a + " is not in any fragment";
        case K::GeometryPositionCount: return "geometry has " + a + " positions but TRC has " + b + " atoms";
    }
    return "invalid edit";
}

// Checks only lengths. Unlike check, it accepts out-of-range or self bonds, stereochemistry
// without connectivity, and fragments that do not partition the atoms.
std::expected<void, TopologyError> check_list_lengths(const Topology& t) {
    if (auto ok = check_atom_lists(t); !ok) return ok;
    if (t.connectivity && t.stereochemistry && t.stereochemistry->size() != t.connectivity->size()) {
        return fail(TopologyError::Kind::InvalidStereochemistryLength, t.stereochemistry->size(),
                    t.connectivity->size());
    }
    if (auto ok = check_velocities(t); !ok) return ok;
    return check_fragment_lists(t);
}

namespace {

// Copies the entries of `atoms` (per-atom stride `stride`) of an optional per-atom list.
template <class T>
std::optional<std::vector<T>> pick(const std::optional<std::vector<T>>& list, const std::vector<std::uint32_t>& atoms,
                                   std::size_t stride = 1) {
    // An absent list stays absent. The list must have an entry for every stride slot of each
    // picked atom, which check_list_lengths ensures in the caller. An atom listed twice is copied
    // twice.
    if (!list) return std::nullopt;
    std::vector<T> out;
    out.reserve(atoms.size() * stride);
    for (std::uint32_t a : atoms) {
        for (std::size_t k = 0; k < stride; ++k) out.push_back((*list)[std::size_t(a) * stride + k]);
    }
    return out;
}

}  // namespace

// The new atoms are the residues' atom lists concatenated in order, so an atom that appears in two
// lists appears twice in the result.
std::expected<Topology, EditError> new_topology_from_residue_subset(const Topology& t,
                                                                    const std::vector<Residue>& atom_lists) {
    if (auto ok = check_list_lengths(t); !ok) {
        EditError e{EditError::Kind::InvalidTopology};
        e.topology = ok.error();
        return std::unexpected(e);
    }
    const std::size_t n = t.symbols.size();
    std::size_t total = 0;
    // All atom indices are range-checked before anything is copied. The error carries the
    // residue's index, the atom and the atom count.
    for (std::size_t k = 0; k < atom_lists.size(); ++k) {
        for (std::uint32_t atom : atom_lists[k]) {
            if (atom >= n) return std::unexpected(EditError{EditError::Kind::ResidueAtomOutOfRange, k, atom, n});
        }
        total += atom_lists[k].size();
    }
    std::vector<std::uint32_t> atoms;
    atoms.reserve(total);
    for (const Residue& list : atom_lists) atoms.insert(atoms.end(), list.begin(), list.end());

    Topology out = make_topology({}, {});
    out.schema_version = t.schema_version;
    out.symbols.reserve(total);
    out.geometry.reserve(3 * total);
    for (std::uint32_t a : atoms) {
        out.symbols.push_back(t.symbols[a]);
        out.geometry.insert(out.geometry.end(), &t.geometry[3 * std::size_t(a)], &t.geometry[3 * std::size_t(a)] + 3);
    }
    out.labels = pick(t.labels, atoms);
    out.partial_charges = pick(t.partial_charges, atoms);
    out.formal_charges = pick(t.formal_charges, atoms);
    out.velocities = pick(t.velocities, atoms, 3);

    // new_index.find maps an old atom to its index in `atoms`, or to FirstPositions::none when it
    // was not picked.
    const FirstPositions new_index(atoms, n);
    if (t.connectivity) {
        out.connectivity.emplace();
        if (t.stereochemistry) out.stereochemistry.emplace();
        for (std::size_t i = 0; i < t.connectivity->size(); ++i) {
            const Bond& bond = (*t.connectivity)[i];
            const std::uint32_t first = new_index.find(bond.first), second = new_index.find(bond.second);
            // A bond survives only when both of its ends were picked, and its stereochemistry
            // entry is kept or dropped with it, so both lists stay the same length.
            if (first == FirstPositions::none || second == FirstPositions::none) continue;
            out.connectivity->push_back(Bond{first, second, bond.order});
            if (t.stereochemistry) out.stereochemistry->push_back((*t.stereochemistry)[i]);
        }
    }

    // Fragments with no picked atoms are dropped, and kept fragments keep their order. For
    // example, with fragments {{0,1},{2}} and atoms [2], the result is {{0}} with kept_ids [1]. If
    // any fragment is only partly picked, `split` is set, and out's fragments and per-fragment
    // lists stay as make_topology set them.
    if (t.fragments) {
        std::vector<Fragment> kept;
        std::vector<std::size_t> kept_ids;
        bool split = false;
        for (std::size_t f = 0; f < t.fragments->size() && !split; ++f) {
            const Fragment& fragment = (*t.fragments)[f];
            Fragment translated;
            translated.reserve(fragment.size());
            for (std::uint32_t a : fragment) {
                const std::uint32_t i = new_index.find(a);
                if (i != FirstPositions::none) translated.push_back(i);
            }
            if (translated.empty()) continue;
            if (translated.size() != fragment.size()) {
                split = true;
                break;
            }
            kept.push_back(std::move(translated));
            kept_ids.push_back(f);
        }
        if (!split) {
            // Copies the entries of the kept fragments, by their old indices, from a per-fragment
            // list; an absent list gives an absent one.
            auto per_fragment = [&](const auto& list) {
                using List = std::remove_cvref_t<decltype(list)>;
                if (!list) return List{};
                typename List::value_type values;
                values.reserve(kept_ids.size());
                for (std::size_t f : kept_ids) values.push_back((*list)[f]);
                return List{std::move(values)};
            };
            out.fragments = std::move(kept);
            out.fragment_formal_charges = per_fragment(t.fragment_formal_charges);
            out.fragment_partial_charges = per_fragment(t.fragment_partial_charges);
            out.fragment_multiplicities = per_fragment(t.fragment_multiplicities);
        }
    } else {
        // No fragments: the per-fragment lists can only be empty here (see check_list_lengths).
        out.fragment_formal_charges = t.fragment_formal_charges;
        out.fragment_partial_charges = t.fragment_partial_charges;
        out.fragment_multiplicities = t.fragment_multiplicities;
    }
    return out;
}

// Appends `other` after `self`: other's atom indices in bonds and fragments are shifted by self's
// old atom count. Lists that self lacks stay absent and other's copies are dropped; lists that
// self has but other lacks are padded.
void extend(Topology& self, Topology other) {
    const std::uint32_t offset = std::uint32_t(self.symbols.size());
    const std::size_t n = other.symbols.size();

    // The per-fragment lists follow the fragments actually appended (none when `self` has no
    // fragments; `other`'s fragments, or one fragment of all its atoms): `other`'s entries when
    // it has both fragments and the list, otherwise one padding entry per appended fragment (the
    // fragment's charge sum, 0 without per-atom charges; multiplicity 0). Two records that pass
    // check therefore merge into one that does.
    std::vector<Fragment> appended_storage;
    // When only self has fragments, all of other's atoms become one new fragment {0, ..., n-1},
    // which is shifted later.
    if (self.fragments && !other.fragments) {
        Fragment all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = std::uint32_t(i);
        appended_storage.push_back(std::move(all));
    }
    // `appended` is empty when self has no fragments, so the padding loops below then add nothing.
    const std::vector<Fragment>& appended =
        !self.fragments ? appended_storage : (other.fragments ? *other.fragments : appended_storage);
    const bool take_other = self.fragments && other.fragments;

    if (self.fragment_formal_charges) {
        if (take_other && other.fragment_formal_charges) {
            append(*self.fragment_formal_charges, std::move(*other.fragment_formal_charges));
        } else {
            for (const Fragment& fragment : appended) {
                // Charges are summed through unsigned wrap-around and cast back, so negatives add
                // correctly: -1 and +2 give 1.
                std::uint32_t sum = 0;  // wrapping 32-bit sum
                if (other.formal_charges) {
                    for (std::uint32_t a : fragment) {
                        // Indices beyond other's charge list are skipped instead of being read.
                        if (a < other.formal_charges->size()) sum += std::uint32_t((*other.formal_charges)[a]);
                    }
                }
                self.fragment_formal_charges->push_back(std::int32_t(sum));
            }
        }
    }
    if (self.fragment_partial_charges) {
        if (take_other && other.fragment_partial_charges) {
            append(*self.fragment_partial_charges, std::move(*other.fragment_partial_charges));
        } else {
            for (const Fragment& fragment : appended) {
                // -0.0f is the identity of float addition, so a fragment whose charges are all
                // -0.0 keeps that sign. Without per-atom charges, the sum is +0.0.
                float sum = other.partial_charges ? -0.0f : 0.0f;
                if (other.partial_charges) {
                    for (std::uint32_t a : fragment) {
                        if (a < other.partial_charges->size()) sum += (*other.partial_charges)[a];
                    }
                }
                self.fragment_partial_charges->push_back(sum);
            }
        }
    }
    if (self.fragment_multiplicities) {
        if (take_other && other.fragment_multiplicities) {
            append(*self.fragment_multiplicities, std::move(*other.fragment_multiplicities));
        } else {
            self.fragment_multiplicities->insert(self.fragment_multiplicities->end(), appended.size(), 0);
        }
    }
    // The shift and move of fragments must come after the padding sums above, because those sums
    // index other's per-atom lists with unshifted indices, and those lists are moved out below.
    if (self.fragments) {
        if (other.fragments) {
            for (Fragment& fragment : *other.fragments) {
                for (std::uint32_t& a : fragment) a += offset;
            }
            append(*self.fragments, std::move(*other.fragments));
        } else {
            // front() exists here because appended_storage was filled at the start for exactly
            // this case.
            for (std::uint32_t& a : appended_storage.front()) a += offset;
            self.fragments->push_back(std::move(appended_storage.front()));
        }
    }

    // Symbols and geometry are always appended; padding uses empty labels, zero charges and three
    // zero velocity components per atom.
    append(self.symbols, std::move(other.symbols));
    append(self.geometry, std::move(other.geometry));
    if (self.labels) {
        if (other.labels) append(*self.labels, std::move(*other.labels));
        else self.labels->insert(self.labels->end(), n, std::string());
    }
    if (self.partial_charges) {
        if (other.partial_charges) append(*self.partial_charges, std::move(*other.partial_charges));
        else self.partial_charges->insert(self.partial_charges->end(), n, 0.0f);
    }
    if (self.formal_charges) {
        if (other.formal_charges) append(*self.formal_charges, std::move(*other.formal_charges));
        else self.formal_charges->insert(self.formal_charges->end(), n, 0);
    }
    if (self.velocities) {
        if (other.velocities) append(*self.velocities, std::move(*other.velocities));
        else self.velocities->insert(self.velocities->end(), 3 * n, 0.0f);
    }

    // Stereochemistry follows the bonds: only when bonds are appended does it change, and then
    // both sides contribute one entry per bond (NONE for a side that has none), so that two
    // valid records merge into a valid one.
    if (self.connectivity && other.connectivity) {
        // own_bonds is taken before the append, so padding self's missing stereochemistry covers
        // only self's bonds. When either side lacks connectivity, no bonds are merged, and other's
        // bonds and stereochemistry are dropped.
        const std::size_t own_bonds = self.connectivity->size();
        const std::size_t new_bonds = other.connectivity->size();
        for (Bond& bond : *other.connectivity) {
            bond.first += offset;
            bond.second += offset;
        }
        append(*self.connectivity, std::move(*other.connectivity));
        if (self.stereochemistry || other.stereochemistry) {
            // Self's bonds get NONE entries first, so that other's entries line up with other's
            // appended bonds.
            if (!self.stereochemistry) self.stereochemistry.emplace(own_bonds, Stereochemistry::NONE);
            if (other.stereochemistry) append(*self.stereochemistry, std::move(*other.stereochemistry));
            else self.stereochemistry->insert(self.stereochemistry->end(), new_bonds, Stereochemistry::NONE);
        }
    }
}

// Returns the indices, in increasing order and each at most once, of the other fragments that have
// an atom for which the grid built from the query fragment's positions and `threshold` reports
// any_within. Without fragments, the result is an empty list rather than an error.
std::expected<std::vector<std::uint32_t>, TopologyError> get_fragments_near_fragment(const Topology& t,
                                                                                     std::uint32_t frag_idx,
                                                                                     float threshold) {
    using K = TopologyError::Kind;
    if (!t.fragments) return std::vector<std::uint32_t>{};
    const std::vector<Fragment>& fragments = *t.fragments;
    if (frag_idx >= fragments.size()) return std::unexpected(TopologyError{K::InvalidFragmentRef, frag_idx, 0});
    const std::size_t n = t.symbols.size();
    // Geometry is indexed per atom below, so its length is checked here even though this function
    // does not run check.
    if (t.geometry.size() != 3 * n)
        return std::unexpected(TopologyError{K::InvalidGeometryLength, t.geometry.size(), n});

    const Fragment& query = fragments[frag_idx];
    std::vector<float> sites;
    sites.reserve(3 * query.size());
    for (std::uint32_t a : query) {
        // An out-of-range atom in the query fragment is an error, while such atoms in other
        // fragments are only skipped.
        if (a >= n) return std::unexpected(TopologyError{K::InvalidFragments});
        sites.insert(sites.end(), &t.geometry[3 * std::size_t(a)], &t.geometry[3 * std::size_t(a)] + 3);
    }
    std::vector<std::uint32_t> near;
    const SiteGrid grid(sites, threshold);
    for (std::size_t f = 0; f < fragments.size(); ++f) {
        // The query fragment is never reported as near itself.
        if (f == frag_idx) continue;
        for (std::uint32_t a : fragments[f]) {
            // Atom indices beyond the atom count name no atom, so they are never near.
            if (a < n && grid.any_within(&t.geometry[3 * std::size_t(a)])) {
                near.push_back(std::uint32_t(f));
                // One atom within reach is enough, so the rest of the fragment is skipped.
                break;
            }
        }
    }
    return near;
}

}  // namespace zyk
