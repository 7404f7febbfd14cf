// Shared by the fuzz targets: the input as text, and a log listener that makes the readers
// build every warning message (so that message formatting is exercised too).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log.hpp"

namespace zyk::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void consume_event(void* context, const log::Event& event) {
    auto& sum = *static_cast<std::size_t*>(context);
    for (char c : event.message) sum += static_cast<unsigned char>(c);
    sum += event.target.size();
}

// Installs the listener for the lifetime of the object.
class ListenToEverything {
public:
    ListenToEverything() : scope_(log::Listener{log::Level::Trace, &consume_event, &sum_}) {}

private:
    std::size_t sum_ = 0;
    log::Scope scope_;
};

}  // namespace zyk::fuzz
