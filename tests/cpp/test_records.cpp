// Validation paths and messages that the Python constructor cannot reach (fields it never
// sets), the library error texts, and the code tables.
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "bond.hpp"
#include "chain.hpp"
#include "element.hpp"
#include "error.hpp"
#include "harness.hpp"
#include "residue.hpp"
#include "topology.hpp"
#include "trc.hpp"

using namespace zyk;

namespace {

// Carbon at the origin and oxygen one unit along x, with no optional lists set, so each test adds
// only the list it checks.
Topology two_atoms() { return make_topology({Element::C, Element::O}, {0, 0, 0, 1, 0, 0}); }

TRC two_atom_trc() {
    // One residue, UNK numbered 1 with insertion code "~", holds both atoms. One chain holds
    // residue 0. No residue or chain labels are set.
    return TRC{two_atoms(), Residues{{{0, 1}}, {"UNK"}, {1}, {"~"}, {}, {}}, Chains{{{0}}, {}, {}, {}, {}}};
}

// Turns either outcome of `check` into a string, so every case below is one string comparison and
// "ok" stands for success.
std::string topology_failure(const Topology& t) {
    auto r = check(t);
    return r ? std::string("ok") : message(r.error());
}

// The same as `topology_failure`, but for the overload of `check` that validates a whole TRC.
std::string trc_failure(const TRC& t) {
    auto r = check(t);
    return r ? std::string("ok") : message(r.error());
}

}  // namespace

ZYK_TEST(topology_check_messages) {
    Topology t = two_atoms();
    EXPECT_EQ(topology_failure(t), "ok");

    // Five floats for two atoms: the geometry must hold exactly three per atom.
    t.geometry.pop_back();
    EXPECT_EQ(topology_failure(t), "geometry length does not symbol length * 3: 5 != 2 * 3");

    t = two_atoms();
    // Even an empty stereochemistry list is refused while connectivity is absent.
    t.stereochemistry = std::vector<Stereochemistry>{};
    EXPECT_EQ(topology_failure(t), "stereochemistry exists but connectivity does not");
    // One bond against zero stereo entries gives the length mismatch 0 != 1.
    t.connectivity = std::vector<Bond>{{0, 1, BondOrder::Single}};
    EXPECT_EQ(topology_failure(t), "stereochemistry length does not match connectivity length: 0 != 1");
    t.stereochemistry->push_back(Stereochemistry::Down);
    EXPECT_EQ(topology_failure(t), "ok");
    // With two atoms only indices 0 and 1 exist, so the new bond to atom 2 is invalid.
    t.connectivity->push_back({1, 2, BondOrder::Single});  // bonds are checked before the stereo length
    EXPECT_EQ(topology_failure(t), "invalid connectivity between: AtomRef(1) and AtomRef(2)");

    t = two_atoms();
    // Five values against two atoms are refused.
    t.velocities = std::vector<float>(5, 0.0f);
    EXPECT_EQ(topology_failure(t), "velocities length does not match symbols length: 5 != 2");
    // Six values, three per atom, pass.
    t.velocities->push_back(0.0f);
    EXPECT_EQ(topology_failure(t), "ok");

    t = two_atoms();
    t.fragments = std::vector<Fragment>{{0}, {1}};
    // Each fragment list is compared with the fragment count, here 2. Each step fixes the previous
    // list, so the next check is reached.
    t.fragment_formal_charges = std::vector<std::int32_t>{0};
    EXPECT_EQ(topology_failure(t), "fragment formal charges length does not match fragment length: 1 != 2");
    t.fragment_formal_charges->push_back(1);
    t.fragment_partial_charges = std::vector<float>{};
    EXPECT_EQ(topology_failure(t), "fragment partial charges length does not match fragment length: 0 != 2");
    t.fragment_partial_charges = std::vector<float>{0, 0};
    t.fragment_multiplicities = std::vector<std::uint8_t>{1, 1, 1};
    EXPECT_EQ(topology_failure(t), "fragment multiplicities length does not match fragment length: 3 != 2");
    // Dropping one of three multiplicities leaves two, one per fragment, and the topology passes.
    t.fragment_multiplicities->pop_back();
    EXPECT_EQ(topology_failure(t), "ok");
}

