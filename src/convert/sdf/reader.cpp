#include "convert/sdf/reader.hpp"

#include <algorithm>
#include <cstring>

#include "convert/field_rules.hpp"
#include "text.hpp"

namespace zyk::sdf {
namespace {

using K = SDFParseState::Kind;
using E = SDFParseErrorType;

// Fields are mostly padded with ASCII blanks: strip those cheaply, then let the Unicode-aware
// trim handle whatever else is at the ends (same result as text::trim alone).
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return text::trim(s);
}

bool is_blank(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) return true;
    // A visible ASCII character settles it; anything else may start Unicode white space.
    const auto c = static_cast<unsigned char>(line.front());
    if (c > ' ' && c < 0x80) return false;
    return text::trim_start(line).empty();
}

// A byte inside a multi-byte UTF-8 character, after its first.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_char_boundary(std::string_view s, std::size_t i) { return i == 0 || i >= s.size() || !is_continuation(s[i]); }

// Columns first..last (1-based, inclusive byte positions). Absent when the line does not reach
// the last column or a boundary would cut a multi-byte character.
std::optional<std::string_view> field(std::string_view line, std::size_t first, std::size_t last) {
    if (last > line.size()) return std::nullopt;
    if (!is_char_boundary(line, first - 1) || !is_char_boundary(line, last)) return std::nullopt;
    return line.substr(first - 1, last - first + 1);
}

using Step = std::expected<void, SDFParseErrorType>;

template <class T>
std::expected<T, SDFParseErrorType> int_field(std::string_view line, std::size_t first, std::size_t last, E on_error) {
    const auto f = field(line, first, last);
    if (!f) return std::unexpected(E::LineTooShort);
    const auto v = text::parse_int<T>(trimmed(*f));
    if (!v) return std::unexpected(on_error);
    return *v;
}

std::expected<double, SDFParseErrorType> float_field(std::string_view line, std::size_t first, std::size_t last,
                                                     E on_error) {
    const auto f = field(line, first, last);
    if (!f) return std::unexpected(E::LineTooShort);
    const auto v = text::parse_f64(trimmed(*f));
    if (!v) return std::unexpected(on_error);
    return *v;
}

// Atom-block charge code -> formal charge; code 4 (doublet radical) and others are refused.
std::optional<std::int32_t> charge_from_code(std::int32_t code) {
    switch (code) {
        case 0: return 0;
        case 1: return 3;
        case 2: return 2;
        case 3: return 1;
        case 5: return -1;
        case 6: return -2;
        case 7: return -3;
        default: return std::nullopt;
    }
}

std::expected<Atom, SDFParseErrorType> atom_line_general(std::string_view line) {
    const auto x = float_field(line, 1, 10, E::ParseX);
    if (!x) return std::unexpected(x.error());
    const auto y = float_field(line, 11, 20, E::ParseY);
    if (!y) return std::unexpected(y.error());
    const auto z = float_field(line, 21, 30, E::ParseZ);
    if (!z) return std::unexpected(z.error());
    const auto symbol = field(line, 31, 33);
    if (!symbol) return std::unexpected(E::LineTooShort);
    const auto element = convert::element_from_letters(trimmed(*symbol));
    if (!element) return std::unexpected(E::ParseSymbol);
    if (!field(line, 34, 35)) return std::unexpected(E::LineTooShort);  // mass difference, unused
    const auto code = int_field<std::int32_t>(line, 37, 39, E::ParseCharge);
    if (!code) return std::unexpected(code.error());
    const auto charge = charge_from_code(*code);
    if (!charge) return std::unexpected(E::ParseCharge);
    if (line.size() >= 57) {
        const auto mapping = field(line, 57, 59);
        if (!mapping) return std::unexpected(E::LineTooShort);
        const std::string_view m = trimmed(*mapping);
        if (!m.empty()) {
            const auto v = text::parse_int<std::int64_t>(m);
            if (!v || *v != 0) return std::unexpected(E::ParseAtomAtomMappingNumber);
        }
    }
    return Atom{*x, *y, *z, *element, *charge};
}

