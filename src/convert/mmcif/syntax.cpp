#include "convert/mmcif/syntax.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/field_rules.hpp"
#include "log.hpp"
#include "text.hpp"

namespace zyk::mmcif {

// --- Loop storage ----------------------------------------------------------------------

std::uint32_t Loop::row_line(std::size_t i) const {
    if (i >= rows_ || columns.empty()) return 0;
    return slot(i)[line_word];
}

std::uint32_t* Loop::new_slot() {
    const std::size_t chunk = std::size_t(std::bit_width(rows_ / first_chunk_rows + 1)) - 1;
    if (chunk == chunks_.size()) {
        const std::size_t rows_in_chunk = first_chunk_rows << chunk;
        chunks_.push_back(
            std::make_unique_for_overwrite<std::uint32_t[]>(rows_in_chunk * (value_words + columns.size())));
    }
    const std::size_t offset = rows_ - first_chunk_rows * ((std::size_t(1) << chunk) - 1);
    return chunks_[chunk].get() + offset * (value_words + columns.size());
}

void Loop::push_row(std::span<const std::string_view> values, std::uint32_t start_line) {
    const std::size_t n = columns.size();
    if (values.size() != n || n == 0) return;
    std::uint32_t* const slot = new_slot();
    // The row's values lie after its first value in the text unless some were assembled.
    const char* base = nullptr;
    for (std::string_view v : values) {
        if (!v.empty()) {
            base = v.data();
            break;
        }
    }
    // Without branches per value: a value before `base` wraps to an offset that does not fit.
    bool packed = base != nullptr;
    std::uint32_t* const words = slot + value_words;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view v = values[i];
        const auto offset = std::uintptr_t(v.data()) - std::uintptr_t(base);
        const bool empty = v.empty();
        packed &= empty || (offset <= 0xFFFF && v.size() <= 0xFFFF);
        words[i] = empty ? 0 : std::uint32_t(offset << 16) | std::uint32_t(v.size());
    }
    if (!base || !packed) {
        auto wide = std::make_unique_for_overwrite<std::string_view[]>(n);
        std::copy(values.begin(), values.end(), wide.get());
        base = nullptr;
        slot[value_words] = std::uint32_t(wide_rows_.size());
        wide_rows_.push_back(std::move(wide));
    }
    std::memcpy(slot, static_cast<const void*>(&base), sizeof base);
    slot[line_word] = start_line;
    ++rows_;
}

void Loop::push_packed_row(const char* base, const std::uint32_t* values, std::uint32_t start_line) {
    const std::size_t n = columns.size();
    std::uint32_t* const slot = new_slot();
    std::memcpy(slot, static_cast<const void*>(&base), sizeof base);
    slot[line_word] = start_line;
    std::memcpy(slot + value_words, values, n * sizeof *values);
    ++rows_;
}

// --- Lines -----------------------------------------------------------------------------

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// text::trim, with lines that need no trimming (most) passed straight through.
std::string_view trimmed(std::string_view line) {
    auto printable = [](char c) { return static_cast<unsigned char>(c) - 0x21U < 0x5EU; };  // '!'..'~'
    if (!line.empty() && printable(line.front()) && printable(line.back())) return line;
    return text::trim(line);
}

// The text's lines (text::Lines), each trimmed, with one line of lookahead.
class Lines {
public:
    explicit Lines(std::string_view text) : lines_(text), end_(text.data() + text.size()) {}

    bool at_end() const { return !peeked_ && lines_.at_end(); }
    // The next line, trimmed, without consuming it.
    std::string_view peek() {
        if (!peeked_) {
            std::string_view line;
            (void)lines_.next(line);
            line_ = trimmed(line);
            peeked_ = true;
        }
        return line_;
    }
    // The 1-based number of the line `peek` gives; 0 past the 32-bit range.
    std::uint32_t number() const {
        return consumed_ < std::numeric_limits<std::uint32_t>::max() ? std::uint32_t(consumed_ + 1) : 0;
    }
    // Lines consumed so far.
    std::uint64_t consumed() const { return consumed_; }
    // One past the last byte of the text: every line may be read up to here.
    const char* text_end() const { return end_; }
    void consume() {
        peek();
        peeked_ = false;
        ++consumed_;
    }

private:
    text::Lines lines_;
    const char* end_;
    std::uint64_t consumed_ = 0;
    std::string_view line_;
    bool peeked_ = false;
};

