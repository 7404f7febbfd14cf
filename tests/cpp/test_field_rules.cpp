// The field rules every reader shares: element symbols as letters, formal charges as text.
#include <cstdint>
#include <optional>
#include <string>

#include "convert/field_rules.hpp"
#include "harness.hpp"

using namespace zyk;
using convert::charge_from_text;
using convert::element_from_letters;

ZYK_TEST(element_letters_read_one_or_two_ascii_letters_in_any_case) {
    struct {
        std::string_view in;
        std::optional<Element> out;
    } table[] = {
        {"C", Element::C},    {"c", Element::C},          {"FE", Element::Fe},  {"fE", Element::Fe},
        {"Og", Element::Og},  {"X", Element::X},          {"Zz", std::nullopt}, {"Q", std::nullopt},
        {"", std::nullopt},   {"CAL", std::nullopt},      {"C1", std::nullopt}, {"1C", std::nullopt},
        {" C", std::nullopt}, {"\xC3\x89", std::nullopt},
    };
    // Each row must match exactly. Case does not matter, but any digit, space, third letter or
    // non-ASCII byte makes the input unreadable.
    for (auto& row : table) EXPECT(element_from_letters(row.in) == row.out);
    // The same answer as the symbol parser, for every pair of letters.
    for (char a = 'A'; a <= 'z'; ++a) {
        // The explicit length keeps the leading NUL in the string. The NUL marks the one-letter
        // case on the next line; the other four characters give the second letter.
        for (char b : std::string("\0AbZz", 5)) {
            const std::string s = b == '\0' ? std::string(1, a) : std::string{a, b};
            const auto parsed = element_from_text(s);
            const auto looked_up = element_from_letters(s);
            // The two functions must agree on whether a symbol exists, and when both succeed, on
            // which element it is.
            EXPECT_EQ(looked_up.has_value(), parsed.has_value());
            if (looked_up && parsed) EXPECT(*looked_up == *parsed);
        }
    }
}

// A charge may be a bare signed integer or a magnitude with a trailing sign. Both signs together
// multiply: "+2-" gives -2 and "-2-" gives 2. Empty text means 0.
ZYK_TEST(charge_texts_are_a_signed_integer_or_a_magnitude_and_its_sign) {
    struct {
        std::string_view in;
        std::optional<std::int32_t> out;
    } table[] = {
        {"", 0},
        {"1", 1},
        {"+1", 1},
        {"-1", -1},
        {"2+", 2},
        {"2-", -2},
        {"0-", 0},
        {"+2-", -2},
        {"-2+", -2},
        {"-2-", 2},
        {"12+", 12},
        {"2147483647+", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648-", std::nullopt},
        {"-2147483648-", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++", std::nullopt},
        {"1.5", std::nullopt},
        {"1 +", std::nullopt},
        {"a", std::nullopt},
        {"2+-", std::nullopt},
    };
    // Checks overflow as well. "-2147483648" fits, but "2147483648-" does not, because the
    // magnitude alone must fit in int32 before the trailing sign is applied.
    for (auto& row : table) {
        const auto got = charge_from_text(row.in);
        EXPECT_EQ(got.has_value(), row.out.has_value());
        if (got && row.out) EXPECT_EQ(*got, *row.out);
    }
}
