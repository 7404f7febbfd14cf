// Lenient PDB reading: the element an atom name tells, the lenient line parser, and the reader
// with the lenient line policy (models without ENDMDL, blank lines, bare MODEL lines).
#include <memory>
#include <string>
#include <vector>

#include "convert/pdb/lenient.hpp"
#include "convert/pdb/reader.hpp"
#include "harness.hpp"

using namespace zyk;
using namespace zyk::pdb;

namespace {

struct NameCase {
    const char* name;  // columns 13-16 as written
    const char* residue;
    Element element;
};

// Columns 1-80 of an ATOM line; `tail` replaces everything from column 55 on.
std::string atom_line(std::string_view name, std::string_view residue, std::string_view tail) {
    // "ATOM      7 " fills columns 1-12. Name and residue are padded to four, so a four-letter
    // residue fills column 21. Then come chain A in column 22, residue 12 in 23-26 and x, y, z in
    // columns 31-54.
    std::string l = "ATOM      7 ";
    std::string n(name);
    n.resize(4, ' ');
    l += n;
    l += ' ';
    std::string r(residue);
    r.resize(4, ' ');  // columns 18-21
    l += r;
    l += "A  12      11.104  -6.134   2.047";
    l += tail;
    return l;
}

// Occupancy 1.00, temperature factor 20.51, segment SEG1 in columns 73-76, element C in 77-78 and
// a blank charge. With the 54 columns before it, the line is exactly 80 columns.
const std::string full_tail = "  1.00 20.51      SEG1 C  ";

}  // namespace

ZYK_TEST(element_from_atom_name_follows_the_column_rules) {
    const NameCase cases[] = {
        // Right-justified one-letter elements: column 13 blank or a digit.
        {" CA ", "GLY", Element::C},
        {" N  ", "ALA", Element::N},
        {"1HB ", "ALA", Element::H},
        {"2HG1", "VAL", Element::H},
        {" OW ", "SOL", Element::O},
        {" HW1", "SOL", Element::H},
        {" OH2", "TIP3", Element::O},
        {" H2 ", "TIP3", Element::H},
        {" MW ", "SOL", Element::X},  // a virtual site: no element
        {" D1 ", "DOD", Element::H},
        // Four-character hydrogen names start in column 13.
        {"HD21", "ASN", Element::H},
        {"HG11", "VAL", Element::H},
        {"H5''", "ADE", Element::H},
        {"DA11", "LIG", Element::H},
        // A letter pair from column 13 that is an element, outside amino-acid residues.
        {"FE  ", "HEM", Element::Fe},
        {"CL  ", "CL", Element::Cl},
        {"ZN  ", "ZN", Element::Zn},
        {"CA  ", "ABC", Element::Ca},
        {"HG1 ", "LIG", Element::Hg},
        // ... but not in amino-acid residues, whose names programs start in column 13.
        {"CA  ", "MET", Element::C},
        {"CD1 ", "LEU", Element::C},
        {"HG1 ", "THR", Element::H},
        {"OG  ", "SER", Element::O},
        {"SG  ", "CYS", Element::S},
        {"NE2 ", "HSD", Element::N},
        // A letter pair that is no element: the first letter.
        {"CB  ", "LIG", Element::C},
        {"OH2 ", "WAT", Element::O},
        {"C1  ", "LIG", Element::C},
        // Ions: the residue names the element.
        {" NA ", "NA+", Element::Na},
        {"NA  ", "NA", Element::Na},
        {"CL  ", "CL-", Element::Cl},
        {" CL ", "CL", Element::Cl},
        {"SOD ", "SOD", Element::Na},
        {"POT ", "POT", Element::K},
        {"CLA ", "CLA", Element::Cl},
        {"CAL ", "CAL", Element::Ca},
        {"ZN  ", "ZN2", Element::Zn},
        {" K  ", "K", Element::K},
        // Nothing to go on.
        {"    ", "LIG", Element::X},
        {" 12 ", "LIG", Element::X},
        {"*A  ", "LIG", Element::X},
        {"Q1  ", "LIG", Element::X},
        // A short name (the line ends inside the name columns).
        {" C", "LIG", Element::C},
        {"", "LIG", Element::X},
    };
    // Each failing case is reported with its name, residue, the symbol got and the one expected,
    // so the output says which case broke.
    for (const NameCase& c : cases) {
        const Element got = element_from_atom_name(c.name, c.residue);
        if (got != c.element) {
            ::zyk_test::report(__FILE__, __LINE__,
                               std::string("'") + c.name + "' in " + c.residue + ": got " +
                                   std::string(element_symbol(got)) + ", expected " +
                                   std::string(element_symbol(c.element)));
        }
    }
}