// The layout nearly every writer uses ("%10.4f%10.4f%10.4f %-3s%2d%3d..."): coordinates with
// four decimals, a symbol of one or two letters after a blank, a one-digit charge code and, on
// lines that reach it, a blank or zero atom-atom mapping number. Read without trimming or
// scanning; false for any other line, which the general route then reads (or refuses) as always.
bool atom_line_fast(std::string_view line, Atom& atom) {
    const std::size_t n = line.size();
    if (n < 39) return false;
    const char* p = line.data();
    // The field boundaries the general route checks: the bytes around the unread columns 34-36
    // and the byte after the charge code must not cut a multi-byte character.
    if (((p[33] | p[34] | p[35]) & 0x80) != 0 || (n > 39 && is_continuation(p[39]))) return false;
    if (n >= 57 && (n < 59 || p[56] != ' ' || p[57] != ' ' || (p[58] != ' ' && p[58] != '0') ||
                    (n > 59 && is_continuation(p[59])))) {
        return false;
    }
    if (p[30] != ' ' || p[36] != ' ' || p[37] != ' ') return false;
    const unsigned code = unsigned(static_cast<unsigned char>(p[38])) - unsigned('0');
    if (code > 9) return false;
    const auto charge = charge_from_code(std::int32_t(code));
    if (!charge) return false;
    const auto element = convert::element_from_letters(std::string_view(p + 31, p[32] == ' ' ? 1 : 2));
    if (!element) return false;
    if (!text::parse_fixed_field<10, 4>(p, atom.x) || !text::parse_fixed_field<10, 4>(p + 10, atom.y) ||
        !text::parse_fixed_field<10, 4>(p + 20, atom.z)) {
        return false;
    }
    atom.element = *element;
    atom.formal_charge = *charge;
    return true;
}

std::expected<BondLine, SDFParseErrorType> bond_line_general(std::string_view line) {
    const auto type = int_field<std::uint32_t>(line, 7, 9, E::ParseBondType);
    if (!type) return std::unexpected(type.error());
    if (*type < 1 || *type > 4) return std::unexpected(E::BondTypeNotAllowed);
    const auto first = int_field<std::size_t>(line, 1, 3, E::ParseBondAtom1);
    if (!first) return std::unexpected(first.error());
    const auto second = int_field<std::size_t>(line, 4, 6, E::ParseBondAtom2);
    if (!second) return std::unexpected(second.error());
    const auto stereo_field = field(line, 10, 12);
    if (!stereo_field) return std::unexpected(E::LineTooShort);
    const std::int32_t stereo = text::parse_int<std::int32_t>(trimmed(*stereo_field)).value_or(0);
    // Unsigned wrap-around on purpose: a 0 in the file becomes an index that check() refuses.
    return BondLine{*first - 1, *second - 1, *type, stereo};
}

// A three-column field of digits written right-aligned after blanks ("  7", " 42", "123"):
// its value, or -1 for any other form.
int three_digit_field(const char* p) {
    const auto digit = [](char c) { return unsigned(static_cast<unsigned char>(c)) - unsigned('0'); };
    const unsigned c = digit(p[2]);
    if (c > 9) return -1;
    if (p[1] == ' ') return p[0] == ' ' ? int(c) : -1;
    const unsigned b = digit(p[1]);
    if (b > 9) return -1;
    if (p[0] == ' ') return int(10 * b + c);
    const unsigned a = digit(p[0]);
    if (a > 9) return -1;
    return int(100 * a + 10 * b + c);
}

// Bond lines as written ("%3d%3d%3d%3d..."): four unsigned fields and a type of 1 to 4. False
// for any other line, left to the general route.
bool bond_line_fast(std::string_view line, BondLine& bond) {
    if (line.size() < 12 || (line.size() > 12 && is_continuation(line[12]))) return false;
    const char* p = line.data();
    const int first = three_digit_field(p), second = three_digit_field(p + 3);
    const int type = three_digit_field(p + 6), stereo = three_digit_field(p + 9);
    if ((first | second | stereo) < 0 || type < 1 || type > 4) return false;
    // The general route's wrap-around: a 0 in the file becomes all ones.
    bond = BondLine{std::size_t(first) - 1, std::size_t(second) - 1, std::uint32_t(type), stereo};
    return true;
}

