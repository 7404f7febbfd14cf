/*
 * Matches type symbols naming deuterium or tritium, comparing only their letters, D or T, in
 * either case.
 */
#include "convert/mmcif/lenient.hpp"

#include <string>

#include "convert/mmcif/letters.hpp"

namespace zyk::mmcif {

bool is_hydrogen_isotope(std::string_view type_symbol) {
    const std::string letters = letters_only(type_symbol);
    return letters == "D" || letters == "d" || letters == "T" || letters == "t";
}

}  // namespace zyk::mmcif
