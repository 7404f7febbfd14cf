/*
 * Reads mmCIF text into a list of TRC objects, passing the parser's log output through a
 * LogBridge, and turns a parse failure into a ValueError with a note on the failing line and a
 * hint.
 */
#include "args.hpp"
#include "bridges.hpp"
#include "convert/mmcif/builder.hpp"
#include "ops.hpp"
#include "text.hpp"
#include "trc_object.hpp"

namespace zp {

nb::object format_from_mmcif(nb::handle contents) {
    const std::string_view text = str_argument(contents, "contents");
    std::expected<std::vector<zyk::TRC>, zyk::mmcif::MmCifError> result;
    {
        // The block ends the bridge with the parse, before any error is raised or any record is
        // wrapped.
        LogBridge bridge(zyk::log::target_mmcif);
        result = zyk::mmcif::from_mmcif(text);
    }
    if (!result) {
        const zyk::mmcif::MmCifError& e = result.error();
        raise_value_error("mmCIF parse error: " + zyk::mmcif::message(e),
                          {zyk::text::line_note(text, e.line), zyk::mmcif::hint(e)});
    }
    return wrap_trcs(std::move(*result));
}

}  // namespace zp