// The per-line steps of the state machine; each reads one line of its state and moves on.
class EntryParser {
public:
    Molecule& molecule;
    SDFParseState state;

    explicit EntryParser(Molecule& m) : molecule(m) {}

    Step counts_line(std::string_view line, std::size_t remaining_bytes) {
        if (line.find("V3000") != std::string_view::npos) return std::unexpected(E::UnsupportedFormat);
        const auto atoms = int_field<std::size_t>(line, 1, 3, E::ParseNumAtoms);
        if (!atoms) return std::unexpected(atoms.error());
        const auto bonds = int_field<std::size_t>(line, 4, 6, E::ParseNumBonds);
        if (!bonds) return std::unexpected(bonds.error());
        molecule.counts = Counts{*atoms, *bonds};
        // Capacity only as far as the rest of the entry could hold: an atom line is at least
        // 39 bytes and a bond line 12, so a lying counts line cannot make us allocate.
        molecule.atoms.reserve(std::min(*atoms, remaining_bytes / 40 + 1));
        molecule.bonds.reserve(std::min(*bonds, remaining_bytes / 13 + 1));
        if (*atoms > 0) state = {K::AtomBlock, 0};
        else after_atoms();
        return {};
    }

    // An atom line the fast route did not read.
    Step atom_line(std::string_view line) {
        const auto atom = atom_line_general(line);
        if (!atom) return std::unexpected(atom.error());
        add_atom(*atom);
        return {};
    }

    void add_atom(const Atom& atom) {
        molecule.atoms.push_back(atom);
        if (state.index + 1 == molecule.counts.num_atoms) after_atoms();
        else ++state.index;
    }

    // A bond line the fast route did not read.
    Step bond_line(std::string_view line, std::size_t line_number) {
        auto bond = bond_line_general(line);
        if (!bond) return std::unexpected(bond.error());
        bond->line = line_number;
        add_bond(*bond);
        return {};
    }

    void add_bond(const BondLine& bond) {
        molecule.bonds.push_back(bond);
        if (state.index + 1 == molecule.counts.num_bonds) state = {K::PropertiesBlock, 0};
        else ++state.index;
    }

    Step property_line(std::string_view line) {
        if (line.size() < 6) return std::unexpected(E::LineTooShort);
        const auto name_field = field(line, 4, 6);
        if (!name_field) return std::unexpected(E::LineTooShort);
        const std::string_view name = trimmed(*name_field);
        if (name == "END") {
            state = {K::DataItems, 0};
            return {};
        }
        if (name != "CHG") return {};
        if (!charges_reset_) {
            // The first CHG line supersedes every charge of the atom block.
            for (Atom& a : molecule.atoms) a.formal_charge = 0;
            charges_reset_ = true;
        }
        if (line.size() < 9) return std::unexpected(E::LineTooShort);
        const bool short_count = line[8] == ' ';
        const auto count = int_field<std::uint32_t>(line, 7, short_count ? 8 : 9, E::ParsePropertyCHGCount);
        if (!count) return std::unexpected(count.error());
        if (*count < 1 || *count > 8) return std::unexpected(E::PropertyCHGCount);
        const std::size_t start = short_count ? 9 : 10;
        for (std::size_t k = 0; k < *count; ++k) {
            const std::size_t col = start + 8 * k;
            const auto atom = int_field<std::uint32_t>(line, col, col + 3, E::ParsePropertyCHGIndex);
            if (!atom) return std::unexpected(atom.error());
            const auto charge = int_field<std::int32_t>(line, col + 4, col + 7, E::ParsePropertyCHGCharge);
            if (!charge) return std::unexpected(charge.error());
            if (*atom < 1 || *atom > molecule.atoms.size()) return std::unexpected(E::PropertyCHGIndex);
            molecule.atoms[*atom - 1].formal_charge = *charge;
        }
        return {};
    }

private:
    bool charges_reset_ = false;

