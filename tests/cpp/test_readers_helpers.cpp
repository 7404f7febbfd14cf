// The readers' helpers for the zyk package: XYZ trajectories frame by frame, molfiles, and the
// per-residue completeness checks.
#include <string>

#include "convert/sdf/reader.hpp"
#include "convert/xyz.hpp"
#include "harness.hpp"
#include "perceive.hpp"

using namespace zyk;

ZYK_TEST(every_frame_of_a_trajectory_is_read) {
    const std::string water = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n";
    const std::string ion = "1\nion\nNa 1 2 3";
    // The second frame declares zero atoms and is kept as an empty frame. The blank and
    // whitespace-only lines after the last frame add no frame, which gives three frames.
    auto frames = xyz::from_xyz_frames(water + "0\nempty\n" + ion + "\n \n\t\n");
    EXPECT(frames.has_value());
    EXPECT_EQ(frames->size(), 3u);
    EXPECT_EQ((*frames)[0].symbols.size(), 3u);
    EXPECT_EQ((*frames)[1].symbols.size(), 0u);
    EXPECT_EQ((*frames)[2].symbols.size(), 1u);
    // Index 2 is the z coordinate of the single sodium atom.
    EXPECT_EQ((*frames)[2].geometry[2], 3.0f);
}

ZYK_TEST(a_fault_in_a_later_frame_is_told_at_its_line_of_the_whole_text) {
    // The second frame's atom line has only two coordinates.
    const std::string text = "1\na\nC 0 0 0\n1\nb\nC 2 2\n";
    auto frames = xyz::from_xyz_frames(text);
    EXPECT(!frames.has_value());
    EXPECT_EQ(xyz::message(frames.error().error), "missing atom line");
    EXPECT_EQ(frames.error().error.line, 6u);
    EXPECT_EQ(frames.error().frame_line, 4u);
    // Text after a frame that is no frame.
    auto trailing = xyz::from_xyz_frames("1\na\nC 0 0 0\nEND\n");
    EXPECT(!trailing.has_value());
    EXPECT_EQ(xyz::message(trailing.error().error), "parsing atom count: invalid digit found in string");
    EXPECT_EQ(trailing.error().error.line, 4u);
    // The first frame fails as from_xyz fails.
    auto empty = xyz::from_xyz_frames("");
    EXPECT(!empty.has_value());
    EXPECT_EQ(empty.error().frame_line, 1u);
    EXPECT_EQ(xyz::message(empty.error().error), xyz::message(xyz::from_xyz("").error()));
}

namespace {

// A two-atom, one-bond molfile that ends with "M  END" and a newline, used as the base for the
// accepted and refused variants below.
const std::string molfile =
    "ethane\n     ZYKF           3D\n\n"
    "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "M  END\n";

}  // namespace

ZYK_TEST(a_molfile_is_one_record) {
    // Three forms are read as one record: the text as is, the text without its final newline, and
    // the text followed by exactly one "$$$$" terminator line.
    for (const std::string& text : {molfile, molfile.substr(0, molfile.size() - 1), molfile + "$$$$\n"}) {
        auto records = sdf::from_molfile(text);
        EXPECT(records.has_value());
        EXPECT_EQ(records->structures.size(), 1u);
        EXPECT_EQ(records->structures[0].topology.symbols.size(), 2u);
    }
    // Texts with a terminator line, and blank ones, are read as they stand.
    for (const std::string& text : {molfile + "$$$$ \n", molfile + "$$$$\n\n", std::string(), std::string("\n \n")}) {
        auto records = sdf::from_molfile(text);
        auto as_sdf = sdf::from_sdf(text);
        EXPECT(!records.has_value() && !as_sdf.has_value());
        EXPECT_EQ(sdf::message(records.error()), sdf::message(as_sdf.error()));
    }
}
