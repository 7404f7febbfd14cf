// The libzyk extension module: registers the classes and functions, in a fixed order.
#include <nanobind/nanobind.h>

#include "args.hpp"
#include "bridges.hpp"
#include "enums.hpp"
#include "ops.hpp"
#include "trc_object.hpp"
#include "views.hpp"

#ifndef ZYK_VERSION
#error "ZYK_VERSION (the package version) must be defined by the build"
#endif

namespace nb = nanobind;

namespace {

using zp::builtin;
using zp::Parameters;

// These name arrays are shared by every function that takes that one parameter. Each Parameters
// entry below has no class name (nullptr, where the TRC methods give "TRC"), one name, and the
// counts 1 and 1.
constexpr const char* contents_name[] = {"contents"};
constexpr const char* trc_name[] = {"trc"};
// The reader and writer specs differ only in the parameter name: readers take contents, writers
// take trc.
constexpr Parameters from_pdb_parameters{nullptr, "from_pdb", contents_name, 1, 1};
constexpr Parameters to_pdb_parameters{nullptr, "to_pdb", trc_name, 1, 1};
constexpr Parameters from_mmcif_parameters{nullptr, "from_mmcif", contents_name, 1, 1};
constexpr Parameters from_sdf_parameters{nullptr, "from_sdf", contents_name, 1, 1};
constexpr Parameters to_sdf_parameters{nullptr, "to_sdf", trc_name, 1, 1};
constexpr Parameters from_xyz_parameters{nullptr, "from_xyz", contents_name, 1, 1};
constexpr Parameters to_xyz_parameters{nullptr, "to_xyz", trc_name, 1, 1};

// Functions added to the module by PyModule_AddFunctions. Each lambda ignores its first handle and
// passes the single argument on. Each docstring starts with the call form and "--", so Python
// reads it as a text signature. The all-null entry ends the table.
PyMethodDef functions[] = {
    builtin<from_pdb_parameters>(
        [](nb::handle, const nb::handle* a) { return zp::format_from_pdb(a[0]); },
        "from_pdb(contents)\n--\n\n"
        "Read PDB text: one TRC per model, with SEQRES residues, CONECT bonds, helices and sheets, and bond perception "
        "run on every model. Raises ValueError \"PDB parse error: ...\"."),
    builtin<to_pdb_parameters>(
        [](nb::handle, const nb::handle* a) { return zp::format_to_pdb(a[0]); },
        "to_pdb(trc)\n--\n\nWrite a structure as PDB text. Raises ValueError \"PDB write error: ...\"."),
    builtin<from_mmcif_parameters>(
        [](nb::handle, const nb::handle* a) { return zp::format_from_mmcif(a[0]); },
        "from_mmcif(contents)\n--\n\n"
        "Read mmCIF text: one TRC per model of every data block (integer model numbers in ascending order, then any "
        "other model texts in text order), with component and connection bonds, polymer sequences and secondary "
        "structure. Raises ValueError \"mmCIF parse error: ...\" with the line of the offending row in a note."),
    builtin<from_sdf_parameters>([](nb::handle, const nb::handle* a) { return zp::format_from_sdf(a[0]); },
                                 "from_sdf(contents)\n--\n\nRead SDF V2000 text: one TRC per record. Raises ValueError "
                                 "\"SDF parse error: ...\"."),
    builtin<to_sdf_parameters>(
        [](nb::handle, const nb::handle* a) { return zp::format_to_sdf(a[0]); },
        "to_sdf(trc)\n--\n\n"
        "Write a single-residue structure as one SDF V2000 record. Raises ValueError \"SDF write error: ...\"."),
    builtin<from_xyz_parameters>([](nb::handle, const nb::handle* a) { return zp::format_from_xyz(a[0]); },
                                 "from_xyz(contents)\n--\n\nRead XYZ text: one TRC with atoms only. Raises ValueError "
                                 "\"XYZ parse error: ...\"."),
    builtin<to_xyz_parameters>(
        [](nb::handle, const nb::handle* a) { return zp::format_to_xyz(a[0]); },
        "to_xyz(trc)\n--\n\nWrite a structure as XYZ text. Raises ValueError \"XYZ write error: ...\"."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Classes are registered before anything looks them up by name on the module, since m.attr raises
// on a name that is not registered yet.
NB_MODULE(libzyk, m) {
    zp::register_trc(m);
    zp::register_topology(m);
    zp::register_residues(m);
    zp::register_chains(m);
    zp::register_element(m);
    zp::register_bond(m);
    zp::register_bond_order(m);
    zp::register_stereochemistry(m);
    zp::register_amino_acid_seq(m);
    zp::register_alpha_helices(m);
    zp::register_helix_class(m);
    zp::register_beta_sheets(m);
    zp::register_strand_sense(m);
    zp::register_atom_check_strictness(m);
    // The five names must match registered class names exactly; a misspelt one raises when the
    // module is imported.
    for (const char* name : {"TRC", "Topology", "Residues", "Chains", "AminoAcidSeq"}) {
        zp::adopt_static_method_docs(m.attr(name));
    }
    // A nonzero result means CPython has set an error, and python_error carries it out of the
    // module init as a C++ exception.
    if (PyModule_AddFunctions(m.ptr(), functions) != 0) throw nb::python_error();
    // The value comes from the build macro that the #error check requires.
    m.attr("__version__") = ZYK_VERSION;

    // The bridges and the private capsule come last, once every class and function is in place.
    zp::install_bridges();
    zp::install_capi(m);
}
