// The end of a crashed game as the session diagnoses it, in one process:
//   crash_bench classify REPORT ERRLOG LINES  reads both files' heads and the last 400 game lines of
//                                             LINES into the crash text and finds its cause and detail
//   crash_bench scan LINES                    fills a 2,000-line launch log ring from LINES and looks
//                                             through it once for the game's window line
// Prints the verdict (cause and detail, or whether the window line was found) for the script to
// compare with its baseline's.

#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/launch_state.hpp"
#include "launch/session/crash.hpp"
#include "launch/session/session.hpp"

namespace {

std::vector<std::string> read_lines(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "classify" && argc == 5) {
        const auto verdict = zorv::launch::classify_crash(
            zorv::launch::build_crash_text(std::filesystem::path(argv[2]), std::filesystem::path(argv[3]), read_lines(argv[4])));
        std::cout << verdict.cause << "\t" << verdict.detail.value_or("") << "\n";
        return 0;
    }
    if (mode == "scan" && argc == 3) {
        std::deque<zorv::launch::LogLine> ring;
        for (std::string& line : read_lines(argv[2])) {
            ring.push_back({std::move(line), "l-info"});
            if (ring.size() > zorv::launch::max_log_lines) ring.pop_front();
        }
        std::cout << (zorv::launch::ring_shows_game_window(ring) ? "found" : "none") << "\n";
        return 0;
    }
    std::cerr << "usage: crash_bench classify REPORT ERRLOG LINES | crash_bench scan LINES\n";
    return 2;
}
