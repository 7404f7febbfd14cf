// Serials and residue numbers past their PDB columns: the hybrid-36 encoder and decoder, the
// record fields that read it and the records that write it.
#include <optional>
#include <string>
#include <vector>

#include "convert/pdb/hybrid36.hpp"
#include "convert/pdb/line.hpp"
#include "harness.hpp"

using namespace zyk;
using namespace zyk::pdb;

namespace {

std::optional<std::string> encoded(std::int64_t v, std::size_t width) {
    std::string s;
    if (!append_hybrid36(s, v, width)) return std::nullopt;
    return s;
}

// A full 80-column ATOM line with serial 413 in columns 7-11, residue number 52 in columns 23-26
// and insertion code A after it. The helpers below overwrite only those two fields.
const std::string atom_line = "ATOM    413  CA  GLY A  52A     11.104  -6.134   2.047  1.00 20.51      SEG1 C1+";

// The atom line with `serial` in columns 7-11 and `res_seq` in columns 23-26.
std::string atom_with(std::string_view serial, std::string_view res_seq) {
    // The columns stay in place only when serial is exactly 5 bytes and res_seq exactly 4, which
    // every caller passes. Any other length would shift every later field.
    std::string l = atom_line;
    l.replace(6, 5, serial);
    l.replace(22, 4, res_seq);
    return l;
}

// Gives "<ok>" for a line that parses, else the error message. The default line number 3 shows in
// messages such as "3:6-11", whose columns are the 0-based start and the end past the field, so
// serial columns 7-11 read as 6-11.
std::string error_of(const std::string& text, std::uint32_t number = 3) {
    auto line = Line::try_from(text, number);
    return line ? std::string("<ok>") : message(line.error());
}

Atom plain_atom() {
    Atom a;
    a.name = "CA";
    a.res_name = "GLY";
    a.chain_id = "A";
    a.element = Element::C;
    a.occupancy = 1.0f;
    return a;
}

}  // namespace

