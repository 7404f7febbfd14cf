// The mmCIF text layer: tokeniser, block/item/loop rules and row accessors. Only part of it
// shows through from_mmcif, so the rules are pinned here directly.
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/mmcif/builder.hpp"
#include "convert/mmcif/letters.hpp"
#include "convert/mmcif/secondary.hpp"
#include "convert/mmcif/syntax.hpp"
#include "corpus.hpp"
#include "harness.hpp"
#include "log.hpp"
#include "text.hpp"

using namespace zyk;
using namespace zyk::mmcif;

namespace {

// Assembled values, such as "ab c" from "a'b c'd", live in owned rather than in line. A deque is
// used because push_back on a deque does not move its existing strings, so earlier views stay
// valid. The views are copied into strings before owned goes away.
std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::deque<std::string> owned;
    tokenize_loop_line(line, out, owned);
    return {out.begin(), out.end()};
}

using Strings = std::vector<std::string>;

// Wraps each value in angle brackets so empty values and inner spaces show up in failure messages,
// for example [<a b><>].
std::string join(const Strings& v) {
    std::string s = "[";
    for (const auto& x : v) s += "<" + x + ">";
    return s + "]";
}

Strings row_strings(Row row) {
    Strings out;
    for (std::size_t i = 0; i < row.size(); ++i) out.emplace_back(row[i]);
    return out;
}

// Returns a static empty Loop when the key is absent. Callers can then call row_count() or row()
// without a null check.
const Loop& loop_of(const DataBlock& b, std::string_view key) {
    static const Loop empty;
    const Loop* l = get_loop_data(b, key);
    return l ? *l : empty;
}

}  // namespace

ZYK_TEST(mmcif_tokeniser_quote_semicolon_and_placeholder_rules) {
    struct {
        std::string_view line;
        Strings values;
    } table[] = {
        {"a b  c", {"a", "b", "c"}},
        {"'a b' c", {"a b", "c"}},
        {"\"it's\" x", {"it's", "x"}},
        {"'a\"b' \"a'b\"", {"a\"b", "a'b"}},
        {". ? x", {"", "", "x"}},
        {"'.' \"?\"", {"", ""}},
        {"'' x", {"x"}},
        {"\"\"", {}},
        {"a'b c'd", {"ab c", "d"}},
        {"'a'b", {"a", "b"}},
        {"'a b", {"a b"}},  // unterminated: the rest of the line
        {"x 'a", {"x", "a"}},
        {";text here", {""}},
        {"a ;b c", {"a", ""}},
        {"a;b", {"a;b"}},
        {"#a b", {"#a", "b"}},                         // "#" is ordinary inside a line
        {"x\xC2\xA0y\xE3\x80\x80z", {"x", "y", "z"}},  // NBSP and ideographic space split
        {"x\ty\rz", {"x", "y", "z"}},
        {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
        {"\xFF\xFE a", {"\xFF\xFE", "a"}},  // invalid UTF-8 is not white space
        {"", {}},
    };
    // The joined forms are compared only on a mismatch, so a failure shows both token lists.
    for (const auto& row : table) {
        const Strings got = tokens(row.line);
        if (got != row.values) {
            EXPECT_EQ(join(got), join(row.values));
        }
    }
}

namespace {

Strings general_tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::deque<std::string> owned;
    detail::tokenize_loop_line_general(line, out, owned);
    return {out.begin(), out.end()};
}

// Printable ASCII passes through and every other byte becomes \xHH. For example, NBSP becomes
// \xC2\xA0, which keeps reports readable.
std::string escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

// Counts the lines on which the tokeniser and its general path disagree, reporting the first few.
struct Agreement {
    std::size_t lines = 0, differ = 0;

    // differ counts every disagreement, but only the first five are reported. After that, the
    // short-circuit returns without printing.
    void check(std::string_view line) {
        ++lines;
        const Strings fast = tokens(line), general = general_tokens(line);
        if (fast == general || ++differ > 5) return;
        ::zyk_test::report(__FILE__, __LINE__,
                           "tokens of \"" + escaped(line) + "\": " + join(fast) + " but generally " + join(general));
    }
};

// What the tokeniser treats differently: letters, placeholders, ASCII white space, quotes, the
// semicolon, "#", Unicode white space of two and three bytes, and a lone lead or continuation byte.
constexpr std::string_view token_pieces[] = {
    "a", "b", ".", "?", " ", "\t", "'", "\"", ";", "#", "\xC2\xA0", "\xE3\x80\x80", "\xC2", "\xA0"};

}  // namespace