bool ends_loop(std::string_view line) {
    if (line.empty()) return false;
    switch (line[0]) {
        case '_': return true;
        case 'l': return starts_with(line, "loop_");
        case 'd': return starts_with(line, "data_");
        default: return false;
    }
}

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Byte length of the white space at s[i], 0 when s[i] is not white space.
std::size_t space_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
    return text::white_space_at(s, i);
}

std::string_view placeholder_to_empty(std::string_view v) { return is_placeholder(v) ? std::string_view{} : v; }

}  // namespace

namespace {

// Byte classes of the tokeniser; bytes from 0x80 may start a multi-byte white-space character.
enum ByteClass : std::uint8_t { Plain, Semicolon, Space, Quote, High };

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0x09; c <= 0x0D; ++c) t[std::size_t(c)] = Space;
    t[' '] = Space;
    t['\''] = Quote;
    t['"'] = Quote;
    t[';'] = Semicolon;
    for (int c = 0x80; c < 0x100; ++c) t[std::size_t(c)] = High;
    return t;
}();

ByteClass class_of(char c) { return ByteClass(byte_classes[static_cast<unsigned char>(c)]); }

// Inside a value a semicolon is an ordinary byte.
bool continues_value(char c) { return class_of(c) <= Semicolon; }

}  // namespace

namespace {

// The general tokeniser, from byte `i` of the line on, which must lie between values (at the
// start of the line, or just after white space).
void tokenize_from(std::string_view line, std::size_t i, std::vector<std::string_view>& out,
                   std::deque<std::string>& owned) {
    const char* const p = line.data();
    const std::size_t n = line.size();
    while (i < n) {
        // Between values: skip white space.
        const ByteClass k = class_of(p[i]);
        if (k == Space) {
            ++i;
            continue;
        }
        if (k == High) {
            if (const std::size_t space = text::white_space_at(line, i)) {
                i += space;
                continue;
            }
        } else if (k == Semicolon) {  // with nothing collected: the rest of the line is one empty value
            out.emplace_back();
            return;
        }
        // A value: bytes up to white space or a quote.
        const std::size_t start = i;
        bool quote = false;
        if (k != Quote) {
            ++i;
            for (;;) {
                while (i < n && continues_value(p[i])) ++i;
                if (i == n) break;
                const ByteClass next = class_of(p[i]);
                if (next == High && !text::white_space_at(line, i)) {
                    ++i;
                    continue;
                }
                quote = next == Quote;
                break;
            }
        } else {
            quote = true;
        }
        if (!quote) {
            out.push_back(placeholder_to_empty(std::string_view(p + start, i - start)));
            continue;
        }
        // A quoted section: its text joins what was collected before the quote and ends the value.
        const std::size_t open = i + 1;
        const std::size_t close = std::min(line.find(p[i], open), n);
        const std::string_view quoted = line.substr(open, close - open);
        if (i > start) {
            std::string& s = owned.emplace_back(line.substr(start, i - start));
            s.append(quoted);
            out.push_back(placeholder_to_empty(s));
        } else if (!quoted.empty()) {
            out.push_back(placeholder_to_empty(quoted));
        }
        i = close < n ? close + 1 : n;
    }
}

#if defined(__SSE2__)

// 64 bytes of a line as two bit masks: ASCII white space, and the bytes that need the general
// tokeniser (quotes, semicolons, and bytes from 0x80, which may be Unicode white space).
struct ChunkMasks {
    std::uint64_t space;
    std::uint64_t special;
};

ChunkMasks chunk_masks(const char* chunk) {
    const __m128i blank = _mm_set1_epi8(' '), below_tab = _mm_set1_epi8(0x08), above_cr = _mm_set1_epi8(0x0E),
                  single = _mm_set1_epi8('\''), dbl = _mm_set1_epi8('"'), semicolon = _mm_set1_epi8(';');
    ChunkMasks m{0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + std::ptrdiff_t{16} * k));
        // Signed comparison: bytes from 0x80 are negative and never count as 0x09..0x0D.
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, blank),
                                           _mm_and_si128(_mm_cmpgt_epi8(v, below_tab), _mm_cmplt_epi8(v, above_cr)));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, single), _mm_cmpeq_epi8(v, dbl)), _mm_cmpeq_epi8(v, semicolon));
        const auto shift = unsigned(16 * k);
        m.space |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(space))) << shift;
        m.special |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(special) | _mm_movemask_epi8(v))) << shift;
    }
    return m;
}

