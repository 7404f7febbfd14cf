/*
 * Converts Python objects into the C++ values the bindings need, and raises Python errors in
 * CPython's wording. Converters report failure by throwing ConversionFailure through
 * fail_conversion; fail_from_python_error turns a pending Python exception into such a failure,
 * while raise and raise_value_error instead set a Python error and throw nb::python_error.
 * parse_arguments fills one slot per declared parameter, first from positional and then from
 * keyword arguments, then checks the required ones, and CallErrors words the resulting TypeErrors.
 * Positions take a fast path through the buffer protocol before falling back to a per-item path.
 */
#include "args.hpp"

#include <cstring>

namespace zp {

// Conversion failures here end as a thrown ConversionFailure carrying a type and text, rather than
// as a pending Python error.
void fail_conversion(PyObject* type, std::string message) { throw ConversionFailure{type, std::move(message)}; }

void fail_from_python_error() {
    // PyErr_GetRaisedException takes the pending exception and clears the indicator; null means
    // none was set, which is reported as SystemError.
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) fail_conversion(PyExc_SystemError, "conversion failed without an exception");
    // `held` owns the exception reference, so it is released on every exit, including the throw at
    // the end.
    nb::object held = nb::steal(exc);
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
    std::string text;
    // The text is str(exc); if str() or the UTF-8 step fails, the text stays empty and the
    // resulting error is cleared below.
    if (nb::object s = nb::steal(PyObject_Str(exc))) {
        Py_ssize_t len = 0;
        if (const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &len)) text.assign(p, std::size_t(len));
    }
    // This clears any error left by the str() or UTF-8 calls, so nothing is pending when
    // ConversionFailure is thrown.
    PyErr_Clear();
    // Keep the class alive beyond `held`: exception classes of the builtins are immortal, a
    // user-defined one is kept by its module; map anything exotic onto its builtin base.
    if (PyErr_GivenExceptionMatches(type, PyExc_TypeError)) type = PyExc_TypeError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_OverflowError)) type = PyExc_OverflowError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_UnicodeError)) type = PyExc_UnicodeError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_ValueError)) type = PyExc_ValueError;
    else if (PyErr_GivenExceptionMatches(type, PyExc_MemoryError)) type = PyExc_MemoryError;
    else type = PyExc_RuntimeError;
    // The order of the checks matters: a UnicodeDecodeError becomes UnicodeError because that test
    // comes before ValueError, its other base, while a KeyError matches none and becomes
    // RuntimeError.
    fail_conversion(type, std::move(text));
}

std::string py_type_name(nb::handle h) { return Py_TYPE(h.ptr())->tp_name; }

// The message reads, for example, "'list' object cannot be converted to 'PyString'", using the
// object's type name.
void fail_type(nb::handle h, std::string_view target) {
    fail_conversion(PyExc_TypeError,
                    "'" + py_type_name(h) + "' object cannot be converted to '" + std::string(target) + "'");
}

std::string_view to_str(nb::handle h) {
    // Only str and its subclasses pass; bytes raise TypeError rather than being decoded.
    if (!PyUnicode_Check(h.ptr())) fail_type(h, "PyString");
    Py_ssize_t len = 0;
    // Python caches the UTF-8 form in the str object, so the returned view lives as long as the
    // object does. A string with lone surrogates fails here with UnicodeEncodeError, which is
    // mapped to UnicodeError.
    const char* p = PyUnicode_AsUTF8AndSize(h.ptr(), &len);
    if (!p) fail_from_python_error();
    return {p, std::size_t(len)};
}

// Unlike to_str, this returns an owned copy and accepts lone surrogates.
std::string to_record_string(nb::handle h) {
    if (!PyUnicode_Check(h.ptr())) fail_type(h, "PyString");
    Py_ssize_t len = 0;
    if (const char* p = PyUnicode_AsUTF8AndSize(h.ptr(), &len)) return std::string(p, std::size_t(len));
    // The failed strict conversion is cleared; surrogateescape then turns each surrogate in
    // U+DC80..U+DCFF back into the byte 0x80..0xFF it stands for, while any other lone surrogate
    // still fails.
    PyErr_Clear();
    nb::object bytes = nb::steal(PyUnicode_AsEncodedString(h.ptr(), "utf-8", "surrogateescape"));
    if (!bytes) fail_from_python_error();
    return std::string(PyBytes_AS_STRING(bytes.ptr()), std::size_t(PyBytes_GET_SIZE(bytes.ptr())));
}

double to_f64(nb::handle h) {
    // Exact floats are read directly; anything else goes through PyFloat_AsDouble, so an int such
    // as 3 gives 3.0.
    if (PyFloat_CheckExact(h.ptr())) return PyFloat_AS_DOUBLE(h.ptr());
    const double v = PyFloat_AsDouble(h.ptr());
    // -1.0 is also a valid value, so it means failure only when an error is pending.
    if (v == -1.0 && PyErr_Occurred()) fail_from_python_error();
    return v;
}

