// PDB record lines: the kinds and printing paths the reader and writer never take, and the
// field trace.
#include <string>
#include <vector>

#include "convert/pdb/line.hpp"
#include "harness.hpp"
#include "log.hpp"

using namespace zyk;
using namespace zyk::pdb;

namespace {

const std::string atom_line = "ATOM    413  CA  GLY A  52A     11.104  -6.134   2.047  1.00 20.51      SEG1 C1+";

// Returns "<ok>" when the text parses and the error's message otherwise. `number` is the line
// number that appears in positions such as "7:14-18"; it defaults to 7.
std::string error_of(std::string_view text, std::uint32_t number = 7) {
    auto line = Line::try_from(text, number);
    return line ? std::string("<ok>") : message(line.error());
}

// The record of a line that must parse; a default record (and a failure) otherwise.
template <class T>
T parsed(std::string_view text) {
    auto line = Line::try_from(text, 1);
    // A parse that succeeds as a different record kind also counts as a failure, so a test asking
    // for Seqres cannot silently get Other.
    if (!line || !std::holds_alternative<T>(line->value)) {
        ::zyk_test::report(
            __FILE__, __LINE__,
            "line did not parse as expected: " + std::string(text) + (line ? "" : " (" + message(line.error()) + ")"));
        // Returning a default-constructed record lets the calling test carry on; its field checks
        // then fail as well, alongside the reported failure.
        return T{};
    }
    return std::get<T>(line->value);
}

// Collects the message text of each log event the listener receives. `sink` is the plain function
// pointer handed to log::Listener, and the object comes back to it as `self`.
struct Captured {
    std::vector<std::string> messages;
    // `self` must point to a live Captured for as long as the listener is installed in a Scope.
    static void sink(void* self, const log::Event& e) {
        static_cast<Captured*>(self)->messages.emplace_back(e.message);
    }
};

}  // namespace

// Parses the shared ATOM line and checks every decoded field, including insertion code A after
// residue 52, segment SEG1, element C and charge 1 from the trailing "1+".
ZYK_TEST(atom_lines_fill_every_field) {
    auto line = Line::try_from(atom_line, 1);
    REQUIRE(line.has_value());
    REQUIRE(line->kind() == RecordKind::Atom);
    const Atom& a = std::get<Atom>(line->value);
    EXPECT_EQ(a.serial, 413u);
    EXPECT_EQ(a.name, "CA");
    // Column 17 of the shared line is blank, which yields no alternate location rather than an
    // empty string.
    EXPECT(!a.alt_loc.has_value());
    EXPECT_EQ(a.res_name, "GLY");
    EXPECT_EQ(a.chain_id, "A");
    EXPECT_EQ(a.res_seq, 52);
    EXPECT(a.i_code == std::optional<std::string>("A"));
    EXPECT_EQ(a.x, 11.104f);
    EXPECT_EQ(a.y, -6.134f);
    EXPECT_EQ(a.z, 2.047f);
    EXPECT_EQ(a.occupancy, 1.0f);
    EXPECT_EQ(a.temp_factor, 20.51f);
    EXPECT(a.seg_id == std::optional<std::string>("SEG1"));
    EXPECT(a.element == Element::C);
    EXPECT_EQ(a.charge, 1);
    EXPECT(!a.hetatm);

    // Replacing the first six characters with HETATM keeps every other column, so only the hetatm
    // flag changes.
    EXPECT(parsed<Atom>("HETATM" + atom_line.substr(6)).hetatm);
}

