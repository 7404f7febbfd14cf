// The text layer of the mmCIF reader: data blocks made of single values and loops, and the
// small typed accessors the readers above use to pull values out of loop rows.
//
// The layer never fails: lines it does not understand are skipped and malformed loop rows
// are dropped (and told to a listener of the mmCIF log target, with their line). It is
// deliberately not a full CIF parser (no multi-line text fields, no save frames). Values are
// slices of the input text, so a `Document` must not outlive the text it was parsed from; the
// few values that are not contiguous in the input are owned by the document.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "text.hpp"

namespace zyk::mmcif {

// One loop row: exactly one value per column. "." and "?" are stored as empty text.
class Row {
public:
    Row() = default;
    // A row over caller-owned values.
    Row(std::span<const std::string_view> values) : wide_(values.data()), size_(values.size()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    [[gnu::always_inline]] std::string_view operator[](std::size_t i) const {
        if (wide_) return wide_[i];
        const std::uint32_t v = packed_[i];
        return {base_ + (v >> 16), v & 0xFFFFu};
    }

private:
    friend class Loop;
    Row(const char* base, const std::uint32_t* packed, std::size_t size) : base_(base), packed_(packed), size_(size) {}

    const char* base_ = nullptr;
    const std::uint32_t* packed_ = nullptr;
    const std::string_view* wide_ = nullptr;
    std::size_t size_ = 0;
};

// A position in a loop's columns, or absent when the loop has no such column.
using Column = std::optional<std::size_t>;

// A table. A row is stored as the address of its first line, the number of that line and,
// per value, a 16-bit offset from there and a 16-bit length (rows that do not fit that are
// kept as views); rows live in chunks of doubling size, so that a loop of a million rows is
// built in little memory and without ever copying the rows already read.
class Loop {
public:
    std::vector<std::string_view> columns;
    // The 1-based line of the first column tag; 0 for a loop not read from text.
    std::uint32_t line = 0;
    // Rows left out because their value count differs from the column count.
    struct Dropped {
        std::size_t rows = 0;
        std::uint32_t first_line = 0;  // where the first of them starts
        std::size_t first_values = 0;  // and how many values it held
    } dropped;

    std::size_t row_count() const { return rows_; }
    // Defined below: readers call it for every row.
    Row row(std::size_t i) const;
    // The 1-based line on which row `i` starts; 0 when unknown.
    std::uint32_t row_line(std::size_t i) const;
    // Appends one row that starts on `start_line` (0: unknown); `values` must hold exactly
    // `columns.size()` entries.
    void push_row(std::span<const std::string_view> values, std::uint32_t start_line = 0);
    // The same for a row whose values lie within 64 KiB from `base`: `values` holds one word per
    // column, the value's offset from `base` in the high half and its length in the low half
    // (0 for an empty value).
    void push_packed_row(const char* base, const std::uint32_t* values, std::uint32_t start_line);

private:
    // A row slot: the address of the row's first line (two words), the number of that line,
    // then one word per value. A slot whose address is null holds the index of the row in
    // `wide_rows_` in its first value word instead.
    static constexpr std::size_t line_word = 2;
    static constexpr std::size_t value_words = 3;
    // Chunk c holds first_chunk_rows * 2^c rows.
    static constexpr std::size_t first_chunk_rows = 4;

