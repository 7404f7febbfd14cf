#include "convert/pdb/line.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "convert/field_rules.hpp"
#include "convert/pdb/hybrid36.hpp"
#include "log.hpp"
#include "text.hpp"

namespace zyk::pdb {

// ---- errors ----

Error Error::invalid_line_length(std::uint64_t expected, std::uint64_t found) {
    Error e{Kind::InvalidLineLength};
    e.expected_length = expected;
    e.found_length = found;
    return e;
}

Error Error::invalid_line(std::string expected, std::string found) {
    Error e{Kind::InvalidLine};
    e.expected = std::move(expected);
    e.found = std::move(found);
    return e;
}

Error Error::invalid_connection(std::uint32_t serial, std::uint32_t line) {
    Error e{Kind::InvalidConnection};
    e.atom = serial;
    e.line = line;
    return e;
}

Error Error::invalid_symbol(std::string text, std::uint32_t line) {
    Error e{Kind::InvalidSymbol};
    e.found = std::move(text);
    e.line = line;
    return e;
}

namespace {
Error ranged(Error::Kind kind, std::uint32_t line, std::size_t start, std::size_t end) {
    Error e{kind};
    e.line = line;
    e.start = std::uint32_t(start);
    e.end = std::uint32_t(end);
    return e;
}
}  // namespace

Error Error::expected_int(std::uint32_t line, std::size_t start, std::size_t end) {
    return ranged(Kind::ExpectedInt, line, start, end);
}
Error Error::expected_float(std::uint32_t line, std::size_t start, std::size_t end) {
    return ranged(Kind::ExpectedFloat, line, start, end);
}
Error Error::atom_charges_should_zip() { return Error{Kind::AtomChargesShouldZip}; }
Error Error::split_character(std::uint32_t line, std::size_t start, std::size_t end) {
    return ranged(Kind::SplitCharacter, line, start, end);
}

std::string message(const Error& e) {
    auto at = [&] { return std::to_string(e.line) + ":" + std::to_string(e.start) + "-" + std::to_string(e.end); };
    switch (e.kind) {
        case Error::Kind::InvalidLineLength:
            return "invalid line length, expected '> " + std::to_string(e.expected_length) + "', found '" +
                   std::to_string(e.found_length) + "'";
        case Error::Kind::InvalidLine: return "invalid line, expected '" + e.expected + "', found '" + e.found + "'";
        case Error::Kind::InvalidConnection:
            return "invalid connection for atom index " + std::to_string(e.atom) +
                   ", references and atom that does not exist";
        case Error::Kind::InvalidSymbol: return "invalid symbol " + e.found;
        case Error::Kind::ExpectedInt: return "expected int at " + at();
        case Error::Kind::ExpectedFloat: return "expected float at " + at();
        case Error::Kind::AtomChargesShouldZip: return "atom charges should zip with atoms";
        case Error::Kind::SplitCharacter: return "non-ASCII character across field boundary at " + at();
    }
    return "invalid PDB text";
}

std::string_view hint(const Error& e) {
    switch (e.kind) {
        case Error::Kind::InvalidSymbol:
            if (!e.found.empty()) return {};
            // Molecular-dynamics programs often leave the element columns blank or end ATOM
            // lines before them; the atom name usually tells the element.
            if (e.found_length > 0 && e.found_length < 77) {
                return "the line ends before columns 77-78 (element symbol); reading with zyk.read(..., lenient=True) "
                       "infers elements from atom names";
            }
            return "columns 77-78 (element symbol) are blank; reading with zyk.read(..., lenient=True) infers elements "
                   "from atom names";
        case Error::Kind::ExpectedFloat: {
            // Only ATOM and HETATM lines have numbers with a point: name the field, since the
            // message gives its range 0-based (and occupancy is often left out).
            struct Field {
                std::uint32_t start;
                std::string_view text;
            };
            static constexpr Field fields[] = {
                {30, "columns 31-38 (x coordinate) are blank or not a number"},
                {38, "columns 39-46 (y coordinate) are blank or not a number"},
                {46, "columns 47-54 (z coordinate) are blank or not a number"},
                {54, "columns 55-60 (occupancy) are blank or not a number"},
                {60, "columns 61-66 (temperature factor) are blank or not a number"},
            };
            for (const Field& f : fields) {
                if (f.start == e.start) return f.text;
            }
            return {};
        }
        default: return {};
    }
}

// ---- field level ----

namespace {

constexpr std::size_t line_width = 80;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_ascii_blank(unsigned char b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); }

// Unicode trimming, with ASCII blanks stripped inline first: fixed-column text is ASCII, and
// whenever a byte beyond ASCII is met the general rule decides.
[[gnu::always_inline]] inline std::string_view trim_field(std::string_view f) {
    std::size_t b = 0, e = f.size();
    while (b < e && is_ascii_blank(static_cast<unsigned char>(f[b]))) ++b;
    while (e > b && is_ascii_blank(static_cast<unsigned char>(f[e - 1]))) --e;
    const std::string_view kept(f.data() + b, e - b);
    if (b < e && (static_cast<unsigned char>(f[b]) >= 0x80 || static_cast<unsigned char>(f[e - 1]) >= 0x80)) {
        return text::trim(kept);
    }
    return kept;
}

// Serial and residue-number fields read past their decimal range in hybrid-36.
constexpr bool hybrid36 = true;

// A field the decimal rule refused, read as hybrid-36 in `width` columns. Kept out of line:
// ordinary files never get here.
template <class T>
[[gnu::noinline, gnu::cold]] std::optional<T> hybrid36_number(std::string_view f, std::size_t width) {
    const auto v = parse_hybrid36(f, width);
    if (!v || *v < std::int64_t(std::numeric_limits<T>::min()) || *v > std::int64_t(std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return T(*v);
}

// Reads the fields of one line in order. Each read traces, checks that the range does not cut
// a character and trims; the first failure is kept and every later read is a no-op, so that a
// record parser reads straight through and looks at `ok()` once.
//
// A `Plain` reader is for lines known to be untraced and ASCII in their first 80 columns (and
// not continued into column 81): no field there can cut a character, so that check is skipped.
// It reads the 80 columns from `columns`, the line itself or a copy padded with blanks to 80
// columns and beyond (so that no field reaches past the end), and hands out text fields as
// views into the line. Fields must lie within the 80 columns.
template <bool Plain = false>
class FieldReader {
public:
    explicit FieldReader(const PaddedLine& line) : line_(line), columns_(line.text.data()) {}
    FieldReader(const PaddedLine& line, const char* columns) : line_(line), columns_(columns) {}

    bool ok() const { return !error_; }
    Error take_error() { return std::move(*error_); }

    [[gnu::always_inline]] std::string_view str(std::size_t start, std::size_t end) {
        std::string_view f;
        (void)begin(start, end, f);
        return f;
    }
    [[gnu::always_inline]] std::optional<std::string_view> opt_str(std::size_t start, std::size_t end) {
        std::string_view f;
        if (!begin(start, end, f) || f.empty()) return std::nullopt;
        return f;
    }
    template <class T, bool Hybrid36 = false>
    [[gnu::always_inline]] T integer(std::size_t start, std::size_t end) {
        std::string_view f;
        if (!begin(start, end, f)) return 0;
        return number<T, Hybrid36>(f, start, end);
    }
    template <bool Hybrid36 = false>
    std::optional<std::int32_t> opt_i32(std::size_t start, std::size_t end) {
        std::string_view f;
        if (!begin(start, end, f) || f.empty()) return std::nullopt;
        const std::int32_t v = number<std::int32_t, Hybrid36>(f, start, end);
        if (error_) return std::nullopt;
        return v;
    }
    [[gnu::always_inline]] float real(std::size_t start, std::size_t end) {
        std::string_view f;
        if (!begin(start, end, f)) return 0;
        const auto v = text::parse_f32(f);
        if (!v) [[unlikely]] {
            error_ = Error::expected_float(line_.number, start, end);
            return 0;
        }
        return *v;
    }
    // A coordinate, occupancy or temperature factor as PDB writers print it ("%8.3f",
    // "%6.2f") is read straight from its columns; any other form takes the general route.
    template <std::size_t Width, std::size_t Decimals>
    [[gnu::always_inline]] float fixed_real(std::size_t start) {
        if constexpr (Plain) {
            float v;
            if (!error_ && text::parse_fixed_field<Width, Decimals>(columns_ + start, v)) [[likely]]
                return v;
        }
        return real(start, start + Width);
    }
    [[gnu::always_inline]] Element element(std::size_t start, std::size_t end) {
        std::string_view f;
        if (!begin(start, end, f)) return Element::X;
        if (auto e = convert::element_from_letters(f)) return *e;
        error_ = Error::invalid_symbol(std::string(f), line_.number);
        return Element::X;
    }
    [[gnu::always_inline]] std::int32_t charge(std::size_t start, std::size_t end) {
        std::string_view f;
        if (!begin(start, end, f) || f.empty()) return 0;
        const auto v = convert::charge_from_text(f);
        if (!v) [[unlikely]] {
            error_ = Error::expected_int(line_.number, start, end);
            return 0;
        }
        return *v;
    }

private:
    [[gnu::always_inline]] bool begin(std::size_t start, std::size_t end, std::string_view& f) {
        if (error_) [[unlikely]]
            return false;
        if constexpr (Plain) {
            // Eight bytes are readable from any field start up to column 73: count the leading
            // blanks at once (their number varies with a number's magnitude, so a loop over
            // them mispredicts).
            const char* const t = columns_;
            if (start + 8 <= line_width) {
                std::uint64_t w;
                std::memcpy(&w, t + start, 8);
                w ^= 0x2020202020202020ULL;  // blanks become zero bytes; the first byte is the lowest
                const std::size_t blanks = w == 0 ? 8 : std::size_t(__builtin_ctzll(w)) / 8;
                start += blanks < end - start ? blanks : end - start;
            }
            f = trim_field(std::string_view(t + start, end - start));
            // The same bytes in the line itself (trimming never keeps a padding blank).
            const std::size_t at = std::min(std::size_t(f.data() - t), line_.text.size());
            f = std::string_view(line_.text.data() + at, f.size());
            return true;
        }
        if (line_.trace) [[unlikely]]
            trace_parser(line_, start, end);
        const std::string_view t = line_.text;
        if ((start < t.size() && is_continuation(t[start])) || (end < t.size() && is_continuation(t[end])))
            [[unlikely]] {
            error_ = Error::split_character(line_.number, start, end);
            return false;
        }
        const std::size_t s = start < t.size() ? start : t.size();
        const std::size_t e = end < t.size() ? end : t.size();
        f = trim_field(std::string_view(t.data() + s, e > s ? e - s : 0));
        return true;
    }
    template <class T, bool Hybrid36 = false>
    T number(std::string_view f, std::size_t start, std::size_t end) {
        const auto v = text::parse_int<T>(f);
        if (!v) [[unlikely]] {
            if constexpr (Hybrid36) {
                if (auto wide = hybrid36_number<T>(f, end - start)) return *wide;
            }
            error_ = Error::expected_int(line_.number, start, end);
            return 0;
        }
        return *v;
    }

    const PaddedLine& line_;
    const char* columns_;
    std::optional<Error> error_;
};

// A public field parser: one read, then its value or its error.
template <class Read>
auto single(const PaddedLine& line, Read&& read)
    -> std::expected<decltype(read(std::declval<FieldReader<>&>())), Error> {
    FieldReader<> r(line);
    auto v = read(r);
    if (!r.ok()) return std::unexpected(r.take_error());
    return v;
}

}  // namespace

std::size_t PaddedLine::padded_size() const {
    // Characters are bytes in ASCII text, the common case, told apart eight bytes at a time.
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        any |= w;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    if ((any & 0x8080808080808080ULL) == 0) return std::max(text.size(), line_width);
    if (text.size() >= line_width) {
        const std::size_t chars = text::char_count(text);
        return chars < line_width ? text.size() + (line_width - chars) : text.size();
    }
    return text.size() + (line_width - text::char_count(text));
}

std::string PaddedLine::padded() const {
    std::string s(text);
    s.append(padded_size() - text.size(), ' ');
    return s;
}

std::string_view PaddedLine::raw(std::size_t start, std::size_t end) const {
    const std::size_t s = std::min(start, text.size());
    const std::size_t e = std::min(std::max(end, s), text.size());
    return text.substr(s, e - s);
}

void trace_parser(const PaddedLine& line, std::size_t start, std::size_t end) {
    if (!line.trace) return;
    ZYK_DEBUG(log::target_pdb, line.padded());
    ZYK_DEBUG(log::target_pdb, std::string(start, ' ') + std::string(end > start ? end - start : 0, '^'));
    ZYK_DEBUG(log::target_pdb, [&] {
        // The field as it stands in the padded line, ending at column `end`.
        std::string value(line.raw(start, end));
        const std::size_t have = std::min(std::max(end, start), line.text.size()) - std::min(start, line.text.size());
        if (end > start && have < end - start) value.append(end - start - have, ' ');
        std::string out;
        text::append_right(out, value, end);
        return out;
    }());
}

std::expected<std::string_view, Error> parse_str(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.str(start, end); });
}