// Lines of plain values take a fast path that reads 64 bytes at a time; from the first chunk
// holding anything else the general tokeniser goes on. Both must give the same values.
ZYK_TEST(mmcif_tokeniser_fast_path_agrees_with_the_general_one) {
    Agreement a;
    // Every line of up to three pieces (and of four, less densely), alone and across chunk bounds.
    std::vector<std::string> shorts{""};
    // Builds the strings of one to four pieces generation by generation. [begin, end) marks the
    // previous generation, and every piece is appended to each member of it. That gives 1 + 14 +
    // 196 + 2744 + 38416 strings.
    for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
        const std::size_t end = shorts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (std::string_view piece : token_pieces) shorts.push_back(shorts[i] + std::string(piece));
        }
        begin = end;
    }
    std::vector<std::string> prefixes{""};
    // The lengths sit around the 32-, 64- and 128-byte edges, so the appended pieces land on both
    // sides of a chunk boundary.
    for (const std::size_t at : {31UL, 61UL, 62UL, 63UL, 64UL, 65UL, 125UL, 126UL, 127UL, 128UL}) {
        prefixes.push_back(std::string(at, 'x'));
        std::string values;
        while (values.size() < at) values += values.size() % 3 == 0 ? "v " : "? ";
        prefixes.push_back(values.substr(0, at));
    }
    for (std::size_t i = 0; i < shorts.size(); ++i) {
        // Strings of at most four bytes, and every seventh longer one, are tried after every
        // prefix. The rest are tried only after the 63-byte prefixes.
        const bool dense = shorts[i].size() <= 4 || i % 7 == 0;
        for (const std::string& prefix : prefixes) {
            if (dense || prefix.size() == 63) a.check(prefix + shorts[i]);
        }
    }
    // Long random lines, mostly plain values.
    std::mt19937 rng(5);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const std::size_t count = rng() % 200;
        const bool plain = n % 2 == 0;
        for (std::size_t k = 0; k < count; ++k) {
            // Half the draws are letters. Draws 20-31 are blanks, and of these only r == 25 gives
            // a tab. Even-numbered lines then add only "." and "?", while odd ones may add any
            // piece.
            const std::size_t r = rng() % 40;
            if (r < 20) line += "abc"[r % 3];
            else if (r < 32) line += " \t"[r % 2 * (r % 5 == 0)];
            else if (plain) line += ".?"[r % 2];
            else line += token_pieces[r % std::size(token_pieces)];
        }
        a.check(line);
    }
    EXPECT_EQ(a.differ, std::size_t(0));
    // The total shows that the exhaustive part above really produced a large set of lines.
    EXPECT(a.lines > 500000);
}

ZYK_TEST(mmcif_tokeniser_agrees_with_the_general_one_on_the_corpus) {
    const std::filesystem::path corpus = zyk_test::corpus_dir();
    // Without a corpus directory the test passes without comparing anything.
    if (corpus.empty()) {
        std::cerr << "no corpus beside the checkout: nothing to compare\n";
        return;
    }
    Agreement a;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".cif") continue;
        const std::string text = zyk_test::read_file(entry.path());
        text::Lines lines(text);
        std::string_view line;
        while (lines.next(line)) a.check(text::trim(line));
    }
    EXPECT_EQ(a.differ, std::size_t(0));
    EXPECT(a.lines > 10000);
}

