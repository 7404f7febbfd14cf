// Bond perception residue by residue: what a residue that cannot be perceived whole keeps, the
// issues reported for it, and that it changes nothing where every residue passes.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diag.hpp"
#include "harness.hpp"
#include "perceive.hpp"

using namespace zyk;

namespace {

struct Capture final : diag::Sink {
    std::string out, err;
    Capture() { diag::set_sink(this); }
    ~Capture() override { diag::set_sink(nullptr); }
    void write_stdout(std::string_view t) override { out += t; }
    void write_stderr(std::string_view t) override { err += t; }
};

Element element_of(std::string_view name) {
    for (char c : name) {
        switch (c) {
            case 'N': return Element::N;
            case 'C': return Element::C;
            case 'O': return Element::O;
            case 'S': return Element::S;
            case 'H': return Element::H;
            default: break;
        }
    }
    return Element::X;
}

// Residue after residue, atoms 10 Å apart except that an N sits 1.33 Å from the C of the
// residue before it, so that only the peptide bonds fall within reach.
struct Builder {
    TRC trc;

    Builder& residue(const char* name, int seq_n, const std::vector<const char*>& atoms) {
        Topology& t = trc.topology;
        if (!t.labels) t.labels.emplace();
        std::optional<std::uint32_t> previous_c;
        if (!trc.residues.residues.empty()) {
            for (std::uint32_t a : trc.residues.residues.back()) {
                if ((*t.labels)[a] == "C" && !previous_c) previous_c = a;
            }
        }
        Residue members;
        for (const char* label : atoms) {
            const auto a = std::uint32_t(t.symbols.size());
            float x = 10.0f * float(a), y = 0.0f;
            if (std::string_view(label) == "N" && previous_c) {
                x = t.geometry[3 * *previous_c];
                y = 1.33f;
            }
            t.symbols.push_back(element_of(label));
            t.geometry.insert(t.geometry.end(), {x, y, 0.0f});
            t.labels->push_back(label);
            members.push_back(a);
        }
        trc.residues.residues.push_back(std::move(members));
        trc.residues.seqs.push_back(name);
        trc.residues.seq_ns.push_back(seq_n);
        trc.residues.insertion_codes.push_back("~");
        return *this;
    }

    // The atom labelled `label` in residue `r` (the first of that name).
    std::uint32_t at(std::size_t r, std::string_view label) const {
        for (std::uint32_t a : trc.residues.residues[r]) {
            if ((*trc.topology.labels)[a] == label) return a;
        }
        return ~0u;
    }
};

using Pair = std::pair<std::uint32_t, std::uint32_t>;

std::set<Pair> pairs_of(const TRC& trc) {
    std::set<Pair> out;
    for (const Bond& b : *trc.topology.connectivity)
        out.insert({std::min(b.first, b.second), std::max(b.first, b.second)});
    return out;
}

// The bonds touching residue `r`, as pairs of labels in residue order.
std::set<std::pair<std::string, std::string>> labelled_bonds(const Builder& b, const TRC& trc, std::size_t r) {
    const Residue& members = b.trc.residues.residues[r];
    auto in = [&](std::uint32_t a) { return std::find(members.begin(), members.end(), a) != members.end(); };
    std::set<std::pair<std::string, std::string>> out;
    for (const Bond& bond : *trc.topology.connectivity) {
        if (in(bond.first) && in(bond.second)) {
            const auto& l = *trc.topology.labels;
            out.insert({l[std::min(bond.first, bond.second)], l[std::max(bond.first, bond.second)]});
        }
    }
    return out;
}

std::vector<std::pair<std::uint32_t, std::string>> described(const std::vector<ResidueIssue>& issues) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const ResidueIssue& i : issues) out.emplace_back(i.residue, message(i.error));
    return out;
}

using Issues = std::vector<std::pair<std::uint32_t, std::string>>;

}  // namespace

