// Converting between Python values and core values, in one place: arguments and dict items in
// (with the library's argument-error rules: a TypeError becomes "argument 'name': reason"; other
// failures pass through unchanged), lists, numbers and strings out, core errors to ValueError.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bond.hpp"

namespace zp {

namespace nb = nanobind;

// A conversion failure: the Python exception class and its message. Thrown by the item
// converters below and turned into a Python exception by `argument` (or by the dict reader,
// which adds its own context).
struct ConversionFailure {
    PyObject* type;
    std::string message;
};

[[noreturn]] void fail_conversion(PyObject* type, std::string message);
// Moves the pending Python exception into a ConversionFailure.
[[noreturn]] void fail_from_python_error();

std::string py_type_name(nb::handle h);
// "'int' object cannot be converted to 'Sequence'"
[[noreturn]] void fail_type(nb::handle h, std::string_view target);

// The UTF-8 text of a str (a lone surrogate fails with UnicodeEncodeError).
std::string_view to_str(nb::handle h);
inline std::string to_std_string(nb::handle h) { return std::string(to_str(h)); }
// A record string as the dict form writes it: UTF-8, or the bytes a str decoded with
// surrogateescape stands for (see py_str_exact).
std::string to_record_string(nb::handle h);
double to_f64(nb::handle h);
inline float to_f32(nb::handle h) { return static_cast<float>(to_f64(h)); }
long long to_i64(nb::handle h);
unsigned long long to_u64(nb::handle h);
// The value of an int (or of an object with __index__, floats excepted) that fits a long long,
// or nothing; never raises (comparisons use it).
std::optional<long long> try_to_i64(nb::handle h);

template <class T>
T to_int(nb::handle h) {
    if constexpr (std::is_signed_v<T>) {
        const long long v = to_i64(h);
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
            fail_conversion(PyExc_OverflowError, "out of range integral type conversion attempted");
        }
        return static_cast<T>(v);
    } else {
        const unsigned long long v = to_u64(h);
        if (v > std::numeric_limits<T>::max()) {
            fail_conversion(PyExc_OverflowError, "out of range integral type conversion attempted");
        }
        return static_cast<T>(v);
    }
}

// Positions: a sequence of sequences of exactly three numbers, or an (n, 3) float32/float64
// array read directly from its buffer.
std::vector<std::array<float, 3>> to_positions(nb::handle h);

// Calls `each(item)` for every item of a sequence (a str is refused) or, when `allow_set`,
// of a set or frozenset, in iteration order.
template <class F>
void for_each_item(nb::handle seq, F&& each, bool allow_set = false);

template <class T, class F>
std::vector<T> to_vector(nb::handle seq, F&& convert, bool allow_set = false) {
    std::vector<T> out;
    // Only sizes Python itself vouches for are reserved: a user-defined __len__ may say anything.
    PyObject* o = seq.ptr();
    if (PyList_Check(o) || PyTuple_Check(o)) {
        out.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(o)));
    } else if (allow_set && PyAnySet_Check(o)) {
        out.reserve(static_cast<std::size_t>(PySet_GET_SIZE(o)));
    }
    for_each_item(seq, [&](nb::handle item) { out.push_back(convert(item)); }, allow_set);
    return out;
}

// Atom, residue or chain indices: a sequence of unsigned 32-bit ints.
std::vector<std::uint32_t> to_indices(nb::handle h);

// A bond from its three items (atom, atom, order byte). A byte that is no bond-order code fails
// with ValueError `invalid` + the byte + ", expected one of: 0, 1, ..., 255".
zyk::Bond to_bond(nb::handle first, nb::handle second, nb::handle order, std::string_view invalid);
// A connectivity entry of the TRC constructor: a tuple (atom, atom, order byte), exactly.
zyk::Bond to_bond_tuple(nb::handle h);
// A stereochemistry code (signed byte): ValueError "invalid value: 4, expected one of: ..." for
// a byte that is no code.
zyk::Stereochemistry to_stereochemistry(nb::handle h);

