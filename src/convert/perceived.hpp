// Bond perception as the readers apply it to the structures they read.
#pragma once

#include <string_view>
#include <vector>

#include "trc.hpp"

namespace zyk {

// Perceives the bonds of every model residue by residue (perceive_bonds_by_residue at Heavy): a
// residue that cannot be perceived whole keeps the template bonds between the atoms it has, and
// every bond the file gives stays. Each such residue is one warning on `log_target` naming it
// and the reason, once per file however many models repeat it.
void perceive_bonds_of_models(std::vector<TRC>& models, std::string_view log_target);

}  // namespace zyk
