/*
 * Fuzz target that reads the input as mmCIF twice: strictly, then leniently with perception for
 * blocks without component bonds. Any error message is formatted, and the Trace-level listener
 * makes every log message get built too.
 */
#include "convert/mmcif/builder.hpp"
#include "convert/repairs.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zyk::fuzz::ListenToEverything listen;
    const std::string_view text = zyk::fuzz::as_text(data, size);
    if (auto models = zyk::mmcif::from_mmcif(text); !models) {
        (void)zyk::mmcif::message(models.error());
    }
    // Lenient, with the PDB reader's perception for blocks without component bonds.
    zyk::Repairs repairs;
    if (auto models = zyk::mmcif::from_mmcif(text, {&repairs, true}); !models) {
        (void)zyk::mmcif::message(models.error());
    }
    return 0;
}
