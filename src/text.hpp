// Text helpers shared by every reader and writer: trimming, the number rules and the output
// forms. One parser per number rule and one formatter per output form, so that all formats
// agree on what "an integer" or "five decimals" means.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace zyk::text {

// Trimming removes Unicode white space (ASCII blanks, NEL, NBSP and the other White_Space
// code points encoded as UTF-8) from the ends only; invalid UTF-8 is never consumed.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Splits off the next run of non-white-space (same set as trim) from the front of `rest` and
// advances `rest` past it; empty when only white space is left.
std::string_view next_token(std::string_view& rest);
// Byte length of the well-formed UTF-8 sequence starting at s[i] with its code point in `cp`,
// or 0 when s[i] starts no well-formed sequence (i must be below s.size()).
std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp);
// Byte length of the white-space code point starting at s[i], or 0 when there is none there;
// lets tokenisers split on the same white space that `trim` removes.
std::size_t white_space_at(std::string_view s, std::size_t i);

// Integers: an optional sign ('-' only for signed types), then one or more ASCII digits,
// nothing else, range-checked against the target type.
enum class IntError : std::uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };
std::string_view message(IntError e);

template <class T>
std::expected<T, IntError> parse_int(std::string_view s) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (s.empty()) return std::unexpected(IntError::Empty);
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty()) return std::unexpected(IntError::InvalidDigit);
        if (negative && std::is_unsigned_v<T>) return std::unexpected(IntError::InvalidDigit);
    }
    using U = std::make_unsigned_t<T>;
    if (s.size() <= std::size_t(std::numeric_limits<T>::digits10)) {
        // Too few digits to overflow: no range checks needed.
        U value = 0;
        for (char c : s) {
            const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned('0');
            if (digit > 9) return std::unexpected(IntError::InvalidDigit);
            value = U(value * 10U + digit);
        }
        if (negative) return T(U(~value + 1U));
        return T(value);
    }
    // Magnitude limit: max for positives, |min| for negatives.
    const U limit = negative ? U(U(std::numeric_limits<T>::max()) + 1U) : U(std::numeric_limits<T>::max());
    U value = 0;
    bool overflow = false;
    for (char c : s) {
        if (c < '0' || c > '9') return std::unexpected(IntError::InvalidDigit);
        const U digit = U(c - '0');
        if (!overflow && (value > (limit - digit) / 10U)) overflow = true;
        if (!overflow) value = U(value * 10U + digit);
    }
    if (overflow) return std::unexpected(negative ? IntError::NegOverflow : IntError::PosOverflow);
    if (negative) return T(U(~value + 1U));
    return T(value);
}

// Floats: optional sign, then digits with an optional point and optional exponent (at least
// one mantissa digit), or inf / infinity / nan in any case. The nearest value is taken;
// magnitudes beyond the type's range become infinity, those below it zero.
enum class FloatError : std::uint8_t { Empty, Invalid };
std::string_view message(FloatError e);
namespace detail {
std::expected<float, FloatError> parse_f32_general(std::string_view s);
std::expected<double, FloatError> parse_f64_general(std::string_view s);

// Plain decimals ("12.345", "7", ".5", no sign) whose digits fit the float's mantissa and
// whose fraction is short enough that 10^d is exact: one IEEE division of two exact values is
// correctly rounded, so this gives the general parser's value. Anything else returns false.
template <class F>
inline bool parse_simple_decimal(std::string_view s, F& out) {
    constexpr std::uint64_t max_mantissa = std::is_same_v<F, float> ? (1ULL << 24) : (1ULL << 53);
    constexpr std::size_t max_fraction = std::is_same_v<F, float> ? 10 : 22;
    static constexpr F pow10[] = {F(1e0),  F(1e1),  F(1e2),  F(1e3),  F(1e4),  F(1e5),  F(1e6),  F(1e7),
                                  F(1e8),  F(1e9),  F(1e10), F(1e11), F(1e12), F(1e13), F(1e14), F(1e15),
                                  F(1e16), F(1e17), F(1e18), F(1e19), F(1e20), F(1e21), F(1e22)};
    const char* p = s.data();
    const char* const end = p + s.size();
    std::uint64_t m = 0;
    const char* const first = p;
    while (p != end && static_cast<unsigned>(*p - '0') < 10U) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    std::size_t digits = std::size_t(p - first);
    std::size_t fraction = 0;
    if (p != end && *p == '.') {
        const char* const point = ++p;
        while (p != end && static_cast<unsigned>(*p - '0') < 10U) m = m * 10 + static_cast<unsigned>(*p++ - '0');
        fraction = std::size_t(p - point);
        digits += fraction;
    }
    // At most 19 digits cannot overflow the 64-bit accumulator.
    if (p != end || digits == 0 || digits > 19 || m > max_mantissa || fraction > max_fraction) return false;
    out = fraction > 0 ? F(m) / pow10[fraction] : F(m);
    return true;
}

template <class F>
inline bool parse_simple_signed_decimal(std::string_view s, F& out) {
    if (s.empty()) return false;
    // Signs of coordinates are unpredictable: handle them without branching.
    const char c = s.front();
    const bool negative = c == '-';
    const std::size_t skip = std::size_t(negative) | std::size_t(c == '+');
    if (!parse_simple_decimal(std::string_view(s.data() + skip, s.size() - skip), out)) return false;
    using Bits = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
    out = std::bit_cast<F>(std::bit_cast<Bits>(out) ^ (Bits(negative) << (8 * sizeof(F) - 1)));
    return true;
}
}  // namespace detail

