/*
 * Converts helix-class and strand-sense codes to their enum values and display names, and appends
 * rows to the column-wise helix and strand tables. Each table keeps one vector per field, and push
 * adds exactly one value to every vector, so index i names the same helix or strand in all of them
 * and size() can read a single vector. reserve pre-sizes every vector by the same count.
 */
#include "chain.hpp"

namespace zyk {

std::optional<HelixClass> helix_class_from_code(std::uint8_t code) {
    // Only codes 1 to 10 are accepted, because the enum has no 0; for example, code 0 gives
    // nullopt and code 10 gives Polyproline.
    if (code < 1 || code > 10) return std::nullopt;
    return static_cast<HelixClass>(code);
}

std::string_view helix_class_name(HelixClass c) {
    switch (c) {
        case HelixClass::RightHandedAlpha: return "RightHandedAlpha";
        case HelixClass::RightHandedOmega: return "RightHandedOmega";
        case HelixClass::RightHandedPi: return "RightHandedPi";
        case HelixClass::RightHandedGamma: return "RightHandedGamma";
        case HelixClass::RightHanded: return "RightHanded";
        case HelixClass::LeftHandedAlpha: return "LeftHandedAlpha";
        case HelixClass::LeftHandedOmega: return "LeftHandedOmega";
        case HelixClass::LeftHandedGamma: return "LeftHandedGamma";
        case HelixClass::Ribbon27: return "Ribbon27";
        case HelixClass::Polyproline: return "Polyproline";
    }
    // Reached only for a value that matches no enumerator, such as an unchecked byte cast to
    // HelixClass; such a value is named as the first class.
    return "RightHandedAlpha";
}

std::optional<StrandSense> strand_sense_from_code(std::uint8_t code) {
    // Only three codes are valid, and AntiParallel is 255, so codes 0 and 3 to 254 give nullopt.
    if (code == 1 || code == 2 || code == 255) return static_cast<StrandSense>(code);
    return std::nullopt;
}

std::string_view strand_sense_name(StrandSense s) {
    switch (s) {
        case StrandSense::First: return "First";
        case StrandSense::Parallel: return "Parallel";
        case StrandSense::AntiParallel: return "AntiParallel";
    }
    // As in helix_class_name, a value that matches no enumerator is named as the first sense.
    return "First";
}

void AlphaHelices::push(std::string helix_id, std::uint32_t chain, std::uint32_t start, std::uint32_t end,
                        std::optional<HelixClass> cls, std::optional<std::uint32_t> length) {
    // All six vectors grow together; pushing into only some of them would make size(), which reads
    // helix_ids, disagree with the other columns.
    helix_ids.push_back(std::move(helix_id));
    chain_refs.push_back(chain);
    start_residues.push_back(start);
    end_residues.push_back(end);
    classes.push_back(cls);
    lengths.push_back(length);
}

void AlphaHelices::reserve(std::size_t n) {
    helix_ids.reserve(n);
    chain_refs.reserve(n);
    start_residues.reserve(n);
    end_residues.reserve(n);
    classes.reserve(n);
    lengths.reserve(n);
}

void BetaSheets::push(std::string sheet_id, std::string strand_id, std::optional<std::uint32_t> ordinal,
                      std::optional<std::uint32_t> strand_count, std::uint32_t chain, std::uint32_t start,
                      std::uint32_t end, std::optional<StrandSense> sense) {
    // All eight columns get one value each, keeping strand i aligned across them.
    sheet_ids.push_back(std::move(sheet_id));
    strand_ids.push_back(std::move(strand_id));
    strand_ordinals.push_back(ordinal);
    num_strands.push_back(strand_count);
    chain_refs.push_back(chain);
    start_residues.push_back(start);
    end_residues.push_back(end);
    senses.push_back(sense);
}

void BetaSheets::reserve(std::size_t n) {
    // Reserves the same capacity in every column, matching push, which grows all of them at once.
    sheet_ids.reserve(n);
    strand_ids.reserve(n);
    strand_ordinals.reserve(n);
    num_strands.reserve(n);
    chain_refs.reserve(n);
    start_residues.reserve(n);
    end_residues.reserve(n);
    senses.reserve(n);
}

}  // namespace zyk
