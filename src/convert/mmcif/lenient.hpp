// Lenient reading of mmCIF atom sites: what other programs write and the strict builder refuses.
#pragma once

#include <string_view>

namespace zyk::mmcif {

// A type symbol naming a hydrogen isotope, D (deuterium) or T (tritium), which the element
// codes do not have: read as H. Letter case and anything but the letters ("D1+") are ignored,
// as for every type symbol.
bool is_hydrogen_isotope(std::string_view type_symbol);

}  // namespace zyk::mmcif
