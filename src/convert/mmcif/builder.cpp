/*
 * Builds structures (TRC) from mmCIF text, one per model of each data block that has atom sites.
 * Per block, the side categories (component bonds, polymer sequence, reference sequence starts,
 * connections, unobserved residues, secondary structure) are read once and shared by all its
 * models. Per model, build_trc reads the atoms into a convert::ResidueAssembly and sorts it. It
 * then adds atomless residues from the polymer sequence, or else from the unobserved list, and
 * finishes the tables. Connection bonds are set before template bonds, so template orders replace
 * them on shared pairs. Views into the parsed document's text are carried throughout, so the
 * document must outlive the building.
 */
#include "convert/mmcif/builder.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>

#include "convert/field_rules.hpp"
#include "convert/mmcif/lenient.hpp"
#include "convert/mmcif/letters.hpp"
#include "convert/perceived.hpp"
#include "log.hpp"
#include "text.hpp"

namespace zyk::mmcif {

namespace {

using Sv = std::string_view;

// Folds v into the running hash h; the result depends on the order of folding, so PartnerKeyHash
// folds the fields in a fixed order.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

// --- Atom sites ------------------------------------------------------------------------

AtomSiteColumns::AtomSiteColumns(std::span<const std::string_view> c)
    : type_symbol(find_column_index(c, "_atom_site.type_symbol")),
      atom_name(find_column_index(c, "_atom_site.label_atom_id")),
      residue_name(find_column_index(c, "_atom_site.label_comp_id")),
      label_chain(find_column_index(c, "_atom_site.label_asym_id")),
      auth_chain(find_column_index(c, "_atom_site.auth_asym_id")),
      group(find_column_index(c, "_atom_site.group_PDB")),
      model(find_column_index(c, "_atom_site.pdbx_PDB_model_num")),
      alt_id(find_column_index(c, "_atom_site.label_alt_id")),
      insertion_code(find_column_index(c, "_atom_site.pdbx_PDB_ins_code")),
      serial(find_column_index(c, "_atom_site.id")),
      label_seq(find_column_index(c, "_atom_site.label_seq_id")),
      auth_seq(find_column_index(c, "_atom_site.auth_seq_id")),
      x(find_column_index(c, "_atom_site.Cartn_x")),
      y(find_column_index(c, "_atom_site.Cartn_y")),
      z(find_column_index(c, "_atom_site.Cartn_z")),
      occupancy(find_column_index(c, "_atom_site.occupancy")),
      b_factor(find_column_index(c, "_atom_site.B_iso_or_equiv")),
      formal_charge(find_column_index(c, "_atom_site.pdbx_formal_charge")) {}

namespace {

// A coordinate as row_f32_or reads it (0 when missing or malformed). Most are written with
// three decimals ("-34.800"): those are read as fixed fields of their own width.
[[gnu::always_inline]] inline float coordinate(Row row, Column column) {
    const auto v = row_value(row, column);
    if (!v) return 0.0f;
    float out = 0.0f;
    bool fixed = false;
    // Lengths 5 to 8 cover three-decimal values from "0.000" to "-123.456"; a value of one of
    // these lengths that the fixed reader does not accept, and every other length, goes to
    // parse_f32 below.
    switch (v->size()) {
        case 5: fixed = text::parse_fixed_field<5, 3>(v->data(), out); break;
        case 6: fixed = text::parse_fixed_field<6, 3>(v->data(), out); break;
        case 7: fixed = text::parse_fixed_field<7, 3>(v->data(), out); break;
        case 8: fixed = text::parse_fixed_field<8, 3>(v->data(), out); break;
        default: break;
    }
    if (fixed) return out;
    // Malformed text reads as 0, so a bad coordinate never fails the read.
    return text::parse_f32(*v).value_or(0.0f);
}

// A residue number as text::parse_int reads it. Most are a few digits: read those here, in
// the loop, and leave signs, longer numbers and errors to parse_int.
[[gnu::always_inline]] inline std::optional<std::int32_t> residue_number(std::string_view v) {
    // Nine digits at most: 999999999 fits both the unsigned accumulator and int32, so the fast
    // path cannot overflow; ten digits or more go to parse_int, which checks the range.
    if (!v.empty() && v.size() <= 9) {
        std::uint32_t n = 0;
        bool digits = true;
        for (const char c : v) {
            // A non-digit byte, wrapped as unsigned, comes out above 9 and clears `digits`; what
            // it adds to n wraps (defined for unsigned) and is discarded.
            const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned('0');
            digits &= d <= 9;
            n = n * 10 + d;
        }
        // Example: "52" gives 52 here; "-5", "+5" and "52A" fall through to parse_int.
        if (digits) return std::int32_t(n);
    }
    const auto n = text::parse_int<std::int32_t>(v);
    if (!n) return std::nullopt;
    return *n;
}

// The number at `column`, else at `fallback`, as row_i32_fallback reads it.
[[gnu::always_inline]] inline std::optional<std::int32_t> residue_number(Row row, Column column, Column fallback) {
    // A value at `column` that does not parse also falls back, so a malformed author number yields
    // the label number.
    if (const auto v = row_str(row, column)) {
        if (const auto n = residue_number(*v)) return n;
    }
    if (const auto v = row_str(row, fallback)) return residue_number(*v);
    return std::nullopt;
}

}  // namespace

// Group, serial, occupancy and temperature factor never reach a structure and are not read.
AtomRecord read_atom_record(Row row, const AtomSiteColumns& c) {
    AtomRecord a;
    a.type_symbol = row_string_or_default(row, c.type_symbol);
    a.atom_name = row_string_or_default(row, c.atom_name);
    a.residue_name = row_string_or_default(row, c.residue_name);
    a.label_chain = row_string_or_default(row, c.label_chain);
    // The chain key is the author chain, the label chain when that is missing; the label chain is
    // kept apart because connection partners name label chains.
    a.chain = row_str_fallback(row, c.auth_chain, c.label_chain).value_or(Sv{});
    a.alt_id = row_str(row, c.alt_id);
    a.insertion_code = row_str(row, c.insertion_code);
    const auto label_seq = row_value(row, c.label_seq);
    // label_number is 0 when label_seq is missing or not a number.
    a.label_number = label_seq ? residue_number(*label_seq).value_or(0) : 0;
    // The residue number prefers the author number and falls back to the label number, 0 when both
    // fail.
    a.number = residue_number(row, c.auth_seq, c.label_seq).value_or(0);
    a.x = coordinate(row, c.x);
    a.y = coordinate(row, c.y);
    a.z = coordinate(row, c.z);
    // A charge that parse_charge rejects is read as 0 rather than failing the atom.
    a.formal_charge = parse_charge(row_string_or_default(row, c.formal_charge)).value_or(0);
    return a;
}

// Gives each chain of a comma-separated strand list such as "A, B" the start `start`; pieces are
// trimmed, empty ones skipped, and try_emplace keeps the first start a chain was given across
// calls.
void insert_chain_seq_begin(SeqStartMap& starts, std::string_view strands, std::int32_t start) {
    std::size_t pos = 0;
    // `<=` lets the piece after the last comma (or the whole text when there is none) be read; the
    // comma is clamped from npos to the size, so pos then passes the size and ends the loop. Empty
    // text gives one empty piece and inserts nothing.
    while (pos <= strands.size()) {
        const std::size_t comma = std::min(strands.find(',', pos), strands.size());
        const Sv piece = text::trim(strands.substr(pos, comma - pos));
        if (!piece.empty()) starts.try_emplace(piece, start);
        pos = comma + 1;
    }
}

namespace {

// --- Elements --------------------------------------------------------------------------

// The type symbol's letters (any script) as an element symbol, letter case ignored.
std::expected<Element, MmCifError> element_of(Sv type_symbol) {
    // One or two plain letters resolve here without allocating; otherwise letters_only strips the
    // rest, the lookup is retried, and the error carries that stripped text.
    if (auto e = convert::element_from_letters(type_symbol)) return *e;  // "C", "Fe": most type symbols
    std::string letters = letters_only(type_symbol);
    if (auto e = convert::element_from_letters(letters)) return *e;
    return std::unexpected(MmCifError{MmCifError::Kind::InvalidElement, std::move(letters)});
}

// --- Bonds -----------------------------------------------------------------------------

BondOrder order_from_text(Sv order) {
    // Only the exact uppercase codes are recognised; any other text, lowercase or empty included,
    // reads as a single bond, as does a missing value_order (read_comp_bonds defaults it to
    // "SING").
    if (order == "SING") return BondOrder::Single;
    if (order == "DOUB") return BondOrder::Double;
    if (order == "TRIP") return BondOrder::Triple;
    if (order == "QUAD") return BondOrder::Quadruple;
    return BondOrder::Single;
}

// Partner keys of connections. The label number of non-polymer residues is missing, so the
// label keys alone would name the first water of a chain for every water; the author number
// (and insertion code) then tell them apart.
struct PartnerKey {
    // Defaulted equality compares every field, so keys of the three shapes partner_key builds
    // (label only, with author number, with author number and insertion code) never match one
    // another.
    Sv atom_name, label_chain;
    std::int32_t label_number = 0;
    std::optional<std::int32_t> auth_number;  // compared only when set
    bool with_insertion_code = false;
    std::optional<Sv> insertion_code;