    void after_atoms() {
        if (molecule.counts.num_bonds > 0) state = {K::BondBlock, 0};
        else state = {K::PropertiesBlock, 0};
    }
};

// The first "\n$$$$" at or after `from`. '$' is rare in SDF text, so scanning for it is much
// cheaper than stopping at every line feed.
std::size_t find_terminator(std::string_view s) {
    std::size_t i = 1;
    while (i < s.size()) {
        const void* hit = std::memchr(s.data() + i, '$', s.size() - i);
        if (!hit) return std::string_view::npos;
        i = std::size_t(static_cast<const char*>(hit) - s.data());
        if (s[i - 1] == '\n' && s.compare(i, 4, "$$$$") == 0) return i - 1;
        ++i;
    }
    return std::string_view::npos;
}

std::size_t line_feeds(std::string_view s) { return std::size_t(std::count(s.begin(), s.end(), '\n')); }

// The entries' texts in file order, and the offset of the rest of the text that holds no
// well-formed terminator (npos when the text ends at one). Line numbers are left out: from_sdf
// counts them only for an error.
struct Cuts {
    std::vector<std::string_view> entries;
    std::size_t unterminated = std::string_view::npos;
};

Cuts cut_entries(std::string_view text) {
    Cuts cuts;
    std::string_view rest = text;
    while (true) {
        const std::size_t at = find_terminator(rest);
        const std::size_t end = at + 5;  // just past "\n$$$$"
        if (at == std::string_view::npos || (end < rest.size() && rest[end] != '\n')) {
            cuts.unterminated = std::size_t(rest.data() - text.data());
            break;
        }
        if (end == rest.size()) {
            cuts.entries.push_back(rest);
            break;
        }
        cuts.entries.push_back(rest.substr(0, end + 1));
        rest.remove_prefix(end + 1);
        if (rest.empty()) break;
    }
    return cuts;
}

// The groups of a "TETHERED ATOMS" value, or the 0-based index of the value line that fails.
std::expected<Constraints, std::size_t> parse_constraints(std::string_view value) {
    Constraints c;
    std::size_t line_start = 0;
    while (true) {
        const std::size_t lf = value.find('\n', line_start);
        const std::string_view piece =
            value.substr(line_start, lf == std::string_view::npos ? std::string_view::npos : lf - line_start);
        std::vector<std::uint32_t> group;
        std::size_t part_start = 0;
        while (true) {
            const std::size_t comma = piece.find(',', part_start);
            const std::string_view part =
                piece.substr(part_start, comma == std::string_view::npos ? std::string_view::npos : comma - part_start);
            const auto atom = text::parse_int<std::uint32_t>(part);
            if (!atom) return std::unexpected(c.groups.size());
            group.push_back(*atom);
            if (comma == std::string_view::npos) break;
            part_start = comma + 1;
        }
        c.groups.push_back(std::move(group));
        if (lf == std::string_view::npos) break;
        line_start = lf + 1;
    }
    return c;
}

}  // namespace

std::string_view name(const SDFParseState& state) {
    switch (state.kind) {
        case K::HeaderBlock: return "HeaderBlock";
        case K::CountsLine: return "CountsLine";
        case K::AtomBlock: return "AtomBlock";
        case K::BondBlock: return "BondBlock";
        case K::PropertiesBlock: return "PropertiesBlock";
        case K::DataItems: return "DataItems";
        case K::Done: return "Done";
    }
    return "HeaderBlock";
}

