// The SDF reader's fast routes for atom and bond lines against its general ones, over every line
// of the shared corpus, variations of them and generated lines: whichever route a line takes,
// the atom or bond (or the error) is the same.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "convert/sdf/reader.hpp"
#include "corpus.hpp"
#include "harness.hpp"
#include "text.hpp"

using namespace zyk;
using namespace zyk::sdf;

namespace {

namespace fs = std::filesystem;

// Every line of the corpus SDF files.
std::vector<std::string> corpus_lines() {
    std::vector<std::string> out;
    const fs::path folder = zyk_test::corpus_dir() / "sdf";
    if (!fs::is_directory(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = zyk_test::read_file(entry.path());
        text::Lines lines(text);
        std::string_view line;
        while (lines.next(line)) out.emplace_back(line);
    }
    return out;
}

bool same_double(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string describe(std::string_view line) { return "line: [" + std::string(line) + "]"; }

template <class T>
bool same_outcome(const std::expected<T, SDFParseErrorType>& a, const std::expected<T, SDFParseErrorType>& b,
                  std::string_view line) {
    if (a.has_value() != b.has_value()) {
        ::zyk_test::report(__FILE__, __LINE__, "one route failed, the other not: " + describe(line));
        return false;
    }
    if (!a && a.error() != b.error()) {
        ::zyk_test::report(
            __FILE__, __LINE__,
            std::string(message(a.error())) + " / " + std::string(message(b.error())) + " " + describe(line));
        return false;
    }
    return true;
}

// The line read through both routes, as an atom line and as a bond line.
void check_line(std::string_view line) {
    const auto fast_atom = read_atom_line(line);
    const auto general_atom = read_atom_line(line, true);
    if (same_outcome(fast_atom, general_atom, line) && fast_atom) {
        const Atom &a = *fast_atom, &b = *general_atom;
        if (!same_double(a.x, b.x) || !same_double(a.y, b.y) || !same_double(a.z, b.z) || a.element != b.element ||
            a.formal_charge != b.formal_charge) {
            ::zyk_test::report(__FILE__, __LINE__, "atoms differ: " + describe(line));
        }
    }
    const auto fast_bond = read_bond_line(line);
    const auto general_bond = read_bond_line(line, true);
    if (same_outcome(fast_bond, general_bond, line) && fast_bond) {
        const BondLine &a = *fast_bond, &b = *general_bond;
        if (a.first != b.first || a.second != b.second || a.type != b.type || a.stereo != b.stereo) {
            ::zyk_test::report(__FILE__, __LINE__, "bonds differ: " + describe(line));
        }
    }
}

// Bytes that sit on the edges of the fast routes' forms: blanks and other white space, digits,
// signs, points, letters, an exponent, and the bytes of multi-byte UTF-8 characters.
constexpr std::string_view probes[] = {" ", "0", "1", "5",  "9",  "-",    "+",    ".",    "e",
                                       "C", "l", "x", "\t", "\r", "\x80", "\xC3", "\xE2", "\x7F"};

}  // namespace

ZYK_TEST(sdf_fast_routes_agree_on_every_corpus_line) {
    const auto lines = corpus_lines();
    REQUIRE(!lines.empty());
    for (const std::string& line : lines) check_line(line);
}

// Every byte of every distinct atom and bond line of the corpus replaced by each probe, and
// every line cut at every length: the forms next to the common ones.
ZYK_TEST(sdf_fast_routes_agree_on_corpus_lines_changed_byte_by_byte) {
    std::vector<std::string> samples;
    for (const std::string& line : corpus_lines()) {
        // An atom line of each length and a bond line of each length are enough: the routes
        // depend on the columns, and the corpus writes the same columns on every line.
        const bool atom = read_atom_line(line).has_value();
        if (!atom && !read_bond_line(line).has_value()) continue;
        bool seen = false;
        for (const std::string& s : samples) {
            seen = seen || (s.size() == line.size() && read_atom_line(s).has_value() == atom);
        }
        if (!seen) samples.push_back(line);
    }
    REQUIRE(samples.size() >= 4);
    for (const std::string& line : samples) {
        for (std::size_t cut = 0; cut <= line.size() + 2; ++cut) check_line(std::string_view(line).substr(0, cut));
        for (std::size_t i = 0; i < line.size() + 2; ++i) {
            for (std::string_view probe : probes) {
                std::string changed = line;
                if (i < changed.size()) changed.replace(i, 1, probe);
                else changed.append(probe);
                check_line(changed);
            }
        }
    }
}

// Atom lines as writers print them, with random coordinates (every magnitude the columns hold,
// both signs, zero), symbols, charge codes and tails; bond lines with random fields.
ZYK_TEST(sdf_fast_routes_agree_on_generated_lines) {
    std::mt19937_64 rng(20240613);
    const char* symbols[] = {"C", "N", "O", "H", "Cl", "Br", "Fe", "X", "Xx", "c", "cl", "Q", "D", "Zz"};
    const char* tails[] = {"",
                           "  0  0  0",
                           "  0  0  0  0  0  0",
                           "  0  0  0  0  0  0  0  0  0  0  0  0",
                           "  0  0  0  0  0  0  0  0  0  1  0  0",
                           "  0  0  0  0  0  0  0  0  0 12  0  0",
                           "  0  0  0  0  0  0  0  0  0 -0  0  0",
                           "  0  0  0  0  0  0  0  0  0  0",
                           "  0  0  0  0  0  0  0  0  0  0 "};
    std::uniform_int_distribution<long> magnitude(0, 8);
    const auto coordinate = [&] {
        long scale = 1;
        for (long m = magnitude(rng); m > 0; --m) scale *= 10;
        const long units = long(rng() % std::uint64_t(scale)) - (rng() % 2 ? scale / 2 : 0);
        return double(units) / 1e4;
    };
    for (int n = 0; n < 200000; ++n) {
        char line[160];
        const int code = int(rng() % 9);
        const int mass = int(rng() % 3) - 1;
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s%2d%3d%s", coordinate(), coordinate(), coordinate(),
                      symbols[rng() % std::size(symbols)], mass, code, tails[rng() % std::size(tails)]);
        check_line(line);
        std::snprintf(line, sizeof line, "%3d%3d%3d%3d%3d%3d", int(rng() % 1000), int(rng() % 1000), int(rng() % 7),
                      int(rng() % 9) - 1, 0, 0);
        check_line(std::string_view(line).substr(0, 9 + rng() % 10));
    }
}
