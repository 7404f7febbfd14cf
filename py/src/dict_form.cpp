// The dictionary form of TRC, Topology, Residues and Chains: plain dicts, lists, tuples, str,
// int and float, keys in field order, absent optional fields left out. Reading accepts what
// writing produces and a little more (sets and tuples for lists, None for absent, element
// symbols in three spellings, one-key dicts for the enumerations).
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

// ---------------------------------------------------------------- writing

// Strings go out with py_str_exact: a record string that is not valid UTF-8 comes back byte for
// byte through from_dict.
nb::object str_list(const std::vector<std::string>& v) { return list_of(v, py_str_exact); }
nb::object float_list(const std::vector<float>& v) { return list_of(v, py_float); }
template <class T>
nb::object int_list(const std::vector<T>& v) {
    // py_int<T> picks PyLong_FromLongLong or PyLong_FromUnsignedLongLong by the signedness of T,
    // so uint32 indices and int32 numbers both come out exact.
    return list_of(v, py_int<T>);
}
// A list of lists of str, each inner list made by str_list, as the labels of residues and chains
// are written.
nb::object label_groups(const std::vector<std::vector<std::string>>& v) { return list_of(v, str_list); }

// The printed symbols, one str object per element and call, shared by every atom of it.
nb::object symbols_list(const std::vector<zyk::Element>& symbols) {
    // One slot per element code, null until the first atom of that element asks for it; the cache
    // lives for this one call only.
    std::array<nb::object, zyk::element_count> made;
    return list_of(symbols, [&](zyk::Element e) {
        const auto code = std::size_t(zyk::element_code(e));
        if (code >= made.size()) return py_str_exact(zyk::element_symbol(e));
        if (!made[code]) made[code] = py_str_exact(zyk::element_symbol(e));
        // Returns a new reference to the cached str; list_of releases it into the list slot, so
        // each slot owns one reference to the shared object.
        return made[code];
    });
}

// Builds one dict; CPython dicts keep insertion order, so the keys come out in the order the
// callers set them, which here is field order.
class DictWriter {
public:
    DictWriter() : dict_(nb::steal(PyDict_New())) {
        if (!dict_) throw nb::python_error();
    }
    void set(const char* key, const nb::object& value) {
        if (PyDict_SetItemString(dict_.ptr(), key, value.ptr()) != 0) throw nb::python_error();
    }
    template <class T, class F>
    void set_optional(const char* key, const std::optional<T>& value, F&& convert) {
        // An absent optional leaves the key out of the dict entirely rather than writing None;
        // read_record treats a missing optional key as absent too.
        if (value) set(key, convert(*value));
    }
    nb::object done() { return std::move(dict_); }

private:
    nb::object dict_;
};

nb::object bond_tuple(const zyk::Bond& b) {
    // (first, second, order code). The tuple is owned by `owner` before any item is made, so an
    // exception from a later py_int frees it with the items set so far.
    PyObject* t = PyTuple_New(3);
    if (!t) throw nb::python_error();
    nb::object owner = nb::steal(t);
    PyTuple_SET_ITEM(t, 0, py_int(b.first).release().ptr());
    PyTuple_SET_ITEM(t, 1, py_int(b.second).release().ptr());
    // The order goes out as its byte code, the form to_bond checks when read_bond reads the tuple
    // back.
    PyTuple_SET_ITEM(t, 2, py_int(zyk::bond_order_code(b.order)).release().ptr());
    return owner;
}

nb::object helices_dict(const zyk::AlphaHelices& h) {
    // All six fields are always written; a helix with no class or length has None at its position
    // in those lists.
    DictWriter d;
    d.set("helix_ids", str_list(h.helix_ids));
    d.set("chain_refs", int_list(h.chain_refs));
    d.set("start_residues", int_list(h.start_residues));
    d.set("end_residues", int_list(h.end_residues));
    // Classes go out by name, the text read_helix_class matches exactly on the way back.
    d.set("classes",
          list_with_none(h.classes, [](zyk::HelixClass c) { return py_str_exact(zyk::helix_class_name(c)); }));
    d.set("lengths", list_with_none(h.lengths, py_int<std::uint32_t>));
    return d.done();
}