std::string_view message(SDFParseErrorType ty) {
    switch (ty) {
        case E::HeaderLine: return "missing header line";
        case E::ParseSymbol: return "could not parse symbol";
        case E::ParseNumAtoms: return "could not parse number of atoms";
        case E::ParseNumBonds: return "could not parse number of bonds";
        case E::ParseX: return "could not parse x coordinate";
        case E::ParseY: return "could not parse y coordinate";
        case E::ParseZ: return "could not parse z coordinate";
        case E::ParseCharge: return "could not parse charge";
        case E::ParseAtomAtomMappingNumber: return "could not parse atom-atom mapping number";
        case E::ParseBondAtom1: return "could not parse first bond atom index";
        case E::ParseBondAtom2: return "could not parse second bond atom index";
        case E::ParseBondType: return "could not parse bond type";
        case E::BondTypeNotAllowed: return "bond type not part of SDF standard";
        case E::ParsePropertyCHGCount: return "could not parse CHG count";
        case E::ParsePropertyCHGIndex: return "could not parse CHG index";
        case E::ParsePropertyCHGCharge: return "could not parse CHG charge";
        case E::PropertyCHGCount: return "HG count out of range";
        case E::PropertyCHGIndex: return "CHG index out of range";
        case E::ParseDataKey: return "could not parse data item key";
        case E::UnsupportedFormat: return "unsupported format, only V2000 is supported by this parser";
        case E::ParseTerminator: return "could not find correctly formatted terminator";
        case E::LineTooShort: return "line shorter than the expcted length";
    }
    return "invalid SDF";
}

std::string message(const SDFParseError& e) {
    std::string s = "line ";
    text::append_int(s, e.line_number);
    s += " state ";
    s += name(e.state);
    s += ": ";
    s += message(e.ty);
    return s;
}

std::string message(const ConversionError& e) {
    using CK = ConversionError::Kind;
    switch (e.kind) {
        case CK::SDFParse: return "error parsing SDF: " + message(e.parse);
        case CK::ConstraintsParse: return "error parsing constraints";
        case CK::InvalidTRC: return message(e.trc);
        case CK::UnexpectedBondOrder: {
            std::string s = "Unexpected bond order ";
            text::append_int(s, e.bond_type);
            return s;
        }
        case CK::UnexpectedStereochemistry: {
            std::string s = "Unexpected stereochemistry value ";
            text::append_int(s, e.stereo);
            return s;
        }
    }
    return "invalid SDF";
}

std::vector<std::expected<Entry, SDFParseError>> sdf_entries(std::string_view text) {
    const Cuts cuts = cut_entries(text);
    std::vector<std::expected<Entry, SDFParseError>> out;
    out.reserve(cuts.entries.size() + 1);
    std::size_t start_line = 1;
    for (const std::string_view entry : cuts.entries) {
        out.push_back(Entry{start_line, entry});
        start_line += line_feeds(entry);
    }
    if (cuts.unterminated != std::string_view::npos) {
        out.push_back(std::unexpected(SDFParseError{start_line, {K::HeaderBlock, 0}, E::ParseTerminator}));
    }
    return out;
}

std::expected<Atom, SDFParseErrorType> read_atom_line(std::string_view line, bool general) {
    Atom atom;
    if (!general && atom_line_fast(line, atom)) return atom;
    return atom_line_general(line);
}

std::expected<BondLine, SDFParseErrorType> read_bond_line(std::string_view line, bool general) {
    BondLine bond;
    if (!general && bond_line_fast(line, bond)) return bond;
    return bond_line_general(line);
}

