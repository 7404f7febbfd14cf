/*
 * Fuzz target that runs the same input through each PDB reading path: with include_seqres off and
 * on, the default reader, and the lenient reader, whose repair descriptions are formatted as well.
 * Failures are only formatted, and the target always returns 0.
 */
#include "convert/pdb/reader.hpp"
#include "convert/repairs.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zyk::fuzz::ListenToEverything listen;
    const std::string_view text = zyk::fuzz::as_text(data, size);
    for (bool include_seqres : {false, true}) {
        if (auto models = zyk::pdb::from_pdb_with_options(text, include_seqres); !models) {
            (void)zyk::pdb::message(models.error());
        }
    }
    (void)zyk::pdb::from_pdb(text);  // with perception residue by residue and its events
    zyk::Repairs repairs;
    if (auto models = zyk::pdb::from_pdb_lenient(text, repairs); !models) (void)zyk::pdb::message(models.error());
    (void)zyk::describe(repairs);
    return 0;
}