    friend bool operator==(const PartnerKey&, const PartnerKey&) = default;
};

struct PartnerKeyHash {
    // Absent fields fold in nothing (author number) or a fixed value (insertion code), so keys
    // equal under == hash alike.
    std::size_t operator()(const PartnerKey& k) const {
        std::size_t h = std::hash<Sv>{}(k.atom_name);
        h = mix(h, std::hash<Sv>{}(k.label_chain));
        h = mix(h, std::size_t(std::uint32_t(k.label_number)));
        if (k.auth_number) h = mix(h, std::size_t(std::uint32_t(*k.auth_number)) + 1);
        if (k.with_insertion_code) h = mix(h, k.insertion_code ? std::hash<Sv>{}(*k.insertion_code) : 7);
        return h;
    }
};

PartnerKey partner_key(const ConnectionPartner& p, bool with_insertion_code) {
    // The author number joins the key only when the label number is missing and an author number
    // is given; the insertion code joins only when the connection table has insertion-code columns
    // for both partners. Example: waters O in label chain "C" with author numbers 301 and 302 give
    // two keys instead of one shared (O, C, 0).
    PartnerKey k{p.atom_name, p.label_chain, p.label_number, std::nullopt, false, std::nullopt};
    if (p.label_number_missing && p.auth_number) {
        k.auth_number = p.auth_number;
        k.with_insertion_code = with_insertion_code;
        if (with_insertion_code) k.insertion_code = p.insertion_code;
    }
    return k;
}

// Marks a partner key no record matched, and a record that gave no atom.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// The first record (position in the model's list) for every partner key the connections name,
// found in one pass over the records.
std::unordered_map<PartnerKey, std::uint32_t, PartnerKeyHash> find_partners(const ModelSites& sites,
                                                                            std::span<const Connection> connections) {
    // Every key starts unmatched and repeated keys share one entry; any_auth and any_auth_ins
    // record which longer key shapes occur, so rows are probed only in those shapes.
    std::unordered_map<PartnerKey, std::uint32_t, PartnerKeyHash> wanted;
    bool any_auth = false, any_auth_ins = false;
    for (const Connection& c : connections) {
        for (const ConnectionPartner* p : {&c.partner_1, &c.partner_2}) {
            const PartnerKey k = partner_key(*p, c.has_insertion_codes);
            wanted.try_emplace(k, none);
            any_auth = any_auth || (k.auth_number && !k.with_insertion_code);
            any_auth_ins = any_auth_ins || (k.auth_number && k.with_insertion_code);
        }
    }
    // The atom names the connections mention; rows with any other name are skipped before a key is
    // built.
    std::unordered_set<Sv> names;
    for (const auto& [k, _] : wanted) names.insert(k.atom_name);
    const AtomSiteColumns& c = *sites.columns;
    auto probe = [&](const PartnerKey& k, std::uint32_t pos) {
        const auto it = wanted.find(k);
        // Only the first record per key is kept: a later row with the same key does not move it.
        if (it != wanted.end() && it->second == none) it->second = pos;
    };
    for (std::uint32_t pos = 0; pos < sites.rows.size(); ++pos) {
        const Row row = sites.loop->row(sites.rows[pos]);
        const Sv name = row_string_or_default(row, c.atom_name);
        if (!names.contains(name)) continue;
        // A row missing label_seq reads as 0 here, matching a partner whose label number is
        // missing, which read_connections also reads as 0.
        PartnerKey k{name,
                     row_string_or_default(row, c.label_chain),
                     row_i32_or(row, c.label_seq, 0),
                     std::nullopt,
                     false,
                     std::nullopt};
        probe(k, pos);
        if (!any_auth && !any_auth_ins) continue;
        // The author number falls back to the label number, 0 when both are missing; the same
        // value serves both longer shapes.
        k.auth_number = row_i32_fallback(row, c.auth_seq, c.label_seq).value_or(0);
        if (any_auth) probe(k, pos);
        if (any_auth_ins) {
            k.with_insertion_code = true;
            // The row's insertion code stays absent when missing, and then equals a partner's
            // absent code.
            k.insertion_code = row_str(row, c.insertion_code);
            probe(k, pos);
        }
    }
    return wanted;
}

// A component's bond list with its atom names numbered and each pair of names once (the last
// row naming a pair decides its order, as it would overwrite the earlier ones), so that a
// residue's atoms are matched in one pass and repeated rows cost nothing per residue.
struct PreparedComponent {
    // Ids are dense, in order of first appearance in the bond rows: for rows (C1, C2), (C2, O), C1
    // is 0, C2 is 1, O is 2.
    std::unordered_map<Sv, std::uint32_t> name_ids;
    std::unordered_map<std::uint64_t, BondOrder> orders;                     // (smaller id, larger id)
    // Each template pair appears once, under its smaller id: in the example above partners[0]
    // holds id 1 and partners[1] holds id 2.
    std::vector<std::vector<std::pair<std::uint32_t, BondOrder>>> partners;  // by smaller id: larger ids
};

PreparedComponent prepare(const std::vector<CompBond>& bonds) {
    PreparedComponent p;
    // The new id is the map's size before insertion, since the argument is evaluated before the
    // call inserts.
    auto id = [&](Sv name) { return p.name_ids.try_emplace(name, std::uint32_t(p.name_ids.size())).first->second; };
    for (const CompBond& b : bonds) {
        const std::uint32_t i1 = id(b.atom_1);
        const std::uint32_t i2 = id(b.atom_2);
        // A self-pair still gives its name an id, but no entry in orders.
        if (i1 == i2) continue;  // one atom: no bond
        // insert_or_assign lets a later row for the same pair, in either name order, replace the
        // earlier order.
        p.orders.insert_or_assign(convert::pair_key(i1, i2), order_from_text(b.order));
    }
    p.partners.resize(p.name_ids.size());
    // The high half of a pair key is the smaller id and the low half the larger, so each pair
    // lands in exactly one list; order within a list follows the hash map's iteration.
    for (const auto& [key, order] : p.orders) p.partners[key >> 32].emplace_back(std::uint32_t(key), order);
    return p;
}

// Sets the template bonds among one residue's atoms. `first_atom` maps name ids to the first
// atom of that name (none elsewhere) and is left that way.
void set_template_bonds(const PreparedComponent& p, std::span<const std::uint32_t> atoms,
                        const std::vector<std::string>& labels, std::vector<std::uint32_t>& first_atom,
                        std::vector<std::uint32_t>& present, convert::BondTable& bonds) {
    // present collects the distinct name ids found, each mapped to the first atom of that name in
    // the residue's atom order; later atoms with the same name get no template bonds.
    present.clear();
    for (std::uint32_t atom : atoms) {
        const auto id = p.name_ids.find(labels[atom]);
        // Precondition: first_atom has a slot for every name id and each is none;
        // add_template_bonds sizes it, and the reset at the end restores it.
        if (id != p.name_ids.end() && first_atom[id->second] == none) {
            first_atom[id->second] = atom;
            present.push_back(id->second);
        }
    }
    // Walk the template pairs of the present names, or the pairs of present names, whichever
    // is fewer.
    std::size_t listed = 0;
    for (std::uint32_t a : present) listed += p.partners[a].size();
    // present² bounds the pairs among present names. Example: 3 present names listing 10 partners
    // in all take the pair walk (3 lookups), while few partners per name take the list walk. Both
    // branches set the same bonds, each template pair with both names present once.
    if (listed <= present.size() * present.size()) {
        for (std::uint32_t a : present) {
            for (const auto& [b, order] : p.partners[a]) {
                // b is the pair's larger id; first_atom[a] is set since a is present, so only b
                // needs checking.
                if (first_atom[b] != none) bonds.set(first_atom[a], first_atom[b], order);
            }
        }
    } else {
        for (std::size_t i = 0; i < present.size(); ++i) {
            for (std::size_t j = i + 1; j < present.size(); ++j) {
                // pair_key orders the two ids, so the lookup finds the pair whichever of them is
                // larger.
                const auto it = p.orders.find(convert::pair_key(present[i], present[j]));
                if (it != p.orders.end()) bonds.set(first_atom[present[i]], first_atom[present[j]], it->second);
            }
        }
    }
    // Restores the all-none state for the next residue; only the present entries were changed.
    for (std::uint32_t a : present) first_atom[a] = none;
}

// --- One model -------------------------------------------------------------------------

// A model's atoms, in atom-site order, and the residues they form.
struct ModelAtoms {
    // Starts with no atoms; read_atoms appends a symbol and three coordinates (x, y, z) per atom.
    Topology topology = make_topology({}, {});  // symbols and geometry
    std::vector<std::string> labels;
    std::vector<std::int32_t> charges;
    std::vector<std::uint32_t> atom_of_record;  // per atom site; none for a left-out alternate location
    // Keys are ordered by residue_order and hold views into the atom-site texts.
    convert::ResidueAssembly residues{residue_order};
};

// Every atom site but the alternate locations other than "A", each in its residue.
std::expected<ModelAtoms, MmCifError> read_atoms(const ModelSites& sites, Repairs* lenient) {
    const AtomSiteColumns& cols = *sites.columns;
    const std::size_t record_count = sites.rows.size();
    ModelAtoms atoms;
    atoms.topology.symbols.reserve(record_count);
    atoms.topology.geometry.reserve(record_count * 3);
    atoms.labels.reserve(record_count);
    atoms.charges.reserve(record_count);
    // Every record starts as none, so a skipped alternate location stays mapped to no atom.
    atoms.atom_of_record.assign(record_count, none);
    atoms.residues.reserve(record_count);
    for (std::size_t k = 0; k < record_count; ++k) {
        const AtomRecord a = read_atom_record(sites.loop->row(sites.rows[k]), cols);
        // Records without an alternate-location id are kept, as are those marked "A"; others are
        // skipped before their element is checked, so a bad type symbol on a skipped record is
        // never reported.
        if (a.alt_id && *a.alt_id != "A") continue;
        auto element = element_of(a.type_symbol);
        if (!element) {
            const std::uint32_t line = sites.loop->row_line(sites.rows[k]);
            // Only with lenient reading and a hydrogen-isotope symbol is the element replaced by
            // H, with the repair noted at the record's line; any other unknown symbol fails the
            // whole model, reporting that line.
            if (lenient && is_hydrogen_isotope(a.type_symbol)) {
                lenient->note(Repair::HydrogenIsotope, line);
                element = Element::H;
            } else {
                element.error().line = line;
                return std::unexpected(std::move(element.error()));
            }
        }
        // The atom index is the count of atoms kept so far, so atoms are numbered densely in
        // atom-site order without the skipped records.
        atoms.atom_of_record[k] = std::uint32_t(atoms.topology.symbols.size());
        atoms.topology.symbols.push_back(*element);
        atoms.topology.geometry.push_back(a.x);
        atoms.topology.geometry.push_back(a.y);
        atoms.topology.geometry.push_back(a.z);
        atoms.labels.emplace_back(a.atom_name);
        atoms.charges.push_back(a.formal_charge);
        const Sv code = a.insertion_code.value_or(Sv{});
        // The key takes the insertion code in the form key_insertion_code gives, the table the
        // code as written (empty when missing); add_atom keeps the last atom's table code for its
        // residue.
        atoms.residues.add_atom({a.chain, a.number, key_insertion_code(code), a.residue_name}, code);
    }
    return atoms;
}

// The number of a chain's first polymer-sequence position: its start in the reference sequence,
// else where the first resolved residue's name first occurs in the sequence. Nothing (told to a
// listener) when neither places the sequence.
std::optional<std::int64_t> sequence_offset(Sv chain, const std::map<std::int32_t, SequencePosition>& positions,
                                            const SeqStartMap& seq_starts, const convert::ResidueAssembly& residues,
                                            std::span<const std::uint32_t> resolved) {
    // A reference start for the chain wins, and is used even when the chain has no resolved
    // residues.
    if (const auto s = seq_starts.find(chain); s != seq_starts.end()) return s->second;
    // resolved is the chain's residues in key order as of the last sort, so its first has the
    // lowest number; build_trc sorts before this runs.
    if (resolved.empty()) {
        ZYK_WARN(log::target_mmcif,
                 "mmCIF: chain " + std::string(chain) +
                     ": unable to determine first resolved residue while aligning _pdbx_poly_seq_scheme; "
                     "skipping sequence-driven empty residue injection for this chain");
        return std::nullopt;
    }
    const convert::ResidueKey& first = residues.key(resolved.front());
    // p is a position's rank in seq-id order, not its seq id. Example: positions MET, ALA, GLY and
    // a first resolved ALA numbered 10 give p = 1 and offset 9, numbering the positions 9, 10, 11.
    // The 64-bit result keeps number minus rank from overflowing.
    std::int64_t p = 0;
    for (const auto& [_, position] : positions) {
        if (position.name == first.name) return std::int64_t(first.number) - p;
        ++p;
    }
    ZYK_WARN(log::target_mmcif,
             "mmCIF: chain " + std::string(chain) +
                 ": cannot align _pdbx_poly_seq_scheme with resolved residues "
                 "(residue " +
                 std::string(first.name) + " at auth seq " + std::to_string(first.number) +
                 " not found in polymer sequence); skipping sequence-driven empty residue injection for this chain");
    return std::nullopt;
}

// Empty residues where the polymer sequence lists a position the coordinates lack. The chains
// whose sequence could be placed are returned: their unobserved residues are not added again.
std::unordered_set<Sv> add_sequence_residues(const PolySeqMap& poly_seq, const SeqStartMap& seq_starts,
                                             convert::ResidueAssembly& residues) {
    // handled holds the chains whose offset was found; a chain without one gets no sequence
    // residues and keeps its unobserved residues.
    std::unordered_set<Sv> handled;
    for (const auto& [chain, positions] : poly_seq) {
        // resolved reflects the last sort, so residues added below never appear in it; the checks
        // against it see only residues with atoms.
        const std::span<const std::uint32_t> resolved = residues.chain(chain);
        const auto offset = sequence_offset(chain, positions, seq_starts, residues, resolved);
        // In the authored branch the offset is used for nothing more: it only decides whether the
        // chain is handled.
        if (!offset) continue;
        const bool authored = std::all_of(positions.begin(), positions.end(),
                                          [](const auto& entry) { return entry.second.author_number.has_value(); });
        if (authored) {
            // The file numbers every position itself: a position is missing when the chain has no
            // residue with its number and insertion code.
            std::set<std::pair<std::int32_t, Sv>> taken;
            for (const auto& [_, position] : positions) {
                const std::int32_t n = *position.author_number;
                const Sv code = key_insertion_code(position.insertion_code);
                const auto numbered = residues.with_number(resolved, n);
                const bool present = std::any_of(numbered.begin(), numbered.end(), [&](std::uint32_t r) {
                    return residues.key(r).insertion_code == code;
                });
                // taken stops a second position with the same number and code from adding another
                // residue; add_residue refuses only an identical key, which includes the name, so
                // two positions naming different residues at one number would both pass it.
                if (present || !taken.emplace(n, code).second) continue;
                residues.add_residue({chain, n, code, position.name}, position.insertion_code);
            }
        } else {
            std::int64_t p = 0;
            for (const auto& [_, position] : positions) {
                // Numbers run from the offset by rank, one per position, so no two positions share
                // a number and no taken set is needed.
                const std::int64_t n = *offset + p++;
                // Numbers beyond the 32-bit range name no residue.
                if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                    continue;
                // Any resolved residue with this number blocks the position, whatever its
                // insertion code: a present 52A blocks a sequence residue 52.
                if (!residues.with_number(resolved, std::int32_t(n)).empty()) continue;
                residues.add_residue({chain, std::int32_t(n), no_insertion_code, position.name}, Sv{});
            }
        }
        handled.insert(chain);
    }
    return handled;
}

// Empty residues for the unobserved residues of the chains the sequence did not handle.
void add_unobserved_residues(std::span<const MissingResidue> missing, const std::unordered_set<Sv>& handled,
                             convert::ResidueAssembly& residues) {
    for (const MissingResidue& m : missing) {
        // Chains the sequence handled take none of these; for the rest, add_residue still refuses
        // a key already present.
        if (handled.contains(m.chain)) continue;
        residues.add_residue({m.chain, m.number, key_insertion_code(m.insertion_code), m.name}, m.insertion_code);
    }
}

// Bonds of the connection table: single bonds between the first atom sites that match the
// partners (alternate locations left out give none).
void add_connection_bonds(const ModelSites& sites, std::span<const Connection> connections,
                          const std::vector<std::uint32_t>& atom_of_record, convert::BondTable& bonds) {
    // With no connections, find_partners' pass over the records is skipped.
    if (connections.empty()) return;
    const auto partners = find_partners(sites, connections);
    for (const Connection& c : connections) {
        // at() always finds the key: find_partners entered every partner key, built the same way
        // from the same connections.
        const std::uint32_t k1 = partners.at(partner_key(c.partner_1, c.has_insertion_codes));
        const std::uint32_t k2 = partners.at(partner_key(c.partner_2, c.has_insertion_codes));
        // none: no record matched that partner.
        if (k1 == none || k2 == none) continue;
        const std::uint32_t a1 = atom_of_record[k1], a2 = atom_of_record[k2];
        if (a1 == none || a2 == none) continue;  // an alternate location left out
        // Every connection gives a single bond whatever its type; a template bond for the same
        // pair replaces it later, and a connection naming one atom twice is dropped by BondTable.
        bonds.set(a1, a2, BondOrder::Single);
    }
}

// Bonds of the component templates, residue by residue; they replace what a connection set.
void add_template_bonds(const CompBondMap& comp_bonds, const Residues& table, const std::vector<std::string>& labels,
                        convert::BondTable& bonds) {
    if (comp_bonds.empty()) return;
    std::unordered_map<Sv, PreparedComponent> prepared;
    std::vector<std::uint32_t> first_atom, present;
    for (std::size_t r = 0; r < table.residues.size(); ++r) {
        // Residues added without atoms have an empty atom list and take no template bonds.
        if (table.residues[r].empty()) continue;
        // A template is found by the residue's seqs entry, which must equal a comp_id exactly.
        const auto comp = comp_bonds.find(table.seqs[r]);
        if (comp == comp_bonds.end()) continue;
        // Each component is prepared once per model, at its first residue; the map key views the
        // CompBondMap key, which outlives this call.
        auto it = prepared.find(comp->first);
        if (it == prepared.end()) {
            it = prepared.emplace(comp->first, prepare(comp->second)).first;
            // first_atom only grows, to the largest name count of any prepared component, and new
            // slots start as none, as set_template_bonds requires.
            if (first_atom.size() < it->second.name_ids.size()) first_atom.resize(it->second.name_ids.size(), none);
        }
        set_template_bonds(it->second, table.residues[r], labels, first_atom, present, bonds);
    }
}

}  // namespace

std::expected<TRC, MmCifError> build_trc(const ModelSites& sites, const CompBondMap& comp_bonds,
                                         std::span<const Connection> connections,
                                         std::span<const MissingResidue> missing, const PolySeqMap& poly_seq,
                                         const SeqStartMap& seq_starts, const SecondaryStructureRecords& secondary,
                                         Repairs* lenient) {
    auto atoms = read_atoms(sites, lenient);
    if (!atoms) return std::unexpected(std::move(atoms.error()));
    // Sorting here lets chain() and with_number() see the residues with atoms, against which the
    // sequence positions are checked.
    atoms->residues.sort();
    const std::unordered_set<Sv> handled = add_sequence_residues(poly_seq, seq_starts, atoms->residues);
    // Must follow the sequence step, which tells which chains it handled.
    add_unobserved_residues(missing, handled, atoms->residues);
    // finish sorts again, placing the added residues in key order, and builds the residue and
    // chain tables.
    convert::AssembledResidues assembled = atoms->residues.finish();

    Topology& topology = atoms->topology;
    convert::BondTable bonds;
    // Connection bonds go first so that template bonds, set later, replace their order on a shared
    // pair.
    add_connection_bonds(sites, connections, atoms->atom_of_record, bonds);
    add_template_bonds(comp_bonds, assembled.residues, atoms->labels, bonds);
    topology.connectivity = bonds.ascending();
    // Charges are used here and labels by the template bonds before both are moved into the
    // topology; moving them earlier would hand those steps empty vectors.
    auto fragments = convert::fragments_of(assembled.residues, atoms->charges);
    // Fails when a residue names an atom with no charge entry.
    if (!fragments) return std::unexpected(MmCifError{MmCifError::Kind::ChargeMismatch, {}});
    topology.labels = std::move(atoms->labels);
    topology.formal_charges = std::move(atoms->charges);
    topology.fragments = std::move(fragments->fragments);
    topology.fragment_formal_charges = std::move(fragments->formal_charges);
    // Secondary-structure records are resolved against the finished index and chain table.
    resolve_secondary_structure(secondary, assembled.index, assembled.chains);
    return TRC{std::move(topology), std::move(assembled.residues), std::move(assembled.chains)};
}

// --- Blocks ----------------------------------------------------------------------------

namespace {

// The rows of a category: its loop or, when it has none, the one row that its single items
// form (a category of one row is commonly written as single items; dropping them would lose a
// lone connection or unobserved residue). Single values are taken without enclosing quotes, as
// a loop would give them.
const Loop* rows_of(const DataBlock& block, Sv category, std::optional<Loop>& storage) {
    // A category written as a loop is used as it is, with no quote stripping or null mapping.
    if (const Loop* loop = read_loop_data(block, category)) return loop;
    std::vector<std::pair<Sv, Sv>> items;
    for (const auto& [key, item] : block.items) {
        const Value* v = std::get_if<Value>(&item);
        // The length check keeps key[category.size()] in range; requiring a dot there keeps other
        // categories sharing the prefix out, such as "_struct_conn_type.id" for "_struct_conn".
        if (!v || key.size() <= category.size() || key.substr(0, category.size()) != category ||
            key[category.size()] != '.') {
            continue;
        }
        Sv text = v->text;
        // Quotes are stripped only when the same quote opens and closes a value of two or more
        // bytes: 'ab' gives ab, while 'ab" stays as written.
        if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
            text = text.substr(1, text.size() - 2);
        }
        // The null markers . and ? become empty text.
        if (text == "." || text == "?") text = {};
        items.emplace_back(key, text);
    }
    if (items.empty()) return nullptr;
    // Sorting by tag fixes the columns' order; the readers find columns by name, so that order
    // does not change what they read.
    std::sort(items.begin(), items.end());
    storage.emplace();
    std::vector<Sv> values;
    for (const auto& [key, text] : items) {
        storage->columns.push_back(key);
        values.push_back(text);
    }
    // storage owns the loop the returned pointer points to, so the caller's optional must outlive
    // every use of it.
    storage->push_row(values);
    return &*storage;
}

CompBondMap read_comp_bonds(const DataBlock& block) {
    CompBondMap out;
    std::optional<Loop> single;
    const Loop* loop = rows_of(block, "_chem_comp_bond", single);
    if (!loop) return out;
    const auto& c = loop->columns;
    const Column comp = find_column_index(c, "_chem_comp_bond.comp_id"),
                 a1 = find_column_index(c, "_chem_comp_bond.atom_id_1"),
                 a2 = find_column_index(c, "_chem_comp_bond.atom_id_2"),
                 order = find_column_index(c, "_chem_comp_bond.value_order"),
                 ordinal = find_column_index(c, "_chem_comp_bond.pdbx_ordinal");
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        // Rows are grouped by comp_id in row order; a missing value_order reads as "SING" and a
        // missing ordinal as 0.
        out[row_string_or_default(row, comp)].push_back(
            CompBond{row_string_or_default(row, a1), row_string_or_default(row, a2),
                     row_str(row, order).value_or("SING"), row_u32_or(row, ordinal, 0)});
    }
    return out;
}

PolySeqMap read_poly_seq(const DataBlock& block) {
    PolySeqMap out;
    std::optional<Loop> single;
    const Loop* loop = rows_of(block, "_pdbx_poly_seq_scheme", single);
    if (!loop) return out;
    const auto& c = loop->columns;
    const Column seq = find_column_index(c, "_pdbx_poly_seq_scheme.seq_id"),
                 strand = find_column_index(c, "_pdbx_poly_seq_scheme.pdb_strand_id"),
                 asym = find_column_index(c, "_pdbx_poly_seq_scheme.asym_id"),
                 auth_mon = find_column_index(c, "_pdbx_poly_seq_scheme.auth_mon_id"),
                 mon = find_column_index(c, "_pdbx_poly_seq_scheme.mon_id"),
                 pdb_num = find_column_index(c, "_pdbx_poly_seq_scheme.pdb_seq_num"),
                 pdb_ins = find_column_index(c, "_pdbx_poly_seq_scheme.pdb_ins_code");
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        const auto number = row_i32(row, seq);
        const auto chain = row_str_fallback(row, strand, asym);
        const auto name = row_str_fallback(row, auth_mon, mon);
        // Rows lacking a seq id, a chain or a name are dropped; the chain is the strand id, else
        // the label chain, and the name the author's, else the label's.
        if (!number || !chain || !name) continue;
        // Positions are kept per chain by seq id, so they iterate in seq-id order, and a repeated
        // seq id keeps the last row. A missing pdb_seq_num leaves the author number absent, which
        // sends the chain to the rank-numbered branch of add_sequence_residues.
        out[*chain].insert_or_assign(
            *number, SequencePosition{*name, row_i32(row, pdb_num), row_str(row, pdb_ins).value_or(Sv{})});
    }
    return out;
}

