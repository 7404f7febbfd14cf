/*
 * Exposes core enumerations to Python as frozen classes whose members are preallocated instances
 * stored as class attributes. Each register_* function builds a ClassInfo of names and integer
 * codes. add_class then creates the class, records each member in a per-enum Table indexed by
 * code, and marks the type immutable. Conversions from C++ (member) look the code up in that table
 * and return the stored object, so the same code always yields the same Python object. Conversions
 * back (to_element, to_strictness) check the type and read the code. Members compare equal to
 * integers that fit their kind and hash deterministically over their code bytes.
 */
#include "enums.hpp"

#include <array>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "args.hpp"

namespace zp {
namespace {

// SipHash-1-3 with a zero key: hashes are the same in every process.
std::uint64_t siphash13(const unsigned char* data, std::size_t len) {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    // Rotate left; the rotation counts used below are all between 13 and 32, so neither shift
    // reaches 64.
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    // clang-format off
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    // clang-format on
    const std::size_t full = len / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = 0;
        // Assembles the word little-endian, independent of host byte order.
        for (int k = 0; k < 8; ++k) m |= std::uint64_t(data[i + k]) << (8 * k);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The final block carries the low byte of the length in its top byte and the trailing bytes in
    // its low bytes: for len 1 it is 0x0100000000000000 | data[0].
    std::uint64_t b = std::uint64_t(len) << 56;
    for (std::size_t k = 0; k < len - full; ++k) b |= std::uint64_t(data[full + k]) << (8 * k);
    v3 ^= b;
    round();
    v0 ^= b;
    // Finalisation flips v2's low byte and runs three more rounds before the state words are
    // folded together.
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// How a class's codes are treated: it decides the range check in comparisons, the table slot
// offset and how many bytes are hashed.
enum class IntKind { U8, I8, I64 };

// Name and (name, code) members of one exposed class. add_class keeps a pointer to it, so each
// instance is a function-local static that lives as long as the program.
struct ClassInfo {
    const char* class_name;
    IntKind kind;
    std::vector<std::pair<std::string, long long>> members;
};

// Borrowed pointers to the members (their class attributes keep them alive; the classes are
// immutable, so the attributes cannot be replaced). Indexed by code, offset for signed codes.
template <class Code>
struct Table {
    static inline std::array<PyObject*, 256> by_code{};
    // Null until add_class runs for this Code; repr, hash, comparison and lookup all dereference
    // it.
    static inline const ClassInfo* info = nullptr;
};

// Maps a code to its by_code index. I8 codes -128..127 shift to 0..255 (for example, -1 goes to
// 127), and other kinds index directly.
std::size_t slot(IntKind kind, long long code) {
    return kind == IntKind::I8 ? std::size_t(code + 128) : std::size_t(code);
}

// The value of `other` when it is an integer that fits the class's integer type.
std::optional<long long> fitting_int(IntKind kind, nb::handle other) {
    // When try_to_i64 gives no value, the object is treated as not comparable.
    const std::optional<long long> v = try_to_i64(other);
    if (!v) return std::nullopt;
    switch (kind) {
        case IntKind::U8:
            if (*v < 0 || *v > 255) return std::nullopt;
            break;
        case IntKind::I8:
            if (*v < -128 || *v > 127) return std::nullopt;
            break;
        // Any value try_to_i64 produced is accepted for I64 classes.
        case IntKind::I64: break;
    }
    return v;
}

// Hashes one byte for U8 and I8 (so code -1 hashes the byte 0xff) and eight little-endian bytes
// for I64.
long long hash_of(IntKind kind, long long code) {
    unsigned char bytes[8];
    std::size_t len = 1;
    if (kind == IntKind::I64) {
        len = 8;
        const auto u = static_cast<std::uint64_t>(code);
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(u >> (8 * k));
    } else {
        bytes[0] = static_cast<unsigned char>(code & 0xff);
    }
    const auto h = static_cast<long long>(siphash13(bytes, len));
    // A hash slot returning -1 signals an error in CPython, so that value is mapped to -2, as
    // Python does for its own hashes.
    return h == -1 ? -2 : h;
}

// The members are class attributes of their own class: a cycle (class -> member -> class)
// that the garbage collector must be able to see, so members report their type.
int traverse_member(PyObject* self, visitproc visit, void* arg) {
    // Reporting the type lets the collector find the class -> member -> class cycle.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// The clear slot drops no references.
int clear_member(PyObject*) { return 0; }

template <class Code>
long long code_of(nb::handle self) {
    // Callers wrap this in guarded or a python_error handler, so a failure becomes a set Python
    // error rather than escaping a C slot.
    return self_value<Member<Code>>(self).code;
}

template <class Code>
PyObject* member_repr(PyObject* self) noexcept {
    return guarded([&] {
        const long long code = code_of<Code>(self);
        const ClassInfo& s = *Table<Code>::info;
        // A code that matches no member prints as 'Class.?'. If two members share a code, the last
        // matching name wins, because the loop keeps overwriting.
        std::string text = std::string(s.class_name) + ".?";
        for (const auto& [name, c] : s.members) {
            if (c == code) text = std::string(s.class_name) + "." + name;
        }
        return nb::object(nb::str(text.data(), text.size()));
    });
}

template <class Code>
PyObject* member_int(PyObject* self) noexcept {
    return guarded([&] { return py_int(code_of<Code>(self)); });
}

template <class Code>
Py_hash_t member_hash(PyObject* self) noexcept {
    try {
        return static_cast<Py_hash_t>(hash_of(Table<Code>::info->kind, code_of<Code>(self)));
    } catch (nb::python_error& e) {
        // Restores the Python error indicator so the -1 return is read as an exception, not as a
        // hash value.
        e.restore();
        return -1;
    }
}

// == and != compare with a member of the class or an integer that fits the class's integer
// type; anything else is not comparable (Python then falls back to identity, so == is False).
// There is no ordering.
// (An instance made by __new__ alone holds no code: it compares with nothing.)
template <class Code>
PyObject* member_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    // Ordering operators get NotImplemented, so Python raises TypeError for < and > between
    // members.
    if ((op != Py_EQ && op != Py_NE) || !nb::inst_ready(self)) Py_RETURN_NOTIMPLEMENTED;
    const long long code = nb::inst_ptr<Member<Code>>(self)->code;
    std::optional<long long> value;
    if (nb::isinstance<Member<Code>>(other)) {
        if (!nb::inst_ready(other)) Py_RETURN_NOTIMPLEMENTED;
        value = nb::inst_ptr<Member<Code>>(other)->code;
    } else {
        // Integers outside the kind's range, such as 300 for a U8 class, are not comparable rather
        // than merely unequal.
        value = fitting_int(Table<Code>::info->kind, other);
        if (!value) Py_RETURN_NOTIMPLEMENTED;
    }
    // Inverts the equality for Py_NE: codes 6 and 6 under != give False.
    return PyBool_FromLong((*value == code) == (op == Py_EQ));
}

// Slot table shared by the plain enum classes; AminoAcidSeq uses its own table that adds str and
// methods.
template <class Code>
PyType_Slot member_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_member)},
    {Py_tp_clear, reinterpret_cast<void*>(clear_member)},
    {Py_tp_repr, reinterpret_cast<void*>(member_repr<Code>)},
    {Py_tp_hash, reinterpret_cast<void*>(member_hash<Code>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(member_richcompare<Code>)},
    {Py_nb_int, reinterpret_cast<void*>(member_int<Code>)},
    {0, nullptr},
};

// Creates the class with its member objects as class attributes, then freezes it.
template <class Code>
void add_class(nb::module_& m, const ClassInfo& info, PyType_Slot* slots = member_slots<Code>,
               const char* doc = nullptr) {
    // Set before anything else so the slots and lookup can read the names and kind; info must
    // outlive the module.
    Table<Code>::info = &info;
    nb::class_<Member<Code>> cls = doc ? nb::class_<Member<Code>>(m, info.class_name, doc, nb::type_slots(slots))
                                       : nb::class_<Member<Code>>(m, info.class_name, nb::type_slots(slots));
    for (const auto& [name, code] : info.members) {
        // Members are built once here, and every later member() conversion returns one of these
        // objects.
        nb::object obj = nb::cast(Member<Code>{{code}});
        cls.attr(name.c_str()) = obj;
        // Stores a borrowed pointer: the class attribute set just above keeps the object alive
        // after obj goes out of scope.
        Table<Code>::by_code[slot(info.kind, code)] = obj.ptr();
    }
    // The flag is set only after the attributes are assigned, since it forbids further assignment;
    // PyType_Modified then invalidates the type's cached attribute lookups.
    reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    PyType_Modified(reinterpret_cast<PyTypeObject*>(cls.ptr()));
}

template <class Code>
nb::object lookup(long long code) {
    const ClassInfo& info = *Table<Code>::info;
    PyObject* p = Table<Code>::by_code[slot(info.kind, code)];
    // A code with no registered member raises SystemError rather than returning None.
    if (!p) raise(PyExc_SystemError, std::string("no ") + info.class_name + " member for code " + std::to_string(code));
    // Returns a new reference to the stored member, so repeated conversions give the identical
    // object.
    return nb::borrow(p);
}

template <class Code>
const Member<Code>& as_member(nb::handle h) {
    // Plain integers and members of other classes are rejected, with the expected class name
    // passed to fail_type.
    if (!nb::isinstance<Member<Code>>(h)) fail_type(h, Table<Code>::info->class_name);
    return nb::cast<const Member<Code>&>(h);
}

// The members of a class: every code of `codes`, in order, named by the core's name function.
template <class Code, class Codes>
ClassInfo class_info(const char* class_name, IntKind kind, const Codes& codes, std::string_view (*name)(Code)) {
    ClassInfo info{class_name, kind, {}};
    for (const auto code : codes) {
        // Each code is cast to Code for the name lookup and widened to long long for storage, so
        // iota indices serve as codes.
        info.members.emplace_back(std::string(name(static_cast<Code>(code))), static_cast<long long>(code));
    }
    return info;
}

const char* strictness_doc =
    "Allows us to change how strict we are when we check for missing atoms, add bonds, etc.\n"
    "\n"
    "When we check for missing atoms, we can pass `Heavy` to only check that all heavy atoms are\n"
    "present, `Hydrogens` to only check hydrogens, or `All` to check both. We can also pass `None` to\n"
    "skip these checks, which might be convenient if running a bunch of functions that involve\n"
    "strictness en masse and want to simply set one variable to disable any checking.\n"
    "\n"
    "The bond and formal charge perception routines rely on predetermined atom sets to do their work.\n"
    "When these states are incorrect in various ways, things can go wrong.\n"
    "- In perceive_formal_charges: currently needs all atoms to be present; otherwise, the proper\n"
    "  protonation states will not be found.\n"
    "- In perceive_bonds: can handle `Heavy` or `All` strictness levels (the former will only add\n"
    "  heavy atom bonds).";

}  // namespace

