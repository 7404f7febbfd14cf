/*
 * Implements the read-only views of a record. Topology, Residues and Chains views each hold a
 * shared_ptr to one part of a TRC record. They convert each field to Python on first read and keep
 * the result in that field's Lazy member. Bond, AlphaHelices and BetaSheets views are built from a
 * single bond or table of the record and convert their columns on every read. Numeric arrays are
 * copied into fresh NumPy arrays, so Python never points into the record. to_dict, the static
 * from_dict and __reduce__ give each of the three main views a dictionary form and pickling.
 */
#include "views.hpp"

#include <nanobind/ndarray.h>

#include <cstring>
#include <string>

#include "args.hpp"
#include "enums.hpp"
#include "ops.hpp"

namespace zp {
namespace {

// A fresh NumPy array owning a copy of `count` values, shaped (count / cols, cols), or
// (count,) when cols is 0.
template <class T>
nb::object numpy_copy(const T* data, std::size_t count, std::size_t cols) {
    // At least one element is allocated, so the capsule always owns a real allocation, even for an
    // empty array. memcpy is skipped for count 0, when data may be null.
    T* buffer = new T[count > 0 ? count : 1];
    if (count > 0) std::memcpy(buffer, data, count * sizeof(T));
    // The capsule owns the buffer and frees it with delete[], matching new[]. The array holds the
    // capsule, so the buffer lives exactly as long as the array.
    nb::capsule owner(buffer, [](void* p) noexcept { delete[] static_cast<T*>(p); });
    // A cols of 0 asks for a flat array of count values.
    if (cols == 0) {
        std::size_t shape[1] = {count};
        return nb::ndarray<nb::numpy, T>(buffer, 1, shape, owner).cast();
    }
    // Callers pass counts divisible by cols: 6 values with cols 3 give shape (2, 3). Geometry is
    // checked by check_geometry_shape, and velocities by their own % 3 test, before they reach
    // here.
    std::size_t shape[2] = {count / cols, cols};
    return nb::ndarray<nb::numpy, T>(buffer, 2, shape, owner).cast();
}

// An absent field becomes None and a present one a list of converted elements; an empty vector
// gives an empty list, not None.
template <class T, class F>
nb::object optional_list(const std::optional<std::vector<T>>& values, F&& convert) {
    if (!values) return nb::none();
    return list_of(*values, convert);
}

}  // namespace

// Needs exactly three values per symbol: 2 symbols need 6. With 5 values it raises "bad geometry
// shape: 5 coordinate values cannot be reshaped to (2, 3) for 2 symbols". No atoms with no values
// passes.
void check_geometry_shape(const zyk::Topology& record) {
    const std::size_t n = record.symbols.size();
    if (record.geometry.size() != 3 * n) {
        raise_value_error("bad geometry shape: " + std::to_string(record.geometry.size()) +
                          " coordinate values cannot be reshaped to (" + std::to_string(n) + ", 3) for " +
                          std::to_string(n) + " symbols");
    }
}

// The shape is checked again here, so every Topology view, whatever made its record, can give its
// geometry as an (atoms, 3) array.
nb::object make_topology_view(std::shared_ptr<const zyk::Topology> record) {
    check_geometry_shape(*record);
    return make_instance<TopologyView>(std::move(record));
}

// Residue and chain views need no shape check, since their tables are exposed only as lists.
nb::object make_residues_view(std::shared_ptr<const zyk::Residues> record) {
    return make_instance<ResiduesView>(std::move(record));
}

nb::object make_chains_view(std::shared_ptr<const zyk::Chains> record) {
    return make_instance<ChainsView>(std::move(record));
}

namespace {

// Parameter specs for the three static from_dict methods and the fragment query. The query's two
// names carry the counts 2 and 2, like TRC's two required arguments.
constexpr const char* data_name[] = {"data"};
constexpr const char* fragment_query_names[] = {"frag_idx", "threshold"};
constexpr Parameters topology_from_dict_parameters{"Topology", "from_dict", data_name, 1, 1};
constexpr Parameters residues_from_dict_parameters{"Residues", "from_dict", data_name, 1, 1};
constexpr Parameters chains_from_dict_parameters{"Chains", "from_dict", data_name, 1, 1};
constexpr Parameters fragment_query_parameters{"Topology", "get_fragments_near_fragment", fragment_query_names, 2, 2};

// Shared by the three view types: V picks the view, and the result is its record part (Topology,
// Residues or Chains).
template <class V>
const auto& record_of(nb::handle self) {
    return *self_value<V>(self).record;
}

// repr texts of the views: "Topology(atoms=3)".
template <class V, const char* Prefix, std::size_t (*Count)(const V&)>
PyObject* view_repr(PyObject* self) noexcept {
    return guarded([&] {
        const std::string text = std::string(Prefix) + std::to_string(Count(self_value<V>(self))) + ")";
        return nb::object(nb::str(text.data(), text.size()));
    });
}

// These are named char arrays because a string literal cannot be a template argument.
constexpr char topology_prefix[] = "Topology(atoms=";
constexpr char residues_prefix[] = "Residues(count=";
constexpr char chains_prefix[] = "Chains(count=";
// Counts come from the record's own table, so no Lazy member is touched.
std::size_t atom_count(const TopologyView& v) { return v.record->symbols.size(); }
std::size_t residue_count(const ResiduesView& v) { return v.record->residues.size(); }
std::size_t chain_count(const ChainsView& v) { return v.record->chains.size(); }

// One docstring serves the three views; each one rebuilds through its own class's from_dict.
constexpr const char* reduce_doc = "__reduce__($self)\n--\n\nPickling support: rebuilt with from_dict.";

// from_dict is static, so it is called on the Topology class and receives no self.
PyMethodDef topology_methods[] = {
    builtin_noargs(
        "to_dict", [](nb::handle self) { return topology_to_dict(record_of<TopologyView>(self)); },
        "to_dict($self)\n--\n\nThe topology as plain Python data (see TRC.to_dict)."),
    builtin<topology_from_dict_parameters>(
        [](nb::handle, const nb::handle* a) { return topology_from_dict(a[0]); },
        "from_dict(data)\n--\n\n"
        "A Topology read from the data of Topology.to_dict; raises ValueError \"failed to deserialize Topology: ...\".",
        METH_STATIC),
    builtin<fragment_query_parameters>(
        [](nb::handle self, const nb::handle* a) {
            // Both arguments go on as raw handles; frag_idx and threshold are converted inside the
            // operation.
            return topology_get_fragments_near_fragment(record_of<TopologyView>(self), a[0], a[1]);
        },
        "get_fragments_near_fragment($self, frag_idx, threshold)\n--\n\n"
        "The fragments with an atom within `threshold` (inclusive, in angstrom) of an atom of fragment `frag_idx`, "
        "in ascending order, without `frag_idx` itself."),
    builtin_noargs(
        "__reduce__", [](nb::handle self) { return reduce_with_dict(self); }, reduce_doc),
    {nullptr, nullptr, 0, nullptr},
};

// Residues and Chains offer the same three methods as Topology.
PyMethodDef residues_methods[] = {
    builtin_noargs(
        "to_dict", [](nb::handle self) { return residues_to_dict(record_of<ResiduesView>(self)); },
        "to_dict($self)\n--\n\nThe residue table as plain Python data."),
    builtin<residues_from_dict_parameters>(
        [](nb::handle, const nb::handle* a) { return residues_from_dict(a[0]); },
        "from_dict(data)\n--\n\nA Residues table read from the data of Residues.to_dict.", METH_STATIC),
    builtin_noargs(
        "__reduce__", [](nb::handle self) { return reduce_with_dict(self); }, reduce_doc),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef chains_methods[] = {
    builtin_noargs(
        "to_dict", [](nb::handle self) { return chains_to_dict(record_of<ChainsView>(self)); },
        "to_dict($self)\n--\n\nThe chain table as plain Python data."),
    builtin<chains_from_dict_parameters>([](nb::handle, const nb::handle* a) { return chains_from_dict(a[0]); },
                                         "from_dict(data)\n--\n\nA Chains table read from the data of Chains.to_dict.",
                                         METH_STATIC),
    builtin_noargs(
        "__reduce__", [](nb::handle self) { return reduce_with_dict(self); }, reduce_doc),
    {nullptr, nullptr, 0, nullptr},
};

// There is no tp_init slot: views come from the make_* functions and from the TRC properties.
PyType_Slot topology_slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(view_repr<TopologyView, topology_prefix, atom_count>)},
    {Py_tp_methods, topology_methods},
    {0, nullptr},
};

PyType_Slot residues_slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(view_repr<ResiduesView, residues_prefix, residue_count>)},
    {Py_tp_methods, residues_methods},
    {0, nullptr},
};