ZYK_TEST(dispatch_by_length_and_record_name) {
    EXPECT(Line::try_from("END", 1)->kind() == RecordKind::End);
    EXPECT(Line::try_from("END   ", 1)->kind() == RecordKind::End);
    EXPECT(Line::try_from("END                 ", 1)->kind() == RecordKind::End);
    EXPECT(Line::try_from("ENDMDL", 1)->kind() == RecordKind::Endmdl);
    EXPECT(Line::try_from("MODEL        1", 1)->kind() == RecordKind::Model);
    // Bare three-character "TER" is not read as Ter: it becomes Other with its text unpadded. "TER
    // " with six characters gives a Ter with zero serial, empty names and zero sequence number.
    EXPECT(*Line::try_from("TER", 1) == Line{Other{"TER"}});
    EXPECT((*Line::try_from("TER   ", 1) == Line{Ter{0, "", "", 0}}));
    EXPECT((*Line::try_from("TER    5170      HOH A 401", 1) == Line{Ter{5170, "HOH", "A", 401}}));
    // Non-numeric serial and residue-number columns do not fail a Ter record; they read as 0 while
    // the name columns are kept.
    EXPECT((*Line::try_from("TER    xx        HOH A  4x", 1) == Line{Ter{0, "HOH", "A", 0}}));
    // Anything else keeps its text, padded to 80 columns.
    EXPECT(*Line::try_from("atom  1", 1) == Line{Other{"atom  1" + std::string(73, ' ')}});
    // "REMARK" has 6 characters, so 74 spaces are added to reach 80 columns.
    EXPECT(*Line::try_from("REMARK", 1) == Line{Other{"REMARK" + std::string(74, ' ')}});
    const std::string long_line(90, 'R');
    // A line already longer than 80 columns is kept whole, not cut.
    EXPECT(*Line::try_from(long_line, 1) == Line{Other{long_line}});
    // "ENDX  " is not END, so it falls through to Other and is padded to 80 columns.
    EXPECT(*Line::try_from("ENDX  ", 1) == Line{Other{"ENDX" + std::string(76, ' ')}});

    // Lines of three characters or fewer must be exactly END. A four- or five-character line other
    // than END fails with the "> 6" length message, as "ENDX" (4) and "ATOM " (5) show.
    EXPECT_EQ(error_of(""), "invalid line length, expected '> 3', found '0'");
    EXPECT_EQ(error_of("EN"), "invalid line length, expected '> 3', found '2'");
    EXPECT_EQ(error_of("XYZ"), "invalid line, expected 'END', found 'XYZ'");
    EXPECT_EQ(error_of("ENDX"), "invalid line length, expected '> 6', found '4'");
    EXPECT_EQ(error_of("ATOM "), "invalid line length, expected '> 6', found '5'");
}

// For each record kind, the free function record_kind on the raw text must agree with the kind of
// the parsed Line, so the two dispatch paths stay in step.
ZYK_TEST(record_kind_agrees_with_try_from) {
    const std::string_view lines[] = {"SEQRES   1 A    1  ALA",
                                      "DBREF  1TII D    1    98",
                                      "HELIX    1   1 ALA A    1  ALA A    2  1",
                                      "SHEET    1   A 2 ALA A   1  ALA A   2  0",
                                      atom_line,
                                      "CONECT    1    2",
                                      "TER   ",
                                      "REMARK",
                                      "MODEL ",
                                      "ENDMDL",
                                      "END"};
    for (std::string_view l : lines) {
        auto line = Line::try_from(l, 1);
        REQUIRE(line.has_value());
        EXPECT(record_kind(l).value() == line->kind());
    }
}

ZYK_TEST(dbref_reads_chain_and_first_number_only) {
    EXPECT((*Line::try_from("DBREF  1TII D    1    98  SWS    P43529   E2BB_ECOLI      24    121", 3) ==
            Line{Dbref{"D", 1}}));
    EXPECT((*Line::try_from("DBREF  1TII A  -12", 3) == Line{Dbref{"A", -12}}));
    // "DBREF  1TII A" has only 13 characters, so the number field at columns 14-18 is empty and
    // reported with line number 3.
    EXPECT_EQ(error_of("DBREF  1TII A", 3), "expected int at 3:14-18");
}

ZYK_TEST(seqres_takes_names_until_a_blank_one) {
    auto s = parsed<Seqres>("SEQRES   2 D   99  THR ALA SER LEU VAL GLU GLY VAL GLU LEU THR LYS TYR");
    EXPECT_EQ(s.ser_num, 2u);
    EXPECT_EQ(s.chain_id, "D");
    EXPECT_EQ(s.num_res, 99u);
    REQUIRE_EQ(s.res_names.size(), 13u);
    EXPECT_EQ(s.res_names.front(), "THR");
    EXPECT_EQ(s.res_names.back(), "TYR");
    // The name list stops at the first blank field. "ALA" and "U" are read, then a blank group
    // ends the list even though "GLY" follows, so two names are kept although num_res says 3.
    auto short_one = parsed<Seqres>("SEQRES   1 A    3  ALA  U      GLY");
    EXPECT(short_one.res_names == (std::vector<std::string>{"ALA", "U"}));
    // Fifteen names fit into 80 columns.
    std::string full = "SEQRES   1 A   15 ";
    // The 18 leading characters plus 15 groups of four reach 78 columns. The cut at 80 leaves only
    // a fragment of the sixteenth group, and that fragment is not counted.
    for (int i = 0; i < 16; ++i) full += " GLY";
    auto fifteen = parsed<Seqres>(full.substr(0, 80));
    EXPECT_EQ(fifteen.res_names.size(), 15u);
    EXPECT_EQ(error_of("SEQRES   x A   15  GLY", 4), "expected int at 4:7-10");
    EXPECT_EQ(error_of("SEQRES   1 A       GLY", 4), "expected int at 4:13-17");
}

