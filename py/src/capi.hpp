// The C++ interface that libzyk lends to the private extension modules of the zyk package,
// as a PyCapsule named "libzyk._capi". Both sides are built from one CMake project, so the core
// types match; nothing here is a stable ABI for anyone else.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "trc.hpp"

namespace zp {

inline constexpr const char* capi_capsule_name = "libzyk._capi";
// Raised whenever the struct below changes shape.
inline constexpr std::uint32_t capi_version = 1;

// No C++ exception crosses these calls (each module has its own copy of the binding library):
// a failure is a null result with the Python exception set.
struct CApi {
    std::uint32_t version;
    // A new list of TRC objects, the records moved out of `trcs`.
    PyObject* (*wrap_trcs)(std::vector<zyk::TRC>* trcs);
    // The record of a TRC object, owned by it; null, with no exception set, for anything else.
    const zyk::TRC* (*trc_record)(PyObject* object);
};

}  // namespace zp