void register_element(nb::module_& m) {
    // Codes are 0..element_count-1, named by their element symbols.
    static const ClassInfo info =
        class_info("Element", IntKind::U8, std::views::iota(std::size_t{0}, zyk::element_count), zyk::element_symbol);
    add_class<zyk::Element>(m, info);
}

void register_bond_order(nb::module_& m) {
    static const ClassInfo info = class_info("BondOrder", IntKind::U8, zyk::bond_order_codes, zyk::bond_order_name);
    add_class<zyk::BondOrder>(m, info);
}

void register_stereochemistry(nb::module_& m) {
    static const ClassInfo info =
        class_info("Stereochemistry", IntKind::I8, zyk::stereochemistry_codes, zyk::stereochemistry_name);
    add_class<zyk::Stereochemistry>(m, info);
}

void register_helix_class(nb::module_& m) {
    static const ClassInfo info = class_info("HelixClass", IntKind::U8, zyk::helix_class_codes, zyk::helix_class_name);
    add_class<zyk::HelixClass>(m, info);
}

void register_strand_sense(nb::module_& m) {
    static const ClassInfo info =
        class_info("StrandSense", IntKind::U8, zyk::strand_sense_codes, zyk::strand_sense_name);
    add_class<zyk::StrandSense>(m, info);
}