PyType_Slot chains_slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(view_repr<ChainsView, chains_prefix, chain_count>)},
    {Py_tp_methods, chains_methods},
    {0, nullptr},
};

// Prints the atoms in stored order, then the order's name from zyk::bond_order_name. For example,
// a bond between atoms 0 and 1 reads Bond((0, 1), <name>).
PyObject* bond_repr(PyObject* self) noexcept {
    return guarded([&] {
        const zyk::Bond& b = self_value<BondView>(self).bond;
        const std::string text = "Bond((" + std::to_string(b.first) + ", " + std::to_string(b.second) + "), " +
                                 std::string(zyk::bond_order_name(b.order)) + ")";
        return nb::object(nb::str(text.data(), text.size()));
    });
}

// Only repr; the properties are added in register_bond.
PyType_Slot bond_slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(bond_repr)},
    {0, nullptr},
};

}  // namespace

// Each property fills its Lazy member on the first read, while num_atoms reads the size directly
// and keeps nothing.
void register_topology(nb::module_& m) {
    using V = TopologyView;
    nb::class_<V>(m, "Topology",
                  "The atoms of a structure: elements, coordinates, labels, charges, bonds and fragments (read-only).",
                  nb::type_slots(topology_slots))
        .def_prop_ro(
            "schema_version",
            [](V& v) { return v.schema_version.get([&] { return py_str(zyk::to_string(v.record->schema_version)); }); },
            nb::sig("def schema_version(self) -> str"), "Schema version of the record, for example '0.2.0'.")
        .def_prop_ro(
            "symbols",
            [](V& v) {
                // Each Element becomes its Python enum member.
                return v.symbols.get(
                    [&] { return list_of(v.record->symbols, [](zyk::Element e) { return member(e); }); });
            },
            nb::sig("def symbols(self) -> list[Element]"), "Element of each atom.")
        .def_prop_ro(
            "geometry",
            [](V& v) {
                // A float32 copy of shape (atoms, 3); make_topology_view has already guaranteed
                // three values per atom.
                return v.geometry.get(
                    [&] { return numpy_copy(v.record->geometry.data(), v.record->geometry.size(), 3); });
            },
            nb::sig("def geometry(self) -> numpy.typing.NDArray[numpy.float32]"),
            "Coordinates in angstrom, float32 array of shape (atoms, 3).")
        .def_prop_ro(
            "labels", [](V& v) { return v.labels.get([&] { return optional_list(v.record->labels, py_str); }); },
            nb::sig("def labels(self) -> list[str] | None"),
            "Name of each atom (for proteins the atom name, such as CA), or None.")
        .def_prop_ro(
            "formal_charges",
            [](V& v) {
                // A flat int32 copy, or None when the record has no formal charges.
                return v.formal_charges.get([&]() -> nb::object {
                    const auto& c = v.record->formal_charges;
                    if (!c) return nb::none();
                    return numpy_copy(c->data(), c->size(), 0);
                });
            },
            nb::sig("def formal_charges(self) -> numpy.typing.NDArray[numpy.int32] | None"),
            "Formal charge of each atom (int32 array), or None.")
        .def_prop_ro(
            "partial_charges",
            [](V& v) {
                // The same for partial charges, as a flat float32 copy.
                return v.partial_charges.get([&]() -> nb::object {
                    const auto& c = v.record->partial_charges;
                    if (!c) return nb::none();
                    return numpy_copy(c->data(), c->size(), 0);
                });
            },
            nb::sig("def partial_charges(self) -> numpy.typing.NDArray[numpy.float32] | None"),
            "Partial charge of each atom (float32 array), or None.")
        .def_prop_ro(
            "connectivity",
            [](V& v) {
                // Each Bond is copied into a new Bond instance, and the finished list is kept in
                // the Lazy member.
                return v.connectivity.get([&] {
                    return optional_list(v.record->connectivity,
                                         [](const zyk::Bond& b) { return make_instance<BondView>(BondView{b}); });
                });
            },
            nb::sig("def connectivity(self) -> list[Bond] | None"), "Bonds between atoms, or None.")
        .def_prop_ro(
            "stereochemistry",
            [](V& v) {
                // The stereochemistry flags map to enum members, one for each stored entry.
                return v.stereochemistry.get([&] {
                    return optional_list(v.record->stereochemistry, [](zyk::Stereochemistry s) { return member(s); });
                });
            },
            nb::sig("def stereochemistry(self) -> list[Stereochemistry] | None"),
            "One stereochemistry flag per bond, or None.")
        .def_prop_ro(
            "velocities",
            [](V& v) {
                return v.velocities.get([&]() -> nb::object {
                    const auto& vel = v.record->velocities;
                    // Absent velocities and velocities whose count is not a multiple of 3 both
                    // read as None. For example, 7 values give None, while 6 give shape (2, 3).
                    if (!vel || vel->size() % 3 != 0) return nb::none();
                    return numpy_copy(vel->data(), vel->size(), 3);
                });
            },
            nb::sig("def velocities(self) -> numpy.typing.NDArray[numpy.float32] | None"),
            "Velocities, float32 array of shape (atoms, 3), or None.")
        .def_prop_ro(
            "fragments",
            [](V& v) {
                // Each fragment becomes a list of atom indices through index_lists.
                return v.fragments.get([&]() -> nb::object {
                    if (!v.record->fragments) return nb::none();
                    return index_lists(*v.record->fragments);
                });
            },
            nb::sig("def fragments(self) -> list[list[int]] | None"),
            "Atom indices of each fragment (a partition of the atoms), or None.")
        .def_prop_ro(
            "fragment_formal_charges",
            [](V& v) {
                // Fragment formal charges convert through int32, the width of their stored type.
                return v.fragment_formal_charges.get(
                    [&] { return optional_list(v.record->fragment_formal_charges, py_int<std::int32_t>); });
            },
            nb::sig("def fragment_formal_charges(self) -> list[int] | None"),
            "Formal charge of each fragment, or None.")
        .def_prop_ro(
            "fragment_partial_charges",
            [](V& v) {
                // Partial charges per fragment become Python floats.
                return v.fragment_partial_charges.get(
                    [&] { return optional_list(v.record->fragment_partial_charges, py_float); });
            },
            nb::sig("def fragment_partial_charges(self) -> list[float] | None"),
            "Partial charge of each fragment, or None.")
        .def_prop_ro(
            "fragment_multiplicities",
            [](V& v) {
                // Multiplicities are stored as uint8, so each is at most 255.
                return v.fragment_multiplicities.get(
                    [&] { return optional_list(v.record->fragment_multiplicities, py_int<std::uint8_t>); });
            },
            nb::sig("def fragment_multiplicities(self) -> list[int] | None"),
            "Spin multiplicity of each fragment, or None.")
        .def_prop_ro(
            "num_atoms", [](V& v) { return v.record->symbols.size(); }, nb::sig("def num_atoms(self) -> int"),
            "Number of atoms.");
}