ZYK_TEST(fragment_lists_without_fragments_are_rejected) {
    Topology t = two_atoms();
    // With no fragments the count compared against is 0, so any non-empty per-fragment list fails.
    t.fragment_formal_charges = std::vector<std::int32_t>{1};
    EXPECT_EQ(topology_failure(t), "fragment formal charges length does not match fragment length: 1 != 0");
    t = two_atoms();
    t.fragment_multiplicities = std::vector<std::uint8_t>{2};
    EXPECT_EQ(topology_failure(t), "fragment multiplicities length does not match fragment length: 1 != 0");
}

ZYK_TEST(fragments_with_out_of_range_atoms_are_rejected) {
    // Two distinct indices for two atoms, one of them out of range.
    Topology t = two_atoms();
    // Atom 7 does not exist in a two-atom topology.
    t.fragments = std::vector<Fragment>{{0, 7}};
    EXPECT_EQ(topology_failure(t), "invalid fragments");
    Topology empty = make_topology({}, {});
    // An empty fragment list on an empty topology has nothing to index and passes.
    empty.fragments = std::vector<Fragment>{};
    EXPECT_EQ(topology_failure(empty), "ok");
}

ZYK_TEST(residue_label_checks) {
    TRC t = two_atom_trc();
    // Labels given without `labeled` are refused before their lengths are looked at.
    t.residues.labels = std::vector<std::vector<std::string>>{{"a"}};
    EXPECT_EQ(trc_failure(t), "labeled is missing");
    t = two_atom_trc();
    t.residues.labeled = std::vector<std::uint32_t>{0};
    EXPECT_EQ(trc_failure(t), "labels are missing");
    // One labeled index against two label lists.
    t.residues.labels = std::vector<std::vector<std::string>>{{"a"}, {"b"}};
    EXPECT_EQ(trc_failure(t), "labeled and labels have different lengths (1 != 2)");
    t.residues.labeled = std::vector<std::uint32_t>{0, 5};
    EXPECT_EQ(trc_failure(t), "a nonexistent residue was labeled (2 != 1)");
    // The same residue may be labeled twice, each entry with its own label list.
    t.residues.labeled = std::vector<std::uint32_t>{0, 0};
    EXPECT_EQ(trc_failure(t), "ok");
}

ZYK_TEST(chain_label_checks) {
    TRC t = two_atom_trc();
    // Chain labels follow the same pairing rule as residue labels, but the length message carries
    // no counts.
    t.chains.labeled = std::vector<std::uint32_t>{0};
    EXPECT_EQ(trc_failure(t), "labels are missing");
    t.chains.labels = std::vector<std::vector<std::string>>{};
    EXPECT_EQ(trc_failure(t), "labeled and labels have different lengths");
    t.chains.labels = std::vector<std::vector<std::string>>{{"A"}};
    EXPECT_EQ(trc_failure(t), "ok");
    t.chains.labeled = std::vector<std::uint32_t>{3};
    EXPECT_EQ(trc_failure(t), "labeled and labels have different lengths");
    t.chains.labeled.reset();
    // Labels left without `labeled` are refused too, even after having passed with it.
    EXPECT_EQ(trc_failure(t), "labeled is missing");
}

ZYK_TEST(trc_check_wraps_the_topology_error) {
    TRC t = two_atom_trc();
    // Seven floats for two atoms. The TRC check reports the topology's own message.
    t.topology.geometry.push_back(1);
    EXPECT_EQ(trc_failure(t), "geometry length does not symbol length * 3: 7 != 2 * 3");
    // The TRC error keeps the topology failure under its own kind instead of only copying the
    // text.
    EXPECT(check(t).error().kind == TRCError::Kind::InvalidTopology);
}

ZYK_TEST(fully_empty_trc_passes) {
    // A record with no atoms, residues or chains passes.
    TRC t{make_topology({}, {}), Residues{}, Chains{}};
    EXPECT_EQ(trc_failure(t), "ok");
    // A chain that names residue 0 fails once no residue exists.
    t.chains.chains.push_back({0});
    EXPECT_EQ(trc_failure(t), "referenced residue not in residues 'ResidueRef(0)'");
}

