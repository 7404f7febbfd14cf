// Lenient reading of PDB lines: the forms that molecular-dynamics programs and older writers
// produce, read into the same records as the strict line parsers, with every repair counted.
//
// The PDB reader takes its lines through one of two policies: the strict one (line.hpp) or
// `LenientLines`. Assembly (models, residues, CONECT, SEQRES) is the reader's either way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "convert/pdb/line.hpp"
#include "convert/repairs.hpp"
#include "element.hpp"

namespace zyk::pdb {

// The element an atom name tells, for atoms whose element columns (77-78) give none. `name` is
// columns 13-16 as written (untrimmed, possibly shorter), `residue` the trimmed residue name.
//
// - An ion residue names its element: a residue whose name, without a trailing charge ("NA+",
//   "CL-", "ZN2"), is an element symbol and equals the atom name ("NA"/"NA", "ZN"/"ZN"), and the
//   ion residues of the CHARMM force field ("SOD" Na, "POT" K, "CLA" Cl, "CAL" Ca, ...).
// - The element symbol is right-justified in columns 13-14: a name with a blank or a digit in
//   column 13 ("1HB ", " CA ", " OW ") has a one-letter element in column 14.
// - A four-character name starting with H (or D, deuterium) in column 13 is a hydrogen ("HD21").
// - A name starting with a letter in column 13 is a two-letter element when its first two
//   letters are one ("FE" in a heme, "CL" in a chloride, "ZN"), except in amino-acid residues,
//   whose atoms are never metals: programs that start every name in column 13 write "CA " for
//   the alpha carbon there.
// - Otherwise the first letter, when it is a one-letter element.
// D and T (hydrogen isotopes) read as H. X when the name tells nothing.
Element element_from_atom_name(std::string_view name, std::string_view residue);

// Line policy of the lenient reader. It reads, as the strict parsers would, every line that
// they accept, and besides:
// - blank lines (skipped), "MODEL" without a serial or shorter than six characters;
// - ATOM/HETATM lines that end early or leave fields blank: no occupancy (1.0), no temperature
//   factor (0.0), no element symbol (inferred from the atom name);
// - a serial of asterisks (the previous serial + 1), a four-letter residue name in columns
//   18-21 (CHARMM's "TIP3").
// Each repair is counted in `repairs` with its line. What cannot be repaired fails with the
// strict parsers' error.
class LenientLines {
public:
    explicit LenientLines(Repairs& repairs) : repairs_(repairs) {}

    // The record kind of a line; nothing for a line to skip.
    std::expected<std::optional<RecordKind>, Error> record_kind(std::string_view line, std::uint32_t number);
    std::expected<void, Error> parse_atom_fields(const PaddedLine& line, AtomFields& out);
    // A MODEL line while a model with atoms is open, which it closes.
    void note_unclosed_model(std::uint32_t number) { repairs_.note(Repair::UnclosedModel, number); }

private:
    // Every field on its own, with the repairs; true when the element columns give none.
    std::expected<bool, Error> parse_field_by_field(const PaddedLine& line, AtomFields& out);
    void infer_element(const PaddedLine& line, AtomFields& out);

    Repairs& repairs_;
    std::uint32_t last_serial_ = 0;
};

}  // namespace zyk::pdb