void register_residues(nb::module_& m) {
    using V = ResiduesView;
    // Four parallel columns with one entry per residue, each filled on first read from the view's
    // record; num_residues reads the size directly.
    nb::class_<V>(m, "Residues",
                  "The residue table of a structure: atoms, names, numbers, insertion codes (read-only).",
                  nb::type_slots(residues_slots))
        .def_prop_ro(
            "residues", [](V& v) { return v.residues.get([&] { return index_lists(v.record->residues); }); },
            nb::sig("def residues(self) -> list[list[int]]"), "Atom indices of each residue.")
        .def_prop_ro(
            "seqs", [](V& v) { return v.seqs.get([&] { return list_of(v.record->seqs, py_str); }); },
            nb::sig("def seqs(self) -> list[str]"), "Residue name of each residue (three-letter codes such as ALA).")
        .def_prop_ro(
            "seq_ns",
            [](V& v) { return v.seq_ns.get([&] { return list_of(v.record->seq_ns, py_int<std::int32_t>); }); },
            nb::sig("def seq_ns(self) -> list[int]"), "Sequence number of each residue.")
        .def_prop_ro(
            "insertion_codes",
            [](V& v) { return v.insertion_codes.get([&] { return list_of(v.record->insertion_codes, py_str); }); },
            nb::sig("def insertion_codes(self) -> list[str]"), "Insertion code of each residue.")
        .def_prop_ro(
            "num_residues", [](V& v) { return v.record->residues.size(); }, nb::sig("def num_residues(self) -> int"),
            "Number of residues.");
}

