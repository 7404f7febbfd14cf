#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "args.hpp"
#include "ops.hpp"
#include "trc_object.hpp"
#include "views.hpp"

namespace zp {
namespace {

using U32List = std::vector<std::uint32_t>;

U32List to_u32_list(nb::handle h) { return to_vector<std::uint32_t>(h, to_int<std::uint32_t>); }

template <class T, class E>
T value_or_raise(std::expected<T, E>&& result) {
    if (!result) raise_value_error(zyk::message(result.error()));
    return std::move(*result);
}

}  // namespace

nb::object trc_extend(const zyk::TRC& trc, nb::handle other) {
    const zyk::TRC& other_record = trc_argument(other, "other");
    zyk::TRC merged = trc;
    if (auto ok = zyk::extend(merged, zyk::TRC(other_record)); !ok) raise_value_error(zyk::message(ok.error()));
    return wrap_trc(std::move(merged));
}

nb::object trc_subset_by_residues(const zyk::TRC& trc, nb::handle refs) {
    const U32List selection = argument("refs", [&] { return to_u32_list(refs); });
    return wrap_trc(value_or_raise(zyk::new_trc_from_residue_subset(trc, selection)));
}

nb::object trc_with_geometry(const zyk::TRC& trc, nb::handle geometry) {
    const auto positions = argument("geometry", [&] { return to_positions(geometry); });
    return wrap_trc(value_or_raise(zyk::with_geometry(trc, positions)));
}

nb::object trc_with_fragments(const zyk::TRC& trc, nb::handle fragments) {
    auto groups = argument("fragments", [&] { return to_vector<U32List>(fragments, to_u32_list); });
    return wrap_trc(value_or_raise(zyk::with_fragments(trc, std::move(groups))));
}

nb::object topology_get_fragments_near_fragment(const zyk::Topology& topology, nb::handle frag_idx, nb::handle threshold) {
    const auto index = argument("frag_idx", [&] { return to_int<std::uint32_t>(frag_idx); });
    const float distance = argument("threshold", [&] { return to_f32(threshold); });
    const std::vector<std::uint32_t> near = value_or_raise(zyk::get_fragments_near_fragment(topology, index, distance));
    nb::list out;
    for (std::uint32_t f : near) out.append(nb::int_(f));
    return out;
}

}  // namespace zp