std::expected<std::optional<std::string_view>, Error> parse_opt_str(const PaddedLine& line, std::size_t start,
                                                                    std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.opt_str(start, end); });
}

std::expected<std::int32_t, Error> parse_i32(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.integer<std::int32_t>(start, end); });
}

std::expected<std::optional<std::int32_t>, Error> parse_opt_i32(const PaddedLine& line, std::size_t start,
                                                                std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.opt_i32(start, end); });
}

std::expected<std::uint32_t, Error> parse_u32(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.integer<std::uint32_t>(start, end); });
}

std::expected<std::int32_t, Error> parse_hybrid36_i32(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.integer<std::int32_t, hybrid36>(start, end); });
}

std::expected<std::uint32_t, Error> parse_hybrid36_u32(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.integer<std::uint32_t, hybrid36>(start, end); });
}

std::expected<float, Error> parse_f32(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.real(start, end); });
}

std::expected<Element, Error> parse_element(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.element(start, end); });
}

std::expected<std::int32_t, Error> parse_opt_charge(const PaddedLine& line, std::size_t start, std::size_t end) {
    return single(line, [&](FieldReader<>& r) { return r.charge(start, end); });
}

std::string ins_code_or_tilde(std::string_view code) { return code.empty() ? std::string("~") : std::string(code); }