// A right-aligned fixed-point field of `Width` bytes at `p` with `Decimals` digits after the
// point, as "%W.Df" prints it: blanks, an optional '-', at least one digit, the point, then
// exactly `Decimals` digits. Reads the value parse_f32 (for a float `out`) or parse_f64 (for a
// double) gives for the trimmed field, without scanning for its ends; any other form returns
// false and leaves the field to the general parser.
template <std::size_t Width, std::size_t Decimals, class F>
inline bool parse_fixed_field(const char* p, F& out) {
    // The digits stay below 2^24 for a float (seven at most) and 2^53 for a double (fifteen), so
    // one division is correctly rounded (the rule of parse_simple_decimal).
    static_assert(std::is_same_v<F, float> || std::is_same_v<F, double>);
    constexpr std::size_t max_width = std::is_same_v<F, float> ? 8 : 16;
    static_assert(Decimals >= 1 && Decimals <= 6 && Width >= Decimals + 2 && Width <= max_width);
    using U = std::conditional_t<std::is_same_v<F, float>, std::uint32_t, std::uint64_t>;
    constexpr std::size_t point = Width - Decimals - 1;
    constexpr U scale = [] {
        U s = 1;
        for (std::size_t i = 0; i < Decimals; ++i) s *= 10;
        return s;
    }();
    if (p[point] != '.') return false;
    U fraction = 0;
    if constexpr (Decimals == 4) {
        // Four digits at once: each byte XOR '0' must be at most 9 (a byte from 0x8A up carries
        // into the next, but is caught itself); then pairs, then the two pairs.
        std::uint32_t digits;
        std::memcpy(&digits, p + point + 1, 4);
        if constexpr (std::endian::native == std::endian::big) digits = std::byteswap(digits);
        digits ^= 0x30303030U;
        if ((((digits + 0x76767676U) | digits) & 0x80808080U) != 0) return false;
        digits = (digits * 10 + (digits >> 8)) & 0x00FF00FFU;
        fraction = U((digits * 100 + (digits >> 16)) & 0xFFFFU);
    } else {
        for (std::size_t i = point + 1; i < Width; ++i) {
            const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - unsigned('0');
            if (d > 9) return false;
            fraction = fraction * 10 + d;
        }
    }
    U whole = 0, place = 1;
    std::size_t k = point;
    while (k > 0) {
        const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(p[k - 1])) - unsigned('0');
        if (d > 9) break;
        whole += d * place;
        place *= 10;
        --k;
    }
    if (k == point) return false;
    const bool negative = k > 0 && p[k - 1] == '-';
    k -= std::size_t(negative);
    if constexpr (Width >= 8) {
        // The k < 8 bytes before the number must all be blanks: one comparison of a word.
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        const std::uint64_t before = k == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * k);
        if (((word ^ 0x2020202020202020ULL) & before) != 0) return false;
    } else {
        while (k > 0) {
            if (p[--k] != ' ') return false;
        }
    }
    const F v = F(whole * scale + fraction) / F(scale);
    out = negative ? -v : v;
    return true;
}

// The common plain decimals are read inline; everything else by the general parser.
inline std::expected<float, FloatError> parse_f32(std::string_view s) {
    float v;
    if (detail::parse_simple_signed_decimal(s, v)) return v;
    return detail::parse_f32_general(s);
}
inline std::expected<double, FloatError> parse_f64(std::string_view s) {
    double v;
    if (detail::parse_simple_signed_decimal(s, v)) return v;
    return detail::parse_f64_general(s);
}

// Output forms. `Display`: plain decimal, integral values without a fraction ("1", "0.1").
// `Debug`: like Display but integral values get ".0", and magnitudes below 1e-4 or from
// 1e16 up use exponent form ("1e20", "1.5e-5"). Both are the shortest digits that read back
// to the same value. Infinity prints "inf"/"-inf", not-a-number "NaN".
enum class FloatStyle : std::uint8_t { Display, Debug };
void append_shortest(std::string& out, float v, FloatStyle style = FloatStyle::Display);
void append_shortest(std::string& out, double v, FloatStyle style = FloatStyle::Display);
std::string shortest(float v, FloatStyle style = FloatStyle::Display);
std::string shortest(double v, FloatStyle style = FloatStyle::Display);

// Fixed point with exactly `decimals` digits after the point, correctly rounded from the
// exact binary value (ties to even).
void append_fixed(std::string& out, double v, int decimals);

