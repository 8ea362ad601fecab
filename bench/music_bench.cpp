// The music library as the page asks for it, in one process:
//   music_bench list ROOT           lists the songs as "music_list" does, once (durations read from
//                                   the files: nothing is cached in a new process)
//   music_bench warm ROOT N         lists once to fill the duration cache, then N times more, and
//                                   prints the median time of those listings and of a listing that
//                                   only reads each entry's metadata, both in milliseconds
//   music_bench covers ROOT PATH... makes each song's cover once (the caller points ZORV_DATA_ROOT
//                                   at an empty folder, so nothing is cached)

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "music/covers.hpp"
#include "music/library.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> times) {
    std::ranges::sort(times);
    return times[times.size() / 2];
}

template <typename Body>
double time_ms(Body body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Name, size and time of each entry: what a listing without durations needs.
std::size_t stat_only(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "list") {
        const auto tracks = zorv::music::list_tracks(argv[2], {});
        const auto timed = std::ranges::count_if(tracks, [](const auto& track) { return track.seconds.has_value(); });
        std::cout << tracks.size() << " " << timed << "\n";
        return tracks.empty() ? 1 : 0;
    }
    if (mode == "warm" && argc > 3) {
        const std::filesystem::path root = argv[2];
        const int runs = std::atoi(argv[3]);
        (void)zorv::music::list_tracks(root, {});
        const auto reads = zorv::music::duration_reads();
        std::vector<double> listing, stats;
        std::size_t sink = 0;
        for (int i = 0; i < runs; ++i) {
            listing.push_back(time_ms([&] { sink += zorv::music::list_tracks(root, {}).size(); }));
            stats.push_back(time_ms([&] { sink += stat_only(zorv::music::music_dir(root)); }));
        }
        if (zorv::music::duration_reads() != reads) {
            std::cerr << "the warm listings read durations again\n";
            return 1;
        }
        std::cout << median_ms(listing) << " " << median_ms(stats) << " " << sink << "\n";
        return 0;
    }
    if (mode == "covers") {
        int failed = 0;
        for (int i = 3; i < argc; ++i) {
            const auto cover = zorv::music::make_music_cover(argv[2], argv[i]);
            if (!cover) {
                std::cerr << argv[i] << ": " << cover.error().code << "\n";
                failed = 1;
            }
        }
        return failed;
    }
    std::cerr << "usage: music_bench list ROOT | warm ROOT N | covers ROOT PATH...\n";
    return 2;
}
