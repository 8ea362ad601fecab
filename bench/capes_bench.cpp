// "cape_image" for built-in capes as the page asks for them: a burst of concurrent calls, for
// bench/capes.sh. Usage: capes_bench <game root> <calls>   (ZORV_GAME_ROOT must name the same root)
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capes/commands.hpp"
#include "core/core.hpp"

// Starts one thread per call, each asking the shared core for one built-in cape and noting its
// byte count in a slot of its own. Once every thread has joined, the counts are summed and
// printed; a single call without an image ends the run with exit code 1 and no total.
int main(int argc, char** argv) {
    using namespace zorv;
    if (argc != 3) {
        std::fprintf(stderr, "usage: capes_bench <game root> <calls>\n");
        return 2;
    }
    const int calls = std::stoi(argv[2]);
    const char* paths[] = {"minecon/2011", "minecon/2012", "minecon/2013", "minecon/2015", "minecon/2016",
                           "flag/canada", "flag/france", "flag/germany", "flag/india", "flag/indonesia",
                           "flag/italy", "flag/japan", "flag/korean", "flag/united-kingdom", "flag/united-states",
                           "qelvo/miku"};
    Core core(config::Config{}, accounts::AccountStore{});
    std::vector<std::thread> threads;
    // Sized before any thread starts and not resized after, so the threads can write their
    // separate elements without a lock.
    std::vector<std::size_t> sizes(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i)
        threads.emplace_back([&, i] {
            // The 16 paths repeat in order: calls 0 and 16 both ask for minecon/2011.
            const auto image = capes::cape_image(core, "builtin:zorv/cosmetics/cape/" + std::string(paths[i % 16]) + ".png");
            sizes[static_cast<std::size_t>(i)] = image && *image ? (*image)->size() : 0;
        });
    for (auto& thread : threads) thread.join();
    std::size_t total = 0;
    for (const std::size_t size : sizes) {
        // Zero stands for a failed call, a missing image or an empty one.
        if (size == 0) return 1;
        total += size;
    }
    std::printf("%zu\n", total);
    return 0;
}
