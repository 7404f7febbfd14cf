// Structure assembly from keyed atoms, as the PDB and mmCIF readers use it: residue order,
// chains and their labels, residues without atoms, fragments and bonds by atom pair.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/assembly.hpp"
#include "harness.hpp"

using namespace zyk;
using convert::ResidueKey;

namespace {

ResidueKey key(std::string_view chain, std::int32_t number, std::string_view code, std::string_view name) {
    return ResidueKey{chain, number, code, name};
}

// Adds one atom per key, in the order given.
convert::ResidueAssembly assembly_of(const std::vector<ResidueKey>& atoms) {
    convert::ResidueAssembly a(convert::by_number_code_name);
    for (const ResidueKey& k : atoms) a.add_atom(k, k.insertion_code == "~" ? std::string_view{} : k.insertion_code);
    return a;
}

}  // namespace

ZYK_TEST(assembly_numbers_residues_in_key_order_and_chains_by_identifier) {
    auto a = assembly_of({
        key("B", 1, "~", "GLY"), key("A", 52, "~", "ALA"), key("A", 52, "A", "SER"),
        key("A", 52, "~", "ALA"),  // back to a residue seen before
        key("A", 52, "B", "THR"), key("A", -3, "~", "MET"),
        key("", 7, "~", "HOH"),  // a blank chain identifier sorts first
    });
    EXPECT_EQ(a.atom_count(), 7u);
    const convert::AssembledResidues out = a.finish();
    const Residues& r = out.residues;
    EXPECT(r.seqs == std::vector<std::string>({"HOH", "MET", "SER", "THR", "ALA", "GLY"}));
    EXPECT(r.seq_ns == std::vector<std::int32_t>({7, -3, 52, 52, 52, 1}));
    EXPECT(r.insertion_codes == std::vector<std::string>({"", "", "A", "B", "", ""}));
    EXPECT(r.residues == std::vector<Residue>({{6}, {5}, {2}, {4}, {1, 3}, {0}}));
    EXPECT(!r.labeled && !r.labels);
    const Chains& c = out.chains;
    EXPECT(c.chains == std::vector<Chain>({{0}, {1, 2, 3, 4}, {5}}));
    EXPECT(c.labeled == std::vector<std::uint32_t>({0, 1, 2}));
    EXPECT(c.labels == std::vector<std::vector<std::string>>({{""}, {"A"}, {"B"}}));
    EXPECT(!c.alpha_helices && !c.beta_sheets);

    EXPECT(out.index.residue(key("A", 52, "B", "THR")) == std::optional<std::uint32_t>(3));
    EXPECT(!out.index.residue(key("A", 52, "B", "ALA")));  // the name is part of the key
    EXPECT(!out.index.residue(key("A", 53, "~", "ALA")));
    EXPECT(out.index.chain("B") == std::optional<std::uint32_t>(2));
    EXPECT(out.index.chain("") == std::optional<std::uint32_t>(0));
    EXPECT(!out.index.chain("C"));
}

ZYK_TEST(assembly_keeps_the_last_atoms_insertion_code_for_the_table) {
    // The format may write no code and an explicit "~" the same way into the key; the table
    // keeps what the last atom of the residue had.
    convert::ResidueAssembly a(convert::by_number_code_name);
    a.add_atom(key("A", 1, "~", "ALA"), "");
    a.add_atom(key("A", 1, "~", "ALA"), "~");
    a.add_atom(key("A", 2, "~", "GLY"), "~");
    a.add_atom(key("A", 2, "~", "GLY"), "");
    const auto out = a.finish();
    EXPECT(out.residues.insertion_codes == std::vector<std::string>({"~", ""}));
    EXPECT(out.residues.residues == std::vector<Residue>({{0, 1}, {2, 3}}));
}