// Where every residue passes, the two operations leave the same record (bond order, flags and
// all) and write the same diagnostics.
ZYK_TEST(by_residue_equals_perceive_bonds_when_every_residue_passes) {
    Builder b;
    b.residue("ALA", 1, {"N", "CA", "C", "O", "CB", "H1", "H2", "H3"})
        .residue("CYS", 2, {"N", "CA", "C", "O", "CB", "SG"})
        .residue("CYS", 3, {"N", "CA", "C", "O", "CB", "SG", "OXT"})
        .residue("LIG", 4, {"C1", "C2"})
        .residue("HOH", 5, {"O", "H1", "H2"});
    const auto single = BondOrder::Single;
    b.trc.topology.connectivity = std::vector<Bond>{
        {b.at(3, "C1"), b.at(3, "C2"), single},  // kept: a ligand
        {b.at(0, "CA"), b.at(0, "O"), single},   // not a template bond: restored with a warning
        {b.at(1, "SG"), b.at(2, "SG"), single},  // kept: a disulfide
        {b.at(0, "N"), b.at(0, "CA"), single},   // rebuilt
    };
    b.trc.topology.stereochemistry = std::vector<Stereochemistry>{Stereochemistry::Up, Stereochemistry::Down,
                                                                  Stereochemistry::Either, Stereochemistry::NONE};
    for (auto strictness : {AtomCheckStrictness::NONE, AtomCheckStrictness::Heavy}) {
        TRC whole = b.trc, by_residue = b.trc;
        std::string whole_err, by_residue_err;
        {
            Capture c;
            EXPECT(perceive_bonds(whole, strictness).has_value());
            whole_err = c.err;
        }
        {
            Capture c;
            EXPECT(perceive_bonds_by_residue(by_residue, strictness).empty());
            by_residue_err = c.err;
        }
        EXPECT(whole == by_residue);
        EXPECT_EQ(by_residue_err, whole_err);
        EXPECT(whole_err.find("CA (C) O (O) - [single bond] @ 1 (\"ALA\")") != std::string::npos);
    }
    // Without labels nothing is checked or built from templates: every amino-acid bond returns.
    TRC whole = b.trc, by_residue = b.trc;
    whole.topology.labels.reset();
    by_residue.topology.labels.reset();
    Capture c;
    EXPECT(perceive_bonds(whole, AtomCheckStrictness::Heavy).has_value());
    EXPECT(perceive_bonds_by_residue(by_residue, AtomCheckStrictness::Heavy).empty());
    EXPECT(whole == by_residue);
}

ZYK_TEST(a_truncated_residue_keeps_the_template_bonds_of_the_atoms_it_has) {
    Builder b;
    b.residue("GLY", 1, {"N", "CA", "C", "O"})
        .residue("LYS", 2, {"N", "CA", "C", "O", "CB", "CG", "CD"})
        .residue("ALA", 3, {"N", "CA", "C", "O", "CB"});
    TRC trc = b.trc;
    Capture c;
    EXPECT(described(perceive_bonds_by_residue(trc, AtomCheckStrictness::Heavy)) ==
           (Issues{{1, "missing heavy atoms in LYS @ 2: [\"CE\", \"NZ\"] are missing"}}));
    using L = std::set<std::pair<std::string, std::string>>;
    EXPECT(labelled_bonds(b, trc, 1) ==
           (L{{"N", "CA"}, {"CA", "C"}, {"C", "O"}, {"CA", "CB"}, {"CB", "CG"}, {"CG", "CD"}}));
    // Both peptide bonds, and the residues around it whole.
    const auto pairs = pairs_of(trc);
    EXPECT(pairs.contains({b.at(0, "C"), b.at(1, "N")}));
    EXPECT(pairs.contains({b.at(1, "C"), b.at(2, "N")}));
    EXPECT_EQ(labelled_bonds(b, trc, 0).size(), std::size_t(3));
    EXPECT_EQ(labelled_bonds(b, trc, 2).size(), std::size_t(4));
    EXPECT_EQ(trc.topology.connectivity->size(), std::size_t(3 + 2 + 6 + 4));
    EXPECT_EQ(c.err, "");

    // Without the checks the same residue passes whole, with the same bonds.
    TRC unchecked = b.trc;
    EXPECT(perceive_bonds_by_residue(unchecked, AtomCheckStrictness::NONE).empty());
    EXPECT(unchecked == trc);
}

