// The PDB reader's fast paths against its general ones, over every line of the shared corpus and
// variations of them: whatever route a line takes, the fields (or the error) are the same.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "convert/pdb/line.hpp"
#include "corpus.hpp"
#include "harness.hpp"
#include "text.hpp"

using namespace zyk;
using namespace zyk::pdb;

namespace {

namespace fs = std::filesystem;

// Every PDB text of the corpus, archive entries and files other programs wrote.
std::vector<std::string> corpus_texts() {
    std::vector<std::string> texts;
    const fs::path root = zyk_test::corpus_dir();
    for (const char* folder : {"pdb", "wild/pdb"}) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            if (entry.is_regular_file()) texts.push_back(zyk_test::read_file(entry.path()));
        }
    }
    return texts;
}

std::string describe(std::string_view text) { return "line: [" + std::string(text) + "]"; }

bool same_view(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || a.data() == b.data());
}

bool same_view(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
    return a.has_value() == b.has_value() && (!a || same_view(*a, *b));
}

bool same_float(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// One ATOM or HETATM line read untraced (the fast routes where they apply), as a reader reads
// it with `readable` bytes of text from the line's start on, and traced (always the general
// route; nobody listens, so tracing emits nothing).
void check_atom_line(std::string_view text, std::uint32_t number, std::size_t readable) {
    AtomFields fast, general;
    const auto a = parse_atom_fields(PaddedLine{text, number, false, readable}, fast);
    const auto b = parse_atom_fields(PaddedLine{text, number, true}, general);
    if (a.has_value() != b.has_value()) {
        ::zyk_test::report(__FILE__, __LINE__, "one route failed, the other not: " + describe(text));
        return;
    }
    if (!a) {
        const Error &x = a.error(), &y = b.error();
        if (x.kind != y.kind || x.line != y.line || x.start != y.start || x.end != y.end || x.found != y.found) {
            ::zyk_test::report(__FILE__, __LINE__,
                               "errors differ: " + message(x) + " / " + message(y) + " " + describe(text));
        }
        return;
    }
    const bool same = fast.serial == general.serial && same_view(fast.name, general.name) &&
                      same_view(fast.alt_loc, general.alt_loc) && same_view(fast.res_name, general.res_name) &&
                      same_view(fast.chain_id, general.chain_id) && fast.res_seq == general.res_seq &&
                      same_view(fast.i_code, general.i_code) && same_float(fast.x, general.x) &&
                      same_float(fast.y, general.y) && same_float(fast.z, general.z) &&
                      same_float(fast.occupancy, general.occupancy) &&
                      same_float(fast.temp_factor, general.temp_factor) && same_view(fast.seg_id, general.seg_id) &&
                      fast.element == general.element && fast.charge == general.charge;
    if (!same) ::zyk_test::report(__FILE__, __LINE__, "fields differ: " + describe(text));
}

}  // namespace

ZYK_TEST(atom_fields_read_alike_on_every_route) {
    const std::vector<std::string> texts = corpus_texts();
    REQUIRE(!texts.empty());
    std::size_t atom_lines = 0;
    for (const std::string& text : texts) {
        text::Lines lines(text);
        std::string_view line;
        std::uint32_t number = 0;
        while (lines.next(line)) {
            ++number;
            const auto kind = record_kind(line);
            if (!kind || *kind != RecordKind::Atom) continue;
            ++atom_lines;
            // What follows the line in the text, and nothing (a copy of the line).
            const auto readable = std::size_t(text.data() + text.size() - line.data());
            check_atom_line(line, number, readable);
            check_atom_line(line, number, 0);
            // Every 10th line also ending early, in every column (programs that stop before
            // the element or charge columns, or after the coordinates), and every 50th with
            // each column in turn made a blank, a sign, a point, a digit or a letter.
            if (atom_lines % 10 != 0) continue;
            for (std::size_t n = 6; n < line.size(); ++n) {
                check_atom_line(line.substr(0, n), number, readable);
                check_atom_line(line.substr(0, n), number, 0);
            }
            if (atom_lines % 50 != 0) continue;
            std::string changed(line);
            changed.resize(std::max<std::size_t>(changed.size(), 82), ' ');
            for (std::size_t c = 6; c < changed.size(); ++c) {
                const char saved = changed[c];
                for (char b : {' ', '-', '+', '.', '0', '7', 'x', 'E', '\t'}) {
                    changed[c] = b;
                    check_atom_line(changed, number, changed.size());
                    check_atom_line(std::string_view(changed).substr(0, 79), number, changed.size());
                    check_atom_line(std::string_view(changed).substr(0, 79), number, 0);
                }
                changed[c] = saved;
            }
        }
    }
    EXPECT(atom_lines > 10000);
}

// The numbers of an ATOM line (serial, residue number, coordinates, occupancy, temperature
// factor) in random forms, one field at a time and all at once: numbers as writers print them
// (every width, both signs, zeros), and the same with a byte changed into a blank, a sign, a
// point, a digit or a letter, so that every rule of the numbers' common form is met and broken.
ZYK_TEST(atom_numbers_read_alike_in_every_form) {
    struct Field {
        std::size_t start, width, decimals;  // 0-based; decimals 0 for integers
    };
    constexpr Field fields[] = {{6, 5, 0}, {22, 4, 0}, {30, 8, 3}, {38, 8, 3}, {46, 8, 3}, {54, 6, 2}, {60, 6, 2}};
    const std::string base = "ATOM     10  CA  MSE A 151      20.255  33.101  26.891  1.00 18.64           C  ";
    std::mt19937_64 random(20261213);
    auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
    // A number as printed into a field of its width: digits of any count, maybe negative.
    auto printed = [&](const Field& f) {
        const int digits = int(pick(f.width + 1));
        long long magnitude = 0;
        for (int i = 0; i < digits; ++i) magnitude = magnitude * 10 + static_cast<long long>(pick(10));
        const bool negative = pick(3) == 0;
        char text[32];
        if (f.decimals == 0) {
            std::snprintf(text, sizeof text, "%*lld", int(f.width), negative ? -magnitude : magnitude);
        } else {
            double scale = f.decimals == 3 ? 1000.0 : 100.0;
            std::snprintf(text, sizeof text, "%*.*f", int(f.width), int(f.decimals),
                          (negative ? -1.0 : 1.0) * double(magnitude) / scale);
        }
        return std::string(text);
    };
    constexpr char bytes[] = {' ', '-', '+', '.', '0', '5', '9', 'x', 'E'};
    std::size_t lines = 0;
    for (int round = 0; round < 60000; ++round) {
        std::string line = base;
        const bool all = pick(4) == 0;
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            if (!all && pick(std::size(fields)) != 0) continue;
            const Field& f = fields[i];
            std::string number = printed(f);
            // Numbers too wide for their field are cut from the left, as a careless writer might.
            if (number.size() > f.width) number = number.substr(number.size() - f.width);
            line.replace(f.start, f.width, number);
            if (pick(3) == 0) line[f.start + pick(f.width)] = bytes[pick(std::size(bytes))];
        }
        check_atom_line(line, 1, line.size());
        check_atom_line(line, 1, 0);
        ++lines;
    }
    EXPECT(lines == 60000);
}
