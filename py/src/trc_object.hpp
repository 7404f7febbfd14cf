// The Python TRC class: a structure record and its three views, immutable once built.
#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <string_view>
#include <vector>

#include "trc.hpp"
#include "views.hpp"

namespace zp {

namespace nb = nanobind;

// The views are made on first read: readers return structures by the thousand, most of which
// are never looked into.
struct TRCObject {
    std::shared_ptr<const zyk::TRC> record;
    Lazy topology, residues, chains;

    explicit TRCObject(std::shared_ptr<const zyk::TRC> r) : record(std::move(r)) {}
};

// The TRC object of a record. Fails with the geometry-shape ValueError of the Topology view,
// creating nothing.
nb::object wrap_trc(zyk::TRC&& trc);
nb::object wrap_trcs(std::vector<zyk::TRC>&& trcs);

// The record of a TRC argument; TypeError "argument 'name': ..." for anything else.
const zyk::TRC& trc_argument(nb::handle h, const char* name);

void register_trc(nb::module_& m);

}  // namespace zp