// ---- record parsers ----

namespace {

template <bool Plain>
std::expected<void, Error> read_atom_fields(const PaddedLine& line, const char* columns, AtomFields& out) {
    FieldReader<Plain> r(line, columns);
    out.serial = r.template integer<std::uint32_t, hybrid36>(6, 11);
    out.name = r.str(12, 16);
    out.alt_loc = r.opt_str(16, 17);
    out.res_name = r.str(17, 20);
    out.chain_id = r.str(21, 22);
    out.res_seq = r.template integer<std::int32_t, hybrid36>(22, 26);
    out.i_code = r.opt_str(26, 27);
    out.x = r.template fixed_real<8, 3>(30);
    out.y = r.template fixed_real<8, 3>(38);
    out.z = r.template fixed_real<8, 3>(46);
    out.occupancy = r.template fixed_real<6, 2>(54);
    out.temp_factor = r.template fixed_real<6, 2>(60);
    out.seg_id = r.opt_str(72, 76);
    out.element = r.element(76, 78);
    out.charge = r.charge(78, 80);
    if (!r.ok()) return std::unexpected(r.take_error());
    return {};
}

// ASCII in columns 1-80, and column 81 (if any) not the rest of a character.
bool is_ascii_80(std::string_view t) {
    const std::size_t n = std::min(t.size(), line_width);
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(t[i]) >= 0x80) return false;
    }
    return t.size() <= line_width || !is_continuation(t[line_width]);
}

// ---- the common form of an ATOM line, read from the classes of its 80 columns ----
//
// The 80 columns (blanks past the end of a shorter line) are loaded as five 16-byte vectors and
// classified at once: which are digits, spaces, minus signs, and whether any byte is not ASCII
// or a control character (a tab, say: such a line takes the field reader). A field's form is
// then a few operations on its bits of those masks, and its value comes from its bytes, taken
// from the vectors.

// Bit i: column i + 1; columns 1-64 in `low`, 65-80 in `high`.
struct Mask {
    std::uint64_t low = 0, high = 0;
    void set(int chunk, unsigned bits16) {
        if (chunk < 4) {
            low |= std::uint64_t(bits16) << (16 * chunk);
        } else {
            high = bits16;
        }
    }
};

struct ColumnClasses {
    __m128i v[5];
    Mask digit, space, minus;
    bool plain = false;  // ASCII without control characters
};

// The first `n` columns of `c` (80 readable bytes), the rest blanks, classified.
[[gnu::always_inline]] inline void classify(const char* c, std::size_t n, ColumnClasses& k) {
    const __m128i below_zero = _mm_set1_epi8('0' - 1), above_nine = _mm_set1_epi8('9' + 1);
    const __m128i spaces = _mm_set1_epi8(' '), minuses = _mm_set1_epi8('-');
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Bytes below a space as signed bytes: control characters and every byte beyond ASCII.
    __m128i unusual = _mm_setzero_si128();
    for (int i = 0; i < 5; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + std::ptrdiff_t{16} * i));
        if (n < 16 * std::size_t(i) + 16) {
            const auto left = std::max<std::ptrdiff_t>(-1, std::ptrdiff_t(n) - 16 * std::ptrdiff_t(i));
            const __m128i keep = _mm_cmplt_epi8(index, _mm_set1_epi8(char(left)));
            v = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, spaces));
        }
        k.v[i] = v;
        unusual = _mm_or_si128(unusual, _mm_cmplt_epi8(v, spaces));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, below_zero), _mm_cmplt_epi8(v, above_nine));
        k.digit.set(i, unsigned(_mm_movemask_epi8(digit)));
        k.space.set(i, unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, spaces))));
        k.minus.set(i, unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, minuses))));
    }
    k.plain = _mm_movemask_epi8(unusual) == 0;
}

// Bytes `Pos` to `Pos + 7` of the columns, the first in the lowest byte.
template <std::size_t Pos>
[[gnu::always_inline]] inline std::uint64_t word(const ColumnClasses& k) {
    static_assert(Pos + 8 <= line_width);
    constexpr int i = int(Pos / 16), o = int(Pos % 16);
    if constexpr (o == 0) {
        return std::uint64_t(_mm_cvtsi128_si64(k.v[i]));
    } else if constexpr (o <= 8) {
        return std::uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(k.v[i], o)));
    } else {
        return std::uint64_t(
            _mm_cvtsi128_si64(_mm_or_si128(_mm_srli_si128(k.v[i], o), _mm_slli_si128(k.v[i + 1], 16 - o))));
    }
}

// The bits of columns `Pos` to `Pos + Width - 1` (0-based), the first in the lowest bit.
template <std::size_t Pos, std::size_t Width>
[[gnu::always_inline]] inline unsigned bits(const Mask& m) {
    static_assert(Width <= 8 && Pos + Width <= line_width);
    std::uint64_t b;
    if constexpr (Pos >= 64) {
        b = m.high >> (Pos - 64);
    } else if constexpr (Pos + Width <= 64) {
        b = m.low >> Pos;
    } else {
        b = (m.low >> Pos) | (m.high << (64 - Pos));
    }
    return unsigned(b) & ((1U << Width) - 1);
}

// ---- the numbers of a common ATOM line, all at once ----
//
// Serial (columns 7-11), residue number (23-26), x, y, z (31-54, "%8.3f"), occupancy and
// temperature factor (55-66, "%6.2f"). Their forms are checked on one 64-bit word of each class
// mask starting at column 7, and their values come from the column bytes in four SSE2 registers
// of two 8-byte windows each, one window per number: the digits of a window weighed by their
// places (the point and everything outside the field weigh 0) and summed pairwise in three
// multiply-add steps.

// Bit i: column 7 + i, from the masks of columns 1-64 and 65-80.
[[gnu::always_inline]] inline std::uint64_t from_column_7(const Mask& m) { return (m.low >> 6) | (m.high << 58); }

// Columns (1-based, inclusive) as bits of a word starting at column 7.
constexpr std::uint64_t columns(int first, int last) {
    std::uint64_t m = 0;
    for (int c = first; c <= last; ++c) m |= std::uint64_t{1} << (c - 7);
    return m;
}

// The integer parts of the numbers (before the point, or the whole number); the last column of
// each; the points; the decimals.
constexpr std::uint64_t integer_parts = columns(7, 11) | columns(23, 26) | columns(31, 34) | columns(39, 42) |
                                        columns(47, 50) | columns(55, 57) | columns(61, 63);
constexpr std::uint64_t integer_ends = columns(11, 11) | columns(26, 26) | columns(34, 34) | columns(42, 42) |
                                       columns(50, 50) | columns(57, 57) | columns(63, 63);
constexpr std::uint64_t decimals =
    columns(36, 38) | columns(44, 46) | columns(52, 54) | columns(59, 60) | columns(65, 66);
