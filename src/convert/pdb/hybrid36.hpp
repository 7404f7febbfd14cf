// Hybrid-36: how fixed-width PDB fields hold numbers past their decimal range, as other
// structure programs read and write them.
//
// A field of w columns holds decimals from -(10^(w-1) - 1) to 10^w - 1. Past that come w
// base-36 digits (0-9 and letters) led by an upper-case letter, "A000" to "ZZZZ" in four
// columns (10000 upward), then the same with lower-case letters, "a000" to "zzzz". Letters
// of one number share one case. Atom serials use five columns ("A0000" is 100000), residue
// numbers four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "text.hpp"

namespace zyk::pdb {

// The range a field of `width` columns (1 to 9) holds.
std::int64_t hybrid36_min(std::size_t width);
std::int64_t hybrid36_max(std::size_t width);

// The value of a base-36 form: exactly `width` characters, a letter first, then digits and
// letters of the first letter's case. Empty for anything else, decimals included: a field is
// read with the decimal rule first.
std::optional<std::int64_t> parse_hybrid36(std::string_view s, std::size_t width);

// Writes `v` right-aligned in the `width` columns at `p`: in decimal while it fits, else in
// base 36. False, with nothing written, outside [hybrid36_min, hybrid36_max].
bool put_hybrid36(char* p, std::int64_t v, std::size_t width);

// The same for a width known when compiling, with the writers' common case inline: a
// non-negative number in decimal.
template <std::size_t Width>
inline bool put_hybrid36(char* p, std::int64_t v) {
    static_assert(Width >= 1 && Width <= 9);
    constexpr std::int64_t limit = [] {
        std::int64_t l = 1;
        for (std::size_t i = 0; i < Width; ++i) l *= 10;
        return l;
    }();
    if (v < 0 || v >= limit) [[unlikely]]
        return put_hybrid36(p, v, Width);
    std::memset(p, ' ', Width);
    text::put_digits(p + Width, std::uint32_t(v));
    return true;
}
// The same appended to `out`; nothing is appended on failure.
bool append_hybrid36(std::string& out, std::int64_t v, std::size_t width);

}  // namespace zyk::pdb