// Rows of one plain line are stored straight from the fast path; every other row is read
// value by value. Random loops read the same as the rules say with the general tokeniser.
ZYK_TEST(mmcif_loop_rows_agree_with_the_general_tokeniser) {
    static constexpr std::string_view values[] = {"abc", "1.5", "-20.125",  ".", "?",   "'q v'", "\"x'y\"",
                                                  "a;b", "#h",  "\xC3\xA9", "A", "HOH", "''",    ";c"};
    static constexpr std::string_view blanks[] = {" ", " ", " ", "  ", "\t", "\xC2\xA0"};
    std::mt19937 rng(9);
    std::size_t rows_compared = 0;
    for (int round = 0; round < 300; ++round) {
        // Evaluates as (rng() % 3) * 14 + 1.
        const std::size_t columns = std::size_t{1} + rng() % 3 * 14;  // 1, 15 or 29
        const bool plain = round % 3 != 0;
        std::vector<std::string> body;
        for (int r = 0; r < 40; ++r) {
            std::string line;
            // One row in ten gets up to two extra values and one in ten loses one, so some rows
            // have the wrong count and must be dropped.
            const std::size_t count = columns + (rng() % 10 == 0 ? rng() % 3 : 0) - (rng() % 10 == 0 ? 1 : 0);
            for (std::size_t k = 0; k < count; ++k) {
                if (k > 0) line += blanks[rng() % (plain ? 4 : std::size(blanks))];
                // Plain rounds use only the first five values and the first four blanks (ASCII).
                // That keeps every line on the fast path.
                line += values[rng() % (plain ? 5 : std::size(values))];
                // Ending the line in mid-row spreads the row over two text lines.
                if (rng() % 25 == 0) {  // a row over two lines
                    body.push_back(line);
                    line.clear();
                }
            }
            if (rng() % 8 == 0) line = " " + line + "\t";
            body.push_back(line);
            // Blank lines and comment lines are put between rows. They may also fall inside a row
            // that is still waiting for values.
            if (rng() % 10 == 0) body.emplace_back(rng() % 2 ? "" : "# note");
        }
        std::string text = "data_t\nloop_\n";
        for (std::size_t c = 0; c < columns; ++c) text += "_t.c" + std::to_string(c) + "\n";
        const std::uint32_t first_line = 3 + std::uint32_t(columns);
        // The rules, with the general tokeniser.
        std::vector<Strings> want;
        std::vector<std::uint32_t> want_lines;
        // The expected rows, built from the rules. A row may start only on a line that is not
        // blank and does not start with "#". It takes whole lines until it has at least columns
        // values. A row of any other size is dropped, and a kept row is numbered by the line it
        // starts on.
        for (std::size_t i = 0; i < body.size();) {
            const std::string_view line = text::trim(body[i]);
            const auto start = std::uint32_t(i);
            ++i;
            if (line.empty() || line[0] == '#') continue;
            Strings row = general_tokens(line);
            while (row.size() < columns && i < body.size()) {
                // Lines that continue a row are tokenised as they are, so a "# note" line inside a
                // row adds "#" and "note" as values.
                const Strings more = general_tokens(text::trim(body[i++]));
                row.insert(row.end(), more.begin(), more.end());
            }
            if (row.size() != columns) continue;
            want.push_back(row);
            want_lines.push_back(first_line + start);
        }
        for (const std::string& line : body) text += line + "\n";
        const Document doc = parse_mmcif(text);
        REQUIRE_EQ(doc.blocks.size(), std::size_t(1));
        const Loop& loop = loop_of(doc.blocks[0], "_t");
        REQUIRE_EQ(loop.row_count(), want.size());
        for (std::size_t r = 0; r < want.size(); ++r) {
            EXPECT_EQ(join(row_strings(loop.row(r))), join(want[r]));
            EXPECT_EQ(loop.row_line(r), want_lines[r]);
        }
        rows_compared += want.size();
    }
    EXPECT(rows_compared > 5000);
}

ZYK_TEST(mmcif_blocks_and_single_items) {
    // Text with no data_ line gives no block, even if items and loops come before it.
    EXPECT(parse_mmcif("").blocks.empty());
    EXPECT(parse_mmcif("_a.b 1\nloop_\n_x.y\n1\n").blocks.empty());

    const Document doc = parse_mmcif(
        "_before.tag 1\n"
        "data_\n"
        "_struct_ref_seq.pdbx_strand_id A\n"
        "_q.quoted   'two words'  \n"
        "_q.unknown ?\n"
        "_q.dot .\n"
        "_q.alone\n"
        "_q.replaced 1\n"
        "_q.replaced 2\n"
        "  _q.indented\tv w  \n"
        "stray value line\n"
        "; text field\n"
        "data_2BEG\r\n"
        "_x.y z\r\n");
    REQUIRE_EQ(doc.blocks.size(), std::size_t(2));
    const DataBlock& a = doc.blocks[0];
    // "data_" with nothing after it gives a block with an empty name.
    EXPECT_EQ(a.name, "");
    // Items before the first data_ line belong to no block.
    EXPECT(!get_single_data(a, "_before.tag"));
    EXPECT_EQ(get_single_data(a, "_struct_ref_seq.pdbx_strand_id").value_or("-"), "A");
    // Single items keep their raw text: quotes, "?" and "." are stored unchanged.
    EXPECT_EQ(get_single_data(a, "_q.quoted").value_or("-"), "'two words'");
    EXPECT_EQ(get_single_data(a, "_q.unknown").value_or("-"), "?");
    EXPECT_EQ(get_single_data(a, "_q.dot").value_or("-"), ".");
    // A tag with no value on its line is not stored. The stray value line and the ";" text field
    // that follow are also ignored.
    EXPECT(!get_single_data(a, "_q.alone"));
    // A repeated tag keeps its last value.
    EXPECT_EQ(get_single_data(a, "_q.replaced").value_or("-"), "2");
    // An indented tag separated from its value by a tab still reads; its value is the rest of the
    // line, trimmed.
    EXPECT_EQ(get_single_data(a, "_q.indented").value_or("-"), "v w");
    // Six items: the strand id, quoted, unknown, dot, replaced (stored once) and indented.
    EXPECT_EQ(a.items.size(), std::size_t(6));
    const DataBlock& b = doc.blocks[1];
    // The CRLF endings do not end up in the block name or in the value.
    EXPECT_EQ(b.name, "2BEG");
    EXPECT_EQ(get_single_data(b, "_x.y").value_or("-"), "z");
}

