/*
 * Fills the CApi table with two functions and publishes its address as the module attribute
 * `_capi`, a capsule named capi_capsule_name, so other modules call through the table. wrap_trcs
 * turns C++ exceptions into a null result with a Python exception set.
 */
#include "capi.hpp"

#include <nanobind/nanobind.h>

#include "ops.hpp"
#include "trc_object.hpp"

namespace zp {
namespace {

PyObject* capi_wrap_trcs(std::vector<zyk::TRC>* trcs) {
    try {
        return wrap_trcs(std::move(*trcs)).release().ptr();
    } catch (nb::python_error& e) {
        e.restore();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

const zyk::TRC* capi_trc_record(PyObject* object) {
    if (!nb::isinstance<TRCObject>(object)) return nullptr;
    return nb::inst_ptr<TRCObject>(object)->record.get();
}

const CApi capi{capi_version, &capi_wrap_trcs, &capi_trc_record};

}  // namespace

void install_capi(nb::module_& m) {
    PyObject* capsule = PyCapsule_New(const_cast<CApi*>(&capi), capi_capsule_name, nullptr);
    if (!capsule) throw nb::python_error();
    m.attr("_capi") = nb::steal(capsule);
}

}  // namespace zp
