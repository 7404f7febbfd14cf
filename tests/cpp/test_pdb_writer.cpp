// PDB writer on records only the dictionary form can build: ragged or out-of-range tables.
#include <string>

#include "convert/pdb/writer.hpp"
#include "harness.hpp"
#include "text.hpp"

using namespace zyk;

namespace {

// Builds a record of two carbon atoms with one atom per residue, ALA numbered 1 and GLY numbered 2
// with empty insertion codes, and a single chain that holds both residues. The tests below then
// damage or extend its tables.
TRC two_residues() {
    TRC trc{make_topology({Element::C, Element::C}, {0, 0, 0, 1, 1, 1}), {}, {}};
    trc.residues.residues = {{0}, {1}};
    trc.residues.seqs = {"ALA", "GLY"};
    trc.residues.seq_ns = {1, 2};
    trc.residues.insertion_codes = {"", ""};
    trc.chains.chains = {{0, 1}};
    return trc;
}

// Collects, in text order, every line of the writer's output that begins with `name`. The match is
// by prefix only. Each line is copied out because the views point into `text`.
std::vector<std::string> lines_starting(const std::string& text, std::string_view name) {
    std::vector<std::string> out;
    text::Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (line.starts_with(name)) out.emplace_back(line);
    }
    return out;
}

}  // namespace

ZYK_TEST(helix_residues_outside_the_tables_print_empty) {
    TRC trc = two_residues();
    trc.chains.alpha_helices.emplace();
    // Chain index 5 and end residue 9 lie outside the two-residue tables, while start residue 1 is
    // GLY numbered 2. The expected line shows the ID cut to its first three characters, LON, and
    // the last argument, 2, at the end of the line.
    trc.chains.alpha_helices->push("LONGID", 5, 1, 9, HelixClass::Polyproline, 2);
    auto out = pdb::to_pdb(trc);
    REQUIRE(out.has_value());
    const auto helices = lines_starting(*out, "HELIX");
    // The one pushed helix gives exactly one HELIX line, so a missing chain or residue does not
    // drop the record.
    EXPECT_EQ(helices.size(), 1u);
    if (!helices.empty()) {
        // chain 5 has no entry: letter F; residue 9 does not exist: no name, number 0
        EXPECT_EQ(helices[0], "HELIX    1 LON GLY F    2      F    0 10                                   2    ");
    }
}

ZYK_TEST(ragged_secondary_structure_tables_are_errors) {
    TRC trc = two_residues();
    trc.chains.alpha_helices.emplace();
    trc.chains.alpha_helices->push("A", 0, 0, 1, std::nullopt, std::nullopt);
    // Clearing `lengths` leaves it shorter than the helix's other lists. The writer must report
    // this instead of writing the helix.
    trc.chains.alpha_helices->lengths.clear();
    EXPECT(pdb::to_pdb(trc).error() == "alpha helix table lists have different lengths");
    // Starts again from a clean record, so only the sheet table is ragged in the second check.
    trc = two_residues();
    trc.chains.beta_sheets.emplace();
    trc.chains.beta_sheets->push("A", "1", 1, 2, 0, 0, 1, StrandSense::First);
    // One extra sense makes `senses` one entry longer than the strand's other lists.
    trc.chains.beta_sheets->senses.push_back(std::nullopt);
    EXPECT(pdb::to_pdb(trc).error() == "beta sheet table lists have different lengths");
}

ZYK_TEST(chain_letters_past_the_alphabet_stay_valid_text) {
    TRC trc = two_residues();
    // The first chain is emptied and 63 more empty chains follow, so the last chain, index 63, is
    // the only one holding residues.
    trc.chains.chains = {{}};
    for (int i = 1; i < 64; ++i) trc.chains.chains.push_back({});
    trc.chains.chains.back() = {0, 1};  // chain 63: code 65 + 63 = 128
    auto out = pdb::to_pdb(trc);
    REQUIRE(out.has_value());
    const auto atoms = lines_starting(*out, "ATOM");
    EXPECT_EQ(atoms.size(), 2u);
    // The letter for code 128 takes two bytes at column 21, so two bytes are compared there.
    if (!atoms.empty()) EXPECT_EQ(atoms[0].substr(21, 2), "\xC2\x80");
    const auto seqres = lines_starting(*out, "SEQRES");
    // The 63 empty chains write no SEQRES line, which leaves one line for the chain that has
    // residues.
    EXPECT_EQ(seqres.size(), 1u);
}

ZYK_TEST(chain_labels_that_are_empty_lists_fall_back_to_letters) {
    TRC trc = two_residues();
    trc.chains.chains = {{0}, {1}};
    trc.chains.labeled = std::vector<std::uint32_t>{0, 1};
    // Chain 0 takes its first label, X. Chain 1's label list is empty, so it falls back to its
    // positional letter, B, index 1 counted from A.
    trc.chains.labels = std::vector<std::vector<std::string>>{{"X", "Y"}, {}};
    auto out = pdb::to_pdb(trc);
    REQUIRE(out.has_value());
    const auto atoms = lines_starting(*out, "ATOM");
    EXPECT_EQ(atoms.size(), 2u);
    if (atoms.size() == 2) {
        EXPECT_EQ(atoms[0][21], 'X');
        EXPECT_EQ(atoms[1][21], 'B');
    }
}

ZYK_TEST(geometry_of_the_wrong_length_is_an_error) {
    TRC trc = two_residues();
    // Dropping one float leaves 5 coordinates for 2 atoms, which the writer checks before writing
    // anything.
    trc.topology.geometry.pop_back();
    EXPECT(pdb::to_pdb(trc).error() == "geometry length does not symbol length * 3: 5 != 2 * 3");
}