ZYK_TEST(conect_reads_five_column_serials) {
    auto c = parsed<Conect>("CONECT  413  412  414");
    EXPECT(c.serials == (std::vector<std::uint32_t>{413, 412, 414}));
    // As with SEQRES, the first blank field ends the list, so 414 after the gap is dropped.
    auto gap = parsed<Conect>("CONECT  413  412       414");
    EXPECT(gap.serials == (std::vector<std::uint32_t>{413, 412}));
    EXPECT(parsed<Conect>("CONECT").serials.empty());
    // 14 fields at most on an 80-column line; a longer line has room for more.
    std::string many = "CONECT";
    // Each appended field is four spaces plus one digit, five columns wide. Sixteen fields make an
    // 86-character line; cutting at 80 leaves 74 columns, which hold 14 whole fields, while the
    // uncut line yields all 16.
    for (int i = 1; i <= 16; ++i) many += "    " + std::string(1, char('0' + i % 10));
    EXPECT_EQ(parsed<Conect>(many.substr(0, 80)).serials.size(), 14u);
    EXPECT_EQ(parsed<Conect>(many).serials.size(), 16u);
    EXPECT_EQ(error_of("CONECT  413 -412", 9), "expected int at 9:11-16");
    EXPECT_EQ(error_of("CONECT  41x", 9), "expected int at 9:6-11");
}

ZYK_TEST(helix_fields_and_defaults) {
    auto h = parsed<Helix>("HELIX    1   1 ALA A   13B GLY A   24  1                                  12");
    EXPECT_EQ(h.ser_num, 1);
    EXPECT_EQ(h.helix_id, "1");
    EXPECT_EQ(h.init_res_name, "ALA");
    EXPECT_EQ(h.init_chain_id, "A");
    EXPECT_EQ(h.init_seq_num, 13);
    EXPECT_EQ(h.init_i_code, "B");
    EXPECT_EQ(h.end_res_name, "GLY");
    EXPECT_EQ(h.end_seq_num, 24);
    // A blank insertion-code column reads as "~", not as an empty string. The Sheet fields below
    // follow the same rule.
    EXPECT_EQ(h.end_i_code, "~");
    EXPECT_EQ(h.helix_class, 1);
    EXPECT_EQ(h.length, 12);
    // Without class and length columns the record still parses, and both default to 0.
    auto bare = parsed<Helix>("HELIX    2   2 ALA A   13  GLY A   24");
    EXPECT_EQ(bare.helix_class, 0);
    EXPECT_EQ(bare.length, 0);
    // Each malformed integer field reports its own range: serial 7-10, start sequence 21-25, end
    // sequence 33-37, and class 38-40 when trailing text is not a number.
    EXPECT_EQ(error_of("HELIX        2 ALA A   13  GLY A   24", 2), "expected int at 2:7-10");
    EXPECT_EQ(error_of("HELIX    2   2 ALA A       GLY A   24", 2), "expected int at 2:21-25");
    EXPECT_EQ(error_of("HELIX    2   2 ALA A   13  GLY A     ", 2), "expected int at 2:33-37");
    EXPECT_EQ(error_of("HELIX    2   2 ALA A   13  GLY A   24 x", 2), "expected int at 2:38-40");
}

