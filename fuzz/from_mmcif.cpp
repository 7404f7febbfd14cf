#include "convert/mmcif/builder.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zyk::fuzz::ListenToEverything listen;
    if (auto models = zyk::mmcif::from_mmcif(zyk::fuzz::as_text(data, size)); !models) {
        (void)zyk::mmcif::message(models.error());
    }
    return 0;
}