// Runs a conversion of the argument `name`, raising its failure as the Python exception.
template <class F>
auto argument(const char* name, F&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (const ConversionFailure& f) {
        if (PyErr_GivenExceptionMatches(f.type, PyExc_TypeError)) {
            PyErr_SetString(PyExc_TypeError, ("argument '" + std::string(name) + "': " + f.message).c_str());
        } else {
            PyErr_SetString(f.type, f.message.c_str());
        }
        throw nb::python_error();
    }
}

// The text of a str argument; TypeError "argument 'name': ..." for anything else.
inline std::string_view str_argument(nb::handle h, const char* name) {
    return argument(name, [&] { return to_str(h); });
}

// Sets a Python exception and throws the matching C++ wrapper.
[[noreturn]] void raise(PyObject* type, const std::string& message);
[[noreturn]] inline void raise_value_error(const std::string& message) { raise(PyExc_ValueError, message); }
// A ValueError with notes (PEP 678) under its message, in order; empty notes are left out.
// Readers add where they stopped: zyk::text::line_note and, where one helps, a hint.
[[noreturn]] void raise_value_error(const std::string& message, std::initializer_list<std::string_view> notes);

// The value of a core result, or ValueError with the error's message alone (the rule for
// methods; module functions add their context themselves).
template <class T, class E>
T value_or_raise(std::expected<T, E>&& result) {
    if (!result) raise_value_error(message(result.error()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// ---- Conversion out: new Python objects (a failure throws the pending Python error) ----

// Text for display: bytes that are not UTF-8 become U+FFFD.
nb::object py_str(std::string_view s);
// Text that comes back byte for byte through to_record_string: bytes that are not UTF-8 (a
// reader can cut a multi-byte character at a column boundary) become lone surrogates.
nb::object py_str_exact(std::string_view s);
nb::object py_float(double v);
template <class T>
nb::object py_int(T v) {
    PyObject* o;
    if constexpr (std::is_signed_v<T>) o = PyLong_FromLongLong(v);
    else o = PyLong_FromUnsignedLongLong(v);
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

// A list of `convert(value)` for each value; `convert` returns an nb::object.
template <class Values, class F>
nb::object list_of(const Values& values, F&& convert) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (!list) throw nb::python_error();
    nb::object owner = nb::steal(list);
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), nb::object(convert(values[i])).release().ptr());
    }
    return owner;
}

// A list with None in place of each absent value.
template <class T, class F>
nb::object list_with_none(const std::vector<std::optional<T>>& values, F&& convert) {
    return list_of(values, [&](const std::optional<T>& v) -> nb::object {
        if (!v) return nb::none();
        return convert(*v);
    });
}

// Lists of index lists (residues, chains, fragments).
nb::object index_lists(const std::vector<std::vector<std::uint32_t>>& groups);

// ---- Builtin functions and methods ----
// The module's functions and methods are CPython builtins made from PyMethodDef entries: their
// docstrings start with the text signature ("extend($self, other)\n--\n\n..."), which
// inspect.signature reads, and CPython checks `self` before a method runs. Their arguments are
// parsed here, with CPython's wording for call errors, and every argument, None included,
// reaches its converter (so a wrong one is "argument 'name': ...").

// The parameters of a function or method, in order.
struct Parameters {
    const char* owner;  // the class of a method (call errors say "TRC.extend()"), or nullptr
    const char* name;
    std::span<const char* const> names;
    std::size_t positional;  // how many may be given by position; the others are keyword-only
    std::size_t required;    // the first `required` must be given
};

inline constexpr std::size_t max_parameters = 12;

// Fills `values` (one per parameter; a null handle where not given) from a vectorcall, or
// raises CPython's TypeError for a missing, duplicated or unexpected argument.
void parse_arguments(const Parameters& p, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                     nb::handle* values);
// The same from an argument tuple and a keyword dict (or null), as tp_init receives them.
void parse_arguments(const Parameters& p, PyObject* args, PyObject* kwargs, nb::handle* values);