SeqStartMap read_seq_starts(const DataBlock& block) {
    SeqStartMap out;
    static constexpr std::array<Sv, 3> tags = {"_struct_ref_seq.pdbx_auth_seq_align_beg",
                                               "_struct_ref_seq.seq_align_beg", "_struct_ref_seq.pdbx_strand_id"};
    std::optional<Loop> single;
    // Unlike the other readers, a missing loop falls back to single_items_as_loop over just the
    // three tags read here.
    const Loop* loop = read_loop_data(block, "_struct_ref_seq");
    if (!loop) {
        single = single_items_as_loop(block, tags);
        if (!single) return out;
        loop = &*single;
    }
    const Column auth_beg = find_column_index(loop->columns, tags[0]), beg = find_column_index(loop->columns, tags[1]),
                 strands = find_column_index(loop->columns, tags[2]);
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        // The author's start is preferred, the reference start otherwise; rows lacking a start or
        // a strand list add nothing.
        const auto start = row_i32_fallback(row, auth_beg, beg);
        const auto list = row_str(row, strands);
        if (!start || !list) continue;
        // A strand given a start by an earlier row keeps it.
        insert_chain_seq_begin(out, *list, *start);
    }
    return out;
}

std::vector<Connection> read_connections(const DataBlock& block) {
    std::vector<Connection> out;
    std::optional<Loop> single;
    const Loop* loop = rows_of(block, "_struct_conn", single);
    if (!loop) return out;
    const auto& c = loop->columns;
    const Column id = find_column_index(c, "_struct_conn.id"), type = find_column_index(c, "_struct_conn.conn_type_id");
    struct PartnerColumns {
        Column atom, chain, seq, auth_seq, ins;
    };
    const PartnerColumns p1{find_column_index(c, "_struct_conn.ptnr1_label_atom_id"),
                            find_column_index(c, "_struct_conn.ptnr1_label_asym_id"),
                            find_column_index(c, "_struct_conn.ptnr1_label_seq_id"),
                            find_column_index(c, "_struct_conn.ptnr1_auth_seq_id"),
                            find_column_index(c, "_struct_conn.pdbx_ptnr1_PDB_ins_code")};
    const PartnerColumns p2{find_column_index(c, "_struct_conn.ptnr2_label_atom_id"),
                            find_column_index(c, "_struct_conn.ptnr2_label_asym_id"),
                            find_column_index(c, "_struct_conn.ptnr2_label_seq_id"),
                            find_column_index(c, "_struct_conn.ptnr2_auth_seq_id"),
                            find_column_index(c, "_struct_conn.pdbx_ptnr2_PDB_ins_code")};
    auto partner = [](Row row, const PartnerColumns& pc) {
        ConnectionPartner p;
        p.atom_name = row_string_or_default(row, pc.atom);
        p.label_chain = row_string_or_default(row, pc.chain);
        p.label_number = row_i32_or(row, pc.seq, 0);
        // A missing or malformed label number reads as 0 and sets label_number_missing, which lets
        // partner_key bring in the author number.
        p.label_number_missing = !row_i32(row, pc.seq).has_value();
        p.auth_number = row_i32(row, pc.auth_seq);
        p.insertion_code = row_str(row, pc.ins);
        return p;
    };
    // Insertion codes enter partner keys only when both partners' columns exist, and then for
    // every row of the table.
    const bool has_ins = p1.ins.has_value() && p2.ins.has_value();
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        out.push_back(Connection{row_string_or_default(row, id), row_string_or_default(row, type), partner(row, p1),
                                 partner(row, p2), has_ins});
    }
    return out;
}

