#include "args.hpp"

#include <cstring>

namespace zp {

void fail_conversion(PyObject* type, std::string message) { throw ConversionFailure{type, std::move(message)}; }

void fail_from_python_error() {
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) fail_conversion(PyExc_SystemError, "conversion failed without an exception");
    nb::object held = nb::steal(exc);
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
    std::string text;
    if (nb::object s = nb::steal(PyObject_Str(exc))) {
        Py_ssize_t len = 0;
        if (const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &len)) text.assign(p, std::size_t(len));
    }
    PyErr_Clear();
    // Keep the class alive beyond `held`: exception classes of the builtins are immortal, a
    // user-defined one is kept by its module; map anything exotic onto its builtin base.
    if (PyErr_GivenExceptionMatches(type, PyExc_TypeError)) type = PyExc_TypeError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_OverflowError)) type = PyExc_OverflowError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_UnicodeError)) type = PyExc_UnicodeError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_ValueError)) type = PyExc_ValueError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_MemoryError)) type = PyExc_MemoryError;
    else type = PyExc_RuntimeError;
    fail_conversion(type, std::move(text));
}

std::string py_type_name(nb::handle h) { return Py_TYPE(h.ptr())->tp_name; }

void fail_type(nb::handle h, std::string_view target) {
    fail_conversion(PyExc_TypeError, "'" + py_type_name(h) + "' object cannot be converted to '" + std::string(target) + "'");
}

std::string_view to_str(nb::handle h) {
    if (!PyUnicode_Check(h.ptr())) fail_type(h, "PyString");
    Py_ssize_t len = 0;
    const char* p = PyUnicode_AsUTF8AndSize(h.ptr(), &len);
    if (!p) fail_from_python_error();
    return {p, std::size_t(len)};
}

double to_f64(nb::handle h) {
    if (PyFloat_CheckExact(h.ptr())) return PyFloat_AS_DOUBLE(h.ptr());
    const double v = PyFloat_AsDouble(h.ptr());
    if (v == -1.0 && PyErr_Occurred()) fail_from_python_error();
    return v;
}

long long to_i64(nb::handle h) {
    nb::object index = nb::steal(PyNumber_Index(h.ptr()));
    if (!index) fail_from_python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) fail_conversion(PyExc_OverflowError, "out of range integral type conversion attempted");
    if (v == -1 && PyErr_Occurred()) fail_from_python_error();
    return v;
}

unsigned long long to_u64(nb::handle h) {
    nb::object index = nb::steal(PyNumber_Index(h.ptr()));
    if (!index) fail_from_python_error();
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        fail_conversion(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return v;
}

// A float32 or float64 array of shape (n, 3), read without creating a Python object per value.
// Returns false (leaving `out` alone) for anything else, which then takes the generic path.
namespace {

bool positions_from_buffer(nb::handle h, std::vector<std::array<float, 3>>& out) {
    if (PyUnicode_Check(h.ptr()) || PyBytes_Check(h.ptr()) || PyByteArray_Check(h.ptr()) ||
        !PyObject_CheckBuffer(h.ptr())) {
        return false;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(h.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    const std::string_view format = view.format ? view.format : "B";
    const bool f32 = format == "f" || format == "=f" || format == "<f";
    const bool f64 = format == "d" || format == "=d" || format == "<d";
    if (view.ndim != 2 || (!f32 && !f64)) return false;
    if (view.shape[1] != 3) {
        fail_conversion(PyExc_ValueError, "expected a sequence of length 3 (got " + std::to_string(view.shape[1]) + ")");
    }
    const auto* base = static_cast<const char*>(view.buf);
    out.resize(std::size_t(view.shape[0]));
    for (Py_ssize_t i = 0; i < view.shape[0]; ++i) {
        for (Py_ssize_t k = 0; k < 3; ++k) {
            const char* p = base + i * view.strides[0] + k * view.strides[1];
            double v;
            if (f32) {
                float f;
                std::memcpy(&f, p, sizeof f);
                v = f;
            } else {
                std::memcpy(&v, p, sizeof v);
            }
            out[std::size_t(i)][std::size_t(k)] = static_cast<float>(v);
        }
    }
    return true;
}

}  // namespace

std::vector<std::array<float, 3>> to_positions(nb::handle h) {
    std::vector<std::array<float, 3>> positions;
    if (positions_from_buffer(h, positions)) return positions;
    for_each_item(h, [&](nb::handle position) {
        if (PyUnicode_Check(position.ptr())) fail_conversion(PyExc_TypeError, "Can't extract `str` to `[f32; 3]`");
        if (!PySequence_Check(position.ptr())) fail_type(position, "Sequence");
        const Py_ssize_t len = PySequence_Size(position.ptr());
        if (len < 0) fail_from_python_error();
        if (len != 3) {
            fail_conversion(PyExc_ValueError, "expected a sequence of length 3 (got " + std::to_string(len) + ")");
        }
        std::array<float, 3> xyz;
        for (Py_ssize_t k = 0; k < 3; ++k) {
            nb::object v = nb::steal(PySequence_GetItem(position.ptr(), k));
            if (!v) fail_from_python_error();
            xyz[std::size_t(k)] = to_f32(v);
        }
        positions.push_back(xyz);
    });
    return positions;
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw nb::python_error();
}

void raise_value_error(const std::string& message, std::initializer_list<std::string_view> notes) {
    nb::object error = nb::steal(PyObject_CallFunction(PyExc_ValueError, "s#", message.data(), Py_ssize_t(message.size())));
    if (!error) throw nb::python_error();
    for (std::string_view note : notes) {
        if (note.empty()) continue;
        nb::object text = nb::steal(PyUnicode_DecodeUTF8(note.data(), Py_ssize_t(note.size()), "replace"));
        if (!text) throw nb::python_error();
        nb::object added = nb::steal(PyObject_CallMethod(error.ptr(), "add_note", "O", text.ptr()));
        if (!added) throw nb::python_error();
    }
    PyErr_SetObject(PyExc_ValueError, error.ptr());
    throw nb::python_error();
}

void parse_call(const char* function, nb::args args, nb::kwargs kwargs, const char* const* names, std::size_t count,
                std::size_t max_positional, std::size_t required, nb::handle* values) {
    const std::string fn = std::string(function) + "()";
    const std::size_t given = args.size();
    if (given > max_positional) {
        raise(PyExc_TypeError, fn + " takes " + std::to_string(max_positional) + " positional argument" +
                                   (max_positional == 1 ? "" : "s") + " but " + std::to_string(given) +
                                   (given == 1 ? " was" : " were") + " given");
    }
    for (std::size_t i = 0; i < count; ++i) values[i] = nb::handle();
    for (std::size_t i = 0; i < given; ++i) values[i] = args[i];
    for (auto [key, value] : kwargs) {
        if (!PyUnicode_Check(key.ptr())) raise(PyExc_TypeError, fn + " keywords must be strings");
        std::size_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(key.ptr(), names[i]) != 0) ++i;
        if (i == count) {
            // %U formats any str, lone surrogates included.
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", fn.c_str(), key.ptr());
            throw nb::python_error();
        }
        if (values[i].ptr()) raise(PyExc_TypeError, fn + " got multiple values for argument '" + names[i] + "'");
        values[i] = value;
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < required; ++i) {
        if (!values[i].ptr()) missing.push_back("'" + std::string(names[i]) + "'");
    }
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i > 0) list += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
            list += missing[i];
        }
        raise(PyExc_TypeError, fn + " missing " + std::to_string(missing.size()) + " required positional argument" +
                                   (missing.size() == 1 ? "" : "s") + ": " + list);
    }
}

}  // namespace zp