// Runs `body` (which returns a new reference, or throws) and turns what it throws into the
// pending Python exception: nothing thrown crosses into CPython.
template <class F>
PyObject* guarded(F&& body) noexcept;

// The C function of a builtin with parameters `P`: parses its arguments and calls `F`, a
// capture-free lambda nb::object(nb::handle self, const nb::handle* args). `self` is the
// instance for a method, the class for a static method, the module for a module function.
template <const Parameters& P, class F>
PyObject* call_builtin(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    static_assert(P.names.size() <= max_parameters && P.required <= P.positional && P.positional <= P.names.size());
    return guarded([&] {
        nb::handle values[max_parameters];
        parse_arguments(P, args, nargsf, kwnames, values);
        return nb::object(F{}(nb::handle(self), static_cast<const nb::handle*>(values)));
    });
}

// The PyMethodDef of a builtin; `doc` starts with its text signature. `flags` adds METH_STATIC
// for a static method.
template <const Parameters& P, class F>
constexpr PyMethodDef builtin(F, const char* doc, int flags = 0) {
    static_assert(std::is_empty_v<F>, "a builtin's body captures nothing");
    return PyMethodDef{P.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_builtin<P, F>)),
                       METH_FASTCALL | METH_KEYWORDS | flags, doc};
}

// The PyMethodDef of a method without parameters (CPython refuses any argument): `F` is a
// capture-free lambda nb::object(nb::handle self).
template <class F>
constexpr PyMethodDef builtin_noargs(const char* name, F, const char* doc) {
    static_assert(std::is_empty_v<F>, "a builtin's body captures nothing");
    PyCFunction call = [](PyObject* self, PyObject*) noexcept -> PyObject* {
        return guarded([&] { return nb::object(F{}(nb::handle(self))); });
    };
    return PyMethodDef{name, call, METH_NOARGS, doc};
}

// Static methods made from a PyMethodDef are staticmethod objects that, unlike those the
// staticmethod() call makes, do not take over the function's docstring: copies it, for tools
// that read the class dictionary (the stub generator).
void adopt_static_method_docs(nb::handle cls);

[[noreturn]] void fail_uninitialised(nb::handle self);

// The C++ value of `self` of a bound class, or TypeError "<class> object is not initialised"
// for an instance made by __new__ alone.
template <class T>
T& self_value(nb::handle self) {
    if (!nb::inst_ready(self)) fail_uninitialised(self);
    return *nb::inst_ptr<T>(self);
}

// ---- implementation of the templates above ----

template <class F>
void for_each_item(nb::handle seq, F&& each, bool allow_set) {
    PyObject* o = seq.ptr();
    if (PyUnicode_Check(o)) fail_conversion(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (PyList_Check(o) || PyTuple_Check(o)) {
        // Index each time: a converter may run Python code that changes a list.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i) {
            nb::object item = nb::borrow(PySequence_Fast_GET_ITEM(o, i));
            each(nb::handle(item));
        }
        return;
    }
    if (allow_set && PyAnySet_Check(o)) {
        nb::object it = nb::steal(PyObject_GetIter(o));
        if (!it) fail_from_python_error();
        while (PyObject* raw = PyIter_Next(it.ptr())) {
            nb::object item = nb::steal(raw);
            each(nb::handle(item));
        }
        if (PyErr_Occurred()) fail_from_python_error();
        return;
    }
    if (!PySequence_Check(o)) fail_type(seq, "Sequence");
    const Py_ssize_t n = PySequence_Size(o);
    if (n < 0) fail_from_python_error();
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object item = nb::steal(PySequence_GetItem(o, i));
        if (!item) fail_from_python_error();
        each(nb::handle(item));
    }
}

template <class F>
PyObject* guarded(F&& body) noexcept {
    try {
        return body().release().ptr();
    } catch (nb::python_error& e) {
        e.restore();
    } catch (const ConversionFailure& f) {
        PyErr_SetString(f.type, f.message.c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected internal failure");
    }
    return nullptr;
}

}  // namespace zp