ZYK_TEST(sheet_fields_and_defaults) {
    auto s = parsed<Sheet>("SHEET    2   A 5 TYR A  22  ASP A  27 -1  O  ILE A  24   N  VAL A  15");
    EXPECT_EQ(s.strand, 2);
    EXPECT_EQ(s.sheet_id, "A");
    EXPECT_EQ(s.num_strands, 5);
    EXPECT_EQ(s.init_res_name, "TYR");
    EXPECT_EQ(s.init_seq_num, 22);
    EXPECT_EQ(s.init_i_code, "~");
    EXPECT_EQ(s.end_res_name, "ASP");
    EXPECT_EQ(s.end_chain_id, "A");
    EXPECT_EQ(s.end_seq_num, 27);
    EXPECT_EQ(s.sense, -1);
    EXPECT_EQ(s.cur_atom, "O");
    EXPECT_EQ(s.cur_res_name, "ILE");
    EXPECT_EQ(s.cur_chain_id, "A");
    EXPECT_EQ(s.cur_res_seq, 24);
    EXPECT_EQ(s.cur_i_code, "~");
    EXPECT_EQ(s.prev_atom, "N");
    EXPECT_EQ(s.prev_res_name, "VAL");
    EXPECT_EQ(s.prev_res_seq, 15);
    EXPECT_EQ(s.prev_i_code, "~");
    // A first strand omits the strand count and sense. These and the registration fields default
    // to 0 instead of failing.
    auto first = parsed<Sheet>("SHEET    1   A   TYR A  22  ASP A  27");
    EXPECT_EQ(first.num_strands, 0);
    EXPECT_EQ(first.sense, 0);
    EXPECT_EQ(first.cur_res_seq, 0);
    // Once registration columns are present, a bad current residue number fails at columns 50-54.
    EXPECT_EQ(error_of("SHEET    1   A   TYR A  22  ASP A  27  0  O  ILE A  2x", 5), "expected int at 5:50-54");
}

ZYK_TEST(printing_every_kind) {
    // Dbref has no text form, so printing it gives an error result.
    EXPECT(try_to_string(Line{Dbref{"A", 1}}).error() == "Line::Dbref: Cannot convert to string");
    // CONECT printing accepts only two to four serials; fewer or more give error text instead of a
    // line.
    EXPECT(try_to_string(Line{Conect{{1}}}).error() == "CONECT with less than 2 atoms not supported");
    EXPECT(try_to_string(Line{Conect{{}}}).error() == "CONECT with less than 2 atoms not supported");
    EXPECT(try_to_string(Line{Conect{{1, 2, 3, 4, 5}}}).error() == "CONECT with more than 4 atoms not supported");
    // Serial 123456 does not fit in five digits; its field is still printed five columns wide, as
    // the expected text shows.
    EXPECT_EQ(try_to_string(Line{Conect{{413, 412, 414, 123456}}}).value(), "CONECT  413  412  414A0I3K");
    EXPECT_EQ(try_to_string(Line{Ter{5170, "HOH", "A", 401}}).value(), "TER    5170      HOH A 401");
    // Zero serial and sequence number print as 0, and empty names leave their columns blank.
    EXPECT_EQ(try_to_string(Line{Ter{0, "", "", 0}}).value(), "TER       0              0");
    // Other prints its stored text unchanged, without padding to 80 columns.
    EXPECT_EQ(try_to_string(Line{Other{"REMARK  stays as it is"}}).value(), "REMARK  stays as it is");
    EXPECT_EQ(try_to_string(Line{Model{}}).value(), "MODEL ");
    EXPECT_EQ(try_to_string(Line{Endmdl{}}).value(), "ENDMDL");
    EXPECT_EQ(try_to_string(Line{End{}}).value(), "END");
    EXPECT_EQ(try_to_string(Line{Seqres{1, "A", 2, {"ALA", "U"}}}).value(), "SEQRES   1 A    2  ALA U          ");
    // Numbers wider than their columns are printed whole, which widens the line, and the
    // two-character chain "AB" is kept.
    EXPECT_EQ(try_to_string(Line{Seqres{1234, "AB", 12345, {}}}).value(), "SEQRES 1234 AB 12345           ");
}