long long to_i64(nb::handle h) {
    // PyNumber_Index accepts int and objects with __index__ and rejects float and str with
    // TypeError, so 2.0 is refused.
    nb::object index = nb::steal(PyNumber_Index(h.ptr()));
    if (!index) fail_from_python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // Overflow is reported with a fixed message and no pending Python error; for example, 2**63
    // overflows.
    if (overflow != 0) fail_conversion(PyExc_OverflowError, "out of range integral type conversion attempted");
    if (v == -1 && PyErr_Occurred()) fail_from_python_error();
    return v;
}

unsigned long long to_u64(nb::handle h) {
    nb::object index = nb::steal(PyNumber_Index(h.ptr()));
    if (!index) fail_from_python_error();
    // Negative values also fail here, and they get the same fixed message as values that are too
    // large: both -1 and 2**64 produce it.
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        fail_conversion(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return v;
}

std::optional<long long> try_to_i64(nb::handle h) {
    // Floats are refused explicitly, and objects without __index__ are refused by the first check.
    // Every later failure clears its error and returns nullopt, so this never leaves an error
    // pending.
    if (!PyIndex_Check(h.ptr()) || PyFloat_Check(h.ptr())) return std::nullopt;
    nb::object index = nb::steal(PyNumber_Index(h.ptr()));
    if (!index) {
        PyErr_Clear();
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

// Every item must convert to uint32, with the same failures as a single index.
std::vector<std::uint32_t> to_indices(nb::handle h) { return to_vector<std::uint32_t>(h, to_int<std::uint32_t>); }

namespace {

// "0, 1, -1, 2, 3"
template <class Int, std::size_t N>
std::string codes_text(const Int (&codes)[N]) {
    std::string text;
    for (const Int code : codes) {
        if (!text.empty()) text += ", ";
        // std::to_string promotes 8-bit codes to int, so int8_t codes print as numbers; for
        // example, {0, 1, -1} gives "0, 1, -1".
        text += std::to_string(code);
    }
    return text;
}

}  // namespace

zyk::Bond to_bond(nb::handle first, nb::handle second, nb::handle order, std::string_view invalid) {
    // Both indices are converted before the order, so a bad index is reported ahead of a bad
    // order; neither index is checked against any atom count.
    const auto a = to_int<std::uint32_t>(first);
    const auto b = to_int<std::uint32_t>(second);
    const auto code = to_int<std::uint8_t>(order);
    // An unknown code such as 9 gives `invalid` followed by "9, expected one of: " and every valid
    // bond-order code.
    const auto o = zyk::bond_order_try_from_byte(code);
    if (!o) {
        fail_conversion(PyExc_ValueError, std::string(invalid) + std::to_string(code) +
                                              ", expected one of: " + codes_text(zyk::bond_order_codes));
    }
    return zyk::Bond{a, b, *o};
}

zyk::Bond to_bond_tuple(nb::handle h) {
    // Only a real tuple is accepted: a list such as [0, 1, 1] raises TypeError.
    if (!PyTuple_Check(h.ptr())) fail_type(h, "PyTuple");
    const Py_ssize_t len = PyTuple_GET_SIZE(h.ptr());
    if (len != 3) {
        fail_conversion(PyExc_ValueError, "expected tuple of length 3, but got tuple of length " + std::to_string(len));
    }
    // PyTuple_GET_ITEM gives borrowed references, which stay valid while the tuple does.
    return to_bond(PyTuple_GET_ITEM(h.ptr(), 0), PyTuple_GET_ITEM(h.ptr(), 1), PyTuple_GET_ITEM(h.ptr(), 2),
                   "invalid bond order ");
}

zyk::Stereochemistry to_stereochemistry(nb::handle h) {
    const auto code = to_int<std::int8_t>(h);
    const auto s = zyk::stereochemistry_from_code(code);
    // The message takes the same form as for bond orders, listing stereochemistry_codes.
    if (!s) {
        fail_conversion(PyExc_ValueError, "invalid value: " + std::to_string(code) +
                                              ", expected one of: " + codes_text(zyk::stereochemistry_codes));
    }
    return *s;
}

// A float32 or float64 array of shape (n, 3), read without creating a Python object per value.
// Returns false (leaving `out` alone) for anything else, which then takes the generic path.
namespace {

bool positions_from_buffer(nb::handle h, std::vector<std::array<float, 3>>& out) {
    // bytes and bytearray export buffers, so they are excluded up front and go to the generic path
    // instead.
    if (PyUnicode_Check(h.ptr()) || PyBytes_Check(h.ptr()) || PyByteArray_Check(h.ptr()) ||
        !PyObject_CheckBuffer(h.ptr())) {
        return false;
    }
    Py_buffer view;
    // PyBUF_RECORDS_RO asks for strides and the format, read-only; an exporter that cannot give
    // them has its error cleared and falls back to the generic path.
    if (PyObject_GetBuffer(h.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    // This releases the buffer on every exit, including the early false returns and the ValueError
    // thrown below.
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    // Under the buffer protocol a null format means unsigned bytes, which is neither float kind.
    const std::string_view format = view.format ? view.format : "B";
    // Only native-order or little-endian float codes are accepted; a big-endian ">f" or ">d" array
    // goes to the generic path.
    const bool f32 = format == "f" || format == "=f" || format == "<f";
    const bool f64 = format == "d" || format == "=d" || format == "<d";
    // A 1-D array or an integer array returns false here, leaving `out` empty.
    if (view.ndim != 2 || (!f32 && !f64)) return false;
    // A 2-D float array with the wrong second dimension is an error, not a fallback. For example,
    // shape (5, 4) gives "expected a sequence of length 3 (got 4)", the same text the generic path
    // uses.
    if (view.shape[1] != 3) {
        fail_conversion(PyExc_ValueError,
                        "expected a sequence of length 3 (got " + std::to_string(view.shape[1]) + ")");
    }
    // Strides are in bytes and applied per axis, so sliced or transposed views read correctly, and
    // memcpy avoids unaligned loads.
    const auto* base = static_cast<const char*>(view.buf);
    // An array with zero rows returns an empty result and true.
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
            // float64 values are narrowed to float here.
            out[std::size_t(i)][std::size_t(k)] = static_cast<float>(v);
        }
    }
    return true;
}

}  // namespace

std::vector<std::array<float, 3>> to_positions(nb::handle h) {
    std::vector<std::array<float, 3>> positions;
    // On a false return `positions` is still empty, so the generic path fills it from scratch.
    if (positions_from_buffer(h, positions)) return positions;
    for_each_item(h, [&](nb::handle position) {
        // A str of length 3 would pass the sequence checks below, so it is refused explicitly.
        if (PyUnicode_Check(position.ptr())) fail_conversion(PyExc_TypeError, "Can't extract `str` to `[f32; 3]`");
        if (!PySequence_Check(position.ptr())) fail_type(position, "Sequence");
        const Py_ssize_t len = PySequence_Size(position.ptr());
        // A negative length means the size query raised, and that exception is converted.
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
    // nb::python_error captures the error that was just set, so the caller sees `type` with
    // `message`.
    PyErr_SetString(type, message.c_str());
    throw nb::python_error();
}

void raise_value_error(const std::string& message, std::initializer_list<std::string_view> notes) {
    // The ValueError is built as an object first so that notes can be attached with add_note
    // before it is raised.
    nb::object error =
        nb::steal(PyObject_CallFunction(PyExc_ValueError, "s#", message.data(), Py_ssize_t(message.size())));
    if (!error) throw nb::python_error();
    for (std::string_view note : notes) {
        // Empty notes are skipped, so callers may pass an empty string for an absent line, hint or
        // frame.
        if (note.empty()) continue;
        // Notes are decoded with "replace", so invalid UTF-8 taken from the input text becomes
        // U+FFFD instead of failing.
        nb::object text = nb::steal(PyUnicode_DecodeUTF8(note.data(), Py_ssize_t(note.size()), "replace"));
        if (!text) throw nb::python_error();
        nb::object added = nb::steal(PyObject_CallMethod(error.ptr(), "add_note", "O", text.ptr()));
        if (!added) throw nb::python_error();
    }
    // Raising the instance itself keeps its notes.
    PyErr_SetObject(PyExc_ValueError, error.ptr());
    throw nb::python_error();
}

nb::object py_str(std::string_view s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "replace");
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

nb::object py_str_exact(std::string_view s) {
    // Unlike py_str, invalid bytes become lone surrogates instead of U+FFFD, and to_record_string
    // turns them back into the same bytes.
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogateescape");
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

nb::object py_float(double v) {
    PyObject* o = PyFloat_FromDouble(v);
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

nb::object index_lists(const std::vector<std::vector<std::uint32_t>>& groups) {
    // The result is a list of lists of ints, one inner list per group, in the same order.
    return list_of(groups, [](const std::vector<std::uint32_t>& g) { return list_of(g, py_int<std::uint32_t>); });
}

namespace {

// Call errors in CPython's wording ("TRC.extend() missing 1 required positional argument: 'other'").
class CallErrors {
public:
    explicit CallErrors(const Parameters& p) : p_(p) {}

    [[noreturn]] void too_many_positional(std::size_t given) const {
        const std::size_t max = p_.positional;
        // For example, with 1 allowed and 3 given: "TRC.extend() takes 1 positional argument but 3
        // were given".
        raise(PyExc_TypeError, function() + " takes " + std::to_string(max) + " positional argument" +
                                   (max == 1 ? "" : "s") + " but " + std::to_string(given) +
                                   (given == 1 ? " was" : " were") + " given");
    }

    [[noreturn]] void unexpected_keyword(PyObject* key) const {
        // Non-str keys can only arrive through a kwargs dict, and they get CPython's fixed
        // message.
        if (!PyUnicode_Check(key)) raise(PyExc_TypeError, function() + " keywords must be strings");
        // %U formats any str, lone surrogates included.
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", function().c_str(), key);
        throw nb::python_error();
    }

    [[noreturn]] void multiple_values(std::size_t i) const {
        raise(PyExc_TypeError, function() + " got multiple values for argument '" + p_.names[i] + "'");
    }

    [[noreturn]] void missing(const nb::handle* values) const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < p_.required; ++i) {
            if (!values[i].ptr()) names.push_back("'" + std::string(p_.names[i]) + "'");
        }
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Missing names are joined as in CPython: two give "'a' and 'b'", three give "'a',
            // 'b', and 'c'".
            if (i > 0) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
            list += names[i];
        }
        raise(PyExc_TypeError, function() + " missing " + std::to_string(names.size()) +
                                   " required positional argument" + (names.size() == 1 ? "" : "s") + ": " + list);
    }

private:
    // Without an owner the name is the bare function, such as "read()".
    std::string function() const { return (p_.owner ? std::string(p_.owner) + "." : std::string()) + p_.name + "()"; }

    const Parameters& p_;
};

// `values` must hold p.names.size() handles. Each slot is reset, with null for any parameter not
// given positionally, so take_keyword can detect a repeat by a non-null slot.
void take_positional(const Parameters& p, PyObject* const* args, std::size_t given, nb::handle* values) {
    if (given > p.positional) CallErrors(p).too_many_positional(given);
    for (std::size_t i = 0; i < p.names.size(); ++i) values[i] = i < given ? nb::handle(args[i]) : nb::handle();
}

void take_keyword(const Parameters& p, PyObject* key, PyObject* value, nb::handle* values) {
    std::size_t i = 0;
    if (PyUnicode_Check(key)) {
        while (i < p.names.size() && PyUnicode_CompareWithASCIIString(key, p.names[i]) != 0) ++i;
    } else {
        i = p.names.size();
    }
    if (i == p.names.size()) CallErrors(p).unexpected_keyword(key);
    // A keyword naming a parameter already filled positionally raises "got multiple values".
    if (values[i].ptr()) CallErrors(p).multiple_values(i);
    // The handle is borrowed; the caller's arguments keep the value alive.
    values[i] = value;
}

void require(const Parameters& p, const nb::handle* values) {
    // Required parameters are the first p.required names, and the first gap triggers one message
    // listing every missing one.
    for (std::size_t i = 0; i < p.required; ++i) {
        if (!values[i].ptr()) CallErrors(p).missing(values);
    }
}

}  // namespace

void parse_arguments(const Parameters& p, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                     nb::handle* values) {
    // PyVectorcall_NARGS strips the offset flag from nargsf to leave the positional count.
    const auto given = std::size_t(PyVectorcall_NARGS(nargsf));
    take_positional(p, args, given, values);
    if (kwnames) {
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
            // In vectorcall the keyword values follow the positional ones in args, in the order of
            // kwnames.
            take_keyword(p, PyTuple_GET_ITEM(kwnames, k), args[given + std::size_t(k)], values);
        }
    }
    require(p, values);
}

void parse_arguments(const Parameters& p, PyObject* args, PyObject* kwargs, nb::handle* values) {
    // The items of a tuple are contiguous, so the address of item 0 serves as the argument array.
    take_positional(p, &PyTuple_GET_ITEM(args, 0), std::size_t(PyTuple_GET_SIZE(args)), values);
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) take_keyword(p, key, value, values);
    }
    require(p, values);
}

void adopt_static_method_docs(nb::handle cls) {
    // For each staticmethod object in the class's own dict, the wrapped function's __doc__ is
    // copied onto the staticmethod itself.
    for (nb::handle value : cls.attr("__dict__").attr("values")()) {
        if (PyObject_TypeCheck(value.ptr(), &PyStaticMethod_Type))
            value.attr("__doc__") = value.attr("__func__").attr("__doc__");
    }
}

void fail_uninitialised(nb::handle self) {
    // PyType_GetName returns a new reference to the type's short name, which %U formats, as in
    // "TRC object is not initialised".
    nb::object name = nb::steal(PyType_GetName(Py_TYPE(self.ptr())));
    if (!name) throw nb::python_error();
    PyErr_Format(PyExc_TypeError, "%U object is not initialised", name.ptr());
    throw nb::python_error();
}

}  // namespace zp