void register_chains(nb::module_& m) {
    using V = ChainsView;
    // The helix and strand tables may be absent; each present table becomes a view object of its
    // own.
    nb::class_<V>(m, "Chains",
                  "The chain table of a structure: residues of each chain, helices and sheets (read-only).",
                  nb::type_slots(chains_slots))
        .def_prop_ro(
            "chains", [](V& v) { return v.chains.get([&] { return index_lists(v.record->chains); }); },
            nb::sig("def chains(self) -> list[list[int]]"), "Residue indices of each chain.")
        .def_prop_ro(
            "alpha_helices",
            [](V& v) {
                // None when the record has no helix table; otherwise a new AlphaHelices instance
                // built from the table and kept in the Lazy member.
                return v.alpha_helices.get([&]() -> nb::object {
                    if (!v.record->alpha_helices) return nb::none();
                    return make_instance<AlphaHelicesView>(AlphaHelicesView{*v.record->alpha_helices});
                });
            },
            nb::sig("def alpha_helices(self) -> AlphaHelices | None"), "The helix table, or None.")
        .def_prop_ro(
            "beta_sheets",
            [](V& v) {
                // The same for the strand table.
                return v.beta_sheets.get([&]() -> nb::object {
                    if (!v.record->beta_sheets) return nb::none();
                    return make_instance<BetaSheetsView>(BetaSheetsView{*v.record->beta_sheets});
                });
            },
            nb::sig("def beta_sheets(self) -> BetaSheets | None"), "The strand table, or None.")
        .def_prop_ro(
            "num_chains", [](V& v) { return v.record->chains.size(); }, nb::sig("def num_chains(self) -> int"),
            "Number of chains.");
}