nb::object sheets_dict(const zyk::BetaSheets& s) {
    // All eight fields are always written, with None for each absent ordinal, strand count or
    // sense.
    DictWriter d;
    d.set("sheet_ids", str_list(s.sheet_ids));
    d.set("strand_ids", str_list(s.strand_ids));
    d.set("strand_ordinals", list_with_none(s.strand_ordinals, py_int<std::uint32_t>));
    d.set("num_strands", list_with_none(s.num_strands, py_int<std::uint32_t>));
    d.set("chain_refs", int_list(s.chain_refs));
    d.set("start_residues", int_list(s.start_residues));
    d.set("end_residues", int_list(s.end_residues));
    d.set("senses",
          list_with_none(s.senses, [](zyk::StrandSense x) { return py_str_exact(zyk::strand_sense_name(x)); }));
    return d.done();
}

// ---------------------------------------------------------------- reading

// Lists may also come as tuples, other sequences or sets.
template <class T, class F>
std::vector<T> read_list(nb::handle h, F&& convert) {
    // allow_set is on, so a set or frozenset is read too, in its iteration order, which need not
    // match the order its items were added in.
    return to_vector<T>(h, convert, true);
}

std::vector<std::uint32_t> read_u32_list(nb::handle h) { return read_list<std::uint32_t>(h, to_int<std::uint32_t>); }
// to_record_string, so a str that str_list wrote with surrogates for non-UTF-8 bytes comes back as
// those bytes.
std::vector<std::string> read_str_list(nb::handle h) { return read_list<std::string>(h, to_record_string); }
std::vector<float> read_f32_list(nb::handle h) { return read_list<float>(h, to_f32); }

template <class T, class F>
std::vector<std::optional<T>> read_list_with_none(nb::handle h, F&& convert) {
    // Each None item becomes an absent value; any other item goes to `convert`, which may fail as
    // usual.
    return read_list<std::optional<T>>(h, [&](nb::handle item) -> std::optional<T> {
        if (item.is_none()) return std::nullopt;
        return convert(item);
    });
}

// "unknown variant `Xx`, expected one of `A`, `B`, ..."
[[noreturn]] void fail_variant(std::string_view text, const std::string& accepted) {
    // `accepted` arrives already formatted as a backquoted, comma-separated list; the failure is a
    // ValueError.
    fail_conversion(PyExc_ValueError, "unknown variant `" + std::string(text) + "`, expected one of " + accepted);
}

// The text naming a variant: a str, or the one key of a one-key dict.
std::string_view variant_text(nb::handle h, nb::object& keep) {
    if (PyUnicode_Check(h.ptr())) return to_str(h);
    // A dict of exactly one key names the variant by that key; its value is never looked at.
    // Example: {"A": 0} reads like "A", while {} fails with "a dict with 0 keys".
    if (PyDict_Check(h.ptr())) {
        const Py_ssize_t size = PyDict_Size(h.ptr());
        if (size != 1) {
            fail_conversion(PyExc_ValueError, "invalid value: a dict with " + std::to_string(size) +
                                                  " keys, expected a str or a dict with exactly one key");
        }
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        PyDict_Next(h.ptr(), &pos, &key, &value);
        // `keep` owns a reference to the key, so the view to_str returns stays backed by a live
        // str after this returns, even if the dict drops the key.
        keep = nb::borrow(key);
        return to_str(keep);
    }
    fail_type(h, "PyString");
}