struct MissingResidues {
    std::vector<MissingResidue> shared;
    std::unordered_map<Sv, std::vector<MissingResidue>> by_model;
};

MissingResidues read_missing_residues(const DataBlock& block) {
    MissingResidues out;
    std::optional<Loop> single;
    const Loop* loop = rows_of(block, "_pdbx_unobs_or_zero_occ_residues", single);
    if (!loop) return out;
    const auto& c = loop->columns;
    const Column flag = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.polymer_flag"),
                 auth_chain = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.auth_asym_id"),
                 label_chain = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.label_asym_id"),
                 auth_seq = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.auth_seq_id"),
                 label_seq = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.label_seq_id"),
                 auth_comp = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.auth_comp_id"),
                 label_comp = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.label_comp_id"),
                 ins = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.PDB_ins_code"),
                 model = find_column_index(c, "_pdbx_unobs_or_zero_occ_residues.PDB_model_num");
    std::map<Sv, std::size_t> skipped;
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        // Rows whose polymer flag is present and not "Y" are skipped; rows without the column are
        // kept.
        if (const auto f = row_str(row, flag); f && *f != "Y") continue;
        const auto chain = row_str_fallback(row, auth_chain, label_chain);
        const auto number = row_i32_fallback(row, auth_seq, label_seq);
        const auto name = row_str_fallback(row, auth_comp, label_comp);
        // Rows lacking a chain, number or name are counted per chain (or "<unknown>") and reported
        // once per chain after the loop, in chain-name order.
        if (!chain || !number || !name) {
            ++skipped[chain.value_or("<unknown>")];
            continue;
        }
        const MissingResidue m{*chain, row_string_or_default(row, ins), *name, *number};
        const Sv model_text = row_string_or_default(row, model);
        // A row without a model number applies to every model; one with a model number only to the
        // model written with the same text.
        if (model_text.empty()) {
            out.shared.push_back(m);
        } else {
            out.by_model[model_text].push_back(m);
        }
    }
    for (const auto& [chain, count] : skipped) {
        ZYK_WARN(log::target_mmcif,
                 "mmCIF: chain " + std::string(chain) + ": skipped " + std::to_string(count) +
                     " _pdbx_unobs_or_zero_occ_residues row(s) due to missing chain/sequence/name fields");
    }
    return out;
}