namespace {

// The value of a data item: its lines `values` (from the first value line to the end of the
// last), each followed by a line feed, the last one's dropped when a blank line closed it.
// `plain`: each line is followed by nothing but its line feed, so the text is the value as it
// stands.
std::string data_value(std::string_view values, bool plain, bool closed) {
    std::string value;
    if (values.empty()) return value;
    if (plain) {
        value.assign(values);
    } else {
        text::Lines lines(values);
        std::string_view line;
        bool first = true;
        while (lines.next(line)) {
            if (!first) value += '\n';
            value += line;
            first = false;
        }
    }
    if (!closed) value += '\n';
    return value;
}

// parse_sdf_entry into `molecule`, whose lists are emptied first (their capacity is kept, so
// that a reader of many entries allocates them once). Without `keep_items` only the first
// "TETHERED ATOMS" item is kept (the one item whose value can fail the conversion); the others
// are read and checked all the same.
std::expected<void, SDFParseError> parse_entry_into(std::string_view entry, Molecule& molecule, bool keep_items) {
    molecule.name.clear();
    molecule.counts = {};
    molecule.atoms.clear();
    molecule.bonds.clear();
    molecule.data_items.clear();
    molecule.data_item_lines.clear();
    text::Lines lines(entry);
    const char* const entry_end = entry.data() + entry.size();
    bool tethered_kept = false;
    EntryParser p(molecule);
    std::size_t line_no = 0;
    const auto fail = [&](SDFParseErrorType ty) { return std::unexpected(SDFParseError{line_no, p.state, ty}); };
    std::string_view line;
    while (lines.next(line)) {
        ++line_no;
        Step step;
        switch (p.state.kind) {
            case K::HeaderBlock:
                // Name, program line, comment line: read even when blank. The terminator
                // cannot stand in for a header line: an entry that ends there lacks one.
                molecule.name.assign(line);
                for (int k = 0; k < 2; ++k) {
                    ++line_no;
                    if (!lines.next(line) || line == "$$$$") return fail(E::HeaderLine);
                }
                p.state = {K::CountsLine, 0};
                continue;
            // Lines of the common layout are never blank: they are read before that test.
            case K::AtomBlock: {
                Atom atom;
                if (atom_line_fast(line, atom)) {
                    p.add_atom(atom);
                    continue;
                }
                break;
            }
            case K::BondBlock: {
                BondLine bond;
                if (bond_line_fast(line, bond)) {
                    bond.line = line_no;
                    p.add_bond(bond);
                    continue;
                }
                break;
            }
            default: break;
        }
        if (is_blank(line)) continue;
        switch (p.state.kind) {
            case K::CountsLine: step = p.counts_line(line, lines.remaining_bytes()); break;
            case K::AtomBlock: step = p.atom_line(line); break;
            case K::BondBlock: step = p.bond_line(line, line_no); break;
            case K::PropertiesBlock: step = p.property_line(line); break;
            case K::DataItems: {
                if (line == "$$$$") {
                    p.state = {K::Done, 0};
                    return {};
                }
                std::string_view key;
                const std::size_t open = line.find('<');
                const std::size_t close = open == std::string_view::npos ? open : line.find('>', open + 1);
                if (line.front() != '>' || close == std::string_view::npos) return fail(E::ParseDataKey);
                key = line.substr(open + 1, close - open - 1);
                const bool tethered = key == "TETHERED ATOMS";
                const bool keep = keep_items || (tethered && !tethered_kept);
                tethered_kept = tethered_kept || (keep && tethered);
                const std::size_t header_line = line_no;
                const char* const values = lines.rest().data();
                const char* values_end = values;
                bool closed = false, plain = true;
                while (lines.next(line)) {
                    ++line_no;
                    if (is_blank(line)) {
                        closed = true;
                        break;
                    }
                    values_end = line.data() + line.size();
                    plain = plain && values_end != entry_end && *values_end == '\n';
                }
                if (keep) {
                    molecule.data_items.push_back(DataItem{
                        std::string(key),
                        data_value(std::string_view(values, std::size_t(values_end - values)), plain, closed)});
                    molecule.data_item_lines.push_back(header_line);
                }
                continue;
            }
            case K::HeaderBlock:
            case K::Done: break;
        }
        if (!step) return fail(step.error());
    }
    switch (p.state.kind) {
        case K::DataItems:
        case K::Done: return {};
        case K::HeaderBlock: line_no = 1; return fail(E::HeaderLine);
        default:
            // The entry ended inside the connection table, for instance because its "$$$$"
            // line was taken as a header line: an incomplete record is an error, never a
            // molecule with fewer atoms than declared.
            line_no = std::max<std::size_t>(line_no, 1);
            return fail(E::ParseTerminator);
    }
}

}  // namespace

std::expected<Molecule, SDFParseError> parse_sdf_entry(std::string_view entry) {
    Molecule molecule;
    if (auto ok = parse_entry_into(entry, molecule, true); !ok) return std::unexpected(ok.error());
    return molecule;
}

