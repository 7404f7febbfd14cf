// Reads the input with one of the readers (the first byte chooses which), then feeds every
// structure read to the writers, back through the readers, and to perception and editing.
// A writer's output must read back whenever every value fits its fixed-width column (a longer
// value is written in full, so it runs into the next field and cannot be read back);
// whatever else happens, only the sanitizers judge.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "convert/mmcif/builder.hpp"
#include "convert/pdb/reader.hpp"
#include "convert/pdb/writer.hpp"
#include "convert/sdf/reader.hpp"
#include "convert/sdf/writer.hpp"
#include "convert/xyz.hpp"
#include "fuzz_common.hpp"
#include "perceive.hpp"
#include "trc.hpp"

namespace {

std::vector<zyk::TRC> read(std::uint8_t format, std::string_view text) {
    switch (format % 4) {
        case 0:
            if (auto r = zyk::pdb::from_pdb_with_options(text, true)) return std::move(*r);
            break;
        case 1:
            if (auto r = zyk::mmcif::from_mmcif(text)) return std::move(*r);
            break;
        case 2:
            if (auto r = zyk::sdf::from_sdf(text)) return std::move(r->structures);
            break;
        default:
            if (auto r = zyk::xyz::from_xyz(text)) return {zyk::TRC{std::move(*r), {}, {}}};
            break;
    }
    return {};
}

// Writer output that does not read back is a fault of one side or the other.
void require(bool ok) {
    if (!ok) std::abort();
}

bool coordinates_within(const zyk::TRC& trc, float low, float high) {
    return std::all_of(trc.topology.geometry.begin(), trc.topology.geometry.end(),
                       [&](float v) { return v > low && v < high; });
}

bool all_within(const std::vector<std::string>& texts, std::size_t width) {
    return std::all_of(texts.begin(), texts.end(), [&](const std::string& s) { return s.size() <= width; });
}

// Columns of 8.3 coordinates, 3-character names, 1-character codes and chain identifiers, and
// 3-character helix and sheet identifiers. Serials and residue numbers need no condition: past
// their decimal columns they are written in hybrid-36, and past that the writer refuses them.
bool fits_pdb(const zyk::TRC& trc) {
    const zyk::Residues& r = trc.residues;
    const zyk::Chains& c = trc.chains;
    if (c.labels && !std::all_of(c.labels->begin(), c.labels->end(), [](const auto& l) { return all_within(l, 1); })) {
        return false;
    }
    if (c.alpha_helices && !all_within(c.alpha_helices->helix_ids, 3)) return false;
    if (c.beta_sheets && !(all_within(c.beta_sheets->sheet_ids, 3) && all_within(c.beta_sheets->strand_ids, 3))) {
        return false;
    }
    return coordinates_within(trc, -999.9f, 9999.9f) &&
           std::all_of(r.seqs.begin(), r.seqs.end(), [](const std::string& s) { return s.size() <= 3; }) &&
           std::all_of(r.insertion_codes.begin(), r.insertion_codes.end(),
                       [](const std::string& s) { return s.size() <= 1; });
}

// Columns of 10.4 coordinates and 3-digit atom and bond counts.
bool fits_sdf(const zyk::TRC& trc) {
    const std::size_t bonds = trc.topology.connectivity ? trc.topology.connectivity->size() : 0;
    return coordinates_within(trc, -9999.9f, 99999.9f) && trc.topology.atom_count() <= 999 && bonds <= 999;
}

void write_all(const zyk::TRC& trc) {
    // Non-ASCII text has no column layout: the reader refuses a character that spans a field edge.
    const auto ascii = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (auto pdb = zyk::pdb::to_pdb(trc); pdb && ascii(*pdb) && fits_pdb(trc)) {
        require(zyk::pdb::from_pdb_with_options(*pdb, true).has_value());
    }
    std::string sdf;
    const std::optional<zyk::sdf::DataBlocks> no_data[1]{};
    if (zyk::sdf::to_sdf(sdf, std::span<const zyk::TRC>(&trc, 1), no_data) && fits_sdf(trc)) {
        require(zyk::sdf::from_sdf(sdf).has_value());
    }
    if (auto xyz = zyk::xyz::to_xyz(trc.topology)) {
        auto back = zyk::xyz::from_xyz(*xyz);
        require(back.has_value() && back->symbols == trc.topology.symbols);
    }
}

void perceive_all(const zyk::TRC& trc) {
    (void)zyk::check_perception_input(trc, true);
    for (auto strictness :
         {zyk::AtomCheckStrictness::NONE, zyk::AtomCheckStrictness::Heavy, zyk::AtomCheckStrictness::All}) {
        (void)zyk::ensure_no_missing_atoms(trc, strictness);
        zyk::TRC copy = trc, by_residue = trc;
        const bool perceived = zyk::perceive_bonds(copy, strictness).has_value();
        // Residue by residue, a structure without issues comes out exactly as a whole.
        const bool whole = zyk::perceive_bonds_by_residue(by_residue, strictness).empty();
        require(perceived == whole && (!whole || by_residue == copy));
        if (perceived) {
            (void)zyk::perceive_formal_charges(copy);
            write_all(copy);
        }
    }
    zyk::TRC copy = trc;
    (void)zyk::perceive_formal_charges(copy);
}

void edit_all(const zyk::TRC& trc) {
    std::vector<std::uint32_t> every_other;
    for (std::uint32_t r = 0; r < trc.residues.residues.size(); r += 2) every_other.push_back(r);
    if (auto part = zyk::new_trc_from_residue_subset(trc, every_other)) {
        (void)zyk::check(*part);
        zyk::TRC both = trc;
        (void)zyk::extend(both, std::move(*part));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    zyk::fuzz::ListenToEverything listen;
    for (const zyk::TRC& trc : read(data[0], zyk::fuzz::as_text(data + 1, size - 1))) {
        (void)zyk::check(trc);
        write_all(trc);
        perceive_all(trc);
        edit_all(trc);
    }
    return 0;
}
