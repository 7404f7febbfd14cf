/*
 * Python-facing operations that build a new TRC from an existing one (appending another record,
 * keeping a subset of residues, replacing geometry or fragments), plus a topology query for the
 * fragments near a given fragment. Each function converts its Python arguments through argument(),
 * which ties a conversion failure to the named parameter. It then calls the zyk core, raises a
 * failed result as a Python exception through value_or_raise, and wraps the result in a new Python
 * object. The input record is taken by const reference and left unchanged.
 */
#include <cstdint>
#include <vector>

#include "args.hpp"
#include "ops.hpp"
#include "trc_object.hpp"

namespace zp {

nb::object trc_extend(const zyk::TRC& trc, nb::handle other) {
    const zyk::TRC& other_record = trc_argument(other, "other");
    // extend is applied to this local copy so the caller's record stays intact; the other record
    // is also passed as an explicitly constructed copy.
    zyk::TRC merged = trc;
    value_or_raise(zyk::extend(merged, zyk::TRC(other_record)));
    return wrap_trc(std::move(merged));
}

nb::object trc_subset_by_residues(const zyk::TRC& trc, nb::handle refs) {
    const std::vector<std::uint32_t> selection = argument("refs", [&] { return to_indices(refs); });
    return wrap_trc(value_or_raise(zyk::new_trc_from_residue_subset(trc, selection)));
}

nb::object trc_with_geometry(const zyk::TRC& trc, nb::handle geometry) {
    const auto positions = argument("geometry", [&] { return to_positions(geometry); });
    return wrap_trc(value_or_raise(zyk::with_geometry(trc, positions)));
}

nb::object trc_with_fragments(const zyk::TRC& trc, nb::handle fragments) {
    auto groups = argument("fragments", [&] { return to_vector<zyk::Fragment>(fragments, to_indices); });
    return wrap_trc(value_or_raise(zyk::with_fragments(trc, std::move(groups))));
}

nb::object topology_get_fragments_near_fragment(const zyk::Topology& topology, nb::handle frag_idx,
                                                nb::handle threshold) {
    const auto index = argument("frag_idx", [&] { return to_int<std::uint32_t>(frag_idx); });
    const float distance = argument("threshold", [&] { return to_f32(threshold); });
    // The neighbouring fragment indices come back as a Python list of ints.
    return list_of(value_or_raise(zyk::get_fragments_near_fragment(topology, index, distance)), py_int<std::uint32_t>);
}

}  // namespace zp