void register_atom_check_strictness(nb::module_& m) {
    static const ClassInfo info = class_info("AtomCheckStrictness", IntKind::U8, zyk::atom_check_strictness_codes,
                                             zyk::atom_check_strictness_name);
    // Uses the same slots as the other plain classes and only adds the docstring.
    add_class<zyk::AtomCheckStrictness>(m, info, member_slots<zyk::AtomCheckStrictness>, strictness_doc);
}

namespace {

// Turns the stored code back into the core enum value for the str slot and the instance methods.
zyk::AminoAcidSeq amino_acid_of(nb::handle self) {
    return static_cast<zyk::AminoAcidSeq>(code_of<zyk::AminoAcidSeq>(self));
}

PyObject* amino_acid_str(PyObject* self) noexcept {
    return guarded([&] { return py_str(zyk::to_pdb_std_name(amino_acid_of(self))); });
}

// Both static methods take a single parameter named residue.
constexpr const char* residue_name[] = {"residue"};
constexpr Parameters from_pdb_std_name_parameters{"AminoAcidSeq", "from_pdb_std_name", residue_name, 1, 1};
constexpr Parameters is_amino_acid_parameters{"AminoAcidSeq", "is_amino_acid", residue_name, 1, 1};

PyMethodDef amino_acid_methods[] = {
    builtin_noargs(
        "one_letter_code",
        [](nb::handle self) { return py_str(std::string(1, zyk::one_letter_code(amino_acid_of(self)))); },
        "one_letter_code($self)\n--\n\nThe one-letter code (X for caps and UNK)."),
    builtin_noargs(
        "to_pdb_std_name", [](nb::handle self) { return py_str(zyk::to_pdb_std_name(amino_acid_of(self))); },
        "to_pdb_std_name($self)\n--\n\nThe three-letter name, for example 'HID'."),
    builtin<from_pdb_std_name_parameters>(
        [](nb::handle, const nb::handle* a) {
            // The parsed core value is converted to its shared member object; a failed parse is
            // raised by value_or_raise.
            return member(value_or_raise(zyk::from_pdb_std_name(str_argument(a[0], "residue"))));
        },
        "from_pdb_std_name(residue)\n--\n\n"
        "The member for a three-letter name in upper or lower case; raises ValueError for any other text.",
        METH_STATIC),
    builtin<is_amino_acid_parameters>(
        [](nb::handle, const nb::handle* a) {
            return nb::object(nb::bool_(zyk::is_amino_acid(str_argument(a[0], "residue"))));
        },
        "is_amino_acid(residue)\n--\n\nWhether from_pdb_std_name would accept the name (caps and UNK included).",
        METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// Same as member_slots, plus str (the three-letter name) and the methods defined above.
PyType_Slot amino_acid_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_member)},
    {Py_tp_clear, reinterpret_cast<void*>(clear_member)},
    {Py_tp_repr, reinterpret_cast<void*>(member_repr<zyk::AminoAcidSeq>)},
    {Py_tp_str, reinterpret_cast<void*>(amino_acid_str)},
    {Py_tp_hash, reinterpret_cast<void*>(member_hash<zyk::AminoAcidSeq>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(member_richcompare<zyk::AminoAcidSeq>)},
    {Py_nb_int, reinterpret_cast<void*>(member_int<zyk::AminoAcidSeq>)},
    {Py_tp_methods, amino_acid_methods},
    {0, nullptr},
};

}  // namespace