namespace detail {
// "00" to "99": two digits per division by 100.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace detail

// Decimal digits written backwards, ending just before `end`; each returns where they start.
// The last `count` digits of `n`, leading zeros included:
inline char* put_digits(char* end, std::uint32_t n, int count) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, detail::digit_pairs + std::size_t{2} * (n % 100), 2);
        n /= 100;
    }
    if (count == 1) *--end = char('0' + n % 10);
    return end;
}
// and the digits of `n` without leading zeros ("0" for zero).
inline char* put_digits(char* end, std::uint32_t n) {
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, detail::digit_pairs + std::size_t{2} * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, detail::digit_pairs + std::size_t{2} * n, 2);
    } else {
        *--end = char('0' + n);
    }
    return end;
}

// The writers' coordinate fields: append_fixed of a float with `Decimals` digits, right-aligned
// in `Width` bytes at `p` (blanks in front). Handles the finite values whose text fits the width
// and returns false for any other (the bytes at `p` are then unspecified), which
// append_fixed_right prints in full.
template <int Decimals, std::size_t Width>
inline bool put_fixed_right(char* p, float v) {
    // |v| * 10^Decimals is exact in a double (a 24-bit mantissa times 2^D * 5^D, D <= 8), and
    // adding 2^52 rounds it to an integer, ties to even: the correctly rounded last digit.
    // Texts that fit at most 10 columns have at most 9 digits: 32-bit arithmetic.
    static_assert(Decimals >= 1 && Decimals <= 8 && Width >= std::size_t(Decimals) + 3 && Width <= 10);
    constexpr auto power = [](std::size_t k) {
        std::uint32_t r = 1;
        for (std::size_t i = 0; i < k; ++i) r *= 10;
        return r;
    };
    constexpr std::uint32_t scale = power(Decimals);
    // The largest digit string that fits: Width - 1 digits beside the point, one less after a sign.
    constexpr std::uint32_t room = power(Width - 1);
    const bool negative = std::signbit(v);
    const double scaled = std::fabs(double(v)) * double(scale);
    // A value rounding to `room` or beyond does not fit; NaN fails the comparison too.
    if (!(scaled < double(negative ? room / 10 : room) - 0.5)) return false;
    const auto n = std::uint32_t(static_cast<std::int64_t>((scaled + 0x1p52) - 0x1p52));
    std::memset(p, ' ', Width);
    char* q = put_digits(p + Width, n % scale, Decimals);
    *--q = '.';
    q = put_digits(q, n / scale);
    if (negative) *--q = '-';
    return true;
}

// append_fixed of a float with blanks in front up to `Width` bytes; a longer text is kept whole.
template <int Decimals, std::size_t Width>
inline void append_fixed_right(std::string& out, float v) {
    char field[Width];
    if (put_fixed_right<Decimals, Width>(field, v)) {
        out.append(field, Width);
        return;
    }
    const std::size_t start = out.size();
    append_fixed(out, double(v), Decimals);
    const std::size_t length = out.size() - start;
    if (length < Width) out.insert(start, Width - length, ' ');
}

template <class T>
void append_int(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Width counts characters (UTF-8 code points), as a reader of the text sees them.
std::size_t char_count(std::string_view s);
// The first `n` characters of `s` (all of it when shorter); never splits a character.
std::string_view prefix_chars(std::string_view s, std::size_t n);
enum class Align : std::uint8_t { Left, Right };
void append_aligned(std::string& out, std::string_view s, std::size_t width, Align align);
inline void append_right(std::string& out, std::string_view s, std::size_t width) {
    append_aligned(out, s, width, Align::Right);
}
inline void append_left(std::string& out, std::string_view s, std::size_t width) {
    append_aligned(out, s, width, Align::Left);
}

// Double-quoted text with the usual escapes (\" \\ \n \r \t \0, other control characters as
// \u{..}); used where messages quote a name.
std::string quoted(std::string_view s);

// The lines of a text, as every reader numbers them: split at line feeds, a carriage return
// just before a line feed going with it; text after the last line feed is a last line, taken as
// it stands, so that a text ending in a line feed has no empty line after it. Numbered from 1.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    // The next line into `line`; false at the end of the text.
    bool next(std::string_view& line) {
        if (rest_.empty()) return false;
        const void* lf = std::memchr(rest_.data(), '\n', rest_.size());
        if (lf == nullptr) {
            line = rest_;
            rest_ = {};
        } else {
            const auto length = std::size_t(static_cast<const char*>(lf) - rest_.data());
            line = rest_.substr(0, length);
            rest_.remove_prefix(length + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        ++number_;
        return true;
    }
    // The number of the line `next` gave last; 0 before the first.
    std::uint64_t number() const { return number_; }
    bool at_end() const { return rest_.empty(); }
    // The text after the line `next` gave last.
    std::string_view rest() const { return rest_; }
    std::size_t remaining_bytes() const { return rest_.size(); }

private:
    std::string_view rest_;
    std::uint64_t number_ = 0;
};

// Where a reader stopped, for the note under its error: "line 12: " and that line of
// `contents` (a `Lines` line, without a carriage return at its end), cut to 100 characters with
// "..." after a cut; "line 12 (empty)" for an empty line (and line 1 of an empty text), "line 12
// (after the end of the text)" past the last one; empty for line 0 (no line known).
std::string line_note(std::string_view contents, std::uint64_t line);

}  // namespace zyk::text
