/*
 * Reads the helix and sheet categories of a data block into SecondaryStructureRecords, then
 * resolves those records against the residues of a built structure. parse_secondary_structure
 * fills in four things: helices, strand counts per sheet, strand senses keyed by sheet and strand,
 * and sheet ranges. Each category may be given as a loop or as single items. Missing texts read as
 * empty and missing numbers as zero, so parsing never fails. resolve_secondary_structure looks up
 * the end residues of each record by chain, author number, insertion code and name, drops the
 * records that do not resolve, and replaces the helix and sheet sets of the chains.
 */
#include "convert/mmcif/secondary.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "text.hpp"

namespace zyk::mmcif {
namespace {

// A category's rows: its loop, or the one row its single items form.
class CategoryRows {
public:
    // Prefers the category's loop. When the block has none, the single items named in tags are
    // gathered into a one-row loop held in single_, and loop_ points at that member. So loop_
    // stays null only when neither form exists.
    CategoryRows(const DataBlock& block, std::string_view category, std::span<const std::string_view> tags) {
        loop_ = read_loop_data(block, category);
        if (!loop_) {
            single_ = single_items_as_loop(block, tags);
            if (single_) loop_ = &*single_;
        }
    }
    const Loop* loop() const { return loop_; }
    // Call only when loop() is non-null, since this dereferences loop_.
    Column column(std::string_view tag) const { return find_column_index(loop_->columns, tag); }

private:
    const Loop* loop_ = nullptr;
    std::optional<Loop> single_;
};

// When row_str or row_i32 gives no value, an empty text or zero is used instead, so a record is
// still built from a row that lacks the column.
std::string_view str_or_empty(Row row, Column c) { return row_str(row, c).value_or(std::string_view{}); }
std::int32_t i32_or_zero(Row row, Column c) { return row_i32(row, c).value_or(0); }

// Counts, lengths and ordinals are unsigned in the tables; a negative number names none.
std::optional<std::uint32_t> non_negative(std::optional<std::int32_t> v) {
    // For example, 7 gives 7u, while -1 or no value gives none.
    if (!v || *v < 0) return std::nullopt;
    return std::uint32_t(*v);
}

void read_helices(const DataBlock& block, SecondaryStructureRecords& out) {
    static constexpr std::array<std::string_view, 12> tags = {
        "_struct_conf.conf_type_id",          "_struct_conf.pdbx_PDB_helix_id",     "_struct_conf.id",
        "_struct_conf.beg_label_comp_id",     "_struct_conf.beg_auth_asym_id",      "_struct_conf.beg_auth_seq_id",
        "_struct_conf.pdbx_beg_PDB_ins_code", "_struct_conf.end_label_comp_id",     "_struct_conf.end_auth_asym_id",
        "_struct_conf.end_auth_seq_id",       "_struct_conf.pdbx_end_PDB_ins_code", "_struct_conf.pdbx_PDB_helix_class",
    };
    static constexpr std::string_view length_tag = "_struct_conf.pdbx_PDB_helix_length";
    // The length tag joins the other twelve only for gathering single items; it is looked up
    // separately below.
    std::array<std::string_view, tags.size() + 1> all{};
    std::copy(tags.begin(), tags.end(), all.begin());
    all.back() = length_tag;
    const CategoryRows rows(block, "_struct_conf", all);
    const Loop* loop = rows.loop();
    if (!loop) return;
    const Column type = rows.column(tags[0]), pdb_id = rows.column(tags[1]), id = rows.column(tags[2]);
    const Column beg_name = rows.column(tags[3]), beg_chain = rows.column(tags[4]), beg_num = rows.column(tags[5]),
                 beg_ins = rows.column(tags[6]);
    const Column end_name = rows.column(tags[7]), end_chain = rows.column(tags[8]), end_num = rows.column(tags[9]),
                 end_ins = rows.column(tags[10]);
    const Column cls = rows.column(tags[11]), length = rows.column(length_tag);
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        const std::string_view kind = str_or_empty(row, type);
        // Only rows whose conformation type starts with HELX, such as HELX_P, are kept as helices.
        // Other types are skipped, and so are texts shorter than four characters.
        if (kind.size() < 4 || kind.substr(0, 4) != "HELX") continue;
        MmcifHelixRecord h;
        // The helix id comes from pdbx_PDB_helix_id when row_str_fallback finds it there, else
        // from id, else it is empty.
        h.helix_id = row_str_fallback(row, pdb_id, id).value_or(std::string_view{});
        h.beg_name = str_or_empty(row, beg_name);
        h.beg_chain = str_or_empty(row, beg_chain);
        h.beg_number = i32_or_zero(row, beg_num);
        h.beg_insertion_code = str_or_empty(row, beg_ins);
        h.end_name = str_or_empty(row, end_name);
        h.end_chain = str_or_empty(row, end_chain);
        h.end_number = i32_or_zero(row, end_num);
        h.end_insertion_code = str_or_empty(row, end_ins);
        // Class and length stay optional here; their range and sign are checked only when
        // resolving.
        h.helix_class = row_i32(row, cls);
        h.length = row_i32(row, length);
        out.helices.push_back(h);
    }
}

void read_strand_counts(const DataBlock& block, SecondaryStructureRecords& out) {
    static constexpr std::array<std::string_view, 2> tags = {"_struct_sheet.id", "_struct_sheet.number_strands"};
    const CategoryRows rows(block, "_struct_sheet", tags);
    const Loop* loop = rows.loop();
    if (!loop) return;
    const Column id = rows.column(tags[0]), count = rows.column(tags[1]);
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        // A later row with the same sheet id replaces the earlier count.
        out.strand_counts.insert_or_assign(str_or_empty(row, id), i32_or_zero(row, count));
    }
}