// Columns 35, 43, 51, 58 and 64, as bits of the columns 33-64 (the third and fourth vectors).
constexpr unsigned points = (1U << 2) | (1U << 10) | (1U << 18) | (1U << 25) | (1U << 31);

// Whether every number has its common form: an integer part of spaces, at most one '-' right
// before its digits, and digits up to its last column (the serial unsigned); the real numbers
// a point and their decimals all digits.
[[gnu::always_inline]] inline bool numbers_have_common_form(const ColumnClasses& k) {
    const std::uint64_t digit = from_column_7(k.digit), space = from_column_7(k.space),
                        minus = from_column_7(k.minus) & integer_parts;
    const unsigned point = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(k.v[2], _mm_set1_epi8('.')))) |
                           (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(k.v[3], _mm_set1_epi8('.')))) << 16);
    // A digit is followed by a digit up to the end of its integer part, and a '-' by a digit.
    const std::uint64_t continued = ((digit & integer_parts & ~integer_ends) | minus) << 1;
    return (digit & integer_ends) == integer_ends && (continued & ~digit) == 0 && (minus & columns(7, 11)) == 0 &&
           ((space | digit | minus) & integer_parts) == integer_parts && (digit & decimals) == decimals &&
           (point & points) == points;
}

// Bytes `from` on of the columns (0-based; 80 bytes in five vectors), in the low half.
template <int From>
[[gnu::always_inline]] inline __m128i window(const ColumnClasses& k) {
    constexpr int i = From / 16, o = From % 16;
    if constexpr (o == 0) {
        return k.v[i];
    } else if constexpr (o <= 8) {
        return _mm_srli_si128(k.v[i], o);
    } else {
        return _mm_or_si128(_mm_srli_si128(k.v[i], o), _mm_slli_si128(k.v[i + 1], 16 - o));
    }
}

// The place weights of the first step, per byte of a window, summed in pairs: "%8.3f" (digits
// 1-4 and 6-8 of 8), "%6.2f" in the last six bytes, five digits and four digits in the last bytes.
using PairWeights = std::array<std::int16_t, 8>;
constexpr PairWeights real83{10, 1, 10, 1, 0, 1, 10, 1}, real62{0, 0, 10, 1, 1, 0, 10, 1},
    int5{0, 0, 0, 1, 10, 1, 10, 1}, int4{0, 0, 0, 0, 10, 1, 10, 1}, unused{};

[[gnu::always_inline]] inline __m128i vector_of(const PairWeights& w) {
    return _mm_setr_epi16(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Two windows of eight digit bytes (0-9, the rest weighing 0) to their four pair sums each, then
// to two numbers each (the high pairs, the low pairs): values below 10000.
[[gnu::always_inline]] inline __m128i two_step(__m128i windows, const PairWeights& low_window,
                                               const PairWeights& high_window) {
    const __m128i digits = _mm_subs_epu8(windows, _mm_set1_epi8('0'));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), vector_of(low_window));
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), vector_of(high_window));
    return _mm_madd_epi16(_mm_packs_epi32(low, high), _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
}

struct Numbers {
    float x, y, z, occupancy, temp_factor;
    std::uint32_t serial;
    std::int32_t res_seq;
};

// The numbers of a line whose numbers have their common form.
[[gnu::always_inline]] inline Numbers read_numbers(const ColumnClasses& k) {
    // Windows: x | y, z | occupancy, temperature factor | serial, residue number | nothing.
    const __m128i xy = window<30>(k);
    const __m128i zo = _mm_unpacklo_epi64(window<46>(k), window<52>(k));
    const __m128i ts = _mm_unpacklo_epi64(window<58>(k), window<3>(k));
    const __m128i r = window<18>(k);
    const __m128i a = two_step(xy, real83, real83), b = two_step(zo, real83, real62);
    const __m128i c = two_step(ts, real62, int5), d = two_step(r, int4, unused);
    // Third step: high part times the places of the low part.
    const __m128i xyzo = _mm_madd_epi16(_mm_packs_epi32(a, b), _mm_setr_epi16(1000, 1, 1000, 1, 1000, 1, 1000, 1));
    const __m128i tsr = _mm_madd_epi16(_mm_packs_epi32(c, d), _mm_setr_epi16(1000, 1, 10000, 1, 0, 1, 0, 0));
    // Exact: the values stay below 2^24, and one division rounds as the general parser's does.
    alignas(16) float reals[4];
    _mm_store_ps(reals, _mm_div_ps(_mm_cvtepi32_ps(xyzo), _mm_setr_ps(1000.0f, 1000.0f, 1000.0f, 100.0f)));
    alignas(16) std::int32_t ints[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ints), tsr);
    return {reals[0], reals[1], reals[2], reals[3], float(ints[0]) / 100.0f, std::uint32_t(ints[1]), ints[2]};
}

// `value`, negated when a '-' stands in `field` (columns as bits from column 7).
[[gnu::always_inline]] inline float signed_by(float value, std::uint64_t minus, std::uint64_t field) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) ^ (std::uint32_t((minus & field) != 0) << 31));
}

// A text field trimmed of blanks (spaces: a line with other blanks is never read here), as a
// view into the line itself.
template <std::size_t Pos, std::size_t Width>
[[gnu::always_inline]] inline std::string_view text_field(const PaddedLine& line, const ColumnClasses& k) {
    const unsigned kept = ~bits<Pos, Width>(k.space) & ((1U << Width) - 1);
    if (kept == 0) return std::string_view(line.text.data() + std::min(Pos, line.text.size()), 0);
    const auto first = std::size_t(__builtin_ctz(kept));
    const auto last = std::size_t(31 - __builtin_clz(kept));
    return std::string_view(line.text.data() + Pos + first, last - first + 1);
}

template <std::size_t Pos, std::size_t Width>
[[gnu::always_inline]] inline std::optional<std::string_view> optional_text_field(const PaddedLine& line,
                                                                                  const ColumnClasses& k) {
    const std::string_view f = text_field<Pos, Width>(line, k);
    if (f.empty()) return std::nullopt;
    return f;
}

// The element of columns 77-78 as one or two letters with a space before or after a single one:
// their pair of bytes indexes a table of element_from_letters' answers (0: any other text, left
// to the field reader; else the code + 1).
std::optional<Element> element_field(const ColumnClasses& k) {
    // 0 for a space, 1-26 for a letter of either case, 27 for any other byte.
    static constexpr auto letter = [] {
        std::array<std::uint8_t, 256> t{};
        t.fill(27);
        t[' '] = 0;
        for (std::size_t i = 0; i < 26; ++i) t['A' + i] = t['a' + i] = std::uint8_t(i + 1);
        return t;
    }();
    static const auto table = [] {
        std::array<std::uint8_t, std::size_t{28} * 28> t{};
        for (std::size_t a = 0; a < 27; ++a) {
            for (std::size_t b = 0; b < 27; ++b) {
                if (a == 0 && b == 0) continue;
                // The field trimmed: the letters without the space.
                std::string text;
                if (a) text.push_back(char('A' + int(a) - 1));
                if (b) text.push_back(char('A' + int(b) - 1));
                if (const auto e = convert::element_from_letters(text)) {
                    t[a * 28 + b] = std::uint8_t(element_code(*e) + 1);
                }
            }
        }
        return t;
    }();
    const std::uint64_t w = word<72>(k);
    const std::uint8_t code = table[std::size_t{letter[(w >> 32) & 0xFF]} * 28 + letter[(w >> 40) & 0xFF]];
    if (code == 0) return std::nullopt;
    return static_cast<Element>(code - 1);
}