ZYK_TEST(atom_text_columns) {
    Atom a;
    a.serial = 0;
    a.name = "CA";
    a.res_name = "GLY";
    a.chain_id = "A";
    a.res_seq = 52;
    a.i_code = "A";
    a.x = 11.104f;
    // Coordinates print with three decimals, so -6.1345 becomes -6.135 and 2.0 becomes 2.000.
    a.y = -6.1345f;
    a.z = 2.0f;
    a.occupancy = 1.0f;
    a.temp_factor = 0.0f;
    a.element = Element::C;
    // Charge -2 is printed as "2-" in the last two columns.
    a.charge = -2;
    EXPECT_EQ(try_to_string(a).value(),
              "ATOM      0  CA  GLY A  52A     11.104  -6.135   2.000  1.00  0.00           C2-");
    // Oversized fields are cut rather than failing: alt_loc "BX" to B, "LONG" to LON, chain "XY"
    // to X, "SEGMENT" to SEGM. Serial 1234567 is still printed in its five columns.
    a.name = "HG21";
    a.hetatm = true;
    a.alt_loc = "BX";
    a.res_name = "LONG";
    a.chain_id = "XY";
    a.i_code.reset();
    a.seg_id = "SEGMENT";
    a.element = Element::Cl;
    a.charge = 12;
    a.serial = 1234567;
    EXPECT_EQ(try_to_string(a).value(),
              "HETATMAOBFR HG21BLON X  52      11.104  -6.135   2.000  1.00  0.00      SEGMCl12");
    a.name = "";
    a.serial = 1;
    a.seg_id.reset();
    a.charge = 0;
    a.alt_loc.reset();
    a.res_name = "";
    a.chain_id = "";
    // Empty name, residue and chain leave their columns blank, and no charge leaves the last two
    // columns blank. The two-letter element Cl fills its two columns, so the line is still 80
    // wide.
    EXPECT_EQ(try_to_string(a).value(),
              "HETATM    1             52      11.104  -6.135   2.000  1.00  0.00          Cl  ");
    EXPECT_EQ(try_to_string(a)->size(), 80u);
    a.name = "HG211";
    // A five-character name is an error, not a cut.
    EXPECT(try_to_string(a).error() == "atom name \"HG211\" is longer than 4 characters");
    std::string out = "kept";
    // On failure append_atom leaves the output string untouched, so text already built is kept.
    EXPECT(!append_atom(out, a).has_value());
    EXPECT_EQ(out, "kept");
    // Characters, not bytes, count: a four-character name with a two-byte letter fits.
    a.name =
        "C\xC3\x85"
        "1A";
    // A four-character name starts at index 12 and fills the whole name field.
    EXPECT(try_to_string(a)->substr(12, 5) ==
           "C\xC3\x85"
           "1A");
    a.name =
        "C\xC3\x85"
        "1";
    // A three-character name gets a leading space, as "CA" did in the first line printed above.
    EXPECT(try_to_string(a)->substr(12, 5) ==
           " C\xC3\x85"
           "1");
}

ZYK_TEST(helix_and_sheet_text_columns) {
    Helix h{1, "1", "ALA", "A", 13, "B", "GLY", "A", 24, "~", 1, 12};
    // Identifiers start in their first column; numbers are right-aligned.
    EXPECT_EQ(try_to_string(h).value(),
              "HELIX    1 1   ALA A   13B GLY A   24  1                                  12    ");
    Helix cut{12345, "ABCDE", "LONG", "XY", -123, "", "X", "", 7, "QZ", 0, 0};
    // Each field is cut to its width: serial 12345 to 123, ABCDE to ABC, LONG to LON, XY to X, QZ
    // to Q. Empty insertion codes and zero class and length leave blanks, and the line is padded
    // to 80.
    EXPECT_EQ(try_to_string(cut).value(), "HELIX  123 ABC LON X -123  X        7Q" + std::string(42, ' '));
    Sheet s;
    s.strand = 2;
    s.sheet_id = "A";
    s.num_strands = 5;
    s.init_res_name = "TYR";
    s.init_chain_id = "A";
    s.init_seq_num = 22;
    s.init_i_code = "~";
    s.end_res_name = "ASP";
    s.end_chain_id = "A";
    s.end_seq_num = 27;
    s.end_i_code = "";
    s.sense = -1;
    s.cur_atom = "O";
    s.cur_res_name = "ILE";
    s.cur_chain_id = "A";
    s.cur_res_seq = 24;
    s.cur_i_code = "~";
    s.prev_atom = "N";
    s.prev_res_name = "VAL";
    s.prev_chain_id = "A";
    s.prev_res_seq = 15;
    s.prev_i_code = "C";
    // An insertion code of "~" prints as a blank column, the reverse of how it is read, while C is
    // printed as is.
    EXPECT_EQ(try_to_string(s).value(),
              "SHEET    2 A   5 TYR A  22  ASP A  27 -1 O   ILE A  24  N   VAL A  15C          ");
    Sheet zero{};
    // A default Sheet prints its numbers across the first 40 columns as shown; 40 spaces then
    // complete the 80 columns.
    EXPECT_EQ(try_to_string(zero).value(), "SHEET    0               0          0  0" + std::string(40, ' '));
    // Cutting keeps whole characters: a two-byte chain letter is one column.
    h.init_chain_id = "\xC2\x80";
    EXPECT_EQ(try_to_string(h)->substr(19, 2), "\xC2\x80");
}