#endif

// Finds the values of a line 64 bytes at a time from bit masks of white space, calling
// emit(start, end) for each, as long as the line holds only bytes the masks cover. Returns the
// line's length when it did, else the position from which the general tokeniser must go on: the
// start of the value that was open at the first chunk it could not read, or that chunk's start.
// Bytes past the line up to `readable_end` (null: none) may be loaded, and count as blanks.
template <class Emit>
std::size_t scan_plain_values(std::string_view line, Emit&& emit, const char* readable_end = nullptr) {
#if defined(__SSE2__)
    const char* const p = line.data();
    const std::size_t n = line.size();
    bool open = false;         // a value started and has not ended yet
    std::size_t start = 0;     // where it started
    std::uint64_t before = 1;  // bit 0: the byte before the chunk is white space (or there is none)
    for (std::size_t base = 0; base < n; base += 64) {
        ChunkMasks m;
        if (n - base >= 64) {
            m = chunk_masks(p + base);
        } else if (readable_end != nullptr && readable_end - (p + base) >= 64) {
            // The last bytes with what follows them in the text, which is masked as blanks.
            m = chunk_masks(p + base);
            const std::uint64_t past = ~std::uint64_t{0} << (n - base);
            m.space |= past;
            m.special &= ~past;
        } else {
            // The last bytes, padded with blanks: a value open at the end of the line ends there.
            char tail[64];
            std::memset(tail, ' ', sizeof tail);
            std::memcpy(tail, p + base, n - base);
            m = chunk_masks(tail);
        }
        if (m.special != 0) return open ? start : base;
        const std::uint64_t after_space = (m.space << 1) | before;
        std::uint64_t starts = ~m.space & after_space;
        std::uint64_t ends = m.space & ~after_space;
        before = m.space >> 63;
        // Starts and ends alternate.
        for (;;) {
            if (!open) {
                if (starts == 0) break;
                start = base + std::size_t(std::countr_zero(starts));
                starts &= starts - 1;
                open = true;
            }
            if (ends == 0) break;
            const std::size_t end = base + std::size_t(std::countr_zero(ends));
            ends &= ends - 1;
            emit(start, end);
            open = false;
        }
    }
    if (open) emit(start, n);
    return n;
#else
    (void)emit;
    return 0;
#endif
}

}  // namespace

void tokenize_loop_line(std::string_view line, std::vector<std::string_view>& out, std::deque<std::string>& owned) {
    const std::size_t resume = scan_plain_values(line, [&](std::size_t start, std::size_t end) {
        out.push_back(placeholder_to_empty(line.substr(start, end - start)));
    });
    if (resume < line.size()) tokenize_from(line, resume, out, owned);
}

void detail::tokenize_loop_line_general(std::string_view line, std::vector<std::string_view>& out,
                                        std::deque<std::string>& owned) {
    tokenize_from(line, 0, out, owned);
}