// What each kind of trouble leaves: the issue and the bonds within the residue.
ZYK_TEST(residues_that_cannot_be_perceived_whole) {
    using L = std::set<std::pair<std::string, std::string>>;
    struct Row {
        const char* name;
        std::initializer_list<const char*> atoms;
        const char* issue;
        L bonds;
    };
    const Row rows[] = {
        // labels outside the vocabulary take no part
        {"ALA",
         {"N", "CA", "C", "O", "CB", "HN", "1HB"},
         "bad atom label: \"HN\"",
         {{"N", "CA"}, {"CA", "C"}, {"C", "O"}, {"CA", "CB"}}},
        // a name the template does not allow: passes the checks, fails the template step
        {"GLY",
         {"N", "CA", "C", "O", "CB"},
         "wrong atoms in GLY @ 2: [\"CB\"] should not be present",
         {{"N", "CA"}, {"CA", "C"}, {"C", "O"}}},
        // no template: no bonds within
        {"UNK", {"N", "CA", "C", "O", "CB"}, "missing template for UNK", {}},
        // a name twice: the first of them is bonded
        {"SER",
         {"N", "CA", "C", "O", "CB", "OG", "CA"},
         "duplicate atoms in SER @ 2: [\"CA\"] appear more than once",
         {{"N", "CA"}, {"CA", "C"}, {"C", "O"}, {"CA", "CB"}, {"CB", "OG"}}},
        // aliases are mapped as usual; an N-terminal hydrogen gets its terminal bond
        {"ILE",
         {"N", "CA", "C", "O", "CB", "CG1", "CD", "H2"},
         "missing heavy atoms in ILE @ 2: [\"CG2\"] are missing",
         {{"N", "CA"}, {"CA", "C"}, {"C", "O"}, {"CA", "CB"}, {"CB", "CG1"}, {"CG1", "CD"}, {"N", "H2"}}},
    };
    for (const Row& row : rows) {
        Builder b;
        b.residue("GLY", 1, {"N", "CA", "C", "O"})
            .residue(row.name, 2, row.atoms)
            .residue("ALA", 3, {"N", "CA", "C", "O", "CB"});
        TRC trc = b.trc;
        Capture c;
        EXPECT(described(perceive_bonds_by_residue(trc, AtomCheckStrictness::Heavy)) == (Issues{{1, row.issue}}));
        EXPECT(labelled_bonds(b, trc, 1) == row.bonds);
        const auto pairs = pairs_of(trc);
        EXPECT(pairs.contains({b.at(0, "C"), b.at(1, "N")}));
        EXPECT(pairs.contains({b.at(1, "C"), b.at(2, "N")}));
        EXPECT_EQ(labelled_bonds(b, trc, 2).size(), std::size_t(4));
        // The ordinary operation refuses the same structure.
        TRC strict = b.trc;
        const auto refused = perceive_bonds(strict, AtomCheckStrictness::Heavy);
        EXPECT(!refused.has_value() && message(refused.error()) == row.issue);
    }
}

// Bonds the residue had that perception does not rebuild come back, with the usual warning.
ZYK_TEST(bonds_not_rebuilt_in_a_failing_residue_are_restored) {
    Builder b;
    b.residue("UNK", 1, {"N", "CA", "C", "O"}).residue("ALA", 2, {"N", "CA", "C", "O", "CB"});
    const auto single = BondOrder::Single;
    b.trc.topology.connectivity =
        std::vector<Bond>{{b.at(0, "N"), b.at(0, "CA"), single}, {b.at(1, "CA"), b.at(1, "CB"), single}};
    TRC trc = b.trc;
    Capture c;
    EXPECT(described(perceive_bonds_by_residue(trc, AtomCheckStrictness::Heavy)) ==
           (Issues{{0, "missing template for UNK"}}));
    EXPECT_EQ(c.err,
              "WARNING: didn't add previously-existing bond during perception: N (N) CA (C) - [single bond] @ 1 "
              "(\"UNK\"). Adding it now.\n");
    EXPECT(trc.topology.connectivity->back() == (Bond{b.at(0, "N"), b.at(0, "CA"), single}));
    EXPECT(pairs_of(trc).contains({b.at(0, "C"), b.at(1, "N")}));
    EXPECT(pairs_of(trc).contains({b.at(1, "CA"), b.at(1, "CB")}));
}

// The issues come in residue order, whichever step found them, one per residue; residues after
// a failing one are perceived as usual.
ZYK_TEST(issues_come_in_residue_order_one_per_residue) {
    Builder b;
    b.residue("GLY", 1, {"N", "CA", "C", "O", "CB"})  // template step
        .residue("LYS", 2, {"N", "CA", "C", "O"})     // checks
        .residue("ALA", 3, {"N", "CA", "C", "O", "CB"})
        .residue("ALA", 4, {"N", "CA", "C", "O", "XX"})  // checks (the template step would fail too)
        .residue("HOH", 5, {"O", "H1", "H2"});
    TRC trc = b.trc;
    Capture c;
    const auto issues = described(perceive_bonds_by_residue(trc, AtomCheckStrictness::Heavy));
    EXPECT(issues ==
           (Issues{{0, "wrong atoms in GLY @ 1: [\"CB\"] should not be present"},
                   {1, "missing heavy atoms in LYS @ 2: [\"CB\", \"CD\", \"CE\", \"CG\", \"NZ\"] are missing"},
                   {3, "bad atom label: \"XX\""}}));
    EXPECT_EQ(labelled_bonds(b, trc, 2).size(), std::size_t(4));
    EXPECT_EQ(labelled_bonds(b, trc, 4).size(), std::size_t(2));  // the water
}