    const std::uint32_t* slot(std::size_t i) const {
        const std::size_t q = i / first_chunk_rows + 1;
        const auto c = std::size_t(std::bit_width(q)) - 1;
        const std::size_t offset = i - first_chunk_rows * ((std::size_t(1) << c) - 1);
        return chunks_[c].get() + offset * (value_words + columns.size());
    }
    std::uint32_t* new_slot();

    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
    std::vector<std::unique_ptr<std::string_view[]>> wide_rows_;
    std::size_t rows_ = 0;
};

inline Row Loop::row(std::size_t i) const {
    const std::size_t n = columns.size();
    if (i >= rows_ || n == 0) return {};
    const std::uint32_t* s = slot(i);
    const char* base;
    std::memcpy(static_cast<void*>(&base), s, sizeof base);
    if (!base) return Row(std::span<const std::string_view>(wide_rows_[s[value_words]].get(), n));
    return Row(base, s + value_words, n);
}

// A single value: the text after the tag, trimmed, quotes and "." / "?" kept as written.
struct Value {
    std::string_view text;
};

using DataItem = std::variant<Value, Loop>;

struct DataBlock {
    std::string_view name;   // what follows "data_"
    std::uint32_t line = 0;  // of its "data_" line, 1-based
    // Single values under their full tag, loops under their category ("_atom_site").
    std::unordered_map<std::string_view, DataItem> items;
};

struct Document {
    std::vector<DataBlock> blocks;
    // Values assembled from pieces of a line (letters before a quoted section).
    std::deque<std::string> owned;
};

// The blocks of `text` in file order; `text` must outlive the result. Lines are counted from 1
// at line feeds; a number past 32 bits is stored as 0 (unknown).
Document parse_mmcif(std::string_view text);

// Splits one (trimmed) line of loop values, appending them to `out`; assembled values go
// to `owned`.
void tokenize_loop_line(std::string_view line, std::vector<std::string_view>& out, std::deque<std::string>& owned);
namespace detail {
// The same without the fast path for lines of plain values, which must agree with it.
void tokenize_loop_line_general(std::string_view line, std::vector<std::string_view>& out,
                                std::deque<std::string>& owned);
}  // namespace detail

// The loop stored under a category key, or null when it is missing or a single value.
const Loop* get_loop_data(const DataBlock& block, std::string_view category);
// The same, for a reader that goes on to use the rows: rows the text layer dropped from the
// loop are lost to that reader, and are told to a listener (one event per call). Loops that
// nobody reads stay quiet, so that what the layer does not support (multi-line text fields
// in a loop) is told only where it costs something.
const Loop* read_loop_data(const DataBlock& block, std::string_view category);
// The single value stored under a full tag, raw; nothing when missing or a loop.
std::optional<std::string_view> get_single_data(const DataBlock& block, std::string_view tag);
// A category written as single items instead of a loop: one row holding, for each of `tags`,
// its single value (empty when absent). Nothing when none of the tags has a single value.
std::optional<Loop> single_items_as_loop(const DataBlock& block, std::span<const std::string_view> tags);

// First column whose tag equals `tag` byte for byte.
Column find_column_index(std::span<const std::string_view> columns, std::string_view tag);

// Row accessors. A value is missing when the column is absent or beyond the row, or the
// value is empty, "?" or ".". Readers call them for every value they take: defined here and
// always inlined, so that they compile into the readers' loops.

// The value at a column inside the row, missing or not.
[[gnu::always_inline]] inline std::optional<std::string_view> row_value(Row row, Column column) {
    if (!column || *column >= row.size()) return std::nullopt;
    return row[*column];
}

inline bool is_placeholder(std::string_view v) { return v.size() == 1 && (v[0] == '.' || v[0] == '?'); }

[[gnu::always_inline]] inline std::optional<std::string_view> row_str(Row row, Column column) {
    const auto v = row_value(row, column);
    if (!v || v->empty() || is_placeholder(*v)) return std::nullopt;
    return v;
}

[[gnu::always_inline]] inline std::optional<std::string_view> row_str_fallback(Row row, Column column,
                                                                               Column fallback) {
    if (auto v = row_str(row, column)) return v;
    return row_str(row, fallback);
}

[[gnu::always_inline]] inline std::string_view row_string_or_default(Row row, Column column) {
    return row_value(row, column).value_or(std::string_view{});
}

[[gnu::always_inline]] inline std::optional<std::int32_t> row_i32(Row row, Column column) {
    const auto v = row_str(row, column);
    if (!v) return std::nullopt;
    const auto n = text::parse_int<std::int32_t>(*v);
    if (!n) return std::nullopt;
    return *n;
}

[[gnu::always_inline]] inline std::optional<std::int32_t> row_i32_fallback(Row row, Column column, Column fallback) {
    if (auto v = row_i32(row, column)) return v;
    return row_i32(row, fallback);
}

[[gnu::always_inline]] inline std::int32_t row_i32_or(Row row, Column column, std::int32_t fallback) {
    const auto v = row_value(row, column);
    if (!v) return fallback;
    return text::parse_int<std::int32_t>(*v).value_or(fallback);
}

[[gnu::always_inline]] inline std::uint32_t row_u32_or(Row row, Column column, std::uint32_t fallback) {
    const auto v = row_value(row, column);
    if (!v) return fallback;
    return text::parse_int<std::uint32_t>(*v).value_or(fallback);
}

[[gnu::always_inline]] inline float row_f32_or(Row row, Column column, float fallback) {
    const auto v = row_value(row, column);
    if (!v) return fallback;
    return text::parse_f32(*v).value_or(fallback);
}

// A formal charge as written in atom sites: "", "1", "+1", "-1", "2+", "2-". Empty text is 0;
// anything else that does not parse gives nothing.
std::optional<std::int32_t> parse_charge(std::string_view text);

struct MmCifError {
    enum class Kind : std::uint8_t {
        InvalidFormat,
        MissingField,
        InvalidElement,
        Parse,
        InvalidConnection,
        ChargeMismatch
    };
    Kind kind;
    std::string text;
    // The 1-based line where the offending record starts, 0 when none; not part of the message.
    std::uint32_t line = 0;
};
std::string message(const MmCifError& e);
// What may help the reader of the error beyond its message; empty when nothing does.
std::string_view hint(const MmCifError& e);

}  // namespace zyk::mmcif