ZYK_TEST(mmcif_loop_rows_and_their_ends) {
    const Document doc = parse_mmcif(
        "data_t\n"
        "loop_ ignored words\n"
        "_atom_site.group_PDB\n"
        "_atom_site.id\n"
        "_atom_site.type_symbol\n"
        "ATOM 1 C\n"
        "ATOM 2\n"  // a row over two lines
        "C\n"
        "ATOM 3 C extra\n"  // too many values: dropped
        "# comment\n"
        "\n"
        "ATOM 4\n"
        "\n"   // inside a row an empty line adds nothing
        "#\n"  // and a comment line is split like any other
        "ATOM . ?\n"
        "ATOM 6\n"  // cut short by the next tag: dropped
        "_other.tag v\n"
        "loop_\n"
        "_short\n"
        "'a'\n"
        "loop_\n"
        "_empty.loop\n"
        "#\n"
        "loop_\n"
        "1 2 3\n"  // a loop without columns is discarded
        "data_next\n"
        "loop_\n"
        "_z.a\n"
        "_z.b\n"
        "1\n"
        "data_last\n");
    REQUIRE_EQ(doc.blocks.size(), std::size_t(3));
    const DataBlock& t = doc.blocks[0];
    // A loop is not reachable as a single item under its category.
    EXPECT(!get_single_data(t, "_atom_site"));
    const Loop* atoms = get_loop_data(t, "_atom_site");
    REQUIRE(atoms != nullptr);
    EXPECT_EQ(atoms->columns.size(), std::size_t(3));
    EXPECT_EQ(atoms->row_count(), std::size_t(4));
    // Row three is "ATOM 4" completed by the "#" line that follows. The blank line between them
    // adds nothing. In loops, "." and "?" become empty values.
    const std::vector<Strings> want = {{"ATOM", "1", "C"}, {"ATOM", "2", "C"}, {"ATOM", "4", "#"}, {"ATOM", "", ""}};
    for (std::size_t i = 0; i < want.size() && i < atoms->row_count(); ++i)
        EXPECT_EQ(join(row_strings(atoms->row(i))), join(want[i]));
    EXPECT_EQ(join(row_strings(atoms->row(2))), join({"ATOM", "4", "#"}));
    EXPECT_EQ(get_single_data(t, "_other.tag").value_or("-"), "v");
    EXPECT_EQ(loop_of(t, "_short").row_count(), std::size_t(1));
    // Unlike single items, loop values have their quotes removed.
    EXPECT_EQ(join(row_strings(loop_of(t, "_short").row(0))), join({"a"}));
    const Loop* empty = get_loop_data(t, "_empty");
    EXPECT(empty != nullptr && empty->row_count() == 0 && empty->columns.size() == 1);
    // Four items: the _atom_site loop, _other.tag, _short and _empty. The loop without column tags
    // is discarded.
    EXPECT_EQ(t.items.size(), std::size_t(4));
    // A row cut short by the next block is dropped too.
    EXPECT_EQ(loop_of(doc.blocks[1], "_z").row_count(), std::size_t(0));
    // A block with no content still counts; "data_last" ends the text.
    EXPECT_EQ(doc.blocks[2].name, "last");
}

ZYK_TEST(mmcif_loop_header_ends_at_first_other_line) {
    // In the first loop, the blank line ends the header after _a.x. _a.y then stands alone as a
    // tag without a value, and "1 2" is a stray line. In the second loop, "3" and "4" join into
    // one row.
    const Document doc = parse_mmcif("data_x\nloop_\n_a.x\n\n_a.y\n1 2\nloop_\n_b.x\n_b.y\n1 2\n3\n4\n");
    const DataBlock& b = doc.blocks.at(0);
    EXPECT_EQ(loop_of(b, "_a").columns.size(), std::size_t(1));
    EXPECT_EQ(loop_of(b, "_a").row_count(), std::size_t(0));
    EXPECT_EQ(loop_of(b, "_b").row_count(), std::size_t(2));
    EXPECT_EQ(join(row_strings(loop_of(b, "_b").row(1))), join({"3", "4"}));
}

