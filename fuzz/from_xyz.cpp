/*
 * Fuzz target that reads the input as one XYZ topology, formatting any error, and then as a
 * sequence of frames.
 */
#include "convert/xyz.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zyk::fuzz::as_text(data, size);
    if (auto topology = zyk::xyz::from_xyz(text); !topology) {
        (void)zyk::xyz::message(topology.error());
    }
    (void)zyk::xyz::from_xyz_frames(text);
    return 0;
}
