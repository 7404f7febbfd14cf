/*
 * Reads and writes XYZ text for a Topology. read_xyz pulls lines from a LineSource in order: a
 * count line, a non-blank comment line, then as many atom lines as the count gives, each an
 * element symbol and three coordinates. Any Error it returns records the 1-based line where
 * reading stopped. from_xyz reads one frame from a string. from_xyz_frames reads frames back to
 * back from one shared StringLines, wrapping it in a fresh CountedLines per frame to learn where
 * the next frame starts and to shift error lines to whole-text numbers. to_xyz writes one frame.
 */
#include "convert/xyz.hpp"

#include <algorithm>

#include "convert/field_rules.hpp"
#include "text.hpp"

namespace zyk::xyz {

std::string message(const Error& e) {
    switch (e.kind) {
        case Error::Kind::ParseAtomCount: return "parsing atom count: " + e.text;
        case Error::Kind::MissingComment: return "missing comment: " + e.text;
        case Error::Kind::MissingAtomLine: return "missing atom line";
        case Error::Kind::ParseAtomLine: return "parsing atom line: " + e.text;
    }
    // Reached only when kind holds a value outside the enum.
    return "invalid XYZ text";
}

std::optional<std::string_view> StringLines::next_line() {
    std::string_view line;
    if (!lines_.next(line)) return std::nullopt;
    return line;
}

std::expected<Topology, Error> read_xyz(LineSource& lines) {
    std::size_t line = 1;  // the count line; then the comment, then the atom lines
    // The lambda captures line by reference, so each error carries the line number current when it
    // fails, not the one at creation.
    auto fail = [&line](Error::Kind kind, std::string_view text = {}) {
        return std::unexpected(Error{kind, std::string(text), line});
    };

    // A missing first line reads as empty, so an empty text fails here with ParseAtomCount.
    const std::string_view count_line = text::trim(lines.next_line().value_or(std::string_view{}));
    const auto count = text::parse_int<std::size_t>(count_line);
    if (!count) return fail(Error::Kind::ParseAtomCount, text::message(count.error()));

    line = 2;
    const auto comment = lines.next_line();
    // A comment line of only white space counts as missing.
    if (!comment || text::trim(*comment).empty()) return fail(Error::Kind::MissingComment, "line is empty");

    // The shortest atom line ("C 0 0 0") and its line feed take 8 bytes, so the text left
    // bounds how many atoms can follow, whatever the count line claims.
    const std::size_t possible = lines.remaining_bytes() / 8 + 1;
    Topology topology = make_topology({}, {});
    // Example: the count claims 1000000 atoms but 40 bytes remain, so possible is 40 / 8 + 1 = 6,
    // and 6 symbols and 18 floats are reserved; the loop then fails at the first absent line.
    topology.symbols.reserve(std::min(*count, possible));
    topology.geometry.reserve(3 * std::min(*count, possible));

    for (std::size_t i = 0; i < *count; ++i) {
        line = 3 + i;
        // Past the end of the text the line reads as empty, so the error is MissingAtomLine with
        // line one past the last real line.
        std::string_view rest = lines.next_line().value_or(std::string_view{});
        // Only the symbol and three coordinate tokens are taken; anything after the third
        // coordinate is not examined.
        const std::string_view symbol = text::next_token(rest);
        if (symbol.empty()) return fail(Error::Kind::MissingAtomLine);
        const auto element = convert::element_from_letters(symbol);
        if (!element) return fail(Error::Kind::ParseAtomLine, "invalid atom symbol " + std::string(symbol));
        topology.symbols.push_back(*element);
        for (int axis = 0; axis < 3; ++axis) {
            const std::string_view token = text::next_token(rest);
            if (token.empty()) return fail(Error::Kind::MissingAtomLine);
            const auto value = text::parse_f32(token);
            if (!value) return fail(Error::Kind::ParseAtomLine, text::message(value.error()));
            topology.geometry.push_back(*value);
        }
    }
    // Lines after the last atom line stay unread in the source, which lets from_xyz_frames go on
    // from there.
    return topology;
}

std::expected<Topology, Error> from_xyz(std::string_view contents) {
    StringLines lines(contents);
    return read_xyz(lines);
}

namespace {

// Counts the lines taken from another source: where the next frame starts.
class CountedLines final : public LineSource {
public:
    explicit CountedLines(LineSource& inner) : inner_(inner) {}
    std::optional<std::string_view> next_line() override {
        auto line = inner_.next_line();
        // Only lines actually returned are counted, so a frame cut short by the end of the text
        // counts just the lines that existed.
        if (line) ++taken_;
        return line;
    }
    // Forwards to the shared source so read_xyz bounds its reservation by the whole remaining
    // text.
    std::size_t remaining_bytes() const override { return inner_.remaining_bytes(); }
    std::size_t taken() const { return taken_; }

private:
    LineSource& inner_;
    std::size_t taken_ = 0;
};

}  // namespace

std::expected<std::vector<Topology>, FrameError> from_xyz_frames(std::string_view contents) {
    StringLines lines(contents);
    std::vector<Topology> frames;
    std::size_t first_line = 1;
    do {
        // A new wrapper per frame, so taken() counts only this frame's lines.
        CountedLines frame_lines(lines);
        auto frame = read_xyz(frame_lines);
        if (!frame) {
            Error e = std::move(frame.error());
            e.line += first_line - 1;
            return std::unexpected(FrameError{std::move(e), first_line});
        }
        frames.push_back(std::move(*frame));
        first_line += frame_lines.taken();
    } while (!text::trim(lines.rest()).empty());
    return frames;
}

std::expected<std::string, WriteError> to_xyz(const Topology& topology) {
    const std::size_t n = topology.symbols.size();
    // The length is checked before anything is written, so a bad topology yields no partial text.
    if (topology.geometry.size() != 3 * n) {
        return std::unexpected(WriteError{
            message(TopologyError{TopologyError::Kind::InvalidGeometryLength, topology.geometry.size(), n})});
    }
    std::string out;
    out.reserve(24 + 34 * n);
    text::append_int(out, n);
    out += "\nzyk molecule\n";
    for (std::size_t i = 0; i < n; ++i) {
        // Line feeds go between atom lines only; with zero atoms the output is "0", the comment
        // and the comment's line feed.
        if (i > 0) out.push_back('\n');
        text::append_left(out, element_symbol(topology.symbols[i]), 2);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            out.push_back(' ');
            text::append_fixed_right<5, 10>(out, topology.geometry[3 * i + axis]);
        }
    }
    return out;
}

}  // namespace zyk::xyz
