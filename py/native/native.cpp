// zyk._native: the zyk package's private extension module, for the work on texts and structures
// that belongs in the core: lenient reading, XYZ trajectories, molfiles, mmCIF bond perception
// and per-residue checks. Conversion only, as in the libzyk module, whose TRC objects it hands
// out through the "libzyk._capi" capsule.
#include <nanobind/nanobind.h>

#include <string>
#include <vector>

#include "args.hpp"
#include "bridges.hpp"
#include "capi.hpp"
#include "convert/mmcif/builder.hpp"
#include "convert/pdb/reader.hpp"
#include "convert/repairs.hpp"
#include "convert/sdf/reader.hpp"
#include "convert/xyz.hpp"
#include "perceive.hpp"
#include "text.hpp"

namespace nb = nanobind;

namespace {

// Set once by import_libzyk_api when the module loads; every function below dereferences it, so
// none may run before module initialisation succeeds.
const zp::CApi* libzyk_api = nullptr;

void import_libzyk_api() {
    // PyCapsule_Import imports libzyk and returns the pointer stored in its capsule, or null with
    // a Python exception set, which python_error rethrows.
    auto* api = static_cast<const zp::CApi*>(PyCapsule_Import(zp::capi_capsule_name, 0));
    if (!api) throw nb::python_error();
    // The interface version must match exactly; any other value raises ImportError naming both
    // versions, and no call goes through the table.
    if (api->version != zp::capi_version) {
        zp::raise(PyExc_ImportError, "zyk._native was built for another libzyk (interface version " +
                                         std::to_string(zp::capi_version) + ", libzyk has " +
                                         std::to_string(api->version) + ")");
    }
    // Stored only after the version check, so a failed import leaves libzyk_api null.
    libzyk_api = api;
}

nb::object wrap(std::vector<zyk::TRC>&& trcs) {
    // The vector is handed to libzyk by address; a null result means a Python exception is
    // pending, and steal adopts the new reference so it is released exactly once.
    PyObject* list = libzyk_api->wrap_trcs(&trcs);
    if (!list) throw nb::python_error();
    return nb::steal(list);
}

// The view points into the str object's cached UTF-8 buffer, so it is valid only while `contents`
// is alive, which holds for the whole call.
std::string_view text_argument(nb::handle h) {
    return zp::argument("contents", [&] { return zp::to_str(h); });
}

nb::list repair_texts(const zyk::Repairs& repairs) {
    nb::list out;
    for (const std::string& s : zyk::describe(repairs)) out.append(nb::str(s.data(), s.size()));
    return out;
}

nb::object read_pdb_lenient(nb::handle contents) {
    const std::string_view text = text_argument(contents);
    zyk::Repairs repairs;
    // The immediately invoked lambda limits the LogBridge to the parse itself, so it is destroyed
    // before the error is raised or the models are wrapped.
    auto models = [&] {
        zp::LogBridge bridge(zyk::log::target_pdb);
        return zyk::pdb::from_pdb_lenient(text, repairs);
    }();
    if (!models) {
        const zyk::pdb::Error& e = models.error();
        // The error becomes the main message, with a note built from the text at the error's line
        // and the hint as a second note; raise_value_error drops empty notes.
        zp::raise_value_error("PDB parse error: " + zyk::pdb::message(e),
                              {zyk::text::line_note(text, e.line), zyk::pdb::hint(e)});
    }
    // The result is (list of TRC, list of repair sentences), as the signature declared below
    // states.
    return nb::make_tuple(wrap(std::move(*models)), repair_texts(repairs));
}

nb::object read_mmcif(nb::handle contents, bool lenient) {
    const std::string_view text = text_argument(contents);
    zyk::Repairs repairs;
    zyk::mmcif::ReadOptions options;
    // A null lenient pointer selects strict reading; in that case `repairs` is never handed to the
    // reader, and the returned sentence list comes from an untouched Repairs.
    options.lenient = lenient ? &repairs : nullptr;
    // This is set in both modes, so blocks without component bonds get perceived bonds whether or
    // not reading is lenient.
    options.perceive_without_component_bonds = true;
    auto models = [&] {
        zp::LogBridge bridge(zyk::log::target_mmcif);
        return zyk::mmcif::from_mmcif(text, options);
    }();
    if (!models) {
        const zyk::mmcif::MmCifError& e = models.error();
        zp::raise_value_error("mmCIF parse error: " + zyk::mmcif::message(e),
                              {zyk::text::line_note(text, e.line), zyk::mmcif::hint(e)});
    }
    return nb::make_tuple(wrap(std::move(*models)), repair_texts(repairs));
}

nb::object read_xyz_frames(nb::handle contents) {
    const std::string_view text = text_argument(contents);
    auto frames = zyk::xyz::from_xyz_frames(text);
    if (!frames) {
        const zyk::xyz::FrameError& f = frames.error();
        const std::string where =
            f.frame_line > 1 ? "in the XYZ frame that starts at line " + std::to_string(f.frame_line) : std::string();
        zp::raise_value_error("XYZ parse error: " + zyk::xyz::message(f.error),
                              {zyk::text::line_note(text, f.error.line), where});
    }
    std::vector<zyk::TRC> trcs;
    trcs.reserve(frames->size());
    // Each frame becomes a TRC with empty residues and chains; the topologies are moved out of
    // `frames`, which is not used afterwards.
    for (zyk::Topology& t : *frames) trcs.push_back(zyk::TRC{std::move(t), zyk::Residues{}, zyk::Chains{}});
    return wrap(std::move(trcs));
}

nb::object read_molfile(nb::handle contents) {
    const std::string_view text = text_argument(contents);
    auto records = zyk::sdf::from_molfile(text);
    if (!records) {
        zp::raise_value_error("SDF parse error: " + zyk::sdf::message(records.error()),
                              {zyk::text::line_note(text, records.error().line)});
    }
    // Only the records' structures are returned; everything else the records hold is dropped.
    return wrap(std::move(records->structures));
}

const zyk::TRC& trc_argument(nb::handle trc) {
    return *zp::argument("trc", [&] {
        // trc_record gives null for an object it does not recognise as a TRC, which becomes a
        // TypeError ending in "cannot be converted to 'TRC'"; the record is taken by reference,
        // not copied.
        const zyk::TRC* r = libzyk_api->trc_record(trc.ptr());
        if (!r) zp::fail_type(trc, "TRC");
        return r;
    });
}

zyk::AtomCheckStrictness strictness_argument(nb::handle strictness) {
    return zp::argument("strictness", [&] {
        const unsigned code = zp::to_int<std::uint8_t>(strictness);
        // Codes above 2 are refused before the cast, so only 0, 1 or 2 ever becomes an
        // AtomCheckStrictness.
        if (code > 2) zp::fail_conversion(PyExc_ValueError, "strictness is 0 (NONE), 1 (Heavy) or 2 (All)");
        return static_cast<zyk::AtomCheckStrictness>(code);
    });
}

nb::list issue_list(const std::vector<zyk::ResidueIssue>& issues) {
    nb::list out;
    for (const zyk::ResidueIssue& issue : issues) {
        // Each issue becomes a (residue, message) tuple; the message is built into a local string
        // because nb::str takes a pointer and a length.
        const std::string message = zyk::message(issue.error);
        out.append(nb::make_tuple(issue.residue, nb::str(message.data(), message.size())));
    }
    return out;
}

// Records built from Python are unchecked: those whose indices perception cannot trust are
// refused, as the perception methods refuse them.
void require_perception_input(const zyk::TRC& trc) {
    // A failing check raises ValueError carrying the check's own message, so the perception calls
    // below only see records that passed it.
    if (auto ok = zyk::check_perception_input(trc, false); !ok) zp::raise_value_error(zyk::message(ok.error()));
}

nb::object residue_problems(nb::handle trc, nb::handle strictness) {
    const zyk::TRC& record = trc_argument(trc);
    const zyk::AtomCheckStrictness level = strictness_argument(strictness);
    require_perception_input(record);
    return issue_list(zyk::check_residues(record, level));
}

nb::object bond_problems(nb::handle trc, nb::handle strictness) {
    const zyk::TRC& record = trc_argument(trc);
    const zyk::AtomCheckStrictness level = strictness_argument(strictness);
    require_perception_input(record);
    // perceive_bonds_by_residue changes the TRC it is given, so it works on a copy: the caller's
    // TRC keeps its bonds, and only the issue list comes back.
    zyk::TRC copy = record;
    return issue_list(zyk::perceive_bonds_by_residue(copy, level));
}

}  // namespace