void read_senses(const DataBlock& block, SecondaryStructureRecords& out) {
    static constexpr std::array<std::string_view, 3> tags = {
        "_struct_sheet_order.sheet_id", "_struct_sheet_order.range_id_2", "_struct_sheet_order.sense"};
    const CategoryRows rows(block, "_struct_sheet_order", tags);
    const Loop* loop = rows.loop();
    if (!loop) return;
    const Column sheet = rows.column(tags[0]), strand = rows.column(tags[1]), sense = rows.column(tags[2]);
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        // Keyed by sheet id and range_id_2, the second strand of the pair. Sense text that cannot
        // be read stores an empty optional, and a repeated key keeps the last row.
        out.senses.insert_or_assign(std::pair{str_or_empty(row, sheet), str_or_empty(row, strand)},
                                    parse_sheet_sense(str_or_empty(row, sense)));
    }
}

void read_ranges(const DataBlock& block, SecondaryStructureRecords& out) {
    static constexpr std::array<std::string_view, 10> tags = {
        "_struct_sheet_range.sheet_id",          "_struct_sheet_range.id",
        "_struct_sheet_range.beg_label_comp_id", "_struct_sheet_range.beg_auth_asym_id",
        "_struct_sheet_range.beg_auth_seq_id",   "_struct_sheet_range.pdbx_beg_PDB_ins_code",
        "_struct_sheet_range.end_label_comp_id", "_struct_sheet_range.end_auth_asym_id",
        "_struct_sheet_range.end_auth_seq_id",   "_struct_sheet_range.pdbx_end_PDB_ins_code",
    };
    const CategoryRows rows(block, "_struct_sheet_range", tags);
    const Loop* loop = rows.loop();
    if (!loop) return;
    std::array<Column, tags.size()> c;
    // Columns are kept in tag order, so c[i] matches tags[i] in the field assignments below.
    for (std::size_t i = 0; i < tags.size(); ++i) c[i] = rows.column(tags[i]);
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
        const Row row = loop->row(r);
        MmcifSheetRangeRecord s;
        s.sheet_id = str_or_empty(row, c[0]);
        s.strand_id = str_or_empty(row, c[1]);
        s.beg_name = str_or_empty(row, c[2]);
        s.beg_chain = str_or_empty(row, c[3]);
        s.beg_number = i32_or_zero(row, c[4]);
        s.beg_insertion_code = str_or_empty(row, c[5]);
        s.end_name = str_or_empty(row, c[6]);
        s.end_chain = str_or_empty(row, c[7]);
        s.end_number = i32_or_zero(row, c[8]);
        s.end_insertion_code = str_or_empty(row, c[9]);
        out.ranges.push_back(s);
    }
}