namespace {

// convert_molecule, taking only the name and the data items out of `molecule`.
std::expected<std::pair<TRC, std::optional<DataBlocks>>, ConversionError> convert(Molecule& molecule) {
    using CK = ConversionError::Kind;
    // Failures that no single line explains are placed at the record's first line.
    constexpr std::size_t record_line = 1;
    std::vector<Bond> bonds;
    bonds.reserve(molecule.bonds.size());
    for (const BondLine& b : molecule.bonds) {
        BondOrder order;
        switch (b.type) {
            case 1: order = BondOrder::Single; break;
            case 2: order = BondOrder::Double; break;
            case 3: order = BondOrder::Triple; break;
            case 4: order = BondOrder::Ring; break;
            default: {
                ConversionError e{CK::UnexpectedBondOrder};
                e.bond_type = b.type;
                e.line = b.line;
                return std::unexpected(e);
            }
        }
        bonds.push_back(Bond{std::uint32_t(b.first), std::uint32_t(b.second), order});
    }
    std::vector<Stereochemistry> stereo;
    stereo.reserve(molecule.bonds.size());
    for (const BondLine& b : molecule.bonds) {
        switch (b.stereo) {
            case 0: stereo.push_back(Stereochemistry::NONE); break;
            case 1: stereo.push_back(Stereochemistry::Up); break;
            case 3: stereo.push_back(Stereochemistry::CisOrTrans); break;
            case 4: stereo.push_back(Stereochemistry::Either); break;
            case 6: stereo.push_back(Stereochemistry::Down); break;
            default: {
                ConversionError e{CK::UnexpectedStereochemistry};
                e.stereo = b.stereo;
                e.line = b.line;
                return std::unexpected(e);
            }
        }
    }

    const std::size_t n = molecule.atoms.size();
    std::vector<Element> symbols(n);
    std::vector<float> geometry(3 * n);
    std::vector<std::int32_t> charges(n);
    Fragment all(n);
    std::uint32_t charge_sum = 0;  // wraps instead of overflowing on absurd CHG values
    for (std::size_t i = 0; i < n; ++i) {
        const Atom& a = molecule.atoms[i];
        symbols[i] = a.element;
        geometry[3 * i] = static_cast<float>(a.x);
        geometry[3 * i + 1] = static_cast<float>(a.y);
        geometry[3 * i + 2] = static_cast<float>(a.z);
        charges[i] = a.formal_charge;
        charge_sum += static_cast<std::uint32_t>(a.formal_charge);
        all[i] = std::uint32_t(i);
    }

    TRC trc{make_topology(std::move(symbols), std::move(geometry)), {}, {}};
    Topology& t = trc.topology;
    t.formal_charges = std::move(charges);
    t.connectivity = std::move(bonds);
    t.stereochemistry = std::move(stereo);
    t.fragment_formal_charges = std::vector<std::int32_t>{static_cast<std::int32_t>(charge_sum)};
    t.fragments = std::vector<Fragment>{};
    t.fragments->push_back(all);
    Residues& r = trc.residues;
    r.residues.push_back(std::move(all));
    r.seqs = {"LIG"};
    r.seq_ns = {0};
    r.insertion_codes = {""};
    r.labeled = std::vector<std::uint32_t>{0};
    r.labels = std::vector<std::vector<std::string>>{{std::move(molecule.name)}};
    trc.chains.chains = {Chain{0}};

    if (auto ok = check(trc); !ok) {
        ConversionError e{CK::InvalidTRC};
        e.trc = ok.error();
        e.line = record_line;
        // A bond naming an atom the record lacks is the one failure a read record can have:
        // point at its line.
        if (e.trc.kind == TRCError::Kind::InvalidTopology &&
            e.trc.topology.kind == TopologyError::Kind::InvalidConnectivity) {
            for (const BondLine& b : molecule.bonds) {
                if (std::uint32_t(b.first) == e.trc.topology.a && std::uint32_t(b.second) == e.trc.topology.b) {
                    e.line = b.line;
                    break;
                }
            }
        }
        return std::unexpected(e);
    }

    std::vector<DataItem>& items = molecule.data_items;
    Constraints constraints;
    auto tethered =
        std::find_if(items.begin(), items.end(), [](const DataItem& d) { return d.key == "TETHERED ATOMS"; });
    if (tethered != items.end()) {
        auto parsed = parse_constraints(tethered->value);
        if (!parsed) {
            ConversionError e{CK::ConstraintsParse};
            // The value's lines follow its header line.
            const auto item = std::size_t(tethered - items.begin());
            e.line = item < molecule.data_item_lines.size() ? molecule.data_item_lines[item] + 1 + parsed.error()
                                                            : record_line;
            return std::unexpected(e);
        }
        constraints = std::move(*parsed);
        items.erase(tethered);
    }
    std::optional<std::string> smiles;
    auto smiles_item = std::find_if(items.begin(), items.end(),
                                    [](const DataItem& d) { return d.key.find("SMILES") != std::string::npos; });
    if (smiles_item != items.end()) {
        smiles = std::move(smiles_item->value);
        items.erase(smiles_item);
    }
    std::optional<DataBlocks> blocks;
    if (!items.empty() || !constraints.empty()) {
        blocks = DataBlocks{std::move(constraints), std::move(smiles), std::move(items)};
    }
    return std::pair{std::move(trc), std::move(blocks)};
}

}  // namespace

