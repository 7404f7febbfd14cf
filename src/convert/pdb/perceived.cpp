// Reading PDB text and perceiving the bonds of every model.
#include "convert/perceived.hpp"

#include "convert/pdb/reader.hpp"
#include "log.hpp"

namespace zyk::pdb {

// Bonds are perceived only after a successful read; a reader error is returned as it came, with no
// model touched.
std::expected<std::vector<TRC>, Error> from_pdb(std::string_view contents) {
    auto models = from_pdb_with_options(contents, true);
    if (models) perceive_bonds_of_models(*models, log::target_pdb);
    return models;
}

std::expected<std::vector<TRC>, Error> from_pdb_lenient(std::string_view contents, Repairs& repairs) {
    // Same order as from_pdb: repairs are counted during reading, before any bonds are perceived.
    auto models = from_pdb_lenient_with_options(contents, true, repairs);
    if (models) perceive_bonds_of_models(*models, log::target_pdb);
    return models;
}

}  // namespace zyk::pdb
