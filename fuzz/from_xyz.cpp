#include "convert/xyz.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto topology = zyk::xyz::from_xyz(zyk::fuzz::as_text(data, size)); !topology) {
        (void)zyk::xyz::message(topology.error());
    }
    return 0;
}