namespace {

void store(DataBlock* block, std::string_view key, DataItem&& item) {
    if (!block) return;
    block->items.insert_or_assign(key, std::move(item));
}

// A row that is one line of plain values (the common case), stored straight in its packed
// form; false, storing nothing, for any other line, which the general path reads. `packed`
// is grown to one word per value the line can hold, so that values are written unchecked.
bool push_plain_row(Loop& loop, std::string_view line, std::uint32_t line_number, std::vector<std::uint32_t>& packed,
                    const char* text_end) {
    const std::size_t n = loop.columns.size();
    if (n == 0 || line.size() > 0xFFFF) return false;
    const std::size_t most = line.size() / 2 + 1;
    if (packed.size() < most) packed.resize(most);
    std::uint32_t* const words = packed.data();
    std::size_t count = 0;
    const std::size_t resume = scan_plain_values(
        line,
        [&](std::size_t start, std::size_t end) {
            const std::size_t size = end - start;
            const bool placeholder = size == 1 && (line[start] == '.' || line[start] == '?');
            words[count++] = placeholder ? 0 : std::uint32_t(start << 16) | std::uint32_t(size);
        },
        text_end);
    if (resume < line.size() || count != n) return false;
    loop.push_packed_row(line.data(), words, line_number);
    return true;
}

// The loop starting after its "loop_" line (number `loop_line`); leaves the line that ends it
// unconsumed. Rows whose value count differs from the column count are dropped and counted.
void read_loop(Lines& lines, std::uint32_t loop_line, DataBlock* block, std::deque<std::string>& owned) {
    Loop loop;
    loop.line = lines.number();
    while (!lines.at_end()) {
        const std::string_view line = lines.peek();
        if (line.empty() || line[0] != '_') break;
        loop.columns.push_back(line);
        lines.consume();
    }
    const std::size_t n = loop.columns.size();
    std::vector<std::string_view> row;
    row.reserve(n + 8);
    std::vector<std::uint32_t> packed(n);  // grown by push_plain_row
    Loop::Dropped& dropped = loop.dropped;
    while (!lines.at_end()) {
        const std::string_view line = lines.peek();
        if (ends_loop(line)) break;
        const std::uint32_t row_line = lines.number();
        lines.consume();
        if (line.empty() || line[0] == '#') continue;
        if (push_plain_row(loop, line, row_line, packed, lines.text_end())) continue;
        row.clear();
        tokenize_loop_line(line, row, owned);
        while (row.size() < n && !lines.at_end()) {
            const std::string_view more = lines.peek();
            if (ends_loop(more)) break;
            lines.consume();
            tokenize_loop_line(more, row, owned);
        }
        if (row.size() == n && n > 0) {
            loop.push_row(row, row_line);
        } else if (dropped.rows++ == 0) {
            dropped.first_line = row_line;
            dropped.first_values = row.size();
        }
    }
    if (!block) return;  // the whole loop is lost, which parse_mmcif tells
    if (n == 0) {
        if (dropped.rows > 0) {
            ZYK_WARN(log::target_mmcif, "mmCIF: line " + std::to_string(loop_line) +
                                            ": skipped a loop_ without column tags and its " +
                                            std::to_string(dropped.rows) + " row(s)");
        }
        return;
    }
    const std::string_view first = loop.columns.front();
    store(block, first.substr(0, first.find('.')), std::move(loop));
}

// Splits "tag value..." at the first white space; nothing when the tag stands alone.
void read_single_item(std::string_view line, DataBlock* block) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::size_t space = space_at(line, i);
        if (space == 0) continue;
        store(block, line.substr(0, i), Value{text::trim(line.substr(i + space))});
        return;
    }
}

}  // namespace