// Reads an ATOM line whose fields all have their common form: numbers right-aligned as PDB
// writers print them, the element as one or two letters, no charge. Returns false, having set
// some fields, for any other line.
bool read_common_atom(const PaddedLine& line, const ColumnClasses& k, AtomFields& out) {
    if (!numbers_have_common_form(k)) return false;
    const Numbers n = read_numbers(k);
    const std::uint64_t minus = from_column_7(k.minus);
    out.serial = n.serial;
    out.res_seq = (minus & columns(23, 26)) != 0 ? -n.res_seq : n.res_seq;
    out.x = signed_by(n.x, minus, columns(31, 34));
    out.y = signed_by(n.y, minus, columns(39, 42));
    out.z = signed_by(n.z, minus, columns(47, 50));
    out.occupancy = signed_by(n.occupancy, minus, columns(55, 57));
    out.temp_factor = signed_by(n.temp_factor, minus, columns(61, 63));
    if (bits<78, 2>(k.space) != 3) return false;  // a charge
    const auto e = element_field(k);
    if (!e) return false;
    out.element = *e;
    out.charge = 0;
    out.name = text_field<12, 4>(line, k);
    out.alt_loc = optional_text_field<16, 1>(line, k);
    out.res_name = text_field<17, 3>(line, k);
    out.chain_id = text_field<21, 1>(line, k);
    out.i_code = optional_text_field<26, 1>(line, k);
    out.seg_id = optional_text_field<72, 4>(line, k);
    return true;
}

}  // namespace

std::expected<void, Error> parse_atom_fields(const PaddedLine& line, AtomFields& out) {
    if (!line.trace) {
        // The first 80 columns, read from the text itself where it goes on that far; a line that
        // ends early (as many programs write them) otherwise from a copy padded with blanks.
        const std::string_view t = line.text;
        const std::size_t n = t.size();
        char padded[line_width + 8];
        const bool copied = n < line_width && line.readable < line_width;
        if (copied) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, t.data(), n);
        }
        ColumnClasses k;
        classify(copied ? padded : t.data(), std::min(n, line_width), k);
        if (k.plain && (n <= line_width || !is_continuation(t[line_width])) && read_common_atom(line, k, out))
            [[likely]] {
            return {};
        }
        // ASCII in its 80 columns, and column 81 not the rest of a character.
        if (is_ascii_80(t)) {
            if (n >= line_width) return read_atom_fields<true>(line, t.data(), out);
            if (!copied) {
                std::memset(padded, ' ', sizeof padded);
                std::memcpy(padded, t.data(), n);
            }
            return read_atom_fields<true>(line, padded, out);
        }
    }
    return read_atom_fields<false>(line, line.text.data(), out);
}

namespace {

std::optional<std::string> to_owned(const std::optional<std::string_view>& v) {
    if (!v) return std::nullopt;
    return std::string(*v);
}

std::expected<Atom, Error> atom_record(const PaddedLine& line, bool hetatm) {
    AtomFields f;
    if (auto ok = parse_atom_fields(line, f); !ok) return std::unexpected(std::move(ok.error()));
    Atom a;
    a.serial = f.serial;
    a.name = std::string(f.name);
    a.alt_loc = to_owned(f.alt_loc);
    a.res_name = std::string(f.res_name);
    a.chain_id = std::string(f.chain_id);
    a.res_seq = f.res_seq;
    a.i_code = to_owned(f.i_code);
    a.x = f.x;
    a.y = f.y;
    a.z = f.z;
    a.occupancy = f.occupancy;
    a.temp_factor = f.temp_factor;
    a.seg_id = to_owned(f.seg_id);
    a.element = f.element;
    a.charge = f.charge;
    a.hetatm = hetatm;
    return a;
}

}  // namespace

std::expected<Atom, Error> try_from_atom(const PaddedLine& line) { return atom_record(line, false); }
std::expected<Atom, Error> try_from_hetatm(const PaddedLine& line) { return atom_record(line, true); }

Ter try_from_ter(const PaddedLine& line) {
    // Never fails: each field is read on its own, and an unreadable one is 0 or empty.
    Ter t;
    t.serial = parse_hybrid36_u32(line, 6, 11).value_or(0);
    t.res_name = std::string(parse_str(line, 17, 20).value_or(std::string_view{}));
    t.chain_id = std::string(parse_str(line, 21, 22).value_or(std::string_view{}));
    t.res_seq = parse_hybrid36_i32(line, 22, 26).value_or(0);
    return t;
}

std::expected<void, Error> parse_conect(const PaddedLine& line, std::vector<std::uint32_t>& out) {
    FieldReader<> r(line);
    const std::size_t size = line.padded_size();
    for (std::size_t start = 6; start + 5 <= size; start += 5) {
        const std::string_view text = r.str(start, start + 5);
        if (!r.ok() || text.empty()) break;
        auto v = text::parse_int<std::uint32_t>(text);
        if (!v) [[unlikely]] {
            const auto wide = hybrid36_number<std::uint32_t>(text, 5);
            if (!wide) return std::unexpected(Error::expected_int(line.number, start, start + 5));
            v = *wide;
        }
        out.push_back(*v);
    }
    if (!r.ok()) return std::unexpected(r.take_error());
    return {};
}

std::expected<Conect, Error> try_from_conect(const PaddedLine& line) {
    Conect c;
    c.serials.reserve(15);
    if (auto ok = parse_conect(line, c.serials); !ok) return std::unexpected(std::move(ok.error()));
    return c;
}

std::expected<Helix, Error> try_from_helix(const PaddedLine& line) {
    FieldReader<> r(line);
    Helix h;
    h.ser_num = r.integer<std::int32_t>(7, 10);
    h.helix_id = r.str(11, 14);
    h.init_res_name = r.str(15, 18);
    h.init_chain_id = r.str(19, 20);
    h.init_seq_num = r.integer<std::int32_t, hybrid36>(21, 25);
    h.init_i_code = ins_code_or_tilde(r.str(25, 26));
    h.end_res_name = r.str(27, 30);
    h.end_chain_id = r.str(31, 32);
    h.end_seq_num = r.integer<std::int32_t, hybrid36>(33, 37);
    h.end_i_code = ins_code_or_tilde(r.str(37, 38));
    h.helix_class = r.opt_i32(38, 40).value_or(0);
    h.length = r.opt_i32(71, 76).value_or(0);
    if (!r.ok()) return std::unexpected(r.take_error());
    return h;
}

