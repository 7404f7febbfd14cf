#include "convert/sdf/reader.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto records = zyk::sdf::from_sdf(zyk::fuzz::as_text(data, size)); !records) {
        (void)zyk::sdf::message(records.error());
    }
    return 0;
}