// Enough rows to cross the internal chunking many times. Each row must keep its values and its
// line.
ZYK_TEST(mmcif_large_loop_rows_survive_chunking) {
    std::string text = "data_big\nloop_\n_t.a\n_t.b\n";
    const std::size_t n = 5000;
    for (std::size_t i = 0; i < n; ++i) text += std::to_string(i) + " x" + std::to_string(i) + "\n";
    const Document doc = parse_mmcif(text);
    const Loop& l = loop_of(doc.blocks.at(0), "_t");
    EXPECT_EQ(l.row_count(), n);
    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
        const Row r = l.row(i);
        std::string second = "x";
        second += std::to_string(i);
        all = all && r.size() == 2 && r[0] == std::to_string(i) && r[1] == second;
    }
    EXPECT(all);
    // A row index past the end gives an empty row, and its row_line is 0.
    EXPECT(l.row(n).empty());
    bool lines = true;
    for (std::size_t i = 0; i < n; ++i) lines = lines && l.row_line(i) == 5 + i;
    EXPECT(lines);
    EXPECT_EQ(l.row_line(n), 0u);
}

ZYK_TEST(mmcif_column_lookup_is_exact) {
    // Lookup is case-sensitive, a duplicate tag resolves to its first index, and a prefix of a tag
    // does not match.
    const std::vector<std::string_view> cols = {"_atom_site.id", "_atom_site.ID", "_atom_site.id"};
    EXPECT_EQ(find_column_index(cols, "_atom_site.id").value_or(99), std::size_t(0));
    EXPECT_EQ(find_column_index(cols, "_atom_site.ID").value_or(99), std::size_t(1));
    EXPECT(!find_column_index(cols, "_atom_site.i"));
}

// Per column, the table lists: the int32 result, the int32 result with fallback -5, and the uint32
// result with fallback 99. "-0" reads as int32 0 but is rejected as uint32. "-1" is rejected as
// uint32. The last two numbers fit only in uint32. Decimals, exponents, leading spaces,
// placeholders and letters are rejected by both.
ZYK_TEST(mmcif_row_accessors_follow_the_number_rules) {
    const std::vector<std::string_view> values = {"12", "+7",  "-0",         "1.0",        "",   "?",   ".", "A",
                                                  "-1", "1e3", "4294967295", "2147483648", " 5", "inf", "x"};
    const Row row(values);
    struct {
        std::size_t col;
        std::optional<std::int32_t> i32;
        std::int32_t i32_or;
        std::uint32_t u32_or;
    } ints[] = {
        {0, 12, 12, 12},
        {1, 7, 7, 7},
        {2, 0, 0, 99},
        {3, std::nullopt, -5, 99},
        {4, std::nullopt, -5, 99},
        {5, std::nullopt, -5, 99},
        {6, std::nullopt, -5, 99},
        {7, std::nullopt, -5, 99},
        {8, -1, -1, 99},
        {9, std::nullopt, -5, 99},
        {10, std::nullopt, -5, 4294967295u},
        {11, std::nullopt, -5, 2147483648u},
        {12, std::nullopt, -5, 99},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(row_i32(row, c.col).value_or(-12345), c.i32.value_or(-12345));
        EXPECT_EQ(row_i32_or(row, c.col, -5), c.i32_or);
        EXPECT_EQ(row_u32_or(row, c.col, 99), c.u32_or);
    }
    // Float parsing does take "1e3" and "inf". Empty text and "x" fall back to the default.
    EXPECT_EQ(row_f32_or(row, 9, -1.0f), 1000.0f);
    EXPECT_EQ(row_f32_or(row, 3, -1.0f), 1.0f);
    EXPECT_EQ(row_f32_or(row, 8, 0.0f), -1.0f);
    EXPECT(std::isinf(row_f32_or(row, 13, 0.0f)));
    EXPECT_EQ(row_f32_or(row, 4, 2.5f), 2.5f);
    EXPECT_EQ(row_f32_or(row, 14, 2.5f), 2.5f);

    // Fallbacks: a non-number falls back as well as a missing value.
    EXPECT_EQ(row_i32_fallback(row, 7, 0).value_or(-1), 12);
    EXPECT_EQ(row_i32_fallback(row, 5, 1).value_or(-1), 7);
    EXPECT_EQ(row_i32_fallback(row, 0, 1).value_or(-1), 12);
    // When neither column holds a number, there is no result at all.
    EXPECT(!row_i32_fallback(row, 7, 5));
    // "?" counts as missing for strings, so column 7 ("A") is used. Columns 4 and 6 (empty and
    // ".") are both missing, so the last call has no result.
    EXPECT_EQ(row_str_fallback(row, 5, 7).value_or("-"), "A");
    EXPECT_EQ(row_str_fallback(row, std::nullopt, 0).value_or("-"), "12");
    EXPECT(!row_str_fallback(row, 4, 6));

    // Absent columns and columns beyond the row.
    for (Column c : {Column{}, Column{values.size()}, Column{1000}}) {
        EXPECT(!row_str(row, c));
        EXPECT(!row_i32(row, c));
        EXPECT_EQ(row_i32_or(row, c, 3), 3);
        EXPECT_EQ(row_u32_or(row, c, 4u), 4u);
        EXPECT_EQ(row_f32_or(row, c, 0.5f), 0.5f);
        EXPECT_EQ(row_string_or_default(row, c), "");
    }
    EXPECT_EQ(row_str(row, 7).value_or("-"), "A");
    // Empty, "?" and "." all count as missing for row_str.
    for (std::size_t c : {4U, 5U, 6U}) EXPECT(!row_str(row, c));
    // "?" and "." read raw (single items are stored unchanged) count as missing.
    EXPECT_EQ(row_string_or_default(row, 5), "?");
}

