// XYZ text: an atom count, a comment line, then one "symbol x y z" line per atom. Only the
// atom part of a structure goes in and out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"
#include "topology.hpp"

namespace zyk::xyz {

struct Error {
    enum class Kind : std::uint8_t { ParseAtomCount, MissingComment, MissingAtomLine, ParseAtomLine };
    Kind kind;
    std::string text;      // the underlying failure (empty for MissingAtomLine)
    std::size_t line = 0;  // 1-based line where reading stopped (it may lie past the end of the text)
};
std::string message(const Error& e);

// A source of text lines without their line feeds.
class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line, or nothing at the end of the text.
    virtual std::optional<std::string_view> next_line() = 0;
    // An upper bound on the bytes still to come; bounds what the reader reserves.
    virtual std::size_t remaining_bytes() const = 0;
};

// The lines of an in-memory text (text::Lines).
class StringLines final : public LineSource {
public:
    explicit StringLines(std::string_view text) : lines_(text) {}
    std::optional<std::string_view> next_line() override;
    std::size_t remaining_bytes() const override { return lines_.remaining_bytes(); }
    // The text not read yet.
    std::string_view rest() const { return lines_.rest(); }

private:
    text::Lines lines_;
};

// Reads the first frame; everything after its last atom line is ignored.
std::expected<Topology, Error> read_xyz(LineSource& lines);
std::expected<Topology, Error> from_xyz(std::string_view contents);

// A failure in one frame of a trajectory: the error with its line counted over the whole text,
// and the first line of the frame.
struct FrameError {
    Error error;
    std::size_t frame_line = 1;
};
// Every frame of a trajectory, read one after the other: after each frame another follows
// unless only white space is left. The first frame is always read, so an empty text fails as
// from_xyz does.
std::expected<std::vector<Topology>, FrameError> from_xyz_frames(std::string_view contents);

struct WriteError {
    std::string text;
};
inline const std::string& message(const WriteError& e) { return e.text; }

// One frame: count, the comment "zyk molecule", then the atoms; no final line feed.
std::expected<std::string, WriteError> to_xyz(const Topology& topology);

}  // namespace zyk::xyz