// Orders model texts: integers (the signed 64-bit rule) first, by value, then the other texts
// byte by byte. Equal values written differently ("1", "01", "+1") are distinct models and
// follow each other in text order.
bool model_before(Sv a, Sv b) {
    const auto na = text::parse_int<std::int64_t>(a);
    const auto nb = text::parse_int<std::int64_t>(b);
    // An integer text comes before a non-integer; when both are integers, the next check compares
    // their values.
    if (na.has_value() != nb.has_value()) return na.has_value();
    if (na && *na != *nb) return *na < *nb;
    // Equal values, or two non-integers, fall to byte order: "01" before "1". Distinct texts never
    // compare equal, so each model text has one place.
    return a < b;
}

// Row positions of the atom sites, grouped by model in `model_before` order.
std::vector<std::pair<Sv, std::vector<std::uint32_t>>> group_by_model(const Loop& loop, const AtomSiteColumns& cols) {
    std::vector<std::pair<Sv, std::vector<std::uint32_t>>> models;
    std::unordered_map<Sv, std::size_t> index;
    std::size_t last = 0;
    for (std::size_t r = 0; r < loop.row_count(); ++r) {
        // Rows without a model number belong to model "1", together with rows that write "1".
        const Sv model = row_str(loop.row(r), cols.model).value_or("1");
        // last caches the current model, so consecutive rows of one model skip the hash lookup; a
        // model that reappears after another is found in index and its rows join its first group,
        // each group keeping loop order.
        if (models.empty() || models[last].first != model) {
            const auto [it, inserted] = index.try_emplace(model, models.size());
            if (inserted) models.emplace_back(model, std::vector<std::uint32_t>{});
            last = it->second;
        }
        models[last].second.push_back(std::uint32_t(r));
    }
    // std::sort need not be stable: model texts are distinct and model_before orders distinct
    // texts strictly.
    std::sort(models.begin(), models.end(),
              [](const auto& a, const auto& b) { return model_before(a.first, b.first); });
    return models;
}

