/*
 * Defines the Python TRC type around a shared, immutable zyk::TRC record. TRC(...) converts every
 * argument into a TRCParts, has zyk::new_trc build the record, checks the geometry shape, and only
 * then places a TRCObject in the instance and marks it ready. The readers reach the same kind of
 * object through wrap_trc and wrap_trcs. Each of the three views is built on first read from an
 * aliasing shared_ptr, so a view keeps the whole record alive. Operations reach the record through
 * record_of or trc_argument and return new objects.
 */
#include "trc_object.hpp"

#include <optional>
#include <string>
#include <vector>

#include "args.hpp"
#include "enums.hpp"
#include "ops.hpp"
#include "views.hpp"

namespace zp {
namespace {

// Absent (a null handle) and None both leave the field out. Anything else is converted element by
// element, and any error is labelled with the argument name.
template <class T, class F>
std::optional<std::vector<T>> optional_argument(nb::handle h, const char* name, F&& convert) {
    if (!h.ptr() || h.is_none()) return std::nullopt;
    return argument(name, [&] { return to_vector<T>(h, convert); });
}

// The shared record, once the Topology view could be made of it.
std::shared_ptr<const zyk::TRC> trc_record(zyk::TRC&& trc) {
    // The check runs before allocating, so a record whose geometry does not fit (atoms, 3) never
    // becomes an object. For example, 2 symbols with 5 coordinate values fail here rather than on
    // the first read of .topology.
    check_geometry_shape(trc.topology);
    return std::make_shared<const zyk::TRC>(std::move(trc));
}

// The order of the names fixes each value's slot: construct reads v[0] as symbols through v[11] as
// chains, so moving a name here means moving its read there too.
constexpr const char* init_names[] = {
    "symbols",   "geometry", "labels",       "formal_charges", "partial_charges",         "connectivity",
    "fragments", "residues", "residue_seqs", "residue_seq_ns", "residue_insertion_codes", "chains"};
// With twelve names, the counts 2 and 2 match the class docstring: symbols and geometry are
// positional and required, and the other ten are keyword-only.
constexpr Parameters init_parameters{nullptr, "TRC", init_names, 2, 2};
// The values array in trc_init has max_parameters slots, and these names must not outgrow it.
static_assert(std::size(init_names) <= max_parameters);

// TRC(symbols, geometry, *, ...): converts every argument, then builds the record and its views.
void construct(TRCObject* self, const nb::handle* v) {
    using Indices = std::vector<std::uint32_t>;
    zyk::TRCParts parts;
    // These are the two required arguments; argument() prefixes any conversion error with the
    // parameter name.
    parts.symbols = argument("symbols", [&] { return to_vector<zyk::Element>(v[0], to_element); });
    parts.geometry = argument("geometry", [&] { return to_positions(v[1]); });
    parts.labels = optional_argument<std::string>(v[2], "labels", to_std_string);
    parts.formal_charges = optional_argument<std::int32_t>(v[3], "formal_charges", to_int<std::int32_t>);
    parts.partial_charges = optional_argument<float>(v[4], "partial_charges", to_f32);
    parts.connectivity = optional_argument<zyk::Bond>(v[5], "connectivity", to_bond_tuple);
    parts.fragments = optional_argument<Indices>(v[6], "fragments", to_indices);
    parts.residues = optional_argument<Indices>(v[7], "residues", to_indices);
    parts.residue_seqs = optional_argument<std::string>(v[8], "residue_seqs", to_std_string);
    parts.residue_seq_ns = optional_argument<std::int32_t>(v[9], "residue_seq_ns", to_int<std::int32_t>);
    parts.residue_insertion_codes = optional_argument<std::string>(v[10], "residue_insertion_codes", to_std_string);
    parts.chains = optional_argument<Indices>(v[11], "chains", to_indices);
    // Placement new runs only after every conversion and zyk::new_trc have succeeded, so a failed
    // call leaves the instance storage unconstructed and not ready.
    new (self) TRCObject(trc_record(value_or_raise(zyk::new_trc(std::move(parts)))));
}

int trc_init(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    // guarded turns a C++ exception into a set Python error and a null result. A second __init__
    // is refused, because constructing again would place a new TRCObject over the live one.
    PyObject* done = guarded([&] {
        // The record is set once: a TRC never changes after construction.
        if (nb::inst_ready(self)) raise(PyExc_TypeError, "TRC object is already initialised");
        nb::handle values[max_parameters];
        parse_arguments(init_parameters, args, kwargs, values);
        construct(nb::inst_ptr<TRCObject>(self), values);
        // The instance is marked ready only after construction, so trc_argument rejects an
        // instance whose __init__ failed.
        nb::inst_mark_ready(self);
        return nb::none();
    });
    // tp_init must return 0 or -1; on success the None returned by the lambda is released.
    if (!done) return -1;
    Py_DECREF(done);
    return 0;
}

// Reads the counts straight from the record, so no view is built. For example, one residue of 20
// atoms in one chain shows TRC(atoms=20, residues=1, chains=1).
PyObject* trc_repr(PyObject* self) noexcept {
    return guarded([&] {
        const zyk::TRC& t = *self_value<TRCObject>(self).record;
        const std::string text = "TRC(atoms=" + std::to_string(t.topology.symbols.size()) +
                                 ", residues=" + std::to_string(t.residues.residues.size()) +
                                 ", chains=" + std::to_string(t.chains.chains.size()) + ")";
        return nb::object(nb::str(text.data(), text.size()));
    });
}

const zyk::TRC& record_of(nb::handle self) { return *self_value<TRCObject>(self).record; }

constexpr const char* data_name[] = {"data"};
constexpr const char* other_name[] = {"other"};
constexpr const char* refs_name[] = {"refs"};
constexpr const char* geometry_name[] = {"geometry"};
constexpr const char* fragments_name[] = {"fragments"};
constexpr const char* strictness_name[] = {"strictness"};
constexpr Parameters from_dict_parameters{"TRC", "from_dict", data_name, 1, 1};
constexpr Parameters extend_parameters{"TRC", "extend", other_name, 1, 1};
constexpr Parameters subset_parameters{"TRC", "subset_by_residues", refs_name, 1, 1};
constexpr Parameters with_geometry_parameters{"TRC", "with_geometry", geometry_name, 1, 1};
constexpr Parameters with_fragments_parameters{"TRC", "with_fragments", fragments_name, 1, 1};
// The 0 lets strictness be omitted; the handler then receives a null handle and supplies the
// default itself.
constexpr Parameters perceive_bonds_parameters{"TRC", "perceive_bonds", strictness_name, 1, 0};

// The record is const, so methods that change a structure return a new TRC; from_dict is static
// and gets no self.
PyMethodDef trc_methods[] = {
    builtin_noargs(
        "check",
        [](nb::handle self) {
            value_or_raise(zyk::check(record_of(self)));
            return nb::none();
        },
        "check($self)\n--\n\nValidate the structure; raises ValueError with the first problem found."),
    builtin_noargs(
        "to_dict", [](nb::handle self) { return trc_to_dict(record_of(self)); },
        "to_dict($self)\n--\n\n"
        "The structure as nested dicts, lists, tuples, strings and numbers (keys in field order, absent "
        "fields left out)."),
    builtin<from_dict_parameters>([](nb::handle, const nb::handle* a) { return trc_from_dict(a[0]); },
                                  "from_dict(data)\n--\n\n"
                                  "A TRC read from the data of TRC.to_dict (not validated: call check()); raises "
                                  "ValueError \"failed to deserialize TRC: ...\".",
                                  METH_STATIC),
    builtin<extend_parameters>([](nb::handle self, const nb::handle* a) { return trc_extend(record_of(self), a[0]); },
                               "extend($self, other)\n--\n\n"
                               "A new structure with `other` appended (atoms, bonds, residues, chains, helices and "
                               "sheets re-indexed)."),
    builtin<subset_parameters>(
        [](nb::handle self, const nb::handle* a) { return trc_subset_by_residues(record_of(self), a[0]); },
        "subset_by_residues($self, refs)\n--\n\n"
        "A new structure made of the residues `refs` (0-based), with every index renumbered."),
    builtin<with_geometry_parameters>(
        [](nb::handle self, const nb::handle* a) { return trc_with_geometry(record_of(self), a[0]); },
        "with_geometry($self, geometry)\n--\n\nA new structure with the coordinates replaced (one position per atom)."),
    builtin<with_fragments_parameters>(
        [](nb::handle self, const nb::handle* a) { return trc_with_fragments(record_of(self), a[0]); },
        "with_fragments($self, fragments)\n--\n\n"
        "A new structure with the fragments replaced (and fragment charges summed from the atoms)."),
    // The default is a member, which a text signature cannot name: "..." stands for it.
    builtin<perceive_bonds_parameters>(
        [](nb::handle self, const nb::handle* a) {
            // A null handle means strictness was not passed. An explicit None is passed on
            // unchanged and judged by to_strictness.
            const nb::object level = a[0].ptr() ? nb::borrow(a[0]) : member(zyk::AtomCheckStrictness::Heavy);
            return trc_perceive_bonds(record_of(self), level);
        },
        "perceive_bonds($self, strictness=...)\n--\n\n"
        "A new structure whose amino-acid bonds are rebuilt from residue and atom names, with peptide and water "
        "bonds added; bonds it cannot reproduce are kept with a warning on stderr. `strictness` defaults to "
        "AtomCheckStrictness.Heavy."),
    builtin_noargs(
        "perceive_formal_charges", [](nb::handle self) { return trc_perceive_formal_charges(record_of(self)); },
        "perceive_formal_charges($self)\n--\n\n"
        "A new structure with formal charges assigned from the hydrogens present (protonation states, "
        "termini, disulfides)."),
    builtin_noargs(
        "__reduce__", [](nb::handle self) { return reduce_with_dict(self); },
        "__reduce__($self)\n--\n\nPickling support: rebuilt with TRC.from_dict."),
    {nullptr, nullptr, 0, nullptr},
};

// Raw CPython slots that nanobind gives the type: construction through trc_init, repr through
// trc_repr, and the methods table.
PyType_Slot trc_slots[] = {
    {Py_tp_init, reinterpret_cast<void*>(trc_init)},
    {Py_tp_repr, reinterpret_cast<void*>(trc_repr)},
    {Py_tp_methods, trc_methods},
    {0, nullptr},
};

}  // namespace

// Appends a fixed suffix to `what` and raises NotImplementedError through raise, so it never
// returns.
void not_implemented(const char* what) {
    raise(PyExc_NotImplementedError, std::string(what) + " is not available in this build yet");
}

// From here on the record is owned by a shared_ptr, and the caller's TRC is left moved-from.
nb::object wrap_trc(zyk::TRC&& trc) { return make_instance<TRCObject>(trc_record(std::move(trc))); }

// Order is kept: reader results [model 1, model 2] become a list of two TRC objects in that order.
// If one record fails the shape check, the exception escapes and the partly filled list is
// dropped.
nb::object wrap_trcs(std::vector<zyk::TRC>&& trcs) {
    nb::list out;
    for (zyk::TRC& trc : trcs) out.append(wrap_trc(std::move(trc)));
    return out;
}

// The type is checked before readiness, so a non-TRC gets the type message and a TRC made by
// __new__ without __init__ gets "not initialised". The returned reference points into the shared
// record and stays valid while h is alive.
const zyk::TRC& trc_argument(nb::handle h, const char* name) {
    return *argument(name, [&]() -> const zyk::TRC* {
        if (!nb::isinstance<TRCObject>(h)) fail_type(h, "TRC");
        if (!nb::inst_ready(h)) fail_conversion(PyExc_TypeError, "TRC object is not initialised");
        return nb::inst_ptr<TRCObject>(h)->record.get();
    });
}

void register_trc(nb::module_& m) {
    // A docstring that starts with the call form and "--" gives the class its text signature.
    using T = TRCObject;
    // The type takes its text signature from the docstring's call form before "--", and trc_slots
    // supply init, repr and the methods.
    nb::class_<TRCObject> cls(
        m, "TRC",
        "TRC(symbols, geometry, *, labels=None, formal_charges=None, partial_charges=None, "
        "connectivity=None, fragments=None, residues=None, residue_seqs=None, residue_seq_ns=None, "
        "residue_insertion_codes=None, chains=None)\n--\n\n"
        "A molecular structure: topology, residues and chains, immutable once built.",
        nb::type_slots(trc_slots));
    // Each view shares the record: a part of it kept alive by the whole.
    cls.def_prop_ro(
           "topology",
           [](T& self) {
               // The first read builds the view. The aliasing shared_ptr shares ownership of the
               // whole record while pointing at its topology, so the record lives as long as the
               // view does, even after the TRC object is gone.
               return self.topology.get([&] {
                   // make_topology_view checks the shape again; trc_record has already passed it,
                   // so this call does not fail on a record made in this file.
                   return make_topology_view(std::shared_ptr<const zyk::Topology>(self.record, &self.record->topology));
               });
           },
           nb::sig("def topology(self) -> Topology"),
           "The Topology view (atoms, coordinates, charges, bonds, fragments).")
        .def_prop_ro(
            "residues",
            [](T& self) {
                // The same pattern for the residue table, which is owned through the whole record.
                return self.residues.get([&] {
                    return make_residues_view(
                        std::shared_ptr<const zyk::Residues>(self.record, &self.record->residues));
                });
            },
            nb::sig("def residues(self) -> Residues"),
            "The Residues view (atoms of each residue, names, numbers, insertion codes).")
        .def_prop_ro(
            "chains",
            [](T& self) {
                return self.chains.get([&] {
                    return make_chains_view(std::shared_ptr<const zyk::Chains>(self.record, &self.record->chains));
                });
            },
            nb::sig("def chains(self) -> Chains"), "The Chains view (residues of each chain, helices, sheets).")
        .def_prop_ro(
            "num_atoms", [](const T& self) { return self.record->topology.symbols.size(); },
            nb::sig("def num_atoms(self) -> int"), "Number of atoms.")
        .def_prop_ro(
            "num_residues", [](const T& self) { return self.record->residues.residues.size(); },
            nb::sig("def num_residues(self) -> int"), "Number of residues.")
        .def_prop_ro(
            "num_chains", [](const T& self) { return self.record->chains.chains.size(); },
            nb::sig("def num_chains(self) -> int"), "Number of chains.");
}

}  // namespace zp