void register_bond(nb::module_& m) {
    // Bond instances come from connectivity; atoms gives the pair in stored order, so (3, 1) stays
    // (3, 1).
    nb::class_<BondView>(m, "Bond", nb::type_slots(bond_slots))
        .def_prop_ro(
            "atoms", [](const BondView& b) { return nb::make_tuple(b.bond.first, b.bond.second); },
            nb::sig("def atoms(self) -> tuple[int, int]"), "The two atom indices, in the order stored.")
        .def_prop_ro(
            "order", [](const BondView& b) { return member(b.bond.order); }, nb::sig("def order(self) -> BondOrder"),
            "The bond order.");
}

void register_alpha_helices(nb::module_& m) {
    using V = AlphaHelicesView;
    // The columns are indexed by helix. Nothing here is cached, so every read converts the column
    // again. classes and lengths go through list_with_none, which gives None for unknown entries.
    nb::class_<V>(m, "AlphaHelices")
        .def_prop_ro(
            "helix_ids", [](const V& v) { return list_of(v.table.helix_ids, py_str); },
            nb::sig("def helix_ids(self) -> list[str]"), "Identifier of each helix.")
        .def_prop_ro(
            "chain_refs", [](const V& v) { return list_of(v.table.chain_refs, py_int<std::uint32_t>); },
            nb::sig("def chain_refs(self) -> list[int]"), "Chain index of each helix.")
        .def_prop_ro(
            "start_residues", [](const V& v) { return list_of(v.table.start_residues, py_int<std::uint32_t>); },
            nb::sig("def start_residues(self) -> list[int]"), "First residue index of each helix.")
        .def_prop_ro(
            "end_residues", [](const V& v) { return list_of(v.table.end_residues, py_int<std::uint32_t>); },
            nb::sig("def end_residues(self) -> list[int]"), "Last residue index of each helix.")
        .def_prop_ro(
            "classes",
            [](const V& v) { return list_with_none(v.table.classes, [](zyk::HelixClass c) { return member(c); }); },
            nb::sig("def classes(self) -> list[HelixClass | None]"), "Class of each helix (None where unknown).")
        .def_prop_ro(
            "lengths", [](const V& v) { return list_with_none(v.table.lengths, py_int<std::uint32_t>); },
            nb::sig("def lengths(self) -> list[int | None]"), "Length of each helix in residues (None where unknown).");
}

