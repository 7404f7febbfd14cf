// Times the core readers (and, for PDB, perception and the writer) without Python: best wall
// time of several runs. Built twice by log_cost.py, once with the log calls compiled out.
// Usage: core_driver pdb|mmcif|sdf FILE [REPEAT]; prints one JSON object.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/mmcif/builder.hpp"
#include "convert/pdb/reader.hpp"
#include "convert/pdb/writer.hpp"
#include "convert/sdf/reader.hpp"
#include "perceive.hpp"

int main(int argc, char** argv) {
    // With fewer than two arguments the format stays empty, fails the check below and prints the
    // usage, so argv[1] and argv[2] are only read once both exist.
    const std::string_view format = argc >= 3 ? std::string_view(argv[1]) : std::string_view();
    if (format != "pdb" && format != "mmcif" && format != "sdf") {
        std::fprintf(stderr, "usage: %s pdb|mmcif|sdf FILE [REPEAT]\n", argv[0]);
        return 2;
    }
    const bool pdb = format == "pdb";
    // A REPEAT that atoi reads as zero, negative or not a number becomes one run (for example "0"
    // or "abc" gives 1); without REPEAT, five runs are timed.
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The whole file is read into memory before any timing starts, so disk reads are counted in no
    // run.
    const std::string text = buffer.str();

    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // Each stage keeps its minimum over all runs; 1e30 starts above any real time, so the first
    // run always replaces it.
    double read = 1e30, perceive = 1e30, write = 1e30;
    std::size_t models = 0, atoms = 0;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = clock::now();
        std::vector<zyk::TRC> result;
        if (pdb) {
            auto r = zyk::pdb::from_pdb_with_options(text, true);
            if (!r) {
                std::fprintf(stderr, "%s\n", zyk::pdb::message(r.error()).c_str());
                return 1;
            }
            result = std::move(*r);
        } else if (format == "sdf") {
            // What the module reads: the structures without their data items.
            auto r = zyk::sdf::structures_from_sdf(text);
            if (!r) {
                std::fprintf(stderr, "%s\n", zyk::sdf::message(r.error()).c_str());
                return 1;
            }
            result = std::move(*r);
        } else {
            auto r = zyk::mmcif::from_mmcif(text);
            if (!r) {
                std::fprintf(stderr, "%s\n", zyk::mmcif::message(r.error()).c_str());
                return 1;
            }
            result = std::move(*r);
        }
        const auto t1 = clock::now();
        if (pdb) {
            // Perception and writing run only for PDB; for mmcif and sdf their intervals are near
            // zero, and the write time is printed as 0.
            for (zyk::TRC& trc : result) (void)zyk::perceive_bonds(trc, zyk::AtomCheckStrictness::Heavy);
        }
        const auto t2 = clock::now();
        if (pdb) {
            for (const zyk::TRC& trc : result) (void)zyk::pdb::to_pdb(trc);
        }
        const auto t3 = clock::now();
        read = std::min(read, seconds(t1 - t0));
        perceive = std::min(perceive, seconds(t2 - t1));
        write = std::min(write, seconds(t3 - t2));
        // The counts are overwritten on each run, so the printed models and atoms come from the
        // last run.
        models = result.size();
        atoms = 0;
        for (const zyk::TRC& trc : result) atoms += trc.topology.symbols.size();
    }
    // The result is one JSON object on stdout; read failures go to stderr with exit code 1, and
    // usage errors exit with 2.
    std::printf(
        "{\"bytes\": %zu, \"models\": %zu, \"atoms\": %zu, \"read_s\": %.6f, \"perceive_s\": %.6f, "
        "\"write_s\": %.6f}\n",
        text.size(), models, atoms, read, perceive, pdb ? write : 0.0);
    return 0;
}
