/*
 * Reads PDB lines as the strict parsers do, then repairs what molecular-dynamics and older writers
 * leave out, noting each repair and its line in the shared Repairs. record_kind handles blank
 * lines, bare MODEL lines and short END or TER lines itself, and hands every other line to the
 * strict classifier. parse_atom_fields runs the strict atom parser first and reads field by field
 * only when it fails. Afterwards it widens four-letter residue names, infers a missing element,
 * and records the serial that a following asterisk serial continues from.
 */
#include "convert/pdb/lenient.hpp"

#include <array>

#include "convert/field_rules.hpp"
#include "convert/pdb/models.hpp"
#include "residue.hpp"
#include "text.hpp"

namespace zyk::pdb {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// One or two ASCII letters as an element symbol, D and T (hydrogen isotopes) as H; X is no
// element here.
std::optional<Element> symbol(std::string_view letters) {
    // Only a lone D or T is mapped here; two-letter names starting with them go to the general
    // lookup.
    if (letters.size() == 1 && (upper(letters[0]) == 'D' || upper(letters[0]) == 'T')) return Element::H;
    auto e = convert::element_from_letters(letters);
    if (e == Element::X) return std::nullopt;
    return e;
}

// A name or residue name without a trailing charge or count: "NA+" -> "NA", "ZN2" -> "ZN".
std::string_view without_charge(std::string_view s) {
    while (!s.empty() && (s.back() == '+' || s.back() == '-' || is_digit(s.back()))) s.remove_suffix(1);
    return s;
}

// The ion residues of the CHARMM force field, whose names are not element symbols.
struct IonResidue {
    std::string_view residue;
    Element element;
};
constexpr std::array<IonResidue, 9> charmm_ions = {{
    {"SOD", Element::Na},
    {"POT", Element::K},
    {"CLA", Element::Cl},
    {"CAL", Element::Ca},
    {"CES", Element::Cs},
    {"LIT", Element::Li},
    {"RUB", Element::Rb},
    {"BAR", Element::Ba},
    {"ZN2", Element::Zn},
}};

std::optional<Element> ion_element(std::string_view name, std::string_view residue) {
    for (const IonResidue& ion : charmm_ions) {
        // CHARMM names are compared whole, before any charge is stripped, so residue "ZN2" matches
        // its own table entry.
        if (same_letters(residue, ion.residue)) return ion.element;
    }
    const std::string_view bare = without_charge(residue);
    // Example: residue "NA+" and atom "NA" both strip to "NA", so symbol("NA") decides; a bare
    // name that is no element gives nothing.
    if (!bare.empty() && same_letters(without_charge(name), bare)) return symbol(bare);
    return std::nullopt;
}

// Residues whose atoms are never metals, though their names may start in column 13.
bool is_polymer_residue(std::string_view residue) {
    return is_amino_acid(residue) || residue == "HSD" || residue == "HSE" || residue == "HSP";
}

bool is_blank(std::string_view s) {
    // Tabs and carriage returns count as blank, so a lone "\r" left from CRLF text is a blank
    // line, and so is an empty one.
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

bool all_asterisks(std::string_view s) {
    // An empty field is not all asterisks, so a blank serial keeps its parse error.
    if (s.empty()) return false;
    for (char c : s) {
        if (c != '*') return false;
    }
    return true;
}

// "MODEL" followed by nothing but digits and blanks.
bool is_model_line(std::string_view line) {
    if (!line.starts_with("MODEL")) return false;
    for (char c : line.substr(5)) {
        if (c != ' ' && c != '\t' && c != '\r' && !is_digit(c)) return false;
    }
    return true;
}

}  // namespace

Element element_from_atom_name(std::string_view name, std::string_view residue) {
    const std::string_view trimmed = text::trim(name);
    if (auto e = ion_element(trimmed, residue)) return *e;
    std::array<char, 4> n{' ', ' ', ' ', ' '};
    // Short names are padded with blanks, so "HA" leaves n[3] blank and escapes the four-character
    // hydrogen rule.
    for (std::size_t i = 0; i < n.size() && i < name.size(); ++i) n[i] = name[i];
    if (n[0] == ' ' || is_digit(n[0])) {
        // Right-justified in columns 13-14: the first letter after the blanks and digits.
        for (char c : n) {
            // Examples: " CA " skips the blank and gives C; "1HB " skips the digit and gives H.
            // Any other byte before a letter gives X.
            if (is_letter(c)) return symbol(std::string_view(&c, 1)).value_or(Element::X);
            if (c != ' ' && !is_digit(c)) break;
        }
        return Element::X;
    }
    if (!is_letter(n[0])) return Element::X;
    const char first = upper(n[0]);
    // "HD21" is hydrogen here; "HG  " has a blank n[3] and falls through to the two-letter test.
    if ((first == 'H' || first == 'D') && n[3] != ' ') return Element::H;
    if (!is_polymer_residue(residue)) {
        // Example: "FE  " in residue HEM gives Fe, while "CA  " in ALA skips this test and gives C
        // below.
        if (auto e = symbol(std::string_view(n.data(), 2))) return *e;
    }
    return symbol(std::string_view(n.data(), 1)).value_or(Element::X);
}

std::expected<std::optional<RecordKind>, Error> LenientLines::record_kind(std::string_view line, std::uint32_t number) {
    // Record names filling all six columns, such as HETATM and CONECT, also enter this branch;
    // they pass none of its tests and reach the strict classifier.
    if (line.size() < 6 || line[5] != ' ') {
        if (is_blank(line)) {
            repairs_.note(Repair::BlankLine, number);
            return std::nullopt;
        }
        if (is_model_line(line)) {
            repairs_.note(Repair::BareModelLine, number);
            return RecordKind::Model;
        }
        const std::string_view head = text::trim_end(line);
        // A head shorter than the line means trailing blanks: "END " (four characters) reads as
        // END, while "END   " never enters this branch.
        if (head.size() < line.size() && head.size() < 6) {
            // "END " and "TER " with trailing blanks: read as the three-letter lines they are.
            if (head == "END") return RecordKind::End;
            if (head == "TER") return RecordKind::Other;
        }
    }
    auto kind = pdb::record_kind(line);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return *kind;
}

std::expected<void, Error> LenientLines::parse_atom_fields(const PaddedLine& line, AtomFields& out) {
    bool element_missing = false;
    // Most lines pass the strict parser untouched; the repairs run only when it fails.
    if (auto ok = pdb::parse_atom_fields(line, out); !ok) {
        if (ok.error().kind == Error::Kind::InvalidSymbol) {
            // The strict parser stops at the element columns, every field before them read;
            // only the charge is left.
            element_missing = true;
            auto charge = parse_opt_charge(line, 78, 80);
            if (!charge) return std::unexpected(std::move(charge.error()));
            out.charge = *charge;
        } else {
            // Any other failure: every field again on its own, with its repairs; what still fails
            // returns its first error.
            auto slow = parse_field_by_field(line, out);
            if (!slow) return std::unexpected(std::move(slow.error()));
            element_missing = *slow;
        }
    }
    // Column 21 is blank in the format; a letter or digit there ends a four-letter residue name.
    const std::string_view t = line.text;
    if (t.size() > 20 && t[20] != ' ' && t[20] != '\t') {
        const std::string_view name = text::trim(line.raw(17, 21));
        // Columns 18-21 trimmed must be exactly four characters; "TIP3" then replaces the "TIP"
        // read from columns 18-20.
        if (name.size() == 4) {
            out.res_name = name;
            repairs_.note(Repair::FourLetterResidueName, line.number);
        }
    }
    // Runs after the residue fix, since the inferred element depends on the residue name.
    if (element_missing) infer_element(line, out);
    // Kept for every parsed atom line, so an asterisk serial on the next line continues from it.
    last_serial_ = out.serial;
    return {};
}

void LenientLines::infer_element(const PaddedLine& line, AtomFields& out) {
    out.element = element_from_atom_name(line.raw(12, 16), out.res_name);
    repairs_.note(out.element == Element::X ? Repair::ElementUnknown : Repair::ElementFromAtomName, line.number);
}

std::expected<bool, Error> LenientLines::parse_field_by_field(const PaddedLine& line, AtomFields& out) {
    std::optional<Error> error;
    // Stores a field's value, or keeps the first error.
    auto take = [&error](auto&& parsed, auto& into) {
        // After the first failure, later calls neither store nor replace anything, so the error
        // returned is the first one.
        if (error) return;
        if (parsed) {
            into = *parsed;
        } else {
            error = std::move(parsed.error());
        }
    };
    // Only a field that fails to read and is all asterisks gets last_serial_ + 1; before any atom
    // line that is 1.
    if (auto serial = parse_hybrid36_u32(line, 6, 11); !serial && all_asterisks(text::trim(line.raw(6, 11)))) {
        out.serial = last_serial_ + 1;
        repairs_.note(Repair::AsteriskSerial, line.number);
    } else {
        take(serial, out.serial);
    }
    take(parse_str(line, 12, 16), out.name);
    take(parse_opt_str(line, 16, 17), out.alt_loc);
    take(parse_str(line, 17, 20), out.res_name);
    take(parse_str(line, 21, 22), out.chain_id);
    take(parse_hybrid36_i32(line, 22, 26), out.res_seq);
    take(parse_opt_str(line, 26, 27), out.i_code);
    take(parse_f32(line, 30, 38), out.x);
    take(parse_f32(line, 38, 46), out.y);
    take(parse_f32(line, 46, 54), out.z);
    // A blank (or absent) occupancy or temperature factor takes the value of a full, unrefined
    // position.
    std::optional<std::string_view> present;
    take(parse_opt_str(line, 54, 60), present);
    if (!error && !present) {
        out.occupancy = 1.0f;
        repairs_.note(Repair::MissingOccupancy, line.number);
    } else {
        take(parse_f32(line, 54, 60), out.occupancy);
    }
    // take assigns the whole optional, so a blank temperature factor clears the value left in
    // present by the occupancy.
    take(parse_opt_str(line, 60, 66), present);
    if (!error && !present) {
        out.temp_factor = 0.0f;
        repairs_.note(Repair::MissingTemperatureFactor, line.number);
    } else {
        take(parse_f32(line, 60, 66), out.temp_factor);
    }
    take(parse_opt_str(line, 72, 76), out.seg_id);
    bool element_missing = false;
    if (!error) {
        // The element is read outside take: an invalid symbol is no error here but the signal to
        // infer one from the atom name.
        if (auto element = parse_element(line, 76, 78)) {
            out.element = *element;
        } else if (element.error().kind == Error::Kind::InvalidSymbol) {
            element_missing = true;
        } else {
            error = std::move(element.error());
        }
    }
    take(parse_opt_charge(line, 78, 80), out.charge);
    if (error) return std::unexpected(std::move(*error));
    return element_missing;
}

std::expected<std::vector<TRC>, Error> from_pdb_lenient_with_options(std::string_view contents, bool include_seqres,
                                                                     Repairs& repairs) {
    // LenientLines holds repairs by reference, so every repair noted while the reader runs lands
    // in the caller's Repairs.
    Reader<true> reader(contents, include_seqres, LenientLines(repairs));
    return reader.run();
}

}  // namespace zyk::pdb