namespace {

// The fields are views into the line, so the result keeps its own copy of it.
struct Parsed {
    // The text sits behind a unique_ptr so its bytes stay put when Parsed is returned or moved. A
    // std::string held by value could move a short text's bytes and leave the views in fields
    // dangling.
    std::unique_ptr<const std::string> text;
    std::expected<void, pdb::Error> ok;
    AtomFields fields;
    Repairs repairs;
};

// Each call makes a fresh LenientLines, so nothing from an earlier line, such as the previous
// serial, carries over. number defaults to 4, the line that repairs and errors then name.
Parsed parse(std::string text, std::uint32_t number = 4) {
    Parsed p;
    p.text = std::make_unique<const std::string>(std::move(text));
    LenientLines lines(p.repairs);
    p.ok = lines.parse_atom_fields(PaddedLine{*p.text, number, false}, p.fields);
    return p;
}

}  // namespace

ZYK_TEST(a_line_the_strict_parser_reads_is_read_the_same_without_repairs) {
    const std::string text = atom_line(" CA ", "GLY", full_tail);
    AtomFields strict;
    EXPECT(parse_atom_fields(PaddedLine{text, 4, false}, strict).has_value());
    const Parsed p = parse(text);
    EXPECT(p.ok.has_value());
    EXPECT(p.repairs.empty());
    EXPECT_EQ(p.fields.name, strict.name);
    EXPECT_EQ(p.fields.res_name, strict.res_name);
    EXPECT_EQ(p.fields.element, Element::C);
    EXPECT_EQ(p.fields.occupancy, 1.0f);
    EXPECT_EQ(p.fields.temp_factor, 20.51f);
    EXPECT(p.fields.seg_id == std::optional<std::string_view>("SEG1"));
}

ZYK_TEST(blank_element_columns_are_inferred_and_the_charge_still_read) {
    const Parsed p = parse(atom_line(" OD1", "ASP", "  1.00 20.51      SEG1  1-"));
    EXPECT(p.ok.has_value());
    EXPECT_EQ(p.fields.element, Element::O);
    EXPECT_EQ(p.fields.charge, -1);
    EXPECT_EQ(p.repairs[Repair::ElementFromAtomName].count, 1u);
    EXPECT_EQ(p.repairs[Repair::ElementFromAtomName].first_line, 4u);
}

ZYK_TEST(element_columns_that_name_no_element_are_inferred_too) {
    const Parsed p = parse(atom_line(" CA ", "GLY", "  1.00 20.51      SEG1 Q9  "));
    EXPECT(p.ok.has_value());
    EXPECT_EQ(p.fields.element, Element::C);
    // The tail "  1.00  0.00" ends the line at column 66, so the element columns are missing
    // altogether. " MW " in SOL yields no element, which is noted as ElementUnknown instead of
    // ElementFromAtomName.
    const Parsed unknown = parse(atom_line(" MW ", "SOL", "  1.00  0.00"));
    EXPECT_EQ(unknown.fields.element, Element::X);
    EXPECT_EQ(unknown.repairs[Repair::ElementUnknown].count, 1u);
    EXPECT_EQ(unknown.repairs[Repair::ElementFromAtomName].count, 0u);
}

ZYK_TEST(a_line_that_ends_after_the_coordinates_gets_occupancy_one_and_no_temperature_factor) {
    // An empty tail ends the line at column 54, right after z, so three repairs follow. "CA  " in
    // residue ABC gives calcium by the same letter-pair rule as in the name table.
    const Parsed p = parse(atom_line("CA  ", "ABC", ""));
    EXPECT(p.ok.has_value());
    EXPECT_EQ(p.fields.occupancy, 1.0f);
    EXPECT_EQ(p.fields.temp_factor, 0.0f);
    EXPECT_EQ(p.fields.element, Element::Ca);
    EXPECT(!p.fields.seg_id.has_value());
    EXPECT_EQ(p.repairs[Repair::MissingOccupancy].count, 1u);
    EXPECT_EQ(p.repairs[Repair::MissingTemperatureFactor].count, 1u);
    EXPECT_EQ(p.repairs[Repair::ElementFromAtomName].count, 1u);
    // Blank columns, the element given: only the numbers are filled in.
    const Parsed blank = parse(atom_line(" N  ", "ALA", std::string(22, ' ') + " N"));
    // The 22 blanks cover columns 55-76, so " N" lands in the element columns 77-78.
    EXPECT(blank.ok.has_value());
    EXPECT_EQ(blank.fields.element, Element::N);
    EXPECT_EQ(blank.repairs[Repair::MissingOccupancy].count, 1u);
    EXPECT_EQ(blank.repairs[Repair::ElementFromAtomName].count, 0u);
    // Occupancy given, the line ends before the temperature factor.
    const Parsed half = parse(atom_line(" N  ", "ALA", "  0.50"));
    EXPECT_EQ(half.fields.occupancy, 0.5f);
    EXPECT_EQ(half.repairs[Repair::MissingOccupancy].count, 0u);
    EXPECT_EQ(half.repairs[Repair::MissingTemperatureFactor].count, 1u);
}

