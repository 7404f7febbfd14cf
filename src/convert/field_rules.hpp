// How the formats write two atom fields alike: element symbols (one or two letters) and formal
// charges ("2+", "-1"). Each reader applies its own trimming and error reporting around them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "element.hpp"
#include "text.hpp"

namespace zyk::convert {

// One or two ASCII letters as an element symbol, letter case ignored ("FE", "Fe", "fe"); X is
// the symbol "X". Nothing for any other text. Readers call this once per atom: the answer for
// every pair of letters is looked up, not searched.
inline std::optional<Element> element_from_letters(std::string_view s) {
    // 0: not an element, else its code + 1; the second index 26 stands for no second letter.
    constexpr std::size_t pairs = std::size_t{26} * 27;
    static const std::array<std::uint8_t, pairs> table = [] {
        std::array<std::uint8_t, pairs> t{};
        for (std::size_t a = 0; a < 26; ++a) {
            for (std::size_t b = 0; b <= 26; ++b) {
                const char letters[2] = {char('A' + a), char('A' + b)};
                const auto e = element_from_text(std::string_view(letters, b == 26 ? 1 : 2));
                t[a * 27 + b] = e ? std::uint8_t(element_code(*e) + 1) : 0;
            }
        }
        return t;
    }();
    auto letter = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a';
        return -1;
    };
    if (s.empty() || s.size() > 2) return std::nullopt;
    const int a = letter(s[0]);
    const int b = s.size() == 2 ? letter(s[1]) : 26;
    if (a < 0 || b < 0) return std::nullopt;
    const std::uint8_t v = table[std::size_t(a) * 27 + std::size_t(b)];
    if (v == 0) return std::nullopt;
    return static_cast<Element>(v - 1);
}

// A formal charge, its text already trimmed: a signed integer ("-1", "+1", "1") or a magnitude
// followed by its sign ("2+", "1-", also with a sign in front: "+2-" is -2). Empty text is no
// charge, 0. Nothing when the text is none of these (a lone sign, a decimal point, letters) or
// the value leaves the signed 32-bit range.
inline std::optional<std::int32_t> charge_from_text(std::string_view s) {
    if (s.empty()) return 0;
    const char last = s.back();
    if (last != '+' && last != '-') {
        const auto v = text::parse_int<std::int32_t>(s);
        if (!v) return std::nullopt;
        return *v;
    }
    const auto v = text::parse_int<std::int32_t>(s.substr(0, s.size() - 1));
    if (!v) return std::nullopt;
    if (last == '+') return *v;
    if (*v == std::numeric_limits<std::int32_t>::min()) return std::nullopt;  // no positive counterpart
    return -*v;
}

}  // namespace zyk::convert
