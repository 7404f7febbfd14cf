// Runs the registered cases:
//   zyk_cpp_tests                  every case
//   zyk_cpp_tests --list           the names of the cases, one a line
//   zyk_cpp_tests --run NAME...    the named cases, in the order given
// Exits 0 when every check held, 1 when one failed, 2 on a usage error.
#include <cstring>
#include <exception>
#include <map>
#include <string_view>

#include "harness.hpp"

namespace {

void escaped(const zyk_test::Case& c, const std::string& what) {
    ++zyk_test::failures();
    std::cerr << c.name << ": " << what << "\n";
}

// Runs one case; an exception that escapes it is a failure of that case, not of the run.
void run(const zyk_test::Case& c) {
    const int before = zyk_test::failures();
    const char* note = "";
    try {
        c.run();
    } catch (const zyk_test::Stop&) {
        note = " (stopped at a failed requirement)";
    } catch (const std::exception& e) {
        escaped(c, std::string("unexpected exception: ") + e.what());
    } catch (...) {
        escaped(c, "unexpected exception of an unknown type");
    }
    const bool ok = zyk_test::failures() == before;
    std::cout << (ok ? "ok   " : "FAIL ") << c.name << note << std::endl;
}

int usage() {
    std::cerr << "usage: zyk_cpp_tests [--list | --run NAME...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string_view, const zyk_test::Case*> by_name;
    for (const auto& c : zyk_test::cases()) {
        if (!by_name.emplace(c.name, &c).second) {
            std::cerr << "two test cases are named " << c.name << "\n";
            return 2;
        }
    }
    std::vector<const zyk_test::Case*> chosen;
    if (argc == 1) {
        for (const auto& c : zyk_test::cases()) chosen.push_back(&c);
    } else if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto& c : zyk_test::cases()) std::cout << c.name << "\n";
        return 0;
    } else if (argc > 2 && std::strcmp(argv[1], "--run") == 0) {
        for (int i = 2; i < argc; ++i) {
            const auto found = by_name.find(argv[i]);
            if (found == by_name.end()) {
                std::cerr << "no test case is named " << argv[i] << "\n";
                return 2;
            }
            chosen.push_back(found->second);
        }
    } else {
        return usage();
    }
    for (const auto* c : chosen) run(*c);
    std::cout << chosen.size() << " cases, " << zyk_test::failures() << " failed checks\n";
    return zyk_test::failures() == 0 ? 0 : 1;
}