// Like the shared charge rules, but surrounding spaces are trimmed first, so "  " is 0 and " 3+ "
// is 3.
ZYK_TEST(mmcif_charges) {
    struct {
        std::string_view text;
        std::optional<std::int32_t> charge;
    } table[] = {
        {"", 0},
        {"  ", 0},
        {"1+", 1},
        {"2-", -2},
        {"-1", -1},
        {"+1", 1},
        {"1", 1},
        {" 3+ ", 3},
        {"+2+", 2},
        {"-2-", 2},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {"a", std::nullopt},
        {"1 +", std::nullopt},
        {"2147483647+", 2147483647},
        {"2147483648+", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"-2147483648-", std::nullopt},
        {"--", std::nullopt},
    };
    for (const auto& row : table) {
        const auto got = parse_charge(row.text);
        EXPECT_EQ(got.has_value(), row.charge.has_value());
        if (got && row.charge) EXPECT_EQ(*got, *row.charge);
    }
}

ZYK_TEST(mmcif_error_messages) {
    using K = MmCifError::Kind;
    struct {
        MmCifError e;
        std::string_view text;
    } table[] = {
        {{K::InvalidFormat, "x"}, "invalid mmCIF format: x"},
        {{K::MissingField, "_atom_site.id"}, "missing required field: _atom_site.id"},
        {{K::InvalidElement, "QX"}, "invalid element symbol: QX"},
        {{K::Parse, "bad"}, "parse error: bad"},
        {{K::InvalidConnection, "7"}, "invalid connection for atom 7"},
        {{K::ChargeMismatch, ""}, "atom charges should zip with atoms"},
    };
    // Each kind wraps its detail text in a fixed phrase. ChargeMismatch ignores the detail.
    for (const auto& row : table) EXPECT_EQ(message(row.e), row.text);
    // The line is where, not what: it never shows in the message.
    EXPECT_EQ(message(MmCifError{K::InvalidElement, "QX", 12}), "invalid element symbol: QX");
}

ZYK_TEST(mmcif_error_hints) {
    using K = MmCifError::Kind;
    // D and T are matched in either case. "DX" is not matched, and neither is "D" carried by an
    // error kind other than InvalidElement.
    const std::string_view heavy_water =
        "deuterium/tritium type symbols; reading with zyk.read(..., lenient=True) reads them as hydrogen";
    struct {
        MmCifError e;
        std::string_view hint;
    } table[] = {
        {{K::InvalidElement, "D"}, heavy_water},
        {{K::InvalidElement, "t"}, heavy_water},
        {{K::InvalidElement, ""},
         "the atom site has no type symbol (\".\", \"?\" or no _atom_site.type_symbol column)"},
        {{K::InvalidElement, "DX"}, ""},
        {{K::InvalidElement, "QX"}, ""},
        {{K::Parse, "D"}, ""},
        {{K::ChargeMismatch, ""}, ""},
    };
    for (const auto& row : table) EXPECT_EQ(hint(row.e), row.hint);
}

namespace {

struct Heard {
    std::vector<std::string> messages;
};

// Only warnings of the mmCIF target are kept, so any other events do not affect the comparisons.
void hear(void* context, const log::Event& e) {
    if (e.level == log::Level::Warn && e.target == log::target_mmcif)
        static_cast<Heard*>(context)->messages.emplace_back(e.message);
}

// The listener exists only while run() executes, so exactly the warnings from that call are
// returned.
Strings heard_while(const std::function<void()>& run) {
    Heard h;
    log::Scope scope(log::Listener{log::Level::Warn, &hear, &h});
    run();
    return h.messages;
}

}  // namespace