// Lookup from the text of a symbol to its element code, with -1 for no element: `one` is indexed
// by the byte of a one-letter text and `two` by first byte * 256 + second byte, which covers every
// pair of bytes. Example: the text "Ab" looks up two[65 * 256 + 98] = two[16738].
struct SymbolTable {
    std::array<std::int16_t, 256> one{};
    std::array<std::int16_t, 65536> two{};
    std::string accepted;  // every accepted form, for the unknown-variant message

    SymbolTable() {
        one.fill(-1);
        two.fill(-1);
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
        auto pair = [](char a, char b) {
            return (std::size_t(static_cast<unsigned char>(a)) << 8) | static_cast<unsigned char>(b);
        };
        auto add = [&](const std::string& form) {
            if (!accepted.empty()) accepted += ", ";
            accepted += "`" + form + "`";
        };
        // Every element code is entered; should two codes share a spelling, the higher code keeps
        // the slot, since it is written last.
        for (std::size_t code = 0; code < zyk::element_count; ++code) {
            const std::string_view s = zyk::element_symbol(static_cast<zyk::Element>(code));
            if (s.size() == 1) {
                one[static_cast<unsigned char>(s[0])] = std::int16_t(code);
                one[static_cast<unsigned char>(lower(s[0]))] = std::int16_t(code);
                add(std::string(s));
                add(std::string(1, lower(s[0])));
            } else {
                // A two-letter symbol is accepted in uppercase, as printed and in lowercase;
                // `accepted` lists the forms in that order, element by element.
                two[pair(upper(s[0]), upper(s[1]))] = std::int16_t(code);
                two[pair(s[0], s[1])] = std::int16_t(code);
                two[pair(lower(s[0]), lower(s[1]))] = std::int16_t(code);
                add(std::string{upper(s[0]), upper(s[1])});
                add(std::string(s));
                add(std::string{lower(s[0]), lower(s[1])});
            }
        }
    }
};

const SymbolTable& symbol_table() {
    // Built on first use; a function-local static is initialised once even when threads race to
    // it, and is shared by all later reads.
    static const SymbolTable table;
    return table;
}

zyk::Element read_element(nb::handle h) {
    nb::object keep;
    const std::string_view text = variant_text(h, keep);
    const SymbolTable& t = symbol_table();
    std::int16_t code = -1;
    // Texts of any length other than one or two keep code -1 and fail, as do bytes or pairs that
    // spell no element; the message lists every accepted form.
    if (text.size() == 1) {
        code = t.one[static_cast<unsigned char>(text[0])];
    } else if (text.size() == 2) {
        code = t.two[(std::size_t(static_cast<unsigned char>(text[0])) << 8) | static_cast<unsigned char>(text[1])];
    }
    if (code < 0) fail_variant(text, t.accepted);
    return static_cast<zyk::Element>(code);
}

template <class Code, std::size_t N>
Code read_named(nb::handle h, const std::uint8_t (&codes)[N], std::string_view (*name)(Code)) {
    // Matches the text exactly, case included, against the name of each code in `codes` order;
    // unlike element symbols, no other spellings pass. The list of accepted names is built only
    // after no name has matched.
    nb::object keep;
    const std::string_view text = variant_text(h, keep);
    for (std::uint8_t c : codes) {
        if (name(static_cast<Code>(c)) == text) return static_cast<Code>(c);
    }
    std::string accepted;
    for (std::uint8_t c : codes) {
        if (!accepted.empty()) accepted += ", ";
        accepted += "`" + std::string(name(static_cast<Code>(c))) + "`";
    }
    fail_variant(text, accepted);
}

zyk::HelixClass read_helix_class(nb::handle h) { return read_named(h, zyk::helix_class_codes, zyk::helix_class_name); }
zyk::StrandSense read_strand_sense(nb::handle h) {
    return read_named(h, zyk::strand_sense_codes, zyk::strand_sense_name);
}