void register_amino_acid_seq(nb::module_& m) {
    // Codes are 0..amino_acid_seq_count-1, named by their three-letter PDB names.
    static const ClassInfo info =
        class_info("AminoAcidSeq", IntKind::I64, std::views::iota(std::size_t{0}, zyk::amino_acid_seq_count),
                   zyk::to_pdb_std_name);
    add_class<zyk::AminoAcidSeq>(m, info, amino_acid_slots);
}

// Each overload returns the shared member for the value's code, raising SystemError if none was
// registered.
nb::object member(zyk::Element e) { return lookup<zyk::Element>(zyk::element_code(e)); }
nb::object member(zyk::BondOrder o) { return lookup<zyk::BondOrder>(zyk::bond_order_code(o)); }
nb::object member(zyk::Stereochemistry s) { return lookup<zyk::Stereochemistry>(zyk::stereochemistry_code(s)); }
nb::object member(zyk::AminoAcidSeq a) { return lookup<zyk::AminoAcidSeq>(static_cast<long long>(a)); }
nb::object member(zyk::HelixClass c) { return lookup<zyk::HelixClass>(static_cast<long long>(c)); }
nb::object member(zyk::StrandSense s) { return lookup<zyk::StrandSense>(static_cast<long long>(s)); }
nb::object member(zyk::AtomCheckStrictness s) { return lookup<zyk::AtomCheckStrictness>(static_cast<long long>(s)); }

// The cast reads the stored code directly because as_member has already checked the type.
zyk::Element to_element(nb::handle h) { return static_cast<zyk::Element>(as_member<zyk::Element>(h).code); }

zyk::AtomCheckStrictness to_strictness(nb::handle h) {
    return static_cast<zyk::AtomCheckStrictness>(as_member<zyk::AtomCheckStrictness>(h).code);
}

}  // namespace zp
