/*
 * Fuzz target that reads the input as full SDF records and as structures alone. It aborts unless
 * both succeed or fail together, give equal structures on success, and on failure give the same
 * message and line. It also reads the input as a single molfile.
 */
#include <cstdlib>

#include "convert/sdf/reader.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zyk::fuzz::as_text(data, size);
    auto records = zyk::sdf::from_sdf(text);
    if (!records) (void)zyk::sdf::message(records.error());
    // Reading the structures alone (as the module does) gives the same structures or failure.
    auto structures = zyk::sdf::structures_from_sdf(text);
    // std::abort makes the fuzzer report the input as a crash.
    if (structures.has_value() != records.has_value()) std::abort();
    if (records && *structures != records->structures) std::abort();
    if (!records && (zyk::sdf::message(structures.error()) != zyk::sdf::message(records.error()) ||
                     structures.error().line != records.error().line)) {
        std::abort();
    }
    if (auto record = zyk::sdf::from_molfile(text); !record) {
        (void)zyk::sdf::message(record.error());
    }
    return 0;
}