zyk::Bond read_bond(nb::handle h) {
    // Collects the three items of a bond before converting any, so a wrong length fails before any
    // item is looked at.
    std::vector<nb::object> items;
    PyObject* o = h.ptr();
    // A list or tuple is read in place; its size is taken once, and nothing runs Python code
    // before the three items are borrowed.
    if (PyTuple_Check(o) || PyList_Check(o)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(o);
        if (size == 3) {
            for (Py_ssize_t i = 0; i < 3; ++i) items.push_back(nb::borrow(PySequence_Fast_GET_ITEM(o, i)));
        } else {
            // Any other length only sizes `items` with empty objects so that the check below
            // reports that length; none of them is used.
            items.resize(std::size_t(size));
        }
    } else {
        for_each_item(h, [&](nb::handle item) { items.push_back(nb::borrow(item)); }, true);
    }
    // Example: (1, 2) fails with "invalid length 2, expected tuple struct Bond with 3 elements".
    if (items.size() != 3) {
        fail_conversion(PyExc_ValueError, "invalid length " + std::to_string(items.size()) +
                                              ", expected tuple struct Bond with 3 elements");
    }
    return to_bond(items[0], items[1], items[2], "invalid value: ");
}

bool is_mapping(nb::handle h) {
    // Dicts and their subclasses skip the import; any other object is checked against
    // collections.abc.Mapping, looked up again on each call, so a registered or subclassed Mapping
    // passes.
    if (PyDict_Check(h.ptr())) return true;
    nb::object abc = nb::steal(PyImport_ImportModule("collections.abc"));
    if (!abc) fail_from_python_error();
    nb::object mapping = nb::steal(PyObject_GetAttrString(abc.ptr(), "Mapping"));
    if (!mapping) fail_from_python_error();
    const int r = PyObject_IsInstance(h.ptr(), mapping.ptr());
    if (r < 0) fail_from_python_error();
    return r == 1;
}

// Reads a record from a mapping: `read(i, value)` for each key that names field i (a None value
// of an optional field is skipped: absent); other keys are ignored. Afterwards the first
// required field (in field order) that was not seen fails with "missing field `name`".
template <std::size_t N, class F>
void read_record(nb::handle h, const std::array<const char*, N>& names, std::size_t required, F&& read) {
    if (!is_mapping(h)) fail_type(h, "Mapping");
    // The items are copied into a list first, so the loop walks a snapshot that a reader changing
    // the mapping cannot disturb.
    nb::object items = nb::steal(PyDict_Check(h.ptr()) ? PyDict_Items(h.ptr()) : PyMapping_Items(h.ptr()));
    if (!items) fail_from_python_error();
    std::array<bool, N> seen{};
    const Py_ssize_t count = PyList_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        // items() of a user mapping may yield anything; each entry must be a 2-tuple.
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2)
            fail_conversion(PyExc_TypeError, "mapping items must be pairs");
        nb::handle key = PyTuple_GET_ITEM(item, 0), value = PyTuple_GET_ITEM(item, 1);
        // Every key, known or not, must be a str: any other key fails with TypeError before the
        // remaining items are looked at.
        const std::string_view name = to_str(key);
        std::size_t field = 0;
        while (field < N && name != names[field]) ++field;
        if (field == N) continue;
        // Marked seen even for None, so a None in a required field is not reported missing but is
        // handed to its reader; a list reader refuses it as not a Sequence.
        seen[field] = true;
        // A None in an optional field leaves that field as the record was before reading.
        if (field >= required && value.is_none()) continue;
        read(field, value);
    }
    // Only the first `required` names are required; the first one not seen, in field order, is the
    // one reported. Example: a Residues dict with only "residues" and "seq_ns" fails with "missing
    // field `seqs`".
    for (std::size_t field = 0; field < required; ++field) {
        if (!seen[field]) fail_conversion(PyExc_ValueError, "missing field `" + std::string(names[field]) + "`");
    }
}