NB_MODULE(_native, m) {
    // This must run first, because every function registered below goes through libzyk_api; a
    // failed import makes importing the module fail.
    import_libzyk_api();
    // Perception diagnostics go to sys.stdout and sys.stderr, as libzyk's do.
    zp::install_bridges();
    // The nb::sig strings give Python signatures in terms of libzyk.TRC and plain types rather
    // than the C++ ones.
    m.def("read_pdb_lenient", &read_pdb_lenient, nb::arg("contents"),
          nb::sig("def read_pdb_lenient(contents: str) -> tuple[list[libzyk.TRC], list[str]]"),
          "PDB text read as libzyk.from_pdb reads it, and what other programs write besides; the models and "
          "one sentence per kind of repair.");
    // lenient has no default, so callers must always choose strict or lenient reading.
    m.def("read_mmcif", &read_mmcif, nb::arg("contents"), nb::arg("lenient"),
          nb::sig("def read_mmcif(contents: str, lenient: bool) -> tuple[list[libzyk.TRC], list[str]]"),
          "mmCIF text read as libzyk.from_mmcif reads it, with bond perception for blocks without component "
          "bonds; lenient: hydrogen isotopes read as H. The models and one sentence per kind of repair.");
    m.def("read_xyz_frames", &read_xyz_frames, nb::arg("contents"),
          nb::sig("def read_xyz_frames(contents: str) -> list[libzyk.TRC]"),
          "Every frame of an XYZ text, one TRC each.");
    m.def("read_molfile", &read_molfile, nb::arg("contents"),
          nb::sig("def read_molfile(contents: str) -> list[libzyk.TRC]"),
          "SDF text, or a molfile (one record without the \"$$$$\" line) read as one record.");
    // strictness is a plain int here; strictness_argument checks that it is 0, 1 or 2.
    m.def("residue_problems", &residue_problems, nb::arg("trc"), nb::arg("strictness"),
          nb::sig("def residue_problems(trc: libzyk.TRC, strictness: int) -> list[tuple[int, str]]"),
          "Every residue that fails the completeness checks at `strictness`, with its first failure.");
    m.def("bond_problems", &bond_problems, nb::arg("trc"), nb::arg("strictness"),
          nb::sig("def bond_problems(trc: libzyk.TRC, strictness: int) -> list[tuple[int, str]]"),
          "Every residue whose bonds perception at `strictness` cannot perceive whole, with the reason: its "
          "first failing check or the failure of its template. Diagnostics go to sys.stderr.");
}
