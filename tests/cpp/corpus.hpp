// The shared corpus for C++ tests that compare fast and general paths over real files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zyk_test {

// shared/corpus beside a parent of this checkout (a clone or a worktree), as the Python tests
// find it; an empty path when there is none.
inline std::filesystem::path corpus_dir() {
    namespace fs = std::filesystem;
    for (fs::path d = fs::path(__FILE__).parent_path(); d.has_relative_path(); d = d.parent_path()) {
        if (fs::is_directory(d / "shared" / "corpus")) return d / "shared" / "corpus";
    }
    return {};
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace zyk_test