void register_beta_sheets(nb::module_& m) {
    using V = BetaSheetsView;
    // One row per strand: sheet_ids repeats a sheet's identifier for each of its strands. As with
    // AlphaHelices, every access converts the column afresh.
    nb::class_<V>(m, "BetaSheets")
        .def_prop_ro(
            "sheet_ids", [](const V& v) { return list_of(v.table.sheet_ids, py_str); },
            nb::sig("def sheet_ids(self) -> list[str]"), "Sheet identifier of each strand.")
        .def_prop_ro(
            "strand_ids", [](const V& v) { return list_of(v.table.strand_ids, py_str); },
            nb::sig("def strand_ids(self) -> list[str]"), "Identifier of each strand.")
        .def_prop_ro(
            "strand_ordinals",
            [](const V& v) { return list_with_none(v.table.strand_ordinals, py_int<std::uint32_t>); },
            nb::sig("def strand_ordinals(self) -> list[int | None]"),
            "Position of each strand in its sheet (None where unknown).")
        .def_prop_ro(
            "num_strands", [](const V& v) { return list_with_none(v.table.num_strands, py_int<std::uint32_t>); },
            nb::sig("def num_strands(self) -> list[int | None]"),
            "Number of strands of each strand's sheet (None where unknown).")
        .def_prop_ro(
            "chain_refs", [](const V& v) { return list_of(v.table.chain_refs, py_int<std::uint32_t>); },
            nb::sig("def chain_refs(self) -> list[int]"), "Chain index of each strand.")
        .def_prop_ro(
            "start_residues", [](const V& v) { return list_of(v.table.start_residues, py_int<std::uint32_t>); },
            nb::sig("def start_residues(self) -> list[int]"), "First residue index of each strand.")
        .def_prop_ro(
            "end_residues", [](const V& v) { return list_of(v.table.end_residues, py_int<std::uint32_t>); },
            nb::sig("def end_residues(self) -> list[int]"), "Last residue index of each strand.")
        .def_prop_ro(
            "senses",
            [](const V& v) { return list_with_none(v.table.senses, [](zyk::StrandSense s) { return member(s); }); },
            nb::sig("def senses(self) -> list[StrandSense | None]"),
            "Sense of each strand relative to the previous one (None where unknown).");
}

}  // namespace zp