std::expected<Sheet, Error> try_from_sheet(const PaddedLine& line) {
    FieldReader<> r(line);
    Sheet s;
    s.strand = r.integer<std::int32_t>(7, 10);
    s.sheet_id = r.str(11, 14);
    s.num_strands = r.opt_i32(14, 16).value_or(0);
    s.init_res_name = r.str(17, 20);
    s.init_chain_id = r.str(21, 22);
    s.init_seq_num = r.integer<std::int32_t, hybrid36>(22, 26);
    s.init_i_code = ins_code_or_tilde(r.str(26, 27));
    s.end_res_name = r.str(28, 31);
    s.end_chain_id = r.str(32, 33);
    s.end_seq_num = r.integer<std::int32_t, hybrid36>(33, 37);
    s.end_i_code = ins_code_or_tilde(r.str(37, 38));
    s.sense = r.opt_i32(38, 40).value_or(0);
    s.cur_atom = r.str(41, 45);
    s.cur_res_name = r.str(45, 48);
    s.cur_chain_id = r.str(49, 50);
    s.cur_res_seq = r.opt_i32<hybrid36>(50, 54).value_or(0);
    s.cur_i_code = ins_code_or_tilde(r.str(54, 55));
    s.prev_atom = r.str(56, 60);
    s.prev_res_name = r.str(60, 63);
    s.prev_chain_id = r.str(64, 65);
    s.prev_res_seq = r.opt_i32<hybrid36>(65, 69).value_or(0);
    s.prev_i_code = ins_code_or_tilde(r.str(69, 70));
    if (!r.ok()) return std::unexpected(r.take_error());
    return s;
}

std::expected<Seqres, Error> try_from_seqres(const PaddedLine& line) {
    FieldReader<> r(line);
    Seqres s;
    s.ser_num = r.integer<std::uint32_t>(7, 10);
    s.chain_id = r.str(11, 12);
    s.num_res = r.integer<std::uint32_t>(13, 17);
    const std::size_t size = line.padded_size();
    for (std::size_t start = 19; r.ok() && start + 3 <= size; start += 4) {
        const std::string_view name = r.str(start, start + 3);
        if (!r.ok() || name.empty()) break;
        s.res_names.emplace_back(name);
    }
    if (!r.ok()) return std::unexpected(r.take_error());
    return s;
}

std::expected<Dbref, Error> try_from_dbref(const PaddedLine& line) {
    FieldReader<> r(line);
    Dbref d;
    d.chain_id = r.str(12, 13);
    d.seq_begin = r.integer<std::int32_t>(14, 18);
    if (!r.ok()) return std::unexpected(r.take_error());
    return d;
}

// ---- dispatch ----

namespace {

// The first six bytes of a line as one number, for comparing record names at once.
constexpr std::uint64_t name_code(std::string_view name) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 6; ++i) v |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
    return v;
}

}  // namespace

std::expected<RecordKind, Error> record_kind_of_any(std::string_view line) {
    const std::size_t n = line.size();
    if (n <= 2) return std::unexpected(Error::invalid_line_length(3, n));
    if (n == 3) {
        if (line == "END") return RecordKind::End;
        if (line == "TER") return RecordKind::Other;
        return std::unexpected(Error::invalid_line("END", std::string(line)));
    }
    if (n < 6) return std::unexpected(Error::invalid_line_length(6, n));
    std::uint64_t code = 0;
    std::memcpy(&code, line.data(), 6);  // little-endian, like name_code
    switch (code) {
        case name_code("ATOM  "):
        case name_code("HETATM"): return RecordKind::Atom;
        case name_code("HELIX "): return RecordKind::Helix;
        case name_code("SEQRES"): return RecordKind::Seqres;
        case name_code("SHEET "): return RecordKind::Sheet;
        case name_code("DBREF "): return RecordKind::Dbref;
        case name_code("CONECT"): return RecordKind::Conect;
        case name_code("TER   "): return RecordKind::Ter;
        case name_code("MODEL "): return RecordKind::Model;
        case name_code("ENDMDL"): return RecordKind::Endmdl;
        case name_code("END   "): return RecordKind::End;
        default: return RecordKind::Other;
    }
}

std::expected<Line, Error> Line::try_from(std::string_view text, std::uint32_t line_number) {
    auto kind = record_kind(text);
    if (!kind) {
        kind.error().locate(line_number, text.size());
        return std::unexpected(std::move(kind.error()));
    }
    const PaddedLine line{text, line_number, log::enabled(log::Level::Debug)};
    auto wrap = [&](auto&& r) -> std::expected<Line, Error> {
        if (!r) {
            r.error().locate(line_number, text.size());
            return std::unexpected(std::move(r.error()));
        }
        return Line{std::move(*r)};
    };
    switch (*kind) {
        case RecordKind::Seqres: return wrap(try_from_seqres(line));
        case RecordKind::Dbref: return wrap(try_from_dbref(line));
        case RecordKind::Helix: return wrap(try_from_helix(line));
        case RecordKind::Sheet: return wrap(try_from_sheet(line));
        case RecordKind::Atom: return wrap(text[0] == 'H' ? try_from_hetatm(line) : try_from_atom(line));
        case RecordKind::Conect: return wrap(try_from_conect(line));
        case RecordKind::Ter: return Line{try_from_ter(line)};
        case RecordKind::Other: return Line{Other{text.size() == 3 ? std::string(text) : line.padded()}};
        case RecordKind::Model: return Line{Model{}};
        case RecordKind::Endmdl: return Line{Endmdl{}};
        case RecordKind::End: return Line{End{}};
    }
    return Line{Other{std::string(text)}};
}

// ---- printing ----

namespace {

// Numbers print as ASCII, so bytes are characters. They are formatted aside (short enough
// for the string's inline buffer) and padded in front, not shifted into place afterwards.
void append_number_right(std::string& out, std::string_view number, std::size_t width) {
    if (number.size() < width) out.append(width - number.size(), ' ');
    out += number;
}

template <class T>
void append_int_right(std::string& out, T v, std::size_t width) {
    std::string number;
    text::append_int(number, v);
    append_number_right(out, number, width);
}

template <class T>
std::string int_right(T v, std::size_t width) {
    std::string s;
    append_int_right(s, v, width);
    return s;
}

// Builds a line field by field at fixed 1-based columns (in characters), each field cut to
// its width; gaps are blanks.
class Columns {
public:
    explicit Columns(std::string& out) : out_(out) {}

    void put(std::size_t column, std::string_view text, std::size_t width) {
        pad_to(column - 1);
        const std::string_view cut = text::prefix_chars(text, width);
        out_ += cut;
        col_ += text::char_count(cut);
    }
    void pad_to(std::size_t col) {
        if (col_ < col) {
            out_.append(col - col_, ' ');
            col_ = col;
        }
    }

private:
    std::string& out_;
    std::size_t col_ = 0;
};

// Column text of an insertion code in HELIX and SHEET lines: "~" means none.
std::string_view code_text(std::string_view code) { return code == "~" ? std::string_view{} : code; }

// The message for a number its columns cannot hold, naming what it numbers:
// residue number -1000 of "ALA" does not fit columns 23-26
std::string does_not_fit(std::string_view what, std::int64_t v, std::string_view owner, std::size_t column,
                         std::size_t width) {
    std::string s(what);
    s.push_back(' ');
    text::append_int(s, v);
    if (!owner.empty()) {
        s += " of ";
        s += owner;
    }
    s += " does not fit columns ";
    text::append_int(s, column);
    s.push_back('-');
    text::append_int(s, column + width - 1);
    return s;
}

// A residue number right-aligned in the four columns from `column` (hybrid-36 past 9999).
std::expected<std::string, std::string> residue_number_text(std::int32_t v, std::string_view res_name,
                                                            std::size_t column) {
    std::string s;
    if (!append_hybrid36(s, v, 4)) {
        return std::unexpected(does_not_fit("residue number", v, text::quoted(res_name), column, 4));
    }
    return s;
}

std::string charge_text(std::int32_t charge) {
    if (charge == 0) return {};
    std::string s;
    text::append_int(s, charge < 0 ? -std::int64_t(charge) : std::int64_t(charge));
    s.push_back(charge < 0 ? '-' : '+');
    return s;
}

}  // namespace