ZYK_TEST(library_error_messages) {
    struct Row {
        Error error;
        std::string text;
    } rows[] = {
        {Error::parse_amino_acid("HSD"), "invalid amino acid name, found 'HSD'"},
        {Error::parse_amino_acid(""), "invalid amino acid name, found ''"},
        {Error::bad_terminus({"H3", "H1"}), "terminal residue has bad hydrogens, found '[\"H3\", \"H1\"]'"},
        {Error::unsupported_amino_acid_atom("XX"), "unsupported amino acid atom 'XX'"},
        {Error::bad_atom_label("X1"), "bad atom label: \"X1\""},
        {Error::bad_atom_label("a\"b"), "bad atom label: \"a\\\"b\""},
        {Error::bad_protonation_state(AminoAcidSeq::HIS, 5, {"HE2", "HD1"}),
         "bad protonation state for HIS @ 5: [\"HD1\", \"HE2\"] doesn't match a known state"},
        {Error::clash_between_covalent_binder_and_hydrogen(AminoAcidSeq::SER, std::nullopt, {"HG"}),
         "on SER @ ???: the atom(s) [\"HG\"] clash with a covalent binder"},
        {Error::missing_amino_acid_topology_data(), "missing topology data (i.e. bond info) for this amino acid"},
        {Error::missing_amino_acid_heavy_atoms(AminoAcidSeq::ALA, 12, {"CB", "CA"}),
         "missing heavy atoms in ALA @ 12: [\"CA\", \"CB\"] are missing"},
        {Error::missing_amino_acid_heavy_atoms(AminoAcidSeq::ALA, std::nullopt, {}),
         "missing heavy atoms in ALA @ ???: [] are missing"},
        {Error::no_amino_acid_hydrogens(AminoAcidSeq::GLY, -3),
         "amino acid GLY @ -3 is unprotonated, but protonation is required for this task"},
        {Error::missing_amino_acid_template(AminoAcidSeq::UNK), "missing template for UNK"},
        {Error::duplicate_atoms_in_amino_acid(AminoAcidSeq::LYS, 1, {"NZ", "CA", "CA"}),
         "duplicate atoms in LYS @ 1: [\"CA\", \"CA\", \"NZ\"] appear more than once"},
        {Error::wrong_atoms_in_amino_acid(AminoAcidSeq::GLY, 2, {"CB"}),
         "wrong atoms in GLY @ 2: [\"CB\"] should not be present"},
        {Error::duplicate_amino_acid(42, "A"), "duplicate amino acid with same seq_id and insertion code: 42A"},
        {Error::duplicate_amino_acid(42, std::nullopt), "duplicate amino acid with same seq_id and insertion code: 42"},
    };
    for (const Row& row : rows) EXPECT_EQ(message(row.error), row.text);
    // Sorting is for the message only.
    Error e = Error::wrong_atoms_in_amino_acid(AminoAcidSeq::GLY, 2, {"Z", "A"});
    (void)message(e);
    // `message` sorted only its output: the error still holds "Z" first.
    EXPECT_EQ(e.atoms[0], "Z");
    // The debug form names the variant and its fields in braces.
    EXPECT_EQ(debug_string(Error::missing_amino_acid_template(AminoAcidSeq::GLY)),
              "MissingAminoAcidTemplate { aa: GLY }");
}

ZYK_TEST(element_symbols_parse_in_any_case) {
    struct {
        std::string_view text;
        Element e;
    } good[] = {
        {"he", Element::He}, {"He", Element::He}, {"HE", Element::He}, {"hE", Element::He}, {"x", Element::X},
        {"X", Element::X},   {"cL", Element::Cl}, {"og", Element::Og}, {"W", Element::W},   {"n", Element::N},
    };
    // Symbols parse in any mix of upper and lower case, and X is accepted as a symbol.
    for (auto& row : good) EXPECT(element_from_text(row.text).value() == row.e);
    // An empty string, D, unknown letter pairs, surrounding spaces, three letters and digits are
    // all refused. The error carries the exact input text.
    for (std::string_view bad : {"", "D", "Xx", "CA ", " C", "Cl ", "Hee", "1"}) {
        auto r = element_from_text(bad);
        EXPECT(!r.has_value());
        if (!r) EXPECT_EQ(r.error(), std::string(bad));
    }
    // In the name list below, X is code 0 and H is code 1, so code 112 is Cn.
    EXPECT_EQ(element_symbol(static_cast<Element>(112)), "Cn");
    EXPECT_EQ(element_symbol(Element::W), "W");
    EXPECT_EQ(element_symbol(Element::X), "X");
    // The list ends with Og at code 118, so 119 has no element.
    EXPECT(element_from_code(119) == std::nullopt);
}