ZYK_TEST(what_cannot_be_repaired_fails_with_the_strict_error) {
    // A coordinate that is no number, a temperature factor that is garbage, a bad charge.
    std::string bad_x = atom_line(" CA ", "GLY", "");
    bad_x.replace(30, 8, "   x.xxx");
    const Parsed p = parse(bad_x, 9);
    EXPECT(!p.ok.has_value());
    // Spans are 0-based starts with ends past the field. So x in columns 31-38 reads as 30-38, the
    // temperature factor in 61-66 as 60-66 and the charge in 79-80 as 78-80.
    EXPECT_EQ(message(p.ok.error()), "expected float at 9:30-38");
    const Parsed garbage = parse(atom_line(" CA ", "GLY", "  1.00 abcde"), 9);
    EXPECT_EQ(message(garbage.ok.error()), "expected float at 9:60-66");
    const Parsed charge = parse(atom_line(" CA ", "GLY", "  1.00 20.51      SEG1   x+"), 9);
    EXPECT_EQ(message(charge.ok.error()), "expected int at 9:78-80");
    // A serial that is neither a number nor asterisks.
    std::string serial = atom_line(" CA ", "GLY", full_tail);
    serial.replace(6, 5, "  ab!");
    EXPECT_EQ(message(parse(serial, 9).ok.error()), "expected int at 9:6-11");
}

ZYK_TEST(asterisk_serials_follow_the_previous_serial) {
    Repairs repairs;
    LenientLines lines(repairs);
    AtomFields f;
    std::string first = atom_line(" CA ", "GLY", full_tail);
    first.replace(6, 5, "99999");
    EXPECT(lines.parse_atom_fields(PaddedLine{first, 1, false}, f).has_value());
    std::string stars = first;
    stars.replace(6, 5, "*****");
    EXPECT(lines.parse_atom_fields(PaddedLine{stars, 2, false}, f).has_value());
    EXPECT_EQ(f.serial, 100000u);
    EXPECT(lines.parse_atom_fields(PaddedLine{stars, 3, false}, f).has_value());
    EXPECT_EQ(f.serial, 100001u);
    EXPECT_EQ(repairs[Repair::AsteriskSerial].count, 2u);
    EXPECT_EQ(repairs[Repair::AsteriskSerial].first_line, 2u);
}

// TIP3 fills columns 18-21, one past the three-letter field. The repair takes all four letters as
// the residue name, while the chain still comes from column 22.
ZYK_TEST(a_four_letter_residue_name_reaches_into_column_21) {
    const Parsed p = parse(atom_line(" OH2", "TIP3", "  1.00  0.00      TIP3"));
    EXPECT(p.ok.has_value());
    EXPECT_EQ(p.fields.res_name, "TIP3");
    EXPECT_EQ(p.fields.chain_id, "A");
    EXPECT_EQ(p.fields.element, Element::O);
    EXPECT_EQ(p.repairs[Repair::FourLetterResidueName].count, 1u);
    // Column 21 blank: the three-letter name as the strict parser reads it.
    const Parsed three = parse(atom_line(" OH2", "HOH", full_tail));
    EXPECT_EQ(three.fields.res_name, "HOH");
    EXPECT_EQ(three.repairs[Repair::FourLetterResidueName].count, 0u);
}