namespace {

// An atom line is printed straight into room for the longest one. Its most bytes: 80 columns, up to three
// more for each character of the text fields (name 4, alternate location 1, residue name 3,
// chain 1, insertion code 1, segment 4: 14 characters of up to 4 bytes), and coordinates past
// their columns (a float prints at most 39 digits before the point: 44 bytes for the widest).
constexpr std::size_t max_atom_line = line_width + std::size_t{3} * 14 + std::size_t{5} * (44 - 6);

// The first `width` characters of `s` at `q`, padded with blanks to `width` characters on the
// side `align` leaves free; returns the end.
[[gnu::noinline]] char* put_text(char* q, std::string_view s, std::size_t width, text::Align align) {
    const std::string_view cut = text::prefix_chars(s, width);
    const std::size_t pad = width - text::char_count(cut);
    if (align == text::Align::Right) q = static_cast<char*>(std::memset(q, ' ', pad)) + pad;
    std::memcpy(q, cut.data(), cut.size());
    q += cut.size();
    if (align == text::Align::Left) q = static_cast<char*>(std::memset(q, ' ', pad)) + pad;
    return q;
}

bool is_ascii(std::string_view s) {
    unsigned char high = 0;
    for (char c : s) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// The same for the short fields of an atom line, with their common case inline: ASCII text that
// fits its columns (bytes are then characters).
template <std::size_t Width, text::Align Align>
char* put_text(char* q, std::string_view s) {
    if (s.size() <= Width) {
        std::memset(q, ' ', Width);
        char* at = Align == text::Align::Right ? q + (Width - s.size()) : q;
        unsigned char high = 0;
        for (char c : s) {
            high |= static_cast<unsigned char>(c);
            *at++ = c;
        }
        if (high < 0x80) return q + Width;
    }
    return put_text(q, s, Width, Align);
}

// A value the fixed-point field cannot hold in its columns (or not finite), printed in full.
template <int Decimals, std::size_t Width>
[[gnu::noinline, gnu::cold]] char* put_wide_fixed(char* q, float v) {
    std::string s;
    text::append_fixed_right<Decimals, Width>(s, v);
    std::memcpy(q, s.data(), s.size());
    return q + s.size();
}

template <int Decimals, std::size_t Width>
char* put_fixed(char* q, float v) {
    if (text::put_fixed_right<Decimals, Width>(q, v)) [[likely]]
        return q + Width;
    return put_wide_fixed<Decimals, Width>(q, v);
}

// Columns 79-80: the magnitude and the sign ("2-"), blank for no charge, cut to two characters.
char* put_charge(char* q, std::int32_t charge) {
    if (charge == 0) {
        std::memcpy(q, "  ", 2);
        return q + 2;
    }
    if (charge >= -9 && charge <= 9) {
        q[0] = char('0' + (charge < 0 ? -charge : charge));
        q[1] = charge < 0 ? '-' : '+';
        return q + 2;
    }
    return put_text(q, charge_text(charge), 2, text::Align::Right);
}

// The atom line at `line`, returning its end; nullptr when the serial or the residue number
// does not fit its columns.
char* put_atom(char* line, const AtomView& a, std::size_t name_chars) {
    std::memcpy(line, a.hetatm ? "HETATM" : "ATOM  ", 6);
    if (!put_hybrid36<5>(line + 6, a.serial)) [[unlikely]]
        return nullptr;
    char* q = line + 11;
    *q++ = ' ';
    if (name_chars == 4) {
        std::memcpy(q, a.name.data(), a.name.size());
        q += a.name.size();
    } else {
        *q++ = ' ';
        q = put_text<3, text::Align::Left>(q, a.name);
    }
    q = put_text<1, text::Align::Left>(q, a.alt_loc);
    q = put_text<3, text::Align::Right>(q, a.res_name);
    *q++ = ' ';
    q = put_text<1, text::Align::Right>(q, a.chain_id);
    if (!put_hybrid36<4>(q, a.res_seq)) [[unlikely]]
        return nullptr;
    q += 4;
    q = put_text<1, text::Align::Left>(q, a.i_code);
    std::memcpy(q, "   ", 3);
    q += 3;
    q = put_fixed<3, 8>(q, a.x);
    q = put_fixed<3, 8>(q, a.y);
    q = put_fixed<3, 8>(q, a.z);
    q = put_fixed<2, 6>(q, a.occupancy);
    q = put_fixed<2, 6>(q, a.temp_factor);
    std::memcpy(q, "      ", 6);
    q += 6;
    q = put_text<4, text::Align::Left>(q, a.seg_id);
    q = put_text<2, text::Align::Right>(q, element_symbol(a.element));
    return put_charge(q, a.charge);
}

}  // namespace

AtomView::AtomView(const Atom& a)
    : serial(a.serial),
      name(a.name),
      alt_loc(a.alt_loc ? std::string_view(*a.alt_loc) : std::string_view{}),
      res_name(a.res_name),
      chain_id(a.chain_id),
      res_seq(a.res_seq),
      i_code(a.i_code ? std::string_view(*a.i_code) : std::string_view{}),
      x(a.x),
      y(a.y),
      z(a.z),
      occupancy(a.occupancy),
      temp_factor(a.temp_factor),
      seg_id(a.seg_id ? std::string_view(*a.seg_id) : std::string_view{}),
      element(a.element),
      charge(a.charge),
      hetatm(a.hetatm) {}

std::expected<void, std::string> append_atom(std::string& out, const Atom& atom) {
    return append_atom(out, AtomView(atom));
}

std::expected<void, std::string> append_atom(std::string& out, const AtomView& a) {
    const std::size_t name_chars = a.name.size() <= 4 && is_ascii(a.name) ? a.name.size() : text::char_count(a.name);
    if (name_chars > 4) return std::unexpected("atom name " + text::quoted(a.name) + " is longer than 4 characters");
    // The line is printed straight into `out`, into room for the longest one.
    const std::size_t mark = out.size();
    bool fits = true;
    out.resize_and_overwrite(mark + max_atom_line, [&](char* text, std::size_t) {
        char* end = put_atom(text + mark, a, name_chars);
        fits = end != nullptr;
        return fits ? std::size_t(end - text) : mark;
    });
    if (fits) [[likely]]
        return {};
    if (std::int64_t(a.serial) > hybrid36_max(5)) {
        return std::unexpected(does_not_fit("serial", a.serial, "atom " + text::quoted(a.name), 7, 5));
    }
    return std::unexpected(does_not_fit("residue number", a.res_seq, text::quoted(a.res_name), 23, 4));
}

std::expected<void, std::string> append_helix(std::string& out, const Helix& h) {
    const auto init_seq = residue_number_text(h.init_seq_num, h.init_res_name, 22);
    if (!init_seq) return std::unexpected(init_seq.error());
    const auto end_seq = residue_number_text(h.end_seq_num, h.end_res_name, 34);
    if (!end_seq) return std::unexpected(end_seq.error());
    Columns c(out);
    c.put(1, "HELIX ", 6);
    c.put(8, int_right(h.ser_num, 3), 3);
    c.put(12, h.helix_id, 3);
    c.put(16, h.init_res_name, 3);
    c.put(20, h.init_chain_id, 1);
    c.put(22, *init_seq, 4);
    c.put(26, code_text(h.init_i_code), 1);
    c.put(28, h.end_res_name, 3);
    c.put(32, h.end_chain_id, 1);
    c.put(34, *end_seq, 4);
    c.put(38, code_text(h.end_i_code), 1);
    if (h.helix_class != 0) c.put(39, int_right(h.helix_class, 2), 2);
    if (h.length != 0) c.put(72, int_right(h.length, 5), 5);
    c.pad_to(line_width);
    return {};
}

std::expected<void, std::string> append_sheet(std::string& out, const Sheet& s) {
    const auto init_seq = residue_number_text(s.init_seq_num, s.init_res_name, 23);
    if (!init_seq) return std::unexpected(init_seq.error());
    const auto end_seq = residue_number_text(s.end_seq_num, s.end_res_name, 34);
    if (!end_seq) return std::unexpected(end_seq.error());
    const auto cur_seq = residue_number_text(s.cur_res_seq, s.cur_res_name, 51);
    if (!cur_seq) return std::unexpected(cur_seq.error());
    const auto prev_seq = residue_number_text(s.prev_res_seq, s.prev_res_name, 66);
    if (!prev_seq) return std::unexpected(prev_seq.error());
    Columns c(out);
    c.put(1, "SHEET ", 6);
    c.put(8, int_right(s.strand, 3), 3);
    c.put(12, s.sheet_id, 3);
    if (s.num_strands != 0) c.put(15, int_right(s.num_strands, 2), 2);
    c.put(18, s.init_res_name, 3);
    c.put(22, s.init_chain_id, 1);
    c.put(23, *init_seq, 4);
    c.put(27, code_text(s.init_i_code), 1);
    c.put(29, s.end_res_name, 3);
    c.put(33, s.end_chain_id, 1);
    c.put(34, *end_seq, 4);
    c.put(38, code_text(s.end_i_code), 1);
    c.put(39, int_right(s.sense, 2), 2);
    c.put(42, s.cur_atom, 4);
    c.put(46, s.cur_res_name, 3);
    c.put(50, s.cur_chain_id, 1);
    if (s.cur_res_seq != 0) c.put(51, *cur_seq, 4);
    c.put(55, code_text(s.cur_i_code), 1);
    c.put(57, s.prev_atom, 4);
    c.put(61, s.prev_res_name, 3);
    c.put(65, s.prev_chain_id, 1);
    if (s.prev_res_seq != 0) c.put(66, *prev_seq, 4);
    c.put(70, code_text(s.prev_i_code), 1);
    c.pad_to(line_width);
    return {};
}

std::expected<std::string, std::string> try_to_string(const Atom& atom) {
    std::string s;
    if (auto ok = append_atom(s, atom); !ok) return std::unexpected(std::move(ok.error()));
    return s;
}

std::expected<std::string, std::string> try_to_string(const Helix& helix) {
    std::string s;
    if (auto ok = append_helix(s, helix); !ok) return std::unexpected(std::move(ok.error()));
    return s;
}

std::expected<std::string, std::string> try_to_string(const Sheet& sheet) {
    std::string s;
    if (auto ok = append_sheet(s, sheet); !ok) return std::unexpected(std::move(ok.error()));
    return s;
}

std::expected<void, std::string> append_line(std::string& out, const Line& line) {
    struct Printer {
        std::string& out;
        std::expected<void, std::string> operator()(const Seqres& s) const {
            out += "SEQRES ";
            append_int_right(out, s.ser_num, 3);
            out.push_back(' ');
            text::append_right(out, s.chain_id, 1);
            out.push_back(' ');
            append_int_right(out, s.num_res, 4);
            out.push_back(' ');
            for (const std::string& name : s.res_names) {
                out.push_back(' ');
                out += name;
            }
            out.append(10, ' ');
            return {};
        }
        std::expected<void, std::string> operator()(const Dbref&) const {
            return std::unexpected(std::string("Line::Dbref: Cannot convert to string"));
        }
        std::expected<void, std::string> operator()(const Helix& h) const { return append_helix(out, h); }
        std::expected<void, std::string> operator()(const Sheet& s) const { return append_sheet(out, s); }
        std::expected<void, std::string> operator()(const Atom& a) const { return append_atom(out, a); }
        std::expected<void, std::string> operator()(const Conect& c) const {
            if (c.serials.size() < 2)
                return std::unexpected(std::string("CONECT with less than 2 atoms not supported"));
            if (c.serials.size() > 4)
                return std::unexpected(std::string("CONECT with more than 4 atoms not supported"));
            char text[6 + 4 * 5];
            std::memcpy(text, "CONECT", 6);
            for (std::size_t i = 0; i < c.serials.size(); ++i) {
                if (!put_hybrid36<5>(text + 6 + 5 * i, c.serials[i])) {
                    return std::unexpected(does_not_fit("serial", c.serials[i], {}, 7 + 5 * i, 5));
                }
            }
            out.append(text, 6 + 5 * c.serials.size());
            return {};
        }
        std::expected<void, std::string> operator()(const Ter& t) const {
            const std::size_t mark = out.size();
            out += "TER   ";
            if (!append_hybrid36(out, t.serial, 5)) {
                out.resize(mark);
                return std::unexpected(does_not_fit("serial", t.serial, {}, 7, 5));
            }
            out.append(6, ' ');
            text::append_right(out, t.res_name, 3);
            out.push_back(' ');
            text::append_right(out, t.chain_id, 1);
            if (!append_hybrid36(out, t.res_seq, 4)) {
                out.resize(mark);
                return std::unexpected(does_not_fit("residue number", t.res_seq, text::quoted(t.res_name), 23, 4));
            }
            return {};
        }
        std::expected<void, std::string> operator()(const Other& o) const {
            out += o.text;
            return {};
        }
        std::expected<void, std::string> operator()(const Model&) const {
            out += "MODEL ";
            return {};
        }
        std::expected<void, std::string> operator()(const Endmdl&) const {
            out += "ENDMDL";
            return {};
        }
        std::expected<void, std::string> operator()(const End&) const {
            out += "END";
            return {};
        }
    };
    return std::visit(Printer{out}, line.value);
}

std::expected<std::string, std::string> try_to_string(const Line& line) {
    std::string s;
    if (auto ok = append_line(s, line); !ok) return std::unexpected(std::move(ok.error()));
    return s;
}

}  // namespace zyk::pdb