zyk::Topology read_topology(nb::handle h) {
    static constexpr std::array<const char*, 13> names = {"schema_version",
                                                          "symbols",
                                                          "geometry",
                                                          "labels",
                                                          "partial_charges",
                                                          "formal_charges",
                                                          "connectivity",
                                                          "stereochemistry",
                                                          "velocities",
                                                          "fragments",
                                                          "fragment_formal_charges",
                                                          "fragment_partial_charges",
                                                          "fragment_multiplicities"};
    // Starts from make_topology({}, {}); the reader replaces each field it is given. The first
    // three fields (schema_version, symbols, geometry) are required.
    zyk::Topology t = zyk::make_topology({}, {});
    read_record(h, names, 3, [&](std::size_t field, nb::handle v) {
        switch (field) {
            case 0: {
                // The version is read as a record string and parsed; a failed parse becomes
                // ValueError with the parser's message.
                auto version = zyk::parse_schema_version(to_record_string(v));
                if (!version) fail_conversion(PyExc_ValueError, version.error());
                t.schema_version = std::move(*version);
                break;
            }
            case 1: t.symbols = read_list<zyk::Element>(v, read_element); break;
            case 2: t.geometry = read_f32_list(v); break;
            case 3: t.labels = read_str_list(v); break;
            case 4: t.partial_charges = read_f32_list(v); break;
            case 5: t.formal_charges = read_list<std::int32_t>(v, to_int<std::int32_t>); break;
            case 6: t.connectivity = read_list<zyk::Bond>(v, read_bond); break;
            case 7: t.stereochemistry = read_list<zyk::Stereochemistry>(v, to_stereochemistry); break;
            case 8: t.velocities = read_f32_list(v); break;
            case 9: t.fragments = read_list<zyk::Fragment>(v, read_u32_list); break;
            case 10: t.fragment_formal_charges = read_list<std::int32_t>(v, to_int<std::int32_t>); break;
            case 11: t.fragment_partial_charges = read_f32_list(v); break;
            // Multiplicities are bytes: 256 is above 255 and fails with OverflowError in to_int.
            case 12: t.fragment_multiplicities = read_list<std::uint8_t>(v, to_int<std::uint8_t>); break;
        }
    });
    return t;
}

zyk::Residues read_residues(nb::handle h) {
    static constexpr std::array<const char*, 6> names = {"residues",        "seqs",    "seq_ns",
                                                         "insertion_codes", "labeled", "labels"};
    zyk::Residues r;
    // The first four fields are required; labeled and labels may be left out or given as None.
    read_record(h, names, 4, [&](std::size_t field, nb::handle v) {
        switch (field) {
            case 0: r.residues = read_list<zyk::Residue>(v, read_u32_list); break;
            case 1: r.seqs = read_str_list(v); break;
            case 2: r.seq_ns = read_list<std::int32_t>(v, to_int<std::int32_t>); break;
            case 3: r.insertion_codes = read_str_list(v); break;
            case 4: r.labeled = read_u32_list(v); break;
            case 5: r.labels = read_list<std::vector<std::string>>(v, read_str_list); break;
        }
    });
    return r;
}

zyk::AlphaHelices read_helices(nb::handle h) {
    static constexpr std::array<const char*, 6> names = {"helix_ids",    "chain_refs", "start_residues",
                                                         "end_residues", "classes",    "lengths"};
    zyk::AlphaHelices a;
    // All six fields are required, so a None at the top of any of them reaches its reader and
    // fails; classes and lengths still take None items.
    read_record(h, names, 6, [&](std::size_t field, nb::handle v) {
        switch (field) {
            case 0: a.helix_ids = read_str_list(v); break;
            case 1: a.chain_refs = read_u32_list(v); break;
            case 2: a.start_residues = read_u32_list(v); break;
            case 3: a.end_residues = read_u32_list(v); break;
            case 4: a.classes = read_list_with_none<zyk::HelixClass>(v, read_helix_class); break;
            case 5: a.lengths = read_list_with_none<std::uint32_t>(v, to_int<std::uint32_t>); break;
        }
    });
    return a;
}

