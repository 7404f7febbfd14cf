/*
 * Binds the PDB reader and writer to Python. from_pdb returns a list of TRC objects, one per model
 * read, and to_pdb returns one str. Each failure becomes a ValueError.
 */
#include "args.hpp"
#include "bridges.hpp"
#include "convert/pdb/reader.hpp"
#include "convert/pdb/writer.hpp"
#include "ops.hpp"
#include "text.hpp"
#include "trc_object.hpp"

namespace zp {

nb::object format_from_pdb(nb::handle contents) {
    const std::string_view text = str_argument(contents, "contents");
    // The lambda runs at once, so the log bridge lasts only as long as the parse.
    auto models = [&] {
        LogBridge bridge(zyk::log::target_pdb);
        return zyk::pdb::from_pdb(text);
    }();
    if (!models) {
        const zyk::pdb::Error& e = models.error();
        raise_value_error("PDB parse error: " + zyk::pdb::message(e),
                          {zyk::text::line_note(text, e.line), zyk::pdb::hint(e)});
    }
    return wrap_trcs(std::move(*models));
}

nb::object format_to_pdb(nb::handle trc) {
    const zyk::TRC& record = trc_argument(trc, "trc");
    auto text = zyk::pdb::to_pdb(record);
    // Writer errors are plain strings, so no line note or hint is added.
    if (!text) raise_value_error("PDB write error: " + text.error());
    return nb::str(text->data(), text->size());
}

}  // namespace zp
