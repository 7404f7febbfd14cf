/*
 * Binds the SDF reader and writer. Reading returns a list with one TRC per structure read, and
 * writing puts a single TRC into one record with no data block.
 */
#include <optional>
#include <string>
#include <vector>

#include "args.hpp"
#include "convert/sdf/reader.hpp"
#include "convert/sdf/writer.hpp"
#include "ops.hpp"
#include "text.hpp"
#include "trc_object.hpp"

namespace zp {

nb::object format_from_sdf(nb::handle contents) {
    const std::string_view text = str_argument(contents, "contents");
    // The data items are read (and validated) but Python only receives the structures.
    auto structures = zyk::sdf::structures_from_sdf(text);
    // Parse errors get a note on their line but no hint.
    if (!structures) {
        raise_value_error("SDF parse error: " + zyk::sdf::message(structures.error()),
                          {zyk::text::line_note(text, structures.error().line)});
    }
    return wrap_trcs(std::move(*structures));
}

nb::object format_to_sdf(nb::handle trc) {
    const zyk::TRC& record = trc_argument(trc, "trc");
    // The data argument is an array of one empty optional, matching the single structure in the
    // span.
    const std::optional<zyk::sdf::DataBlocks> no_data[1]{};
    std::string out;
    // The span views the caller's record in place as a sequence of one.
    if (auto ok = zyk::sdf::to_sdf(out, std::span<const zyk::TRC>(&record, 1), no_data); !ok) {
        raise_value_error("SDF write error: " + zyk::sdf::message(ok.error()));
    }
    return nb::str(out.data(), out.size());
}

}  // namespace zp