std::expected<std::pair<TRC, std::optional<DataBlocks>>, ConversionError> convert_molecule(Molecule&& molecule) {
    return convert(molecule);
}

namespace {

// from_sdf; without `keep_items` the data blocks are left out (and the list of them empty).
std::expected<SDFRecords, ConversionError> read_records(std::string_view text, bool keep_items) {
    using CK = ConversionError::Kind;
    // The line of the text at `offset`, 1-based.
    const auto line_at = [&](std::size_t offset) { return 1 + line_feeds(text.substr(0, offset)); };
    const auto offset_of = [&](std::string_view entry) { return std::size_t(entry.data() - text.data()); };
    const Cuts cuts = cut_entries(text);
    if (cuts.unterminated != std::string_view::npos) {
        ConversionError e{CK::SDFParse};
        e.parse = SDFParseError{line_at(cuts.unterminated), {K::HeaderBlock, 0}, E::ParseTerminator};
        e.line = e.parse.line_number;
        return std::unexpected(e);
    }
    SDFRecords out;
    out.structures.reserve(cuts.entries.size());
    if (keep_items) out.data_blocks.reserve(cuts.entries.size());
    // Each molecule is converted as soon as it is parsed, so that no list of parsed molecules
    // is kept; a conversion failure is held back because a parse failure of any later entry
    // takes precedence over it.
    std::optional<ConversionError> conversion_failure;
    Molecule molecule;  // reused: its lists keep their capacity from one entry to the next
    for (const std::string_view entry : cuts.entries) {
        if (auto parsed = parse_entry_into(entry, molecule, keep_items); !parsed) {
            ConversionError e{CK::SDFParse};
            e.parse = parsed.error();
            e.parse.line_number += line_at(offset_of(entry)) - 1;
            e.line = e.parse.line_number;
            return std::unexpected(e);
        }
        if (conversion_failure) continue;
        auto converted = convert(molecule);
        if (!converted) {
            conversion_failure = converted.error();
            conversion_failure->line += line_at(offset_of(entry)) - 1;
            out = {};
            continue;
        }
        out.structures.push_back(std::move(converted->first));
        if (keep_items) out.data_blocks.push_back(std::move(converted->second));
    }
    if (conversion_failure) return std::unexpected(*conversion_failure);
    return out;
}

}  // namespace

std::expected<SDFRecords, ConversionError> from_sdf(std::string_view text) { return read_records(text, true); }

std::expected<std::vector<TRC>, ConversionError> structures_from_sdf(std::string_view text) {
    auto records = read_records(text, false);
    if (!records) return std::unexpected(records.error());
    return std::move(records->structures);
}

std::expected<SDFRecords, ConversionError> from_molfile(std::string_view text) {
    if (find_terminator(text) != std::string_view::npos || text::trim(text).empty()) return from_sdf(text);
    // The terminator goes after the last line; no line before it moves.
    std::string record(text);
    if (!record.ends_with('\n')) record.push_back('\n');
    record += "$$$$\n";
    return from_sdf(record);
}

}  // namespace zyk::sdf