zyk::BetaSheets read_sheets(nb::handle h) {
    static constexpr std::array<const char*, 8> names = {"sheet_ids",    "strand_ids", "strand_ordinals",
                                                         "num_strands",  "chain_refs", "start_residues",
                                                         "end_residues", "senses"};
    zyk::BetaSheets b;
    read_record(h, names, 8, [&](std::size_t field, nb::handle v) {
        switch (field) {
            case 0: b.sheet_ids = read_str_list(v); break;
            case 1: b.strand_ids = read_str_list(v); break;
            case 2: b.strand_ordinals = read_list_with_none<std::uint32_t>(v, to_int<std::uint32_t>); break;
            case 3: b.num_strands = read_list_with_none<std::uint32_t>(v, to_int<std::uint32_t>); break;
            case 4: b.chain_refs = read_u32_list(v); break;
            case 5: b.start_residues = read_u32_list(v); break;
            case 6: b.end_residues = read_u32_list(v); break;
            case 7: b.senses = read_list_with_none<zyk::StrandSense>(v, read_strand_sense); break;
        }
    });
    return b;
}

zyk::Chains read_chains(nb::handle h) {
    static constexpr std::array<const char*, 5> names = {"chains", "alpha_helices", "beta_sheets", "labeled", "labels"};
    zyk::Chains c;
    read_record(h, names, 1, [&](std::size_t field, nb::handle v) {
        switch (field) {
            case 0: c.chains = read_list<zyk::Chain>(v, read_u32_list); break;
            case 1: c.alpha_helices = read_helices(v); break;
            case 2: c.beta_sheets = read_sheets(v); break;
            case 3: c.labeled = read_u32_list(v); break;
            case 4: c.labels = read_list<std::vector<std::string>>(v, read_str_list); break;
        }
    });
    return c;
}

zyk::TRC read_trc(nb::handle h) {
    static constexpr std::array<const char*, 3> names = {"topology", "residues", "chains"};
    zyk::TRC trc{zyk::make_topology({}, {}), {}, {}};
    // All three parts are required, each a nested dict read by its own reader; the first failure
    // anywhere ends the read.
    read_record(h, names, 3, [&](std::size_t field, nb::handle v) {
        switch (field) {
            case 0: trc.topology = read_topology(v); break;
            case 1: trc.residues = read_residues(v); break;
            case 2: trc.chains = read_chains(v); break;
        }
    });
    return trc;
}

// Runs a read, turning its failure into ValueError "failed to deserialize <Class>: <reason>".
template <class F>
auto deserialize(const char* class_name, F&& read) -> decltype(read()) {
    // Every ConversionFailure becomes a ValueError here, whatever its type: a non-str key, a
    // TypeError elsewhere, reads "failed to deserialize TRC: ..." as ValueError. A Python error
    // thrown as nb::python_error passes through unchanged.
    try {
        return read();
    } catch (const ConversionFailure& f) {
        raise_value_error("failed to deserialize " + std::string(class_name) + ": " + f.message);
    }
}

// `Class.from_dict` as pickle can name it: a built-in method bound to the class, which pickles
// as getattr(Class, "from_dict"). (The class's own static method object cannot be pickled.)
PyObject* call_from_dict(PyObject* cls, PyObject* data) { return PyObject_CallMethod(cls, "from_dict", "O", data); }
// The definition lives at namespace scope because every function object made from it points at it
// for its whole life.
PyMethodDef from_dict_def = {"from_dict", call_from_dict, METH_O, nullptr};

}  // namespace