ZYK_TEST(record_kinds_of_lines_the_strict_dispatch_refuses) {
    struct KindCase {
        const char* line;
        std::optional<RecordKind> kind;  // nothing: skipped
        Repair counted;
        bool repaired;
    };
    // Lines that are empty or hold only blanks and tabs are skipped and counted as blank lines.
    // MODEL alone or with a digit glued on is repaired, while MODELX stays an Other record with no
    // repair.
    const KindCase cases[] = {
        {"", std::nullopt, Repair::BlankLine, true},
        {"   ", std::nullopt, Repair::BlankLine, true},
        {"\t ", std::nullopt, Repair::BlankLine, true},
        // Six blanks or more are a record the strict dispatch passes over already.
        {"                                                                                ", RecordKind::Other,
         Repair::BlankLine, false},
        {"MODEL", RecordKind::Model, Repair::BareModelLine, true},
        {"MODEL1", RecordKind::Model, Repair::BareModelLine, true},
        {"MODEL 1", RecordKind::Model, Repair::BareModelLine, false},  // strict already
        {"MODEL        1", RecordKind::Model, Repair::BareModelLine, false},
        {"END ", RecordKind::End, Repair::BlankLine, false},
        {"TER  ", RecordKind::Other, Repair::BlankLine, false},
        {"END", RecordKind::End, Repair::BlankLine, false},
        {"MODELX", RecordKind::Other, Repair::BareModelLine, false},
    };
    // A fresh Repairs per case means a count of exactly 1 belongs to that case alone.
    for (const KindCase& c : cases) {
        Repairs repairs;
        LenientLines lines(repairs);
        auto kind = lines.record_kind(c.line, 5);
        // An error here means the lenient dispatch refused the line, which none of these cases may
        // do.
        if (!kind) {
            ::zyk_test::report(__FILE__, __LINE__, std::string("refused: '") + c.line + "'");
            continue;
        }
        if (*kind != c.kind) ::zyk_test::report(__FILE__, __LINE__, std::string("kind of '") + c.line + "'");
        if ((repairs[c.counted].count == 1) != c.repaired) {
            ::zyk_test::report(__FILE__, __LINE__, std::string("repair count of '") + c.line + "'");
        }
    }
    // What stays wrong keeps the strict error.
    Repairs repairs;
    LenientLines lines(repairs);
    EXPECT_EQ(message(lines.record_kind("XY", 5).error()), "invalid line length, expected '> 3', found '2'");
    EXPECT_EQ(message(lines.record_kind("ABCD", 5).error()), "invalid line length, expected '> 6', found '4'");
}

namespace {

std::string model_text(bool endmdl_after_first) {
    const std::string a = atom_line(" CA ", "GLY", full_tail);
    std::string t = "MODEL        1\n" + a + "\n";
    if (endmdl_after_first) t += "ENDMDL\n";
    t += "MODEL        2\n" + a + "\n" + a + "\nENDMDL\nEND\n";
    return t;
}

}  // namespace

ZYK_TEST(a_model_line_closes_a_model_left_open) {
    Repairs repairs;
    auto models = from_pdb_lenient_with_options(model_text(false), true, repairs);
    EXPECT(models.has_value());
    EXPECT_EQ(models->size(), 2u);
    EXPECT_EQ((*models)[0].topology.symbols.size(), 1u);
    EXPECT_EQ((*models)[1].topology.symbols.size(), 2u);
    EXPECT_EQ(repairs[Repair::UnclosedModel].count, 1u);
    EXPECT_EQ(repairs[Repair::UnclosedModel].first_line, 3u);
    // Closed models are no repair; the strict reader joins the unclosed ones.
    Repairs none;
    auto closed = from_pdb_lenient_with_options(model_text(true), true, none);
    EXPECT(closed.has_value() && closed->size() == 2u && none.empty());
    auto strict = from_pdb_with_options(model_text(false), true);
    EXPECT(strict.has_value() && strict->size() == 1u && (*strict)[0].topology.symbols.size() == 3u);
}

ZYK_TEST(the_lenient_reader_gives_what_the_strict_one_gives_for_text_it_reads) {
    // A HEADER line in front and a CONECT after END are read by both readers. Since the strict
    // reader accepts the whole text, the lenient result must equal it with no repair noted.
    const std::string text = "HEADER    TEST\n" + model_text(true) + "CONECT    7    7\n";
    Repairs repairs;
    auto lenient = from_pdb_lenient_with_options(text, true, repairs);
    auto strict = from_pdb_with_options(text, true);
    EXPECT(lenient.has_value() && strict.has_value());
    EXPECT(*lenient == *strict);
    EXPECT(repairs.empty());
}

ZYK_TEST(errors_of_the_lenient_reader_name_the_line_of_the_text) {
    std::string bad = atom_line(" CA ", "GLY", "");
    bad.replace(38, 8, "   y.yyy");
    const std::string text = "REMARK\n\nMODEL\n" + atom_line(" N  ", "GLY", "") + "\n" + bad + "\n";
    Repairs repairs;
    auto models = from_pdb_lenient_with_options(text, true, repairs);
    EXPECT(!models.has_value());
    EXPECT_EQ(message(models.error()), "expected float at 5:38-46");
    EXPECT_EQ(models.error().line, 5u);
}

ZYK_TEST(repairs_are_described_once_per_kind_with_count_and_first_line) {
    Repairs repairs;
    for (std::uint32_t line = 7; line < 7 + 12345; ++line) repairs.note(Repair::ElementFromAtomName, line);
    repairs.note(Repair::BlankLine, 3);
    // The blank line, noted after the element repairs and only once, is described first and in the
    // singular.
    const std::vector<std::string> texts = describe(repairs);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "1 blank line skipped, first at line 3");
    EXPECT_EQ(texts[1], "12,345 element symbols inferred from atom names, first at line 7");
    EXPECT(describe(Repairs{}).empty());
}