ZYK_TEST(bond_order_bytes) {
    EXPECT(bond_order_from_byte(255) == BondOrder::Ring);
    EXPECT(bond_order_from_byte(250) == BondOrder::FiveAndAHalf);
    EXPECT(bond_order_from_byte(6) == BondOrder::Sextuple);
    // Every byte from 7 to 249 is refused by the checked conversion, between Sextuple at 6 and
    // FiveAndAHalf at 250.
    for (int b = 7; b < 250; ++b) EXPECT(!bond_order_try_from_byte(std::uint8_t(b)).has_value());
    EXPECT_EQ(bond_order_name(BondOrder::OneAndAHalf), "OneAndAHalf");
    // Stereochemistry codes can be negative. Code 4 is refused.
    EXPECT(stereochemistry_from_code(-1) == Stereochemistry::Down);
    EXPECT(!stereochemistry_from_code(4).has_value());
}

ZYK_TEST(schema_versions) {
    // The current schema version prints as 0.2.0, the same version `new_trc` stamps into new
    // topologies below.
    EXPECT_EQ(to_string(current_schema_version()), "0.2.0");
    struct {
        std::string_view text;
        bool ok;
    } rows[] = {
        {"0.2.0", true},       {"1.2.3-alpha.1+build.5", true},
        {"10.20.30", true},    {"1.0.0-0.3.7", true},
        {"1.0.0+001", true},   {"1.0", false},
        {"01.0.0", false},     {"1.0.0-01", false},
        {"1.0.0-", false},     {"1.0.0+", false},
        {"a.b.c", false},      {"", false},
        {"1.0.0.0", false},    {"1..0", false},
        {"1.0.0-a..b", false}, {"99999999999999999999.0.0", false},
    };
    // Accepted texts have exactly three numeric parts without leading zeros, plus optional
    // pre-release and build parts. A leading zero is refused in a numeric pre-release identifier
    // but allowed in build metadata. Empty parts, empty identifiers and a number too large to
    // store are refused.
    for (auto& row : rows) {
        auto v = parse_schema_version(row.text);
        EXPECT_EQ(v.has_value(), row.ok);
        // Every accepted version prints back as exactly the text it was parsed from.
        if (v && row.ok) EXPECT_EQ(to_string(*v), std::string(row.text));
    }
}

namespace {

// Geometry in parts is given as one triple per atom, unlike the flat list of the topology.
TRCParts two_atom_parts() {
    TRCParts parts;
    parts.symbols = {Element::C, Element::O};
    parts.geometry = {{0, 0, 0}, {1, 2, 3}};
    return parts;
}

}  // namespace

ZYK_TEST(new_trc_refuses_a_position_count_other_than_the_symbol_count) {
    struct Row {
        std::size_t symbols, positions;
        std::string text;
    } rows[] = {
        {2, 1, "geometry has 1 positions but there are 2 symbols"},
        {0, 3, "geometry has 3 positions but there are 0 symbols"},
        {1, 0, "geometry has 0 positions but there are 1 symbols"},
    };
    // Only the counts are compared. The error carries both counts and states them in its message,
    // including zero symbols with three positions.
    for (const Row& row : rows) {
        TRCParts parts;
        parts.symbols.assign(row.symbols, Element::H);
        parts.geometry.assign(row.positions, {0, 0, 0});
        auto trc = new_trc(std::move(parts));
        REQUIRE(!trc.has_value());
        EXPECT_EQ(trc.error().positions, row.positions);
        EXPECT_EQ(trc.error().symbols, row.symbols);
        EXPECT_EQ(message(trc.error()), row.text);
    }
}

