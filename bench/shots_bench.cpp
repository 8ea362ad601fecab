// Screenshots as the page asks for them, in one process:
//   shots_bench thumbs ROOT PATH...       makes each PATH's thumbnail once (the caller points
//                                         ZORV_DATA_ROOT at an empty folder, so nothing is cached)
//   shots_bench parallel ROOT N PATH...   asks for the PATHs' thumbnails from N threads at once and
//                                         prints the process's peak resident memory in KiB
//   shots_bench list ROOT                 lists the screenshots as "shot_list" does and prints the
//                                         count and the time the listing took inside the process
// Prints the thumbnails' sizes for the script to check.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "shots/list.hpp"
#include "shots/shots.hpp"

namespace {

int thumbnail(const std::filesystem::path& root, const std::string& path) {
    auto picture = zorv::shots::make_shot_thumbnail(root, path);
    if (!picture) {
        std::cerr << path << ": " << picture.error().code << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "thumbs") {
        int failed = 0;
        for (int i = 3; i < argc; ++i) failed |= thumbnail(argv[2], argv[i]);
        return failed;
    }
    if (mode == "parallel" && argc > 4) {
        const int threads = std::atoi(argv[3]);
        std::vector<std::string> paths(argv + 4, argv + argc);
        std::atomic<std::size_t> next{0};
        std::atomic<int> failed{0};
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < paths.size();) failed |= thumbnail(argv[2], paths[i]);
            });
        workers.clear();
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::cout << usage.ru_maxrss << "\n";
        return failed;
    }
    if (mode == "list") {
        const auto start = std::chrono::steady_clock::now();
        const std::string json = zorv::shots::serialize_shots(zorv::shots::list_shots(argv[2]));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::cout << json.size() << " " << took.count() << "\n";
        return 0;
    }
    std::cerr << "usage: shots_bench thumbs ROOT PATH... | parallel ROOT N PATH... | list ROOT\n";
    return 2;
}
