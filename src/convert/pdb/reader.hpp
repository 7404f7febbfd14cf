// The PDB reader: PDB text -> one TRC per model.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "convert/pdb/line.hpp"
#include "convert/repairs.hpp"
#include "trc.hpp"

namespace zyk::pdb {

// Reads every model. With `include_seqres`, residues that SEQRES lists but no ATOM or HETATM
// record resolves are added without atoms. Stops at the first malformed line. Warnings go
// to the log (target libzyk::convert::pdb). Bonds come from CONECT only; nothing is perceived.
std::expected<std::vector<TRC>, Error> from_pdb_with_options(std::string_view contents, bool include_seqres);

// Reads every model with its SEQRES residues and perceives the bonds of each, residue by
// residue (perceive_bonds_by_residue at Heavy): a residue that cannot be perceived whole keeps
// the template bonds between the atoms it has, and every bond the file gives stays. Each such
// residue is one warning on the log (target libzyk::convert::pdb) naming it and the reason,
// once per file however many models repeat it.
std::expected<std::vector<TRC>, Error> from_pdb(std::string_view contents);

// The same readers with the lenient line policy (lenient.hpp): the forms other programs write
// are read as well, each repair counted in `repairs`. Line numbers in errors and repairs are
// those of `contents`.
std::expected<std::vector<TRC>, Error> from_pdb_lenient_with_options(std::string_view contents, bool include_seqres,
                                                                     Repairs& repairs);
std::expected<std::vector<TRC>, Error> from_pdb_lenient(std::string_view contents, Repairs& repairs);

}  // namespace zyk::pdb
