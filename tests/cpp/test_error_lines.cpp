// Where the readers stopped, as the core reports it: line numbers on every error, the PDB hints
// and the entry-relative lines of a hand-built SDF molecule.
#include <string>
#include <vector>

#include "convert/pdb/reader.hpp"
#include "convert/sdf/reader.hpp"
#include "harness.hpp"

using namespace zyk;

namespace {

// A full ATOM record that is 80 characters wide. The cases below cut it short so that the reader
// stops at a later field each time: 66 characters ends before the element columns, and 54 ends
// before the field that the test expects to be a float.
const std::string good = "ATOM      1  CA  GLY A   1       0.000   0.000   0.000  1.00  0.00           C  ";

}  // namespace

// Each case feeds one bad line to the line parser. The error must carry its kind, the line number
// passed in and the length of the text it was given.
ZYK_TEST(line_try_from_locates_every_error_of_its_line) {
    struct Case {
        std::string line;
        pdb::Error::Kind kind;
    };
    const std::vector<Case> cases = {
        {"XY", pdb::Error::Kind::InvalidLineLength},
        {"ATOM ", pdb::Error::Kind::InvalidLineLength},
        {"XYZ", pdb::Error::Kind::InvalidLine},
        {good.substr(0, 66), pdb::Error::Kind::InvalidSymbol},
        {good.substr(0, 54), pdb::Error::Kind::ExpectedFloat},
        {"CONECT    1   x2", pdb::Error::Kind::ExpectedInt},
    };
    for (const Case& c : cases) {
        // 17 is an arbitrary line number. The error must echo it back unchanged, whatever the kind
        // of failure.
        auto r = pdb::Line::try_from(c.line, 17);
        EXPECT(!r.has_value());
        // Reading error() from a successful result is not allowed, so a wrong success is left to
        // the EXPECT above.
        if (r) continue;
        EXPECT(r.error().kind == c.kind);
        EXPECT_EQ(r.error().line, 17u);
        // found_length is the size of the text as given. For example, "ATOM " reports 5.
        EXPECT_EQ(r.error().found_length, c.line.size());
    }
}

ZYK_TEST(the_reader_puts_line_errors_and_missing_conect_serials_on_their_line) {
    auto r = pdb::from_pdb_with_options(good + "\n\n" + good + "\n", true);
    EXPECT(!r.has_value() && r.error().line == 2);
    // File-level CONECT records are resolved after the last line; the error still names theirs.
    const std::string ligand = "HETATM    1  C1  LIG A   1       0.000   0.000   0.000  1.00  0.00           C  \n";
    // CONECT records are read before any atom exists and are only checked at the end. Serial 1 is
    // the ligand, so the first record passes, and the record naming the absent serial 5 keeps its
    // own line, 2.
    r = pdb::from_pdb_with_options("CONECT    1    1\nCONECT    1    5\n" + ligand + "END\n", true);
    EXPECT(!r.has_value());
    if (!r) {
        EXPECT(r.error().kind == pdb::Error::Kind::InvalidConnection);
        EXPECT_EQ(r.error().atom, 5u);
        EXPECT_EQ(r.error().line, 2u);
    }
}

ZYK_TEST(pdb_hints_only_where_they_add_something) {
    auto symbol = [](std::string text, std::uint64_t length) {
        pdb::Error e = pdb::Error::invalid_symbol(std::move(text), 3);
        e.found_length = length;
        return e;
    };
    // An empty symbol on an 80-character line means columns 77-78 were present but blank.
    const std::string_view blank = pdb::hint(symbol("", 80));
    EXPECT_EQ(blank,
              "columns 77-78 (element symbol) are blank; reading with zyk.read(..., lenient=True) infers "
              "elements from atom names");
    EXPECT_EQ(pdb::hint(symbol("", 0)), blank);  // length not known: the common case
    // 77 characters already reach column 77, so the element columns count as blank rather than cut
    // off.
    EXPECT_EQ(pdb::hint(symbol("", 77)), blank);
    EXPECT(pdb::hint(symbol("", 76)).starts_with("the line ends before columns 77-78 (element symbol)"));
    // A non-empty but unknown symbol gets no hint.
    EXPECT(pdb::hint(symbol("Qq", 80)).empty());
    // The zero-based start 60 is shown as column 61. Only the span 60-66 gets the
    // temperature-factor hint; a start of 61 gets none.
    EXPECT_EQ(pdb::hint(pdb::Error::expected_float(3, 60, 66)),
              "columns 61-66 (temperature factor) are blank or not a number");
    EXPECT(pdb::hint(pdb::Error::expected_float(3, 61, 66)).empty());
    EXPECT(pdb::hint(pdb::Error::expected_int(3, 6, 11)).empty());
    EXPECT(pdb::hint(pdb::Error::invalid_line_length(6, 5)).empty());
    EXPECT(pdb::hint(pdb::Error::invalid_connection(4, 9)).empty());
}

ZYK_TEST(convert_molecule_counts_lines_from_the_entry_and_from_sdf_over_the_text) {
    sdf::Molecule m;
    // Two atoms, so valid indices are 0 and 1. The second bond names index 2, and its last field,
    // 8, is the line the error reports.
    m.atoms = {sdf::Atom{0, 0, 0, Element::C, 0}, sdf::Atom{1, 0, 0, Element::C, 0}};
    m.bonds = {sdf::BondLine{0, 1, 1, 0, 7}, sdf::BondLine{0, 2, 1, 0, 8}};
    auto r = sdf::convert_molecule(std::move(m));
    EXPECT(!r.has_value() && r.error().kind == sdf::ConversionError::Kind::InvalidTRC);
    if (!r) EXPECT_EQ(r.error().line, 8u);

    // Without line numbers (a molecule built by hand) the record's first line stands in.
    sdf::Molecule tethered;
    tethered.data_items = {sdf::DataItem{"TETHERED ATOMS", "1,x"}};
    r = sdf::convert_molecule(std::move(tethered));
    EXPECT(!r.has_value() && r.error().kind == sdf::ConversionError::Kind::ConstraintsParse);
    if (!r) EXPECT_EQ(r.error().line, 1u);

    const std::string record =
        "mol\n  prog\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0\n"
        "    1.2500    0.0000    0.0000 O   0  0\n";
    // A complete record is 9 lines: 6 header and atom lines, then the bond, "M  END" and "$$$$".
    const std::string good_record = record + "  1  2  1  0\nM  END\n$$$$\n";
    // It differs from the good record only in the fourth bond field, 2 instead of 0.
    const std::string bad_record = record + "  1  2  1  2\nM  END\n$$$$\n";
    auto all = sdf::from_sdf(good_record + bad_record);
    EXPECT(!all.has_value());
    if (!all) {
        EXPECT(all.error().kind == sdf::ConversionError::Kind::UnexpectedStereochemistry);
        EXPECT_EQ(all.error().line, 9u + 7u);
    }
    all = sdf::from_sdf(good_record + "junk\n");
    EXPECT(!all.has_value() && all.error().line == 10 && all.error().parse.line_number == 10);
}