// Decimal holds until the field's digits run out, then uppercase base-36 counts on from A000, then
// lowercase from a000. The uppercase span of width 4 has 36^4 - 10·36^3 = 1213056 values, so ZZZZ
// is 10000 + 1213056 - 1 = 1223055 and zzzz is 1223055 + 1213056 = 2436111.
ZYK_TEST(hybrid36_boundaries_of_both_widths) {
    struct Row {
        std::size_t width;
        std::int64_t value;
        std::string_view text;
    };
    const Row rows[] = {
        {4, -999, "-999"},      {4, 0, "   0"},       {4, 9999, "9999"},      {4, 10000, "A000"},
        {4, 10001, "A001"},     {4, 10035, "A00Z"},   {4, 10036, "A010"},     {4, 1223055, "ZZZZ"},
        {4, 1223056, "a000"},   {4, 2436111, "zzzz"}, {5, -9999, "-9999"},    {5, 99999, "99999"},
        {5, 100000, "A0000"},   {5, 123456, "A0I3K"}, {5, 43770015, "ZZZZZ"}, {5, 43770016, "a0000"},
        {5, 87440031, "zzzzz"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(encoded(r.value, r.width).value_or("<none>"), std::string(r.text));
        // Only rows whose text starts with a letter are decoded back, because parse_hybrid36
        // refuses plain decimal text such as "9999". The decimal rows test the encoder alone.
        if (r.text[0] >= 'A') EXPECT_EQ(parse_hybrid36(r.text, r.width).value_or(-1), r.value);
    }
    // The negative limit is one digit shorter than the width because the minus sign takes a
    // column: -999 in four columns, -9999 in five.
    EXPECT_EQ(hybrid36_min(4), -999);
    EXPECT_EQ(hybrid36_max(4), 2436111);
    EXPECT_EQ(hybrid36_min(5), -9999);
    EXPECT_EQ(hybrid36_max(5), 87440031);
    // Past either end nothing is written.
    for (auto [v, width] : {std::pair{-1000, 4}, {2436112, 4}, {-10000, 5}, {87440032, 5}}) {
        std::string out = "kept";
        EXPECT(!append_hybrid36(out, v, std::size_t(width)));
        EXPECT_EQ(out, "kept");
    }
    EXPECT(!encoded(1, 0).has_value());
    EXPECT(!encoded(1, 10).has_value());
}

// Every value from -999 to 2436111 is encoded and read back. The test returns at the first
// mismatch so that one fault does not produce millions of reports.
ZYK_TEST(hybrid36_reads_back_every_four_column_number) {
    std::string s;
    for (std::int64_t v = hybrid36_min(4); v <= hybrid36_max(4); ++v) {
        s.clear();
        if (!append_hybrid36(s, v, 4) || s.size() != 4) {
            EXPECT(false);
            return;
        }
        // Below 10000 the text is blank-padded decimal like "   0", which the hybrid parser
        // refuses, so std::stoll reads those values back instead.
        const std::int64_t back = v < 10000 ? std::stoll(s) : parse_hybrid36(s, 4).value_or(-1);
        if (back != v) {
            EXPECT_EQ(back, v);
            return;
        }
    }
}

// Besides the wrong lengths, each bad text is four bytes that break one rule: a blank inside,
// mixed case, a leading digit or sign, punctuation, or bytes outside ASCII. The split literal
// joins into a single four-byte string.
ZYK_TEST(hybrid36_refuses_malformed_texts) {
    const std::string_view bad[] = {
        "",
        "A00",
        "A0000",
        " A00",
        "A00 ",
        "a00!",
        "Aa00",
        "aA00",
        "A0a0",
        "a0A0",
        "zzzZ",
        "0A00",
        "-A00",
        "+A00",
        "9999",
        "A00.",
        "\xC3\x85"
        "00",
        "A0\xC3\x85",
    };
    for (std::string_view t : bad) EXPECT(!parse_hybrid36(t, 4).has_value());
    // Widths 0 and 10 are refused outright. With one column, digits cover 0-9, A-Z continue at 10
    // and a-z at 36, so "A" is 10 and "z" is 36 + 25 = 61.
    EXPECT(!parse_hybrid36("A", 0).has_value());
    EXPECT(!parse_hybrid36("AAAAAAAAAA", 10).has_value());
    EXPECT_EQ(parse_hybrid36("A", 1).value_or(-1), 10);
    EXPECT_EQ(parse_hybrid36("z", 1).value_or(-1), 61);
}

// Each row is read twice: as the full line, and cut to 66 columns and padded to 78, which takes
// the general field reader. For instance A1JK is 10000 + 1·36² + 19·36 + 20 = 12000.
ZYK_TEST(atom_serials_and_residue_numbers_read_in_hybrid36) {
    struct Row {
        std::string_view serial, res_seq;
        std::uint32_t want_serial;
        std::int32_t want_res_seq;
    };
    const Row rows[] = {
        {"99999", "9999", 99999, 9999},       {"A0000", "A000", 100000, 10000},
        {"A0FFJ", "A1JK", 119999, 12000},     {"ZZZZZ", "ZZZZ", 43770015, 1223055},
        {"a0000", "a000", 43770016, 1223056}, {"zzzzz", "zzzz", 87440031, 2436111},
        {"    1", "-999", 1, -999},           {"   +7", "  +7", 7, 7},
    };
    for (const Row& r : rows) {
        const std::string l = atom_with(r.serial, r.res_seq);
        for (const std::string& text : {l, l.substr(0, 66) + std::string(10, ' ') + " C"}) {  // fast and general paths
            auto line = Line::try_from(text, 1);
            EXPECT(line.has_value());
            if (!line) continue;
            const Atom& a = std::get<Atom>(line->value);
            EXPECT_EQ(a.serial, r.want_serial);
            EXPECT_EQ(a.res_seq, r.want_res_seq);
        }
    }
}

// Texts in neither form keep the plain int error. These include blanks, asterisks, a minus before
// hybrid-36 text and, for the serial, a negative decimal.
ZYK_TEST(fields_neither_decimal_nor_hybrid36_keep_their_errors) {
    for (std::string_view serial : {"*****", " A000", "A000 ", "Aa000", "a000!", "A-000", "   -1", "     "}) {
        EXPECT_EQ(error_of(atom_with(serial, "  52"), 3), "expected int at 3:6-11");
    }
    for (std::string_view res_seq : {"****", " A00", "A00 ", "aA00", "a00!", "-A00", "    "}) {
        EXPECT_EQ(error_of(atom_with("  413", res_seq), 3), "expected int at 3:22-26");
    }
    // Lines shorter than 80 columns take the general field reader: same rule, same messages.
    EXPECT_EQ(error_of(atom_with("  413", "a00!").substr(0, 70), 3), "expected int at 3:22-26");
}

// CONECT serials are five columns each from column 7, so "A0000A0001 1234a0000" holds A0000,
// A0001, " 1234" and a0000.
ZYK_TEST(conect_ter_helix_and_sheet_numbers_read_in_hybrid36) {
    auto c = Line::try_from("CONECTA0000A0001 1234a0000", 1);
    EXPECT(c.has_value());
    if (c) EXPECT(std::get<Conect>(c->value).serials == (std::vector<std::uint32_t>{100000, 100001, 1234, 43770016}));
    EXPECT_EQ(error_of("CONECTA0000A000!", 4), "expected int at 4:11-16");
    EXPECT_EQ(error_of("CONECT*****    1", 4), "expected int at 4:6-11");

    EXPECT((*Line::try_from("TER   A0000      GLY AA000", 1) == Line{Ter{100000, "GLY", "A", 10000}}));
    // Unlike the other records, TER turns an unreadable serial or residue number into 0 instead of
    // failing the line.
    EXPECT((*Line::try_from("TER   A000!      GLY AA0!0", 1) == Line{Ter{0, "GLY", "A", 0}}));

    auto h = Line::try_from("HELIX    1   1 ALA A A000  GLY A a000", 1);
    EXPECT(h.has_value());
    if (h) {
        EXPECT_EQ(std::get<Helix>(h->value).init_seq_num, 10000);
        EXPECT_EQ(std::get<Helix>(h->value).end_seq_num, 1223056);
    }
    EXPECT_EQ(error_of("HELIX    1   1 ALA A A00!  GLY A 9999", 2), "expected int at 2:21-25");

    // In sheet fields the letter before each number is the chain. "AA000" is chain A with residue
    // A000, and "A9999" is chain A with decimal 9999.
    auto s = Line::try_from("SHEET    2   A 5 TYR AA000  ASP AA001 -1  O  ILE AA002   N  VAL A9999", 1);
    EXPECT(s.has_value());
    if (s) {
        const Sheet& x = std::get<Sheet>(s->value);
        EXPECT_EQ(x.init_seq_num, 10000);
        EXPECT_EQ(x.end_seq_num, 10001);
        EXPECT_EQ(x.cur_res_seq, 10002);
        EXPECT_EQ(x.prev_res_seq, 9999);
    }
    EXPECT_EQ(error_of("SHEET    1   A   TYR A  22  ASP A  27  0  O  ILE AAa00", 5), "expected int at 5:50-54");
    // Numbers that are not serials or residue numbers stay decimal.
    EXPECT_EQ(error_of("HELIX  A00   1 ALA A   1  GLY A   2", 2), "expected int at 2:7-10");
    EXPECT_EQ(error_of("SEQRES   1 A A000  GLY", 2), "expected int at 2:13-17");
    EXPECT_EQ(error_of("DBREF  1TII A A000", 2), "expected int at 2:14-18");
}

ZYK_TEST(records_write_wide_numbers_in_hybrid36) {
    Atom a = plain_atom();
    a.serial = 100000;
    a.res_seq = 10000;
    const std::string text = try_to_string(a).value_or("");
    EXPECT_EQ(text.substr(6, 5), "A0000");
    EXPECT_EQ(text.substr(22, 4), "A000");
    EXPECT_EQ(text.size(), 80u);
    a.serial = 87440031;
    a.res_seq = -999;
    EXPECT_EQ(try_to_string(a).value_or("").substr(6, 20), "zzzzz  CA  GLY A-999");

    EXPECT_EQ(try_to_string(Line{Conect{{100000, 99999, 43770016}}}).value_or(""), "CONECTA000099999a0000");
    EXPECT_EQ(try_to_string(Line{Ter{100000, "GLY", "A", 10000}}).value_or(""), "TER   A0000      GLY AA000");

    Helix h{1, "1", "ALA", "A", 10000, "~", "GLY", "A", 2436111, "~", 1, 0};
    EXPECT_EQ(try_to_string(h).value_or("").substr(0, 40), "HELIX    1 1   ALA A A000  GLY A zzzz  1");
    // The 0-based offsets 22, 33, 50 and 65 are the four residue-number fields. 9999 and -999 stay
    // decimal, while 10000 and 1223056 become A000 and a000.
    Sheet s{};
    s.init_res_name = "TYR";
    s.init_seq_num = 9999;
    s.end_seq_num = 10000;
    s.cur_res_seq = 1223056;
    s.prev_res_seq = -999;
    const std::string sheet = try_to_string(s).value_or("");
    EXPECT_EQ(sheet.substr(22, 4), "9999");
    EXPECT_EQ(sheet.substr(33, 4), "A000");
    EXPECT_EQ(sheet.substr(50, 4), "a000");
    EXPECT_EQ(sheet.substr(65, 4), "-999");
    EXPECT_EQ(sheet.size(), 80u);
}

// Write errors name 1-based inclusive columns ("23-26"), unlike read errors, which give the
// 0-based start and the end past the field ("22-26").
ZYK_TEST(numbers_past_hybrid36_are_write_errors_that_leave_the_text_alone) {
    Atom a = plain_atom();
    a.res_seq = -1000;
    EXPECT(try_to_string(a).error() == "residue number -1000 of \"GLY\" does not fit columns 23-26");
    a.res_seq = 2436112;
    EXPECT(try_to_string(a).error() == "residue number 2436112 of \"GLY\" does not fit columns 23-26");
    a.res_seq = 1;
    a.serial = 87440032;
    EXPECT(try_to_string(a).error() == "serial 87440032 of atom \"CA\" does not fit columns 7-11");
    // append_atom fails the same way and leaves the text it appends to untouched.
    std::string out = "kept";
    EXPECT(!append_atom(out, a).has_value());
    EXPECT_EQ(out, "kept");

    EXPECT(try_to_string(Line{Conect{{1, 87440032}}}).error() == "serial 87440032 does not fit columns 12-16");
    EXPECT(try_to_string(Line{Ter{87440032, "GLY", "A", 1}}).error() == "serial 87440032 does not fit columns 7-11");
    EXPECT(try_to_string(Line{Ter{1, "GLY", "A", -1000}}).error() ==
           "residue number -1000 of \"GLY\" does not fit columns 23-26");

    // The message names the residue whose number fails: ALA for the start of the helix, GLY for
    // its end.
    Helix h{1, "1", "ALA", "A", -1000, "~", "GLY", "A", 5, "~", 0, 0};
    EXPECT(try_to_string(h).error() == "residue number -1000 of \"ALA\" does not fit columns 22-25");
    h.init_seq_num = 1;
    h.end_seq_num = 2436112;
    EXPECT(try_to_string(h).error() == "residue number 2436112 of \"GLY\" does not fit columns 34-37");
    Sheet s{};
    s.prev_res_name = "VAL";
    s.prev_res_seq = -1000;
    EXPECT(try_to_string(s).error() == "residue number -1000 of \"VAL\" does not fit columns 66-69");
    out = "kept";
    EXPECT(!append_line(out, Line{s}).has_value());
    EXPECT_EQ(out, "kept");
}