// The atom sites of a block, or null (told to a listener) when the block has none to read.
const Loop* atom_sites_of(const DataBlock& block) {
    // A block without atom sites, or with an empty loop, gives no structure but is not an error.
    const Loop* loop = read_loop_data(block, "_atom_site");
    if (!loop) {
        ZYK_WARN(log::target_mmcif, "mmCIF: line " + std::to_string(block.line) + ": data block " +
                                        text::quoted(block.name) + " has no _atom_site loop; it gives no structure");
        return nullptr;
    }
    if (loop->row_count() == 0) {
        ZYK_WARN(log::target_mmcif, "mmCIF: line " + std::to_string(loop->line) +
                                        ": the _atom_site loop of data block " + text::quoted(block.name) +
                                        " has no rows; it gives no structure");
        return nullptr;
    }
    return loop;
}

// Names the columns that every atom needs and the loop lacks, and what follows from that.
std::string missing_atom_columns_message(const Loop& loop, const AtomSiteColumns& cols) {
    // coordinates is true when any of the three coordinate columns is missing. Example: only
    // type_symbol missing gives "lacks type_symbol; atoms have no element symbol".
    const bool coordinates = !(cols.x && cols.y && cols.z);
    std::string names;
    const std::pair<const Column*, Sv> needed[] = {
        {&cols.x, "Cartn_x"}, {&cols.y, "Cartn_y"}, {&cols.z, "Cartn_z"}, {&cols.type_symbol, "type_symbol"}};
    for (const auto& [column, name] : needed) {
        if (column->has_value()) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    std::string consequence = coordinates ? "those coordinates read as 0.0" : "";
    if (!cols.type_symbol)
        consequence += coordinates ? " and atoms have no element symbol" : "atoms have no element symbol";
    return "mmCIF: line " + std::to_string(loop.line) + ": the _atom_site loop lacks " + names + "; " + consequence;
}

}  // namespace

