/*
 * Exercises the shared text helpers: Unicode-aware trimming and tokenizing, integer and float
 * parsing with their error kinds, shortest and fixed-point float printing, padding, quoting, UTF-8
 * prefixes and decoding, line splitting and line notes. Several tests check a shortcut against a
 * general route that must give the same result: append_fixed against std::to_chars, parse_f32 and
 * parse_f64 against std::from_chars, parse_fixed_field against parse_f32 or parse_f64 of the
 * trimmed field, and put_fixed_right against blank-padded append_fixed. The sweeps live in two
 * helpers. The FixedField helper holds a failed flag so that only the first mismatch is reported
 * and the rest of the run is cut short.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "text.hpp"

using namespace zyk::text;

// A lone lead byte, or two bytes of a three-byte sequence, is kept, so trimming decodes whole code
// points rather than dropping every byte above ASCII.
ZYK_TEST(trim_removes_unicode_white_space_at_both_ends) {
    struct {
        std::string_view in, out;
    } table[] = {
        {"  CA  ", "CA"},
        {"\t\r\nX\v\f", "X"},
        {"\xC2\xA0N\xE2\x80\x83", "N"},  // NBSP, EM SPACE
        {"\xE3\x80\x80", ""},            // IDEOGRAPHIC SPACE
        {"a b", "a b"},
        {"", ""},
        {"\xC2", "\xC2"},  // a truncated sequence is not white space
        {"\xE2\x80", "\xE2\x80"},
        {"x\xC2\x85", "x"},  // NEL
    };
    for (auto& row : table) EXPECT_EQ(trim(row.in), row.out);
    // Each one-sided form leaves the blanks on the other side untouched.
    EXPECT_EQ(trim_start("  a  "), "a  ");
    EXPECT_EQ(trim_end("  a  "), "  a");
}

// Leading zeros are accepted ("007" reads as 7), and the extreme value of each width reads back
// exactly.
ZYK_TEST(integers_take_an_optional_sign_and_digits_only) {
    EXPECT_EQ(parse_int<std::int32_t>("42").value(), 42);
    EXPECT_EQ(parse_int<std::int32_t>("+42").value(), 42);
    EXPECT_EQ(parse_int<std::int32_t>("-42").value(), -42);
    EXPECT_EQ(parse_int<std::int32_t>("-2147483648").value(), INT32_MIN);
    EXPECT_EQ(parse_int<std::int32_t>("2147483647").value(), INT32_MAX);
    EXPECT_EQ(parse_int<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
    EXPECT_EQ(parse_int<std::uint8_t>("255").value(), 255);
    EXPECT_EQ(parse_int<std::int32_t>("007").value(), 7);
    struct {
        std::string_view in;
        IntError err;
    } failures[] = {
        {"", IntError::Empty},
        {"+", IntError::InvalidDigit},
        {"-", IntError::InvalidDigit},
        {" 1", IntError::InvalidDigit},
        {"1.0", IntError::InvalidDigit},
        {"1e3", IntError::InvalidDigit},
        {"three", IntError::InvalidDigit},
        {"2147483648", IntError::PosOverflow},
        {"-2147483649", IntError::NegOverflow},
        {"99999999999999999999999", IntError::PosOverflow},
    };
    // A lone sign counts as an invalid digit rather than as empty, and white space is not skipped,
    // so " 1" fails at its first byte.
    for (auto& row : failures) EXPECT(parse_int<std::int32_t>(row.in).error() == row.err);
    // For an unsigned target a minus sign is an invalid digit even before zero, so "-0" fails
    // instead of reading as 0.
    EXPECT(parse_int<std::uint32_t>("-3").error() == IntError::InvalidDigit);
    EXPECT(parse_int<std::uint32_t>("-0").error() == IntError::InvalidDigit);
    EXPECT(parse_int<std::uint8_t>("256").error() == IntError::PosOverflow);
    EXPECT_EQ(message(IntError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(message(IntError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(message(IntError::PosOverflow), "number too large to fit in target type");
    EXPECT_EQ(message(IntError::NegOverflow), "number too small to fit in target type");
}

// A point may stand with digits on one side only, and an exponent needs at least one digit after
// its sign. Values past the float range go to infinity, values below the smallest subnormal go to
// zero, and the infinity names are read without regard to case.
ZYK_TEST(floats_follow_the_decimal_rule_and_round_to_nearest) {
    struct {
        std::string_view in;
        float out;
    } table[] = {
        {"1", 1.0f},
        {"-1.5", -1.5f},
        {"+2.25", 2.25f},
        {"1.", 1.0f},
        {".5", 0.5f},
        {"1e3", 1000.0f},
        {"1E-2", 0.01f},
        {"2.5e+1", 25.0f},
        {"0.1", 0.1f},
        {"1e39", INFINITY},
        {"-1e39", -INFINITY},
        {"1e-50", 0.0f},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {"INF", INFINITY},
        {"340282356779733661637539395458142568447", 3.4028234663852886e38f},  // rounds down to max
    };
    // NaN never compares equal to itself, so it cannot sit in the table; the two NaN spellings are
    // checked with isnan below.
    for (auto& row : table) EXPECT_EQ(parse_f32(row.in).value(), row.out);
    EXPECT(std::isnan(parse_f32("nan").value()));
    EXPECT(std::isnan(parse_f32("NaN").value()));
    // The double route gives the double nearest to 0.1, not the float value widened.
    EXPECT_EQ(parse_f64("0.1").value(), 0.1);
    EXPECT(parse_f32("").error() == FloatError::Empty);
    // Rejected forms include hexadecimal, NaN with a payload, a partial "infinity", a second
    // point, a decimal comma and surrounding blanks.
    for (std::string_view bad :
         {".", "e5", "1e", "1e+", "--1", "+-1", " 1", "1 ", "0x10", "nan(1)", "infinit", "1.2.3", "1,5"}) {
        EXPECT(parse_f32(bad).error() == FloatError::Invalid);
    }
    EXPECT_EQ(message(FloatError::Invalid), "invalid float literal");
    EXPECT_EQ(message(FloatError::Empty), "cannot parse float from empty string");
}

// Display drops ".0" and never uses an exponent (1e20 is written out in full digits). Debug keeps
// ".0" on integral values and switches to an exponent for 1e20 and 1.5e-5.
ZYK_TEST(shortest_forms_read_back_to_the_same_value) {
    struct {
        float v;
        std::string_view display, debug;
    } table[] = {
        {1.0f, "1", "1.0"},
        {-2.5f, "-2.5", "-2.5"},
        {0.1f, "0.1", "0.1"},
        {3.25f, "3.25", "3.25"},
        {0.0f, "0", "0.0"},
        {-0.0f, "-0", "-0.0"},
        {100.0f, "100", "100.0"},
        {1e20f, "100000000000000000000", "1e20"},
        {1.5e-5f, "0.000015", "1.5e-5"},
        {0.0001f, "0.0001", "0.0001"},
        {123456.79f, "123456.79", "123456.79"},
        {INFINITY, "inf", "inf"},
        {-INFINITY, "-inf", "-inf"},
        {NAN, "NaN", "NaN"},
    };
    for (auto& row : table) {
        EXPECT_EQ(shortest(row.v, FloatStyle::Display), row.display);
        EXPECT_EQ(shortest(row.v, FloatStyle::Debug), row.debug);
    }
    // The double overload chooses the shortest digits for the double, so 0.1f widened to double
    // needs 17 significant digits to read back.
    EXPECT_EQ(shortest(0.1, FloatStyle::Display), "0.1");
    EXPECT_EQ(shortest(double(0.1f), FloatStyle::Display), "0.10000000149011612");
}

// Rounding works on the exact binary value with ties to even: 0.5 gives 0, 1.5 and 2.5 both give
// 2, and 0.125, which is exact, gives 0.12. The zero keeps its minus sign.
ZYK_TEST(fixed_point_rounds_the_exact_value) {
    struct {
        double v;
        int decimals;
        std::string_view out;
    } table[] = {
        {1.0, 5, "1.00000"},
        {-1.23456789, 3, "-1.235"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {0.125, 2, "0.12"},
        {double(0.1f), 10, "0.1000000015"},
        {-0.0, 3, "-0.000"},
        {1e6, 1, "1000000.0"},
    };
    for (auto& row : table) {
        std::string s;
        append_fixed(s, row.v, row.decimals);
        EXPECT_EQ(s, row.out);
    }
}

// append_right pads in front and append_left pads behind; text longer than the width is kept
// whole. Width counts characters, so the two-byte Å in width 3 gets two blanks, giving "  CA" + "N
// " + "toolong" + "  Å".
ZYK_TEST(alignment_pads_by_characters) {
    std::string s;
    append_right(s, "CA", 4);
    append_left(s, "N", 3);
    append_right(s, "toolong", 3);
    append_right(s, "\xC3\x85", 3);  // one character, two bytes
    EXPECT_EQ(s, "  CAN  toolong  \xC3\x85");
    EXPECT_EQ(char_count("\xC3\x85x"), 2u);
}

ZYK_TEST(quoting_escapes_like_a_debug_form) {
    EXPECT_EQ(quoted("X1"), "\"X1\"");
    EXPECT_EQ(quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(quoted(std::string_view("\x01", 1)), "\"\\u{1}\"");
}

// Each call skips white space of any Unicode kind, returns the run up to the next white space, and
// moves rest past it. The trailing CR LF counts as white space, so the fifth call returns empty
// and leaves rest empty.
ZYK_TEST(tokens_split_at_runs_of_unicode_white_space) {
    std::string_view rest = "  C\t1.0\xC2\xA0\xC2\xA0-2 \xE2\x80\x83x\r\n";
    std::string_view expected[] = {"C", "1.0", "-2", "x"};
    for (std::string_view want : expected) EXPECT_EQ(next_token(rest), want);
    EXPECT_EQ(next_token(rest), "");
    EXPECT_EQ(rest, "");
    // The truncated sequence is not white space, so it stays in the token, and the ASCII blank
    // after it ends the token.
    std::string_view broken = "a\xC2 b";  // a truncated sequence is part of the token
    EXPECT_EQ(next_token(broken), "a\xC2");
    EXPECT_EQ(next_token(broken), "b");
}

// n counts characters, not bytes: n = 1 over "ÅBC" yields two bytes, and n = 2 over "A€" yields
// four. An n beyond the length gives the whole string, and n = 0 gives an empty one.
ZYK_TEST(character_prefixes_never_split_a_character) {
    struct {
        std::string_view in;
        std::size_t n;
        std::string_view out;
    } table[] = {
        {"ABCD", 3, "ABC"},
        {"AB", 3, "AB"},
        {"", 1, ""},
        {"\xC3\x85"
         "BC",
         1, "\xC3\x85"},
        {"A\xE2\x82\xAC", 2, "A\xE2\x82\xAC"},
        {"ABC", 0, ""},
    };
    for (auto& row : table) EXPECT_EQ(prefix_chars(row.in, row.n), row.out);
}

ZYK_TEST(fast_paths_agree_with_the_general_number_forms) {
    // Fixed-point printing of floats and parsing of plain decimals take shortcuts; both must
    // give exactly what the general conversions give.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    // The mantissa lies in (-1, 1) and is scaled by 10^-12 to 10^12, while decimals cycle from 0
    // to 8. Each printed text is then read back through both parsers and compared with from_chars.
    // The first mismatch is reported and the loop stops, so one fault does not produce 200000
    // reports.
    for (int i = 0; i < 200000; ++i) {
        const float f = float(mantissa(rng) * std::pow(10.0, exponent(rng)));
        const int decimals = i % 9;
        std::string fast;
        append_fixed(fast, double(f), decimals);
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, double(f), std::chars_format::fixed, decimals);
        const std::string slow(buf, r.ptr);
        if (fast != slow) {
            EXPECT_EQ(fast, slow);
            break;
        }
        float parsed = 0;
        std::from_chars(slow.data(), slow.data() + slow.size(), parsed);
        if (parse_f32(slow).value() != parsed) {
            EXPECT_EQ(parse_f32(slow).value(), parsed);
            break;
        }
        double parsed64 = 0;
        std::from_chars(slow.data(), slow.data() + slow.size(), parsed64);
        if (parse_f64(slow).value() != parsed64) {
            EXPECT_EQ(parse_f64(slow).value(), parsed64);
            break;
        }
    }
    // 0.125 and 0.375 are exact binary halves, so they tie and go to the even digit. -0.0001
    // rounds to zero but keeps its minus sign, and 1e30f prints every digit of the float's exact
    // integer value.
    struct {
        float v;
        int decimals;
        std::string_view out;
    } ties[] = {
        {0.125f, 2, "0.12"},
        {0.375f, 2, "0.38"},
        {2.5f, 0, "2"},
        {3.5f, 0, "4"},
        {-0.0001f, 3, "-0.000"},
        {-0.0f, 0, "-0"},
        {16777216.0f, 8, "16777216.00000000"},
        {1e30f, 2, "1000000015047466219876688855040.00"},
    };
    for (auto& row : ties) {
        std::string s;
        append_fixed(s, double(row.v), row.decimals);
        EXPECT_EQ(s, row.out);
    }
    // 16777217 is 2^24 + 1 and is not a float, so it ties and rounds to the even 16777216. The
    // long run of leading zeros must not push the digits out of the fast decimal route.
    struct {
        std::string_view in;
        float out;
    } decimals[] = {
        {"16777216", 16777216.0f}, {"16777217", 16777216.0f}, {"0.1", 0.1f},
        {"123.456", 123.456f},     {"-0.000", -0.0f},         {"00000000000000000000001.5", 1.5f},
        {"0.0000000001", 1e-10f},  {"0.00000000001", 1e-11f}, {"3.4028235e38", 3.4028235e38f},
    };
    for (auto& row : decimals) EXPECT_EQ(parse_f32(row.in).value(), row.out);
    // EXPECT_EQ treats -0.0f and 0.0f as equal, so the sign of the zero is checked on its own.
    EXPECT(std::signbit(parse_f32("-0.000").value()));
    EXPECT(parse_f32("1.2.3").error() == FloatError::Invalid);
    EXPECT(parse_f32(".").error() == FloatError::Invalid);
}

ZYK_TEST(short_integers_take_the_unchecked_path_with_the_same_results) {
    // Up to digits10 digits cannot overflow and skip the range checks; the edges on both
    // sides of that length must read as before.
    EXPECT_EQ(parse_int<std::uint8_t>("99").value(), 99);
    // For uint8, digits10 is 2, so "99" is the longest unchecked input, while "255" and "256" take
    // the range-checked route.
    EXPECT_EQ(parse_int<std::uint8_t>("255").value(), 255);
    EXPECT(parse_int<std::uint8_t>("256").error() == IntError::PosOverflow);
    EXPECT_EQ(parse_int<std::int8_t>("-99").value(), -99);
    EXPECT_EQ(parse_int<std::int8_t>("-128").value(), -128);
    EXPECT(parse_int<std::int8_t>("-129").error() == IntError::NegOverflow);
    EXPECT(parse_int<std::int8_t>("128").error() == IntError::PosOverflow);
    // For 32-bit types, digits10 is 9: nine digits stay unchecked, and ten digits go through the
    // checks.
    EXPECT_EQ(parse_int<std::uint32_t>("999999999").value(), 999999999u);
    EXPECT_EQ(parse_int<std::uint32_t>("4294967295").value(), 4294967295u);
    EXPECT(parse_int<std::uint32_t>("4294967296").error() == IntError::PosOverflow);
    EXPECT_EQ(parse_int<std::int32_t>("-999999999").value(), -999999999);
    // "0000000001" has ten digits, so leading zeros must also be accepted on the checked route.
    EXPECT_EQ(parse_int<std::int32_t>("+00000001").value(), 1);
    EXPECT_EQ(parse_int<std::int32_t>("0000000001").value(), 1);
    // '/' and ':' are the bytes just below '0' and just above '9', and 0xB1 is a byte above ASCII;
    // each must count as an invalid digit.
    EXPECT(parse_int<std::int32_t>("12a").error() == IntError::InvalidDigit);
    EXPECT(parse_int<std::int32_t>("1/").error() == IntError::InvalidDigit);
    EXPECT(parse_int<std::int32_t>("1:").error() == IntError::InvalidDigit);
    EXPECT(parse_int<std::int32_t>("\xB1").error() == IntError::InvalidDigit);
}

// white_space_at gives the byte length of the white space code point at the position, or 0 for
// anything else, including a letter, a truncated sequence and an invalid byte. decode_utf8_at
// gives the bytes consumed and stores the code point; a lone continuation byte consumes 0.
ZYK_TEST(white_space_at_measures_one_code_point) {
    struct {
        std::string_view in;
        std::size_t at, len;
    } table[] = {
        {" x", 0, 1},
        {"\tx", 0, 1},
        {"x y", 0, 0},
        {"x y", 1, 1},
        {"\xC2\xA0", 0, 2},       // NBSP
        {"\xE2\x80\x83x", 0, 3},  // EM SPACE
        {"\xE3\x80\x80", 0, 3},   // IDEOGRAPHIC SPACE
        {"\xC3\xA9", 0, 0},       // a letter
        {"\xE2\x80", 0, 0},       // truncated
        {"\xFF", 0, 0},
    };
    for (auto& row : table) EXPECT_EQ(white_space_at(row.in, row.at), row.len);
    char32_t cp = 0;
    EXPECT_EQ(decode_utf8_at("\xC3\xA9", 0, cp), std::size_t(2));
    EXPECT_EQ(std::uint32_t(cp), std::uint32_t(0xE9));
    EXPECT_EQ(decode_utf8_at("\x80", 0, cp), std::size_t(0));
}

namespace {

// Every value the field can print, in steps of `stride` units of the last decimal: the fixed
// reader must accept it and give exactly (to the sign of zero) what parse_f32 or parse_f64 gives.
// With `limit` set, only the values below it in magnitude.
template <std::size_t Width, std::size_t Decimals, class F = float>
void fixed_fields_agree(long stride, long limit = 0) {
    // scale is 10^Decimals units per whole number. With Width 6 and Decimals 2, units run from
    // -9999 (-99.99) up to, but not including, 100000, so the largest value is 999.99; each end
    // fills six columns exactly.
    long scale = 1;
    for (std::size_t i = 0; i < Decimals; ++i) scale *= 10;
    long largest = 1;
    for (std::size_t i = 0; i + 1 < Width; ++i) largest *= 10;
    long lowest = -(largest / 10 - 1);  // one column goes to the sign
    // With a limit of 300000 and scale 10^4, only values below 30 in magnitude are swept.
    if (limit > 0) {
        lowest = std::max(lowest, -limit);
        largest = std::min(largest, limit);
    }
    for (long units = lowest; units < largest; units += stride) {
        char field[32];
        std::snprintf(field, sizeof field, "%*.*f", int(Width), int(Decimals), double(units) / double(scale));
        if (std::strlen(field) != Width) continue;  // rounding of the double printed an extra digit
        F fast = 0;
        // Every field that reaches this point is a plain right-aligned form, so a refusal is
        // reported with the field's text and the sweep stops.
        if (!parse_fixed_field<Width, Decimals>(field, fast)) {
            EXPECT_EQ(std::string(field), "accepted by the fixed-field reader");
            return;
        }
        const std::string_view trimmed = trim(std::string_view(field, Width));
        F slow;
        if constexpr (std::is_same_v<F, float>) slow = parse_f32(trimmed).value();
        else slow = parse_f64(trimmed).value();
        // The bytes are compared so that +0 and -0 count as different; EXPECT_EQ alone would let a
        // lost sign on zero pass.
        if (std::memcmp(&fast, &slow, sizeof(F)) != 0) {
            EXPECT_EQ(fast, slow);
            EXPECT_EQ(std::string(field), "");
            return;
        }
    }
}

}  // namespace

ZYK_TEST(fixed_fields_read_as_the_general_rule_does) {
    fixed_fields_agree<6, 2>(1);  // occupancy and temperature factor, every value
    fixed_fields_agree<8, 3>(7);  // coordinates, every seventh value
    fixed_fields_agree<8, 3>(1000);
    // mmCIF coordinates, read as fields of their own width: every value of five to seven bytes
    fixed_fields_agree<5, 3>(1);
    fixed_fields_agree<6, 3>(1);
    fixed_fields_agree<7, 3>(1);
    fixed_fields_agree<10, 4, double>(997);        // SDF coordinates, every 997th value
    fixed_fields_agree<10, 4, double>(1, 300000);  // ... and every value up to 30 in magnitude
    float v = 1;
    // "-0.000" must give a negative zero; signbit checks the sign, since == cannot tell it apart.
    EXPECT((parse_fixed_field<8, 3>("  -0.000", v) && std::signbit(v) && v == 0.0f));
    // Forms the fixed reader leaves to the general one.
    for (std::string_view other : {"  1.2345", " +12.345", "  12.34 ", "    .123", " - 1.234", "--12.345", "  1e.345",
                                   "\t 12.345", "12.3456 ", "  12,345", "  12.3-5", "        "}) {
        // Each form has a plus sign, a wrong number of decimals, a blank or tab in the wrong
        // place, a missing integer digit, a comma or an exponent, or is all blanks; the fixed
        // reader returns false so that the general parser can judge it.
        EXPECT((!parse_fixed_field<8, 3>(other.data(), v)));
    }
    double d = 1;
    EXPECT((parse_fixed_field<10, 4>("   -0.0000", d) && std::signbit(d) && d == 0.0));
    // In a 10-wide field the sign may take the first column, and an unsigned value may fill all
    // ten columns.
    EXPECT((parse_fixed_field<10, 4>("-9999.9999", d) && d == -9999.9999));
    EXPECT((parse_fixed_field<10, 4>("99999.9999", d) && d == 99999.9999));
    for (std::string_view other :
         {"  +12.3456", "   12.345 ", "     .1234", "  - 1.2345", " --12.3456", "  1e.34567", "\t  12.3456",
          " \xC3\xA9"
          "12.3456",
          "   12,3456", "   12.34-5", "          ", "  1 2.3456", "-  12.3456", "    -.1234",
          "   12.3\xB0"
          "56"}) {
        // These add bytes above ASCII, a blank inside the digits, a sign apart from its digits,
        // and "-.1234", which has no integer digit.
        EXPECT((!parse_fixed_field<10, 4>(other.data(), d)));
    }
}

namespace {

// After each line, number() must equal the count of lines read so far, and once next fails the
// reader must report at_end.
std::vector<std::string> all_lines(std::string_view text) {
    std::vector<std::string> out;
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        out.emplace_back(line);
        EXPECT_EQ(lines.number(), out.size());
    }
    EXPECT(lines.at_end());
    return out;
}

}  // namespace

ZYK_TEST(lines_split_at_line_feeds_and_drop_the_carriage_return_before_one) {
    using L = std::vector<std::string>;
    struct {
        std::string_view text;
        L lines;
    } table[] = {
        {"", L{}},
        {"\n", L{""}},
        {"a", L{"a"}},
        {"a\n", L{"a"}},  // no empty line after a final line feed
        {"a\n\nb", L{"a", "", "b"}},
        {"a\r\nb\r\n", L{"a", "b"}},
        {"a\r\r\nb", L{"a\r", "b"}},  // one carriage return goes with the line feed
        {"a\rb\n", L{"a\rb"}},        // elsewhere it is text
        {"a\r", L{"a\r"}},            // also at the end of an unterminated last line
        {"\r\n\r\n", L{"", ""}},
    };
    for (auto& row : table) EXPECT(all_lines(row.text) == row.lines);

    // number() starts at 0. rest() is the unread text after the first line, and remaining_bytes()
    // is its length: "two\r\nthree" is 10 bytes. After the last line, next fails and the count
    // stays at 3.
    Lines lines("one\ntwo\r\nthree");
    std::string_view line;
    EXPECT_EQ(lines.number(), 0u);
    EXPECT(lines.next(line));
    EXPECT_EQ(lines.rest(), "two\r\nthree");
    EXPECT_EQ(lines.remaining_bytes(), 10u);
    EXPECT(lines.next(line) && lines.next(line));
    EXPECT_EQ(line, "three");
    EXPECT(!lines.next(line));
    EXPECT_EQ(lines.number(), 3u);
}

ZYK_TEST(line_notes_show_the_line_the_readers_number) {
    struct {
        std::string_view text;
        std::uint64_t line;
        std::string_view note;
    } table[] = {
        {"ATOM\nHETATM\n", 2, "line 2: HETATM"},
        {"ATOM\r\nHETATM\r\n", 1, "line 1: ATOM"},
        {"ATOM\nHETATM\n", 3, "line 3 (after the end of the text)"},
        {"ATOM\nHETATM", 3, "line 3 (after the end of the text)"},
        {"ATOM\n\nEND", 2, "line 2 (empty)"},
        {"", 1, "line 1 (empty)"},  // an empty text is one empty line to point at
        {"", 2, "line 2 (after the end of the text)"},
        {"\n", 1, "line 1 (empty)"},
        {"\n", 2, "line 2 (after the end of the text)"},
        {"END\r", 1, "line 1: END"},        // a carriage return ending the text is not shown
        {"END\r\r\n", 1, "line 1: END\r"},  // one before the line end is the line's
        {"ATOM", 0, ""},
    };
    for (auto& row : table) EXPECT_EQ(line_note(row.text, row.line), row.note);
    // Text longer than 100 characters is cut to its first 100, followed by "...".
    const std::string long_line(150, 'x');
    EXPECT_EQ(line_note(long_line, 1), "line 1: " + std::string(100, 'x') + "...");
}

namespace {

// The fixed-point fields of the writers (put_fixed_right and append_fixed_right) against the
// general form: append_fixed of the float, padded with blanks in front to the width. The
// shortcut may refuse a value only when its text does not fit the width or it is not finite.
template <int Decimals, std::size_t Width>
struct FixedField {
    // checked and refused count the values tried and the refusals by put_fixed_right. failed stops
    // further checks after the first reported mismatch.
    long checked = 0;
    long refused = 0;
    bool failed = false;

    // The expected text is append_fixed padded in front to Width, or kept whole if it is longer.
    // put_fixed_right must match it whenever it writes. append_fixed_right must match in every
    // case, after an existing "x", which shows that it appends rather than overwrites.
    void check(float v) {
        if (failed) return;
        ++checked;
        std::string general;
        append_fixed(general, double(v), Decimals);
        if (general.size() < Width) general.insert(0, Width - general.size(), ' ');
        // The buffer has no terminator, so it is read only through a string_view of exactly Width
        // bytes.
        char field[Width];
        const bool took = put_fixed_right<Decimals, Width>(field, v);
        if (took) {
            if (std::string_view(field, Width) != general) fail(v, std::string(field, Width), general);
        } else {
            ++refused;
            if (general.size() <= Width && std::isfinite(v)) fail(v, "refused", general);
        }
        std::string appended = "x";
        append_fixed_right<Decimals, Width>(appended, v);
        if (appended != "x" + general) fail(v, appended.substr(1), general);
    }

    // The float's bit pattern is added to both sides of the comparison, so the report pins down
    // the exact value even when its printed form is ambiguous.
    void fail(float v, const std::string& got, const std::string& want) {
        failed = true;
        char bits[16];
        std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<std::uint32_t>(v));
        EXPECT_EQ(got + " (float bits " + bits + ")", want + " (float bits " + bits + ")");
    }

    // The float nearest to x and the three on either side of it.
    void around(double x) {
        // float(x) is the nearest float. Three steps down and then seven checks walking up cover
        // that float and the three on each side of it.
        float v = float(x);
        for (int i = 0; i < 3; ++i) v = std::nextafter(v, -INFINITY);
        for (int i = 0; i < 7; ++i, v = std::nextafter(v, INFINITY)) check(v);
    }

    void run(std::uint32_t seed) {
        long scale = 1;
        for (int i = 0; i < Decimals; ++i) scale *= 10;
        // room is 10^(Width-1) units; for Width 8 that is 10^7, which at three decimals is
        // 10000.000.
        long room = 1;
        for (std::size_t i = 0; i + 1 < Width; ++i) room *= 10;
        // Steps of 1 near both ends of [0, count), sparse between.
        auto step = [](long n, long count) { return n < 20000 || n > count - 20000 ? 1 : 9973; };
        // Every 9973rd bit pattern: all exponents, both signs, subnormals, infinities and NaNs.
        for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 9973)
            check(std::bit_cast<float>(std::uint32_t(bits)));
        // Exact ties of the last decimal (k / 2^(D+1) with k odd: the only binary halves of
        // 10^-D) up to the width's limit, and their neighbours, of both signs.
        const long denominator = 2L << Decimals;
        const long ties = room / scale * denominator / 2;
        for (long t = 0; t < ties && !failed; t += step(t, ties)) {
            around(double(2 * t + 1) / double(denominator));
            around(-double(2 * t + 1) / double(denominator));
        }
        // The floats nearest to the midpoints between printed values.
        for (long n = 0; n < room && !failed; n += step(n, room)) {
            around((double(n) + 0.5) / double(scale));
            around(-(double(n) + 0.5) / double(scale));
        }
        std::mt19937 rng(seed);
        // Random values inside the width's range are paired with random bit patterns of every
        // kind.
        std::uniform_real_distribution<double> coordinate(-double(room) / double(scale), double(room) / double(scale));
        std::uniform_int_distribution<std::uint32_t> any;
        for (int i = 0; i < 200000 && !failed; ++i) {
            check(float(coordinate(rng)));
            check(std::bit_cast<float>(any(rng)));
        }
        for (float v : {0.0f,
                        -0.0f,
                        9.9995f,
                        -9.9995f,
                        99.9995f,
                        999.9995f,
                        -999.9995f,
                        9999.9995f,
                        9999.999f,
                        10000.0f,
                        -1000.0f,
                        99999.99f,
                        0.0005f,
                        -0.0005f,
                        0.005f,
                        -0.005f,
                        1e-45f,
                        -1e-45f,
                        std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::lowest(),
                        1e20f,
                        -1e12f,
                        INFINITY,
                        -INFINITY,
                        NAN,
                        -NAN}) {
            check(v);
        }
        EXPECT(!failed);
        // Some values in the sweep, such as 1e20 and the infinities, must be refused, and most
        // must be written directly, so a shortcut that refuses everything or nothing fails here.
        EXPECT(refused > 0 && refused < checked);
    }
};

}  // namespace

ZYK_TEST(fixed_fields_print_as_the_general_fixed_form) {
    FixedField<3, 8>{}.run(1);   // PDB coordinates
    FixedField<2, 6>{}.run(2);   // PDB occupancy and temperature factor
    FixedField<4, 10>{}.run(3);  // SDF coordinates
    FixedField<5, 10>{}.run(4);  // XYZ coordinates
    // Each value goes through both common field shapes, so one row shows how width and decimals
    // change the rounding and whether the value fits.
    struct {
        float v;
        std::string_view pdb;
        std::string_view occupancy;
    } table[] = {
        {-0.0f, "  -0.000", " -0.00"},
        {-0.0004f, "  -0.000", " -0.00"},
        {0.0625f, "   0.062", "  0.06"},  // ties go to the even digit
        {0.1875f, "   0.188", "  0.19"},
        {9.9995f, "  10.000", " 10.00"},   // the float lies just above the decimal half
        {99.9995f, "  99.999", "100.00"},  // and this one just below it
        {9999.999f, "9999.999", "10000.00"},
        {-999.9995f, "-1000.000", "-1000.00"},  // longer than the width: kept whole
        {1e20f, "100000002004087734272.000", "100000002004087734272.00"},
        {NAN, "     NaN", "   NaN"},
        {-INFINITY, "    -inf", "  -inf"},
    };
    for (auto& row : table) {
        std::string pdb, occupancy;
        append_fixed_right<3, 8>(pdb, row.v);
        append_fixed_right<2, 6>(occupancy, row.v);
        EXPECT_EQ(pdb, row.pdb);
        EXPECT_EQ(occupancy, row.occupancy);
    }
}
