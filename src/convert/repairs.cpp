/*
 * Turns the per-kind repair counts kept by Repairs::note into readable sentences. describe walks
 * the counts in the order of `Repair`, looks up each kind's wording in a table kept in that same
 * order, and writes the count with thousands commas, the singular or plural wording and the first
 * line noted. A default-constructed Repairs gives no sentences.
 */
#include "convert/repairs.hpp"

#include <string_view>

#include "text.hpp"

namespace zyk {
namespace {

struct Wording {
    std::string_view one;   // what one repair is, after "1 "
    std::string_view many;  // after a larger count
};

// In the order of `Repair`.
constexpr std::array<Wording, repair_kind_count> wordings = {{
    {"blank line skipped", "blank lines skipped"},
    {"MODEL line without a model number read as the start of a model",
     "MODEL lines without a model number read as the start of a model"},
    {"MODEL line without ENDMDL before it closed the model it followed",
     "MODEL lines without ENDMDL before them closed the model they followed"},
    {"serial number of asterisks read as the previous serial + 1",
     "serial numbers of asterisks read as the previous serial + 1"},
    {"four-letter residue name read from columns 18-21", "four-letter residue names read from columns 18-21"},
    {"ATOM/HETATM line without an occupancy read with occupancy 1.0",
     "ATOM/HETATM lines without an occupancy read with occupancy 1.0"},
    {"ATOM/HETATM line without a temperature factor read with 0.0",
     "ATOM/HETATM lines without a temperature factor read with 0.0"},
    {"element symbol inferred from an atom name", "element symbols inferred from atom names"},
    {"atom whose name tells no element read as element X", "atoms whose names tell no element read as element X"},
    {"type symbol D or T (hydrogen isotope) read as H", "type symbols D or T (hydrogen isotopes) read as H"},
}};

// 12345 -> "12,345".
void append_grouped(std::string& out, std::uint64_t n) {
    std::string digits;
    text::append_int(digits, n);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes wherever the digits still to come are a multiple of three: for "12345"
        // (size 5) that is before index 2, giving "12,345"; the i > 0 test keeps "123456" from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
}

}  // namespace

bool Repairs::empty() const {
    // Reports whether no kind was noted at all; it is true exactly when describe would return no
    // sentences.
    for (const Count& c : counts) {
        if (c.count > 0) return false;
    }
    return true;
}

std::vector<std::string> describe(const Repairs& repairs) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < repair_kind_count; ++k) {
        const Repairs::Count& c = repairs.counts[k];
        // A zero count means note was never called for this kind, so its first_line is still 0 and
        // means nothing.
        if (c.count == 0) continue;
        std::string s;
        append_grouped(s, c.count);
        s.push_back(' ');
        // The singular wording is used only for a count of exactly 1; zero never gets here.
        s += c.count == 1 ? wordings[k].one : wordings[k].many;
        s += ", first at line ";
        text::append_int(s, c.first_line);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace zyk
