// Reads the input with one of the readers (the first byte chooses which), then feeds every
// structure read to the writers, back through the readers, and to perception and editing.
// A writer's output must read back; whatever else happens, only the sanitizers judge.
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

void write_all(const zyk::TRC& trc) {
    if (auto pdb = zyk::pdb::to_pdb(trc)) {
        require(zyk::pdb::from_pdb_with_options(*pdb, true).has_value());
    }
    std::string sdf;
    const std::optional<zyk::sdf::DataBlocks> no_data[1]{};
    if (zyk::sdf::to_sdf(sdf, std::span<const zyk::TRC>(&trc, 1), no_data)) {
        require(zyk::sdf::from_sdf(sdf).has_value());
    }
    if (auto xyz = zyk::xyz::to_xyz(trc.topology)) {
        auto back = zyk::xyz::from_xyz(*xyz);
        require(back.has_value() && back->symbols == trc.topology.symbols);
    }
}

void perceive_all(const zyk::TRC& trc) {
    (void)zyk::check_perception_input(trc, true);
    for (auto strictness : {zyk::AtomCheckStrictness::NONE, zyk::AtomCheckStrictness::Heavy,
                            zyk::AtomCheckStrictness::All}) {
        (void)zyk::ensure_no_missing_atoms(trc, strictness);
        zyk::TRC copy = trc;
        if (zyk::perceive_bonds(copy, strictness)) {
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
