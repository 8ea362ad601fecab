// The diagnostics archive in one process: diagnostics_bench TARGET writes the archive of the data
// and game roots named by ZORV_DATA_ROOT and ZORV_GAME_ROOT to TARGET, every entry read, masked
// and deflated as an export does, and prints its entry count.

#include <zip.h>

#include <iostream>

#include "core/core.hpp"
#include "support/diagnostics.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: diagnostics_bench TARGET\n";
        return 2;
    }
    zorv::Core core({}, {});
    if (auto failure = zorv::support::write_diagnostics_zip(core, nlohmann::json::object(), argv[1])) {
        std::cerr << *failure << "\n";
        return 1;
    }
    int error = 0;
    zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &error);
    if (archive == nullptr) return 1;
    std::cout << zip_get_num_entries(archive, 0) << "\n";
    zip_close(archive);
    return 0;
}