// With only symbols and positions, the result is one residue, UNK numbered 1 with code "~",
// holding every atom, and one chain holding residue 0. The result passes `check`.
ZYK_TEST(new_trc_defaults_to_one_residue_and_one_chain) {
    auto trc = new_trc(two_atom_parts());
    REQUIRE(trc.has_value());
    const Topology& t = trc->topology;
    EXPECT(t == make_topology({Element::C, Element::O}, {0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(to_string(t.schema_version), "0.2.0");
    EXPECT(trc->residues == (Residues{{{0, 1}}, {"UNK"}, {1}, {"~"}, {}, {}}));
    EXPECT(trc->chains == (Chains{{{0}}, {}, {}, {}, {}}));
    EXPECT_EQ(trc_failure(*trc), "ok");
}

ZYK_TEST(new_trc_of_nothing_has_one_empty_residue_in_one_chain) {
    // With no atoms there is still one residue, now empty, in one chain.
    auto trc = new_trc(TRCParts{});
    REQUIRE(trc.has_value());
    EXPECT(trc->topology == make_topology({}, {}));
    EXPECT(trc->residues == (Residues{{{}}, {"UNK"}, {1}, {"~"}, {}, {}}));
    EXPECT(trc->chains == (Chains{{{0}}, {}, {}, {}, {}}));
}

ZYK_TEST(new_trc_with_no_residues_has_one_empty_chain) {
    TRCParts parts = two_atom_parts();
    // An empty residue list given explicitly yields no residues and a single chain that holds
    // none.
    parts.residues.emplace();
    auto trc = new_trc(std::move(parts));
    REQUIRE(trc.has_value());
    EXPECT(trc->residues == (Residues{{}, {}, {}, {}, {}, {}}));
    EXPECT(trc->chains == (Chains{{{}}, {}, {}, {}, {}}));
}

// Each residue default is taken on its own: the r of the given residue table decides the
// length of every list that is not given.
ZYK_TEST(new_trc_takes_each_residue_default_on_its_own) {
    TRCParts parts = two_atom_parts();
    // Three residues, the last of them empty, give three default names, numbers 1 to 3 and three
    // "~" codes. The one default chain lists all three.
    parts.residues = std::vector<Residue>{{1}, {0}, {}};
    auto trc = new_trc(parts);
    REQUIRE(trc.has_value());
    EXPECT(trc->residues == (Residues{{{1}, {0}, {}}, {"UNK", "UNK", "UNK"}, {1, 2, 3}, {"~", "~", "~"}, {}, {}}));
    EXPECT(trc->chains == (Chains{{{0, 1, 2}}, {}, {}, {}, {}}));

    parts.residue_seqs = std::vector<std::string>{"ALA", "GLY", "HOH"};
    trc = new_trc(parts);
    REQUIRE(trc.has_value());
    EXPECT(trc->residues.seqs == (std::vector<std::string>{"ALA", "GLY", "HOH"}));
    EXPECT(trc->residues.seq_ns == (std::vector<std::int32_t>{1, 2, 3}));

    parts.residue_seqs.reset();
    // Given numbers are kept as they are, negative and repeated alike.
    parts.residue_seq_ns = std::vector<std::int32_t>{-5, 7, 7};
    // An empty insertion code is kept as given, not replaced by "~".
    parts.residue_insertion_codes = std::vector<std::string>{"A", "", "~"};
    trc = new_trc(parts);
    REQUIRE(trc.has_value());
    EXPECT(trc->residues.seqs == (std::vector<std::string>(3, "UNK")));
    EXPECT(trc->residues.seq_ns == (std::vector<std::int32_t>{-5, 7, 7}));
    EXPECT(trc->residues.insertion_codes == (std::vector<std::string>{"A", "", "~"}));
}

// Nothing but the position count is compared: lists of the wrong length or with indices out of
// range are taken over as given, for check to find.
ZYK_TEST(new_trc_takes_the_given_lists_over_unchecked) {
    TRCParts parts = two_atom_parts();
    parts.labels = std::vector<std::string>{"C1"};
    parts.formal_charges = std::vector<std::int32_t>{1, 2, 3};
    parts.partial_charges = std::vector<float>{0.5f, -0.5f};
    parts.connectivity = std::vector<Bond>{{0, 9, BondOrder::Ring}};
    parts.fragments = std::vector<Fragment>{{0}, {1}, {}};
    parts.residues = std::vector<Residue>{{0, 1}};
    // An empty name list, as given, stays empty. Defaults fill only lists that are absent.
    parts.residue_seqs = std::vector<std::string>{};
    parts.residue_seq_ns = std::vector<std::int32_t>{4, 5};
    parts.residue_insertion_codes = std::vector<std::string>{"B"};
    // Chain {3} names a residue that does not exist, and it is kept as is.
    parts.chains = std::vector<Chain>{{0}, {3}};
    auto trc = new_trc(parts);
    REQUIRE(trc.has_value());
    const Topology& t = trc->topology;
    EXPECT(t.labels == parts.labels);
    EXPECT(t.formal_charges == parts.formal_charges);
    EXPECT(t.partial_charges == parts.partial_charges);
    EXPECT(t.connectivity == parts.connectivity);
    EXPECT(t.fragments == parts.fragments);
    EXPECT(!t.stereochemistry && !t.velocities && !t.fragment_formal_charges && !t.fragment_partial_charges &&
           !t.fragment_multiplicities);
    EXPECT(trc->residues == (Residues{{{0, 1}}, {}, {4, 5}, {"B"}, {}, {}}));
    EXPECT(trc->chains == (Chains{{{0}, {3}}, {}, {}, {}, {}}));
    // `check` then reports the labels mismatch, two atoms against one label.
    EXPECT_EQ(trc_failure(*trc), "labels length does not match symbols length: 1 != 2");
}

namespace {

// The names of the codes, in the order given, separated by spaces.
template <class Code, class Codes>
std::string names(const Codes& codes, std::string_view (*name)(Code)) {
    std::string out;
    // Each code is cast to `Code`, so plain integer ranges and the typed code tables both work
    // here.
    for (const auto code : codes) {
        if (!out.empty()) out += ' ';
        out += name(static_cast<Code>(code));
    }
    return out;
}

// The codes 0 to count - 1, for enumerations whose codes run without gaps from 0.
auto first_codes(std::size_t count) { return std::views::iota(std::size_t{0}, count); }

}  // namespace

// Python's enumeration classes take their member names from these functions.
ZYK_TEST(code_names_are_the_member_names) {
    // Element names must follow code order exactly, from X at 0 to Og.
    EXPECT_EQ(names(first_codes(element_count), element_symbol),
              "X H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr "
              "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb "
              "Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf "
              "Db Sg Bh Hs Mt Ds Rg Cn Nh Fl Mc Lv Ts Og");
    // The bond order table lists names in its own order, which is not byte order, since 250 and up
    // follow Sextuple.
    EXPECT_EQ(names(bond_order_codes, bond_order_name),
              "Unspecified Single Double Triple Quadruple Quintuple Sextuple FiveAndAHalf FourAndAHalf "
              "ThreeAndAHalf TwoAndAHalf OneAndAHalf Ring");
    EXPECT_EQ(names(stereochemistry_codes, stereochemistry_name), "NONE Up Down Either CisOrTrans");
    EXPECT_EQ(names(helix_class_codes, helix_class_name),
              "RightHandedAlpha RightHandedOmega RightHandedPi RightHandedGamma RightHanded LeftHandedAlpha "
              "LeftHandedOmega LeftHandedGamma Ribbon27 Polyproline");
    EXPECT_EQ(names(strand_sense_codes, strand_sense_name), "First Parallel AntiParallel");
    // Amino-acid names are printed in code order through the standard PDB name function, ending
    // with UNK.
    EXPECT_EQ(names(first_codes(amino_acid_seq_count), to_pdb_std_name),
              "GLY ALA VAL LEU ILE PRO SER THR ASN GLN CYS CYD CYX MET PHE TYR TYD TRP ASP ASH GLU GLH HIS HIN HID "
              "HIE HIP LYS LYD LYN ARG HYP ACE BNC NME NMA NHH UNK");
    EXPECT_EQ(names(atom_check_strictness_codes, atom_check_strictness_name), "NONE Heavy All");
}