std::optional<std::uint32_t> find_residue(const convert::ResidueIndex& index, std::string_view chain,
                                          std::int32_t number, std::string_view insertion_code, std::string_view name) {
    // The insertion code is normalized by key_insertion_code before the lookup. The key is chain,
    // number, insertion code and residue name, so a mismatch in the name also misses.
    return index.residue({chain, number, key_insertion_code(insertion_code), name});
}

}  // namespace

// The four readers are independent. Each returns early when its category is absent, which leaves
// that part of the records empty.
SecondaryStructureRecords parse_secondary_structure(const DataBlock& block) {
    SecondaryStructureRecords out;
    read_helices(block, out);
    read_strand_counts(block, out);
    read_senses(block, out);
    read_ranges(block, out);
    return out;
}

std::optional<StrandSense> parse_sheet_sense(std::string_view text) {
    // Lowercases ASCII letters only, so First, FIRST and first all match. The hyphenated
    // anti-parallel is also accepted, and any other text gives none.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (lower == "first") return StrandSense::First;
    if (lower == "parallel") return StrandSense::Parallel;
    if (lower == "antiparallel" || lower == "anti-parallel") return StrandSense::AntiParallel;
    return std::nullopt;
}

void resolve_secondary_structure(const SecondaryStructureRecords& records, const convert::ResidueIndex& index,
                                 Chains& out) {
    AlphaHelices helices;
    for (const MmcifHelixRecord& h : records.helices) {
        const auto beg = find_residue(index, h.beg_chain, h.beg_number, h.beg_insertion_code, h.beg_name);
        const auto end = find_residue(index, h.end_chain, h.end_number, h.end_insertion_code, h.end_name);
        // The chain is taken from the beginning residue only, so a record whose end names another
        // chain still resolves if both residues exist.
        const auto chain = index.chain(h.beg_chain);
        // Records whose ends or chain are not in the index are dropped silently, for example a
        // helix ending at a residue absent from the model.
        if (!beg || !end || !chain) continue;
        std::optional<HelixClass> cls;
        // Only codes 1 through 10 are converted; 0, 11 or a negative class gives no class rather
        // than failing.
        if (h.helix_class && *h.helix_class >= 1 && *h.helix_class <= 10) {
            cls = helix_class_from_code(std::uint8_t(*h.helix_class));
        }
        helices.push(std::string(h.helix_id), *chain, *beg, *end, cls, non_negative(h.length));
    }
    BetaSheets sheets;
    for (const MmcifSheetRangeRecord& s : records.ranges) {
        const auto beg = find_residue(index, s.beg_chain, s.beg_number, s.beg_insertion_code, s.beg_name);
        const auto end = find_residue(index, s.end_chain, s.end_number, s.end_insertion_code, s.end_name);
        const auto chain = index.chain(s.beg_chain);
        if (!beg || !end || !chain) continue;
        std::optional<std::int32_t> ordinal;
        // A numeric strand id such as 2 doubles as the strand ordinal; a text id such as A leaves
        // the ordinal empty.
        if (const auto n = text::parse_int<std::int32_t>(s.strand_id)) ordinal = *n;
        std::optional<std::int32_t> count;
        // Strand count and sense are optional lookups, by sheet id and by sheet and strand id; a
        // missing entry passes none.
        if (const auto it = records.strand_counts.find(s.sheet_id); it != records.strand_counts.end())
            count = it->second;
        std::optional<StrandSense> sense;
        if (const auto it = records.senses.find({s.sheet_id, s.strand_id}); it != records.senses.end())
            sense = it->second;
        sheets.push(std::string(s.sheet_id), std::string(s.strand_id), non_negative(ordinal), non_negative(count),
                    *chain, *beg, *end, sense);
    }
    // Both sets are cleared first, so resolving again replaces earlier results. A set with no
    // resolved records stays empty rather than holding an empty container.
    out.alpha_helices.reset();
    out.beta_sheets.reset();
    if (helices.size() > 0) out.alpha_helices = std::move(helices);
    if (sheets.size() > 0) out.beta_sheets = std::move(sheets);
}

}  // namespace zyk::mmcif