ZYK_TEST(charge_forms) {
    struct {
        std::string_view columns;
        int charge;
    } table[] = {
        {"2+", 2}, {"1-", -1}, {"-1", -1}, {"+1", 1}, {" 1", 1}, {"  ", 0}, {"0 ", 0}, {"0+", 0},
    };
    for (auto& row : table) {
        // Keeping columns 1-78 of the shared line and replacing only the last two isolates each
        // charge form.
        std::string l = atom_line.substr(0, 78) + std::string(row.columns);
        auto line = Line::try_from(l, 1);
        EXPECT(line.has_value());
        if (line) EXPECT_EQ(std::get<Atom>(line->value).charge, row.charge);
    }
    // A sign without a digit, a non-digit, two signs or a trailing letter all fail, reporting the
    // charge columns as 78-80.
    for (std::string_view bad : {"+ ", " -", "x+", "++", "1x"}) {
        EXPECT_EQ(error_of(atom_line.substr(0, 78) + std::string(bad), 3), "expected int at 3:78-80");
    }
}

ZYK_TEST(split_characters_are_errors_not_crashes) {
    // A two-byte letter across columns 20-21 (res_name | blank) and across 16-17.
    std::string across = atom_line;
    // The two bytes land at indices 19-20, one in the residue name's last column and one in the
    // blank column after it. The error reports 17-20.
    across.replace(19, 2, "\xC3\x85");
    EXPECT_EQ(error_of(across, 4), "non-ASCII character across field boundary at 4:17-20");
    std::string inside = atom_line;
    inside.replace(17, 2, "\xC3\x85");  // within res_name: fine, the byte count stays
    // The two bytes replace "GL" at indices 17-18, so the three-byte field holds the two-byte
    // letter followed by Y.
    EXPECT_EQ(parsed<Atom>(inside).res_name, "\xC3\x85Y");
    // Stray continuation bytes and truncated sequences do not crash either.
    std::string stray = atom_line;
    // A lone continuation byte at index 22 is also reported as a split character, at 21-22.
    stray[22] = char(0x80);
    EXPECT_EQ(error_of(stray, 2), "non-ASCII character across field boundary at 2:21-22");
    std::string tail = "CONECT    1    2\xE2\x82";
    // The text ends in an incomplete multi-byte sequence, and the parse must return an error.
    EXPECT(Line::try_from(tail, 1).has_value() == false);
}

ZYK_TEST(field_trace_is_three_debug_events_per_field) {
    Captured captured;
    {
        // A Debug-level listener receives the per-field trace; the Scope installs it only until
        // the block ends.
        log::Scope scope(log::Listener{log::Level::Debug, &Captured::sink, &captured});
        (void)Line::try_from("CONECT  413  412", 1);
    }
    // Two numbers and the blank field that ends the list.
    REQUIRE_EQ(captured.messages.size(), 9u);
    // Each field gives three events: the padded line, a caret marker under the field's columns,
    // and the value read, aligned to the field's end. Messages 5 and 8 are the values of the
    // second field and of the blank third field.
    EXPECT_EQ(captured.messages[0], "CONECT  413  412" + std::string(64, ' '));
    EXPECT_EQ(captured.messages[1], "      ^^^^^");
    EXPECT_EQ(captured.messages[2], "        413");
    EXPECT_EQ(captured.messages[5], "             412");
    EXPECT_EQ(captured.messages[8], std::string(21, ' '));
    captured.messages.clear();
    {
        // At Warn level no trace reaches the sink, and a well-formed ATOM line raises no warnings.
        log::Scope scope(log::Listener{log::Level::Warn, &Captured::sink, &captured});
        (void)Line::try_from(atom_line, 1);
    }
    EXPECT(captured.messages.empty());
}