// The completeness checks residue by residue: every failing residue, each with the failure
// ensure_no_missing_atoms gives when that residue is the first to fail.
ZYK_TEST(check_residues_names_every_failing_residue) {
    Builder b;
    b.residue("ALA", 1, {"N", "CA", "C", "O", "CB"})
        .residue("SER", 2, {"N", "CA", "C", "O"})  // no CB, OG
        .residue("LIG", 3, {"C1"})
        .residue("GLY", 4, {"N", "CA", "C", "O", "O"})  // a duplicate
        .residue("VAL", 5, {"N", "CA", "C", "O", "CB", "CG1", "CG2"});
    Capture quiet;
    const std::vector<ResidueIssue> issues = check_residues(b.trc, AtomCheckStrictness::Heavy);
    EXPECT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].residue, 1u);
    EXPECT_EQ(issues[1].residue, 3u);
    EXPECT_EQ(message(issues[0].error), message(ensure_no_missing_atoms(b.trc, AtomCheckStrictness::Heavy).error()));
    TRC without_first = b.trc;
    without_first.residues.seqs[1] = "LIG";  // no longer checked
    EXPECT_EQ(message(issues[1].error),
              message(ensure_no_missing_atoms(without_first, AtomCheckStrictness::Heavy).error()));
    EXPECT(check_residues(b.trc, AtomCheckStrictness::NONE).empty());
    without_first.residues.seqs[3] = "LIG";
    EXPECT(check_residues(without_first, AtomCheckStrictness::Heavy).empty());
}

// Residues of one name that differ in their atoms, one after another in a structure and again in
// a second structure perceived with the same memo: each gets the issue and the bonds it gets
// perceived on its own.
ZYK_TEST(residues_of_one_name_with_different_atoms_are_each_perceived_as_on_their_own) {
    using Atoms = std::vector<const char*>;
    const std::vector<Atoms> variants = {
        {"N", "CA", "C", "O", "CB", "OG"},               // whole
        {"OG", "CB", "N", "CA", "C", "O"},               // the same names in another order
        {"N", "CA", "C", "O", "CB"},                     // no OG: fails the checks
        {"N", "CA", "C", "O", "CB", "OG", "HG", "OXT"},  // C-terminal
        {"N", "CA", "C", "O", "CB", "OG", "XX"},         // a label that names no atom
        {"N", "CA", "C", "O", "CB", "OG", "YY"},         // another one, at the same place
        {"N", "CA", "C", "O", "CB", "OG", "OG"},         // a name twice
        {"N", "CA", "C", "O", "CB", "OG", "CG"},         // a name the template does not allow
        {"N", "CA", "C", "O", "CB", "OG", "HB1"},        // an alias (of HB3)
    };
    using L = std::set<std::pair<std::string, std::string>>;
    struct Outcome {
        std::string issue;  // empty when perceived whole
        L bonds;
    };
    auto issue_of = [](const std::vector<ResidueIssue>& issues, std::uint32_t r) {
        for (const ResidueIssue& i : issues) {
            if (i.residue == r) return message(i.error);
        }
        return std::string();
    };
    // Residue `seq_n` on its own, between two glycines.
    auto alone = [&](const Atoms& atoms, int seq_n, AtomCheckStrictness strictness) {
        Builder b;
        b.residue("GLY", seq_n - 1, {"N", "CA", "C", "O"})
            .residue("SER", seq_n, atoms)
            .residue("GLY", seq_n + 1, {"N"});
        TRC trc = b.trc;
        const auto issues = perceive_bonds_by_residue(trc, strictness);
        return Outcome{issue_of(issues, 1), labelled_bonds(b, trc, 1)};
    };
    for (auto strictness : {AtomCheckStrictness::Heavy, AtomCheckStrictness::NONE}) {
        ResidueNameMemo memo;
        for (const bool reversed : {false, true}) {
            auto variant = [&](std::size_t k) -> const Atoms& {
                return variants[reversed ? variants.size() - 1 - k : k];
            };
            Builder b;
            b.residue("GLY", 1, {"N", "CA", "C", "O"});
            for (std::size_t k = 0; k < variants.size(); ++k) b.residue("SER", int(k) + 2, variant(k));
            b.residue("GLY", int(variants.size()) + 2, {"N"});
            TRC trc = b.trc;
            Capture c;
            const auto issues = perceive_bonds_by_residue(trc, strictness, memo);
            for (std::size_t k = 0; k < variants.size(); ++k) {
                const auto r = std::uint32_t(k + 1);
                const Outcome expected = alone(variant(k), int(r) + 1, strictness);
                EXPECT_EQ(issue_of(issues, r), expected.issue);
                EXPECT(labelled_bonds(b, trc, r) == expected.bonds);
            }
        }
    }
}
