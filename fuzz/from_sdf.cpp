#include "convert/sdf/reader.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zyk::fuzz::as_text(data, size);
    if (auto records = zyk::sdf::from_sdf(text); !records) {
        (void)zyk::sdf::message(records.error());
    }
    if (auto record = zyk::sdf::from_molfile(text); !record) {
        (void)zyk::sdf::message(record.error());
    }
    return 0;
}
