// What lenient reading repaired in a text: for each kind of repair, how often and the first
// line. Readers count here instead of telling a listener line by line; the caller reports each
// kind once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zyk {

enum class Repair : std::uint8_t {
    BlankLine,
    BareModelLine,
    UnclosedModel,
    AsteriskSerial,
    FourLetterResidueName,
    MissingOccupancy,
    MissingTemperatureFactor,
    ElementFromAtomName,
    ElementUnknown,
    HydrogenIsotope,
};
inline constexpr std::size_t repair_kind_count = 10;

struct Repairs {
    struct Count {
        std::uint64_t count = 0;
        std::uint32_t first_line = 0;  // 1-based
    };
    std::array<Count, repair_kind_count> counts{};

    void note(Repair kind, std::uint32_t line) {
        Count& c = counts[static_cast<std::size_t>(kind)];
        if (c.count++ == 0) c.first_line = line;
    }
    const Count& operator[](Repair kind) const { return counts[static_cast<std::size_t>(kind)]; }
    bool empty() const;
};

// One sentence per kind that occurred, in the order of `Repair`:
// "12,345 element symbols inferred from atom names, first at line 7".
std::vector<std::string> describe(const Repairs& repairs);

}  // namespace zyk