std::expected<std::vector<TRC>, MmCifError> from_mmcif(std::string_view text) {
    // Reads with the default options.
    return from_mmcif(text, ReadOptions{});
}

std::expected<std::vector<TRC>, MmCifError> from_mmcif(std::string_view text, const ReadOptions& options) {
    const Document doc = parse_mmcif(text);
    std::vector<TRC> out;
    // Each data block gives one TRC per model, appended in block order and within a block in model
    // order.
    for (const DataBlock& block : doc.blocks) {
        const Loop* atom_site = atom_sites_of(block);
        // The side categories are read before the atom-site check, also for a block that is then
        // skipped.
        const CompBondMap comp_bonds = read_comp_bonds(block);
        const PolySeqMap poly_seq = read_poly_seq(block);
        const SeqStartMap seq_starts = read_seq_starts(block);
        const std::vector<Connection> connections = read_connections(block);
        const MissingResidues missing = read_missing_residues(block);
        const SecondaryStructureRecords secondary = parse_secondary_structure(block);
        if (!atom_site) continue;
        const AtomSiteColumns cols(atom_site->columns);
        // The read goes on after this warning; what each atom then gets is decided per atom by
        // read_atoms.
        if (!(cols.x && cols.y && cols.z && cols.type_symbol)) {
            ZYK_WARN(log::target_mmcif, missing_atom_columns_message(*atom_site, cols));
        }
        // block_start marks this block's first TRC, for the bond perception below.
        const std::size_t block_start = out.size();
        for (auto& [model, rows] : group_by_model(*atom_site, cols)) {
            // Each model gets the shared unobserved residues plus those listed under its own model
            // text; texts must match exactly, so rows for "1" do not reach a model written "01".
            std::vector<MissingResidue> model_missing = missing.shared;
            if (const auto it = missing.by_model.find(model); it != missing.by_model.end()) {
                model_missing.insert(model_missing.end(), it->second.begin(), it->second.end());
            }
            // The model's row positions are moved into its sites; group_by_model's result is a
            // temporary used only by this loop.
            const ModelSites sites{atom_site, &cols, std::move(rows)};
            auto trc = build_trc(sites, comp_bonds, connections, model_missing, poly_seq, seq_starts, secondary,
                                 options.lenient);
            // An error in any model ends the whole read, discarding the structures already built.
            if (!trc) return std::unexpected(std::move(trc.error()));
            out.push_back(std::move(*trc));
        }
        // Bond perception covers only this block's models and runs only when the block has no
        // component bonds at all; connection bonds alone do not prevent it.
        if (options.perceive_without_component_bonds && comp_bonds.empty()) {
            perceive_bonds_of_models(std::span<TRC>(out).subspan(block_start), log::target_mmcif);
        }
    }
    return out;
}

}  // namespace zyk::mmcif