Document parse_mmcif(std::string_view text) {
    Document doc;
    std::optional<DataBlock> current;
    Lines lines(text);
    // Items and loops before the first block belong to none and are lost.
    std::size_t orphans = 0;
    std::uint32_t first_orphan_line = 0;
    while (!lines.at_end()) {
        const std::string_view line = lines.peek();
        const std::uint32_t number = lines.number();
        lines.consume();
        if (line.empty() || line[0] == '#') continue;
        if (starts_with(line, "data_")) {
            if (current) doc.blocks.push_back(std::move(*current));
            current.emplace();
            current->name = line.substr(5);
            current->line = number;
            continue;
        }
        const bool loop = starts_with(line, "loop_");
        if (!loop && line[0] != '_') continue;
        if (!current && orphans++ == 0) first_orphan_line = number;
        if (loop) {
            read_loop(lines, number, current ? &*current : nullptr, doc.owned);
        } else {
            read_single_item(line, current ? &*current : nullptr);
        }
    }
    if (current) doc.blocks.push_back(std::move(*current));
    if (doc.blocks.empty()) {
        ZYK_WARN(log::target_mmcif, "mmCIF: no data block in " + std::to_string(lines.consumed()) +
                                        " line(s) (no line starts with data_); nothing is read");
    } else if (orphans > 0) {
        ZYK_WARN(log::target_mmcif, "mmCIF: line " + std::to_string(first_orphan_line) + ": skipped " +
                                        std::to_string(orphans) + " item(s) and loop(s) before the first data block");
    }
    return doc;
}

// --- Lookup ----------------------------------------------------------------------------

const Loop* get_loop_data(const DataBlock& block, std::string_view category) {
    const auto it = block.items.find(category);
    if (it == block.items.end()) return nullptr;
    return std::get_if<Loop>(&it->second);
}

const Loop* read_loop_data(const DataBlock& block, std::string_view category) {
    const Loop* loop = get_loop_data(block, category);
    if (loop && loop->dropped.rows > 0) {
        ZYK_WARN(log::target_mmcif, "mmCIF: line " + std::to_string(loop->dropped.first_line) + ": skipped " +
                                        std::to_string(loop->dropped.rows) + " row(s) of loop " +
                                        std::string(category) + " whose value count differs from its " +
                                        std::to_string(loop->columns.size()) + " column(s) (the first has " +
                                        std::to_string(loop->dropped.first_values) + ")");
    }
    return loop;
}

std::optional<std::string_view> get_single_data(const DataBlock& block, std::string_view tag) {
    const auto it = block.items.find(tag);
    if (it == block.items.end()) return std::nullopt;
    if (const Value* v = std::get_if<Value>(&it->second)) return v->text;
    return std::nullopt;
}

std::optional<Loop> single_items_as_loop(const DataBlock& block, std::span<const std::string_view> tags) {
    std::vector<std::string_view> values;
    values.reserve(tags.size());
    bool any = false;
    for (std::string_view tag : tags) {
        const auto v = get_single_data(block, tag);
        any = any || v.has_value();
        values.push_back(v.value_or(std::string_view{}));
    }
    if (!any || tags.empty()) return std::nullopt;
    Loop loop;
    loop.columns.assign(tags.begin(), tags.end());
    loop.push_row(values);
    return loop;
}

Column find_column_index(std::span<const std::string_view> columns, std::string_view tag) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == tag) return i;
    }
    return std::nullopt;
}

std::optional<std::int32_t> parse_charge(std::string_view text) { return convert::charge_from_text(text::trim(text)); }

std::string message(const MmCifError& e) {
    using K = MmCifError::Kind;
    switch (e.kind) {
        case K::InvalidFormat: return "invalid mmCIF format: " + e.text;
        case K::MissingField: return "missing required field: " + e.text;
        case K::InvalidElement: return "invalid element symbol: " + e.text;
        case K::Parse: return "parse error: " + e.text;
        case K::InvalidConnection: return "invalid connection for atom " + e.text;
        case K::ChargeMismatch: return "atom charges should zip with atoms";
    }
    return "mmCIF error";
}

std::string_view hint(const MmCifError& e) {
    if (e.kind != MmCifError::Kind::InvalidElement) return {};
    if (e.text.empty()) return "the atom site has no type symbol (\".\", \"?\" or no _atom_site.type_symbol column)";
    if (e.text == "D" || e.text == "d" || e.text == "T" || e.text == "t") {
        return "deuterium/tritium type symbols; reading with zyk.read(..., lenient=True) reads them as hydrogen";
    }
    return {};
}

}  // namespace zyk::mmcif
