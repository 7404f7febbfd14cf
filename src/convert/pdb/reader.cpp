/*
 * Runs the strict PDB reader over the whole text, optionally adding SEQRES residues, without
 * perceiving bonds.
 */
#include "convert/pdb/reader.hpp"

#include "convert/pdb/models.hpp"

namespace zyk::pdb {

std::expected<std::vector<TRC>, Error> from_pdb_with_options(std::string_view contents, bool include_seqres) {
    Reader<false> reader(contents, include_seqres, StrictLines{});
    return reader.run();
}

}  // namespace zyk::pdb
