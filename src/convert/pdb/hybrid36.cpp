/*
 * Converts numbers to and from hybrid-36 fields of one to nine columns: decimal below 10^width,
 * base-36 beyond it. Compile-time tables of powers of 10 and 36 set every bound. The range
 * functions, the parser and the writer all use them, and the appending wrapper copies the writer's
 * text out.
 */
#include "convert/pdb/hybrid36.hpp"

#include <array>
#include <cstring>

namespace zyk::pdb {
namespace {

constexpr std::size_t max_width = 9;

// Base^0 through Base^max_width; both index width - 1 and index width are used, hence max_width +
// 1 entries.
template <std::int64_t Base>
constexpr std::array<std::int64_t, max_width + 1> powers = [] {
    std::array<std::int64_t, max_width + 1> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * Base;
    return p;
}();

// Numbers in one letter case: 26 leading letters, each followed by width - 1 base-36 digits.
constexpr std::int64_t case_span(std::size_t width) { return 26 * powers<36>[width - 1]; }

// The base-36 value of the first upper-case form ("A000" is 10·36^3).
constexpr std::int64_t letter_offset(std::size_t width) { return 10 * powers<36>[width - 1]; }

bool valid_width(std::size_t width) { return width >= 1 && width <= max_width; }

// Digit value of `c` in the given case, or -1.
int digit36(char c, bool upper) {
    if (c >= '0' && c <= '9') return c - '0';
    const char a = upper ? 'A' : 'a';
    if (c >= a && c <= char(a + 25)) return c - a + 10;
    return -1;
}

}  // namespace

// For width 4: 1 - 10^3 = -999, the most negative number a minus sign and three digits hold.
std::int64_t hybrid36_min(std::size_t width) { return valid_width(width) ? 1 - powers<10>[width - 1] : 0; }

std::int64_t hybrid36_max(std::size_t width) {
    // Decimals, then two letter cases: for width 4, 10^4 + 2·26·36^3 - 1 = 2436111.
    return valid_width(width) ? powers<10>[width] + 2 * case_span(width) - 1 : 0;
}

std::optional<std::int64_t> parse_hybrid36(std::string_view s, std::size_t width) {
    if (!valid_width(width) || s.size() != width) return std::nullopt;
    // The case comes from the first character, and digit36 then rejects letters of the other case,
    // so "A0b0" fails.
    const bool upper = s[0] >= 'A' && s[0] <= 'Z';
    const bool lower = s[0] >= 'a' && s[0] <= 'z';
    if (!upper && !lower) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        const int d = digit36(c, upper);
        if (d < 0) return std::nullopt;
        v = v * 36 + d;
    }
    // Example in width 4: "A000" is 466560 - 466560 + 10000 = 10000; "a000" adds 1213056, giving
    // 1223056.
    return v - letter_offset(width) + powers<10>[width] + (lower ? case_span(width) : 0);
}

bool put_hybrid36(char* p, std::int64_t v, std::size_t width) {
    if (!valid_width(width)) return false;
    // Digits are placed from the right; the columns left of them are blanks.
    std::size_t i = width;
    if (v < powers<10>[width]) {
        if (v <= -powers<10>[width - 1]) return false;
        std::uint64_t m = v < 0 ? std::uint64_t(-v) : std::uint64_t(v);
        do {
            p[--i] = char('0' + m % 10);
            m /= 10;
        } while (m != 0);
        if (v < 0) p[--i] = '-';
        std::memset(p, ' ', i);
    } else {
        if (v > hybrid36_max(width)) return false;
        const bool upper = v < powers<10>[width] + case_span(width);
        // The parse run backwards: 10000 in width 4 gives rest 466560, written "A000". Since rest
        // stays below 36^width, exactly width digits fill the field, the first a letter.
        std::int64_t rest = v - powers<10>[width] - (upper ? 0 : case_span(width)) + letter_offset(width);
        const char* const digits =
            upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
        while (i > 0) {
            p[--i] = digits[rest % 36];
            rest /= 36;
        }
    }
    return true;
}

bool append_hybrid36(std::string& out, std::int64_t v, std::size_t width) {
    char field[max_width];
    if (!put_hybrid36(field, v, width)) return false;
    out.append(field, width);
    return true;
}

}  // namespace zyk::pdb
