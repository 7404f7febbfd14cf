// The PDB writer: one TRC -> PDB text (SEQRES, HELIX, SHEET, ATOM/HETATM, CONECT).
#pragma once

#include <expected>
#include <string>

#include "trc.hpp"

namespace zyk::pdb {

// Atom serial numbers are the 0-based atom indices. Serials from 100,000 and residue numbers
// from 10,000 are written in hybrid-36 ("A0000", "A000"). Records that cannot be laid out (an
// atom name longer than four characters, a residue number below -999 or past hybrid-36) or
// that point at atoms the topology lacks give an error message and no text.
std::expected<std::string, std::string> to_pdb(const TRC& trc);

}  // namespace zyk::pdb