nb::object topology_to_dict(const zyk::Topology& t) {
    DictWriter d;
    d.set("schema_version", py_str_exact(zyk::to_string(t.schema_version)));
    d.set("symbols", symbols_list(t.symbols));
    d.set("geometry", float_list(t.geometry));
    d.set_optional("labels", t.labels, str_list);
    d.set_optional("partial_charges", t.partial_charges, float_list);
    d.set_optional("formal_charges", t.formal_charges, int_list<std::int32_t>);
    d.set_optional("connectivity", t.connectivity,
                   [](const std::vector<zyk::Bond>& v) { return list_of(v, bond_tuple); });
    d.set_optional("stereochemistry", t.stereochemistry, [](const std::vector<zyk::Stereochemistry>& v) {
        // Stereochemistry goes out as its signed byte code, which to_stereochemistry checks on the
        // way back.
        return list_of(v, [](zyk::Stereochemistry s) { return py_int(zyk::stereochemistry_code(s)); });
    });
    d.set_optional("velocities", t.velocities, float_list);
    d.set_optional("fragments", t.fragments, index_lists);
    d.set_optional("fragment_formal_charges", t.fragment_formal_charges, int_list<std::int32_t>);
    d.set_optional("fragment_partial_charges", t.fragment_partial_charges, float_list);
    d.set_optional("fragment_multiplicities", t.fragment_multiplicities, int_list<std::uint8_t>);
    return d.done();
}

nb::object residues_to_dict(const zyk::Residues& r) {
    DictWriter d;
    // The four required fields are always written; labeled and labels only when present.
    d.set("residues", index_lists(r.residues));
    d.set("seqs", str_list(r.seqs));
    d.set("seq_ns", int_list(r.seq_ns));
    d.set("insertion_codes", str_list(r.insertion_codes));
    d.set_optional("labeled", r.labeled, int_list<std::uint32_t>);
    d.set_optional("labels", r.labels, label_groups);
    return d.done();
}

nb::object chains_to_dict(const zyk::Chains& c) {
    DictWriter d;
    d.set("chains", index_lists(c.chains));
    d.set_optional("alpha_helices", c.alpha_helices, helices_dict);
    d.set_optional("beta_sheets", c.beta_sheets, sheets_dict);
    d.set_optional("labeled", c.labeled, int_list<std::uint32_t>);
    d.set_optional("labels", c.labels, label_groups);
    return d.done();
}

nb::object trc_to_dict(const zyk::TRC& trc) {
    DictWriter d;
    d.set("topology", topology_to_dict(trc.topology));
    d.set("residues", residues_to_dict(trc.residues));
    d.set("chains", chains_to_dict(trc.chains));
    return d.done();
}

nb::object trc_from_dict(nb::handle data) {
    // A failed read raises before anything is wrapped; on success the record goes to a new TRC
    // object.
    return wrap_trc(deserialize("TRC", [&] { return read_trc(data); }));
}

nb::object topology_from_dict(nb::handle data) {
    // The record is held as a shared const value and handed to the view, which is the object
    // from_dict returns.
    auto record = std::make_shared<const zyk::Topology>(deserialize("Topology", [&] { return read_topology(data); }));
    return make_topology_view(std::move(record));
}

nb::object residues_from_dict(nb::handle data) {
    auto record = std::make_shared<const zyk::Residues>(deserialize("Residues", [&] { return read_residues(data); }));
    return make_residues_view(std::move(record));
}

nb::object chains_from_dict(nb::handle data) {
    auto record = std::make_shared<const zyk::Chains>(deserialize("Chains", [&] { return read_chains(data); }));
    return make_chains_view(std::move(record));
}

// The (callable, args) pair of a __reduce__: pickle stores the bound from_dict builtin and the
// to_dict output, and unpickling calls from_dict(data).
nb::object reduce_with_dict(nb::handle self) {
    // The exact type of the instance, borrowed: the instance keeps it alive, and a subclass
    // instance names its own class.
    nb::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    nb::object data = self.attr("to_dict")();
    nb::object from_dict = nb::steal(PyCFunction_New(&from_dict_def, cls.ptr()));
    if (!from_dict) throw nb::python_error();
    return nb::make_tuple(from_dict, nb::make_tuple(data));
}

}  // namespace zp