// Each row holds the input text and the exact warnings parsing it must produce.
ZYK_TEST(mmcif_text_layer_tells_what_it_loses) {
    struct {
        std::string_view text;
        Strings heard;
    } table[] = {
        {"", {"mmCIF: no data block in 0 line(s) (no line starts with data_); nothing is read"}},
        {"_a.b 1\nloop_\n_c.d\n1\n",
         {"mmCIF: no data block in 4 line(s) (no line starts with data_); nothing is read"}},
        {"# comment\n_a.b 1\nloop_\n_c.d\n1\ndata_x\n_e.f 2\n",
         {"mmCIF: line 2: skipped 2 item(s) and loop(s) before the first data block"}},
        {"data_x\nloop_\n1 2\n3\n_a.b 1\n", {"mmCIF: line 2: skipped a loop_ without column tags and its 2 row(s)"}},
        {"data_x\nloop_\n#\n_a.b 1\n", {}},  // nothing follows it: nothing lost
        // Dropped rows are told only by the readers that use the loop.
        {"data_x\nloop_\n_t.a\n_t.b\n1 2 3\n", {}},
        {"data_x\n# a plain block\n_a.b 1\nloop_\n_t.a\n1\n", {}},
    };
    for (const auto& row : table) {
        const Strings heard = heard_while([&] { (void)parse_mmcif(row.text); });
        EXPECT_EQ(join(heard), join(row.heard));
    }
}

ZYK_TEST(mmcif_a_reader_of_a_loop_hears_of_its_dropped_rows) {
    const Document doc = parse_mmcif("data_x\nloop_\n_t.a\n_t.b\n1 2\n1 2 3\n4 5\n6\n_u.a 1\n");
    const DataBlock& b = doc.blocks.at(0);
    // Only read_loop_data reports dropped rows. get_loop_data returns the loop without a warning.
    EXPECT_EQ(join(heard_while([&] { (void)get_loop_data(b, "_t"); })), join({}));
    EXPECT_EQ(join(heard_while([&] { (void)read_loop_data(b, "_t"); })),
              join({"mmCIF: line 6: skipped 2 row(s) of loop _t whose value count differs from its 2 column(s) (the "
                    "first has 3)"}));
    // A loop that does not exist gives nullptr and no warning.
    EXPECT_EQ(join(heard_while([&] { EXPECT(read_loop_data(b, "_none") == nullptr); })), join({}));
    // Nobody listening: nothing is built.
    Heard quiet;
    {
        log::Scope scope(log::Listener{log::Level::Error, &hear, &quiet});
        (void)parse_mmcif("");
        (void)read_loop_data(b, "_t");
    }
    EXPECT(quiet.messages.empty());
}

// Matching ignores case and accepts "Anti-Parallel" with its hyphen. A space instead of the
// hyphen, or a partial word, is rejected.
ZYK_TEST(mmcif_sheet_senses) {
    struct {
        std::string_view text;
        std::optional<StrandSense> sense;
    } table[] = {
        {"first", StrandSense::First},
        {"FIRST", StrandSense::First},
        {"parallel", StrandSense::Parallel},
        {"Parallel", StrandSense::Parallel},
        {"antiparallel", StrandSense::AntiParallel},
        {"ANTIPARALLEL", StrandSense::AntiParallel},
        {"Anti-Parallel", StrandSense::AntiParallel},
        {"anti parallel", std::nullopt},
        {"", std::nullopt},
        {"para", std::nullopt},
    };
    for (const auto& row : table) EXPECT(parse_sheet_sense(row.text) == row.sense);
}

ZYK_TEST(mmcif_sequence_starts_split_strand_lists) {
    SeqStartMap starts;
    // Ids are split on commas and trimmed, and empty pieces are skipped, so this adds A, B and C
    // with 5. The later call adds only D, and the empty list adds nothing.
    insert_chain_seq_begin(starts, " A, B,,C ,", 5);
    insert_chain_seq_begin(starts, "B,D", 9);
    insert_chain_seq_begin(starts, "", 1);
    EXPECT_EQ(starts.size(), std::size_t(4));
    EXPECT_EQ(starts.at("A"), 5);
    EXPECT_EQ(starts.at("B"), 5);  // the first row naming a chain wins
    EXPECT_EQ(starts.at("C"), 5);
    EXPECT_EQ(starts.at("D"), 9);
}

// The result holds only Unicode letters: é and Greek alpha stay, while digits, signs, superscript
// characters and invalid bytes never appear in it.
ZYK_TEST(mmcif_type_symbol_letters) {
    struct {
        std::string_view in, out;
    } table[] = {
        {"O1-", "O"},
        {"FE", "FE"},
        {"Fe2+", "Fe"},
        {"F\xC3\xA9", "F\xC3\xA9"},      // é is a letter
        {"O\xC2\xB2\xE2\x81\xBB", "O"},  // superscript two and minus are not
        {"\xCE\xB1x", "\xCE\xB1x"},      // Greek alpha
        {"C\xFF", "C"},                  // invalid UTF-8 dropped
        {"12", ""},
    };
    for (const auto& row : table) EXPECT_EQ(letters_only(row.in), row.out);
    // The CJK ideograph counts as a letter; the digit on the next line does not.
    EXPECT(is_letter(U'\u4E2D'));
    EXPECT(!is_letter(U'\u0663'));  // Arabic-Indic digit three
}