ZYK_TEST(assembly_adds_residues_without_atoms_into_key_order) {
    auto a = assembly_of({key("B", 5, "~", "LYS"), key("B", 2, "~", "ALA"), key("A", 10, "~", "GLY")});
    a.sort();
    const auto b = a.chain("B");
    REQUIRE_EQ(b.size(), 2u);
    EXPECT_EQ(a.key(b[0]).number, 2);
    EXPECT_EQ(a.key(b[1]).number, 5);
    EXPECT(a.chain("C").empty());
    EXPECT_EQ(a.with_number(b, 5).size(), 1u);
    EXPECT(a.with_number(b, 3).empty());

    EXPECT(a.add_residue(key("B", 3, "~", "SER"), ""));
    EXPECT(a.add_residue(key("B", 3, "A", "SER"), "A"));
    EXPECT(!a.add_residue(key("B", 5, "~", "LYS"), ""));  // taken: it has atoms
    EXPECT(!a.add_residue(key("B", 3, "~", "SER"), ""));  // taken: added just before
    EXPECT(a.add_residue(key("C", 1, "~", "MET"), ""));   // a chain without atoms
    EXPECT(a.add_residue(key("0", 1, "~", "MET"), ""));
    // What the format asks while adding still sees the order of the last sort.
    EXPECT_EQ(a.chain("B").size(), 2u);
    EXPECT(a.chain("C").empty());

    const auto out = a.finish();
    EXPECT(out.residues.seqs == std::vector<std::string>({"MET", "GLY", "ALA", "SER", "SER", "LYS", "MET"}));
    EXPECT(out.residues.seq_ns == std::vector<std::int32_t>({1, 10, 2, 3, 3, 5, 1}));
    EXPECT(out.residues.insertion_codes == std::vector<std::string>({"", "", "", "A", "", "", ""}));
    EXPECT(out.residues.residues == std::vector<Residue>({{}, {2}, {1}, {}, {}, {0}, {}}));
    EXPECT(out.chains.chains == std::vector<Chain>({{0}, {1}, {2, 3, 4, 5}, {6}}));
    EXPECT(out.chains.labels == std::vector<std::vector<std::string>>({{"0"}, {"A"}, {"B"}, {"C"}}));
}

ZYK_TEST(assembly_follows_the_order_the_format_passes_in) {
    // A format that orders the residues of a chain by number and, at one number, by name only.
    auto by_number_then_name = [](const ResidueKey& x, const ResidueKey& y) {
        if (x.number != y.number) return x.number < y.number;
        return convert::compare_bytes(x.name, y.name) < 0;
    };
    convert::ResidueAssembly a(by_number_then_name);
    a.add_atom(key("A", 1, "B", "ALA"), "B");
    a.add_atom(key("A", 1, "A", "GLY"), "A");
    a.add_atom(key("A", 0, "A", "VAL"), "A");
    const auto out = a.finish();
    EXPECT(out.residues.seqs == std::vector<std::string>({"VAL", "ALA", "GLY"}));
    EXPECT(out.index.residue(key("A", 1, "A", "GLY")) == std::optional<std::uint32_t>(2));
}

ZYK_TEST(assembly_of_many_residues_in_and_out_of_order) {
    // Enough residues to grow the key table several times, half of them listed backwards.
    std::vector<std::string> chains = {"Q", "P"};
    std::vector<ResidueKey> atoms;
    for (int i = 0; i < 3000; ++i) atoms.push_back(key(chains[0], i, "~", "ALA"));
    for (int i = 2999; i >= 0; --i) atoms.push_back(key(chains[1], i, "~", "ALA"));
    auto a = assembly_of(atoms);
    const auto out = a.finish();
    REQUIRE_EQ(out.residues.seq_ns.size(), 6000u);
    for (std::size_t i = 0; i < 6000; ++i) EXPECT_EQ(out.residues.seq_ns[i], std::int32_t(i % 3000));
    EXPECT(out.residues.residues[0] == Residue({5999}));  // P 0 came last
    EXPECT(out.residues.residues[3000] == Residue({0}));
    EXPECT(out.chains.labels == std::vector<std::vector<std::string>>({{"P"}, {"Q"}}));
}

ZYK_TEST(fragments_are_the_residues_with_atoms_and_their_charge_sums) {
    Residues r;
    r.residues = {{0, 1}, {}, {2}, {3, 4}};
    const std::vector<std::int32_t> charges = {1, -1, 2, INT32_MAX, 1};
    const auto f = convert::fragments_of(r, charges);
    REQUIRE(f.has_value());
    EXPECT(f->fragments == std::vector<Fragment>({{0, 1}, {2}, {3, 4}}));
    EXPECT(f->formal_charges == std::vector<std::int32_t>({0, 2, INT32_MAX}));  // clamped
    const std::vector<std::int32_t> short_charges = {0, 0, 0};
    EXPECT(!convert::fragments_of(r, short_charges).has_value());
    EXPECT(convert::fragments_of(Residues{}, {})->fragments.empty());
}

ZYK_TEST(bonds_by_atom_pair_keep_the_last_order_in_ascending_pairs) {
    EXPECT_EQ(convert::pair_key(3, 7), convert::pair_key(7, 3));
    EXPECT(convert::pair_key(1, 9) < convert::pair_key(2, 3));
    convert::BondTable t;
    t.set(5, 2, BondOrder::Single);
    t.set(0, 9, BondOrder::Double);
    t.set(4, 4, BondOrder::Triple);  // no bond to itself
    t.set(2, 5, BondOrder::Double);  // the same pair, the other way round
    t.set(0, 1, BondOrder::Single);
    EXPECT(t.ascending() ==
           std::vector<Bond>({{0, 1, BondOrder::Single}, {0, 9, BondOrder::Double}, {2, 5, BondOrder::Double}}));
}
