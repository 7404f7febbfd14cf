// Bond perception as the readers apply it to what they read.
#include "convert/perceived.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "log.hpp"
#include "perceive.hpp"
#include "text.hpp"

namespace zyk {
namespace {

// A residue as a reader of the file names it: chain, number, insertion code, name. Models of one
// file repeat their residues, so this (not the residue index) says whether one was reported.
using ResidueName = std::tuple<std::string, std::int32_t, std::string, std::string>;

// For each residue, the identifier of its chain (empty when blank or in no chain).
std::vector<std::string_view> chain_ids(const TRC& trc) {
    std::vector<std::string_view> ids(trc.residues.residues.size());
    const Chains& chains = trc.chains;
    for (std::size_t c = 0; c < chains.chains.size(); ++c) {
        if (!chains.labels || c >= chains.labels->size() || (*chains.labels)[c].empty()) continue;
        const std::string_view id = (*chains.labels)[c].front();
        for (std::uint32_t r : chains.chains[c]) {
            if (r < ids.size()) ids[r] = id;
        }
    }
    return ids;
}

std::string issue_message(const ResidueName& residue, const zyk::Error& error) {
    const auto& [chain, number, insertion_code, name] = residue;
    std::string out;
    if (chain.empty()) {
        out += "blank chain";
    } else {
        out += "chain ";
        out += chain;
    }
    out += ", residue ";
    text::append_int(out, number);
    out += insertion_code;
    out += ' ';
    out += name;
    out += ": ";
    out += zyk::message(error);
    // Without a template only the peptide bonds (and the file's bonds) are there to have.
    out += error.kind == zyk::Error::Kind::MissingAminoAcidTemplate ? "; only its peptide bonds perceived"
                                                                    : "; bonds perceived from the atoms present";
    return out;
}

// Tells the log about the residues of one model that were not perceived whole, skipping those
// an earlier model already named.
void report_issues(const TRC& trc, const std::vector<ResidueIssue>& issues, std::set<ResidueName>& reported,
                   std::string_view target) {
    const Residues& res = trc.residues;
    const std::vector<std::string_view> chains = chain_ids(trc);
    for (const ResidueIssue& issue : issues) {
        const std::uint32_t r = issue.residue;
        ResidueName residue{std::string(chains[r]), res.seq_ns[r], res.insertion_codes[r], res.seqs[r]};
        if (!reported.insert(residue).second) continue;
        ZYK_WARN(target, issue_message(residue, issue.error));
    }
}

}  // namespace

void perceive_bonds_of_models(std::span<TRC> models, std::string_view log_target) {
    std::set<ResidueName> reported;
    // What a residue's labels give is remembered where residues repeat often enough to pay for
    // it: every model after the first repeats the first one's residues, and a large model its own
    // kinds. A small single model (a peptide, a ligand) would only pay for learning.
    constexpr std::size_t residues_worth_remembering = 128;
    const bool remember =
        models.size() > 1 || (models.size() == 1 && models[0].residues.residues.size() >= residues_worth_remembering);
    ResidueNameMemo memo;
    for (TRC& trc : models) {
        const std::vector<ResidueIssue> issues = remember
                                                     ? perceive_bonds_by_residue(trc, AtomCheckStrictness::Heavy, memo)
                                                     : perceive_bonds_by_residue(trc, AtomCheckStrictness::Heavy);
        if (!issues.empty() && log::enabled(log::Level::Warn)) report_issues(trc, issues, reported, log_target);
    }
}

}  // namespace zyk