ZYK_TEST(mmcif_rows_far_apart_or_long_keep_their_values) {
    const std::string long_value(70000, 'x');
    std::string text = "data_w\nloop_\n_w.a\n_w.b\n";
    text += "a\n" + std::string(70000, '\n') + "b\n";  // the second value is far from the first
    text += "c " + long_value + "\n";                  // a value too long to pack
    // The quote inside the word glues "x" and "q" into one assembled value, "xq".
    text += "x'q' s\n";                                // an assembled value
    text += "d e\n";
    const Document doc = parse_mmcif(text);
    const Loop& l = loop_of(doc.blocks.at(0), "_w");
    REQUIRE_EQ(l.row_count(), std::size_t(4));
    EXPECT_EQ(join(row_strings(l.row(0))), join({"a", "b"}));
    EXPECT(l.row(1)[0] == "c" && l.row(1)[1] == long_value);
    EXPECT_EQ(join(row_strings(l.row(2))), join({"xq", "s"}));
    EXPECT_EQ(join(row_strings(l.row(3))), join({"d", "e"}));
    // Rows kept as views remember their line like packed ones.
    EXPECT_EQ(l.row_line(0), 5u);
    EXPECT_EQ(l.row_line(1), 70007u);
    EXPECT_EQ(l.row_line(2), 70008u);
    EXPECT_EQ(l.row_line(3), 70009u);
}

ZYK_TEST(mmcif_rows_remember_the_line_they_start_on) {
    // LF and CRLF endings must give the same line numbers.
    for (const std::string_view ending : {"\n", "\r\n"}) {
        std::string text;
        for (std::string_view line : {
                 "# header",        // 1
                 "data_one",        // 2
                 "loop_",           // 3
                 "_t.a",            // 4
                 "_t.b",            // 5
                 "_t.c",            // 6
                 "1 2 3",           // 7
                 "# between rows",  // 8
                 "",                // 9
                 "4 5",             // 10: a row over two lines
                 "6",               // 11
                 "7",               // 12: a row over three lines
                 "",                // 13
                 "8 9",             // 14
                 "x y z w",         // 15: too many values
                 "10 11 12",        // 16
                 "p q",             // 17: too few, cut short by the tag below
                 "_single.item v",  // 18
                 "data_two",        // 19
                 "loop_",           // 20
                 "_u.a",            // 21
                 "1",               // 22
             }) {
            text += line;
            text += ending;
        }
        const Document doc = parse_mmcif(text);
        EXPECT_EQ(doc.blocks.size(), std::size_t(2));
        if (doc.blocks.size() != 2) return;
        EXPECT_EQ(doc.blocks[0].line, 2u);
        EXPECT_EQ(doc.blocks[1].line, 19u);
        const Loop& t = loop_of(doc.blocks[0], "_t");
        EXPECT_EQ(t.line, 4u);
        EXPECT_EQ(t.row_count(), std::size_t(4));
        const std::uint32_t starts[] = {7, 10, 12, 16};
        for (std::size_t i = 0; i < 4 && i < t.row_count(); ++i) EXPECT_EQ(t.row_line(i), starts[i]);
        EXPECT_EQ(join(row_strings(t.row(2))), join({"7", "8", "9"}));
        EXPECT_EQ(t.dropped.rows, std::size_t(2));
        EXPECT_EQ(t.dropped.first_line, 15u);
        EXPECT_EQ(t.dropped.first_values, std::size_t(4));
        const Loop& u = loop_of(doc.blocks[1], "_u");
        EXPECT_EQ(u.line, 21u);
        EXPECT_EQ(u.row_line(0), 22u);
        EXPECT_EQ(u.dropped.rows, std::size_t(0));
    }
}

ZYK_TEST(mmcif_rows_not_read_from_text_have_no_line) {
    Loop l;
    l.columns = {"_t.a"};
    const std::string_view v[] = {"x"};
    l.push_row(v);
    l.push_row(v, 12);
    EXPECT_EQ(l.row_line(0), 0u);
    EXPECT_EQ(l.row_line(1), 12u);
    EXPECT_EQ(l.row_line(2), 0u);  // beyond the rows
    const Document doc = parse_mmcif("data_s\n_s.a 1\n");
    const std::string_view tags[] = {"_s.a"};
    const auto single = single_items_as_loop(doc.blocks.at(0), tags);
    EXPECT(single.has_value() && single->row_line(0) == 0);
}
