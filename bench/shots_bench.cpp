// Screenshots as the page asks for them, in one process:
//   shots_bench thumbs ROOT PATH...       makes each PATH's thumbnail once (the caller points
//                                         ZORV_DATA_ROOT at an empty folder, so nothing is cached)
//   shots_bench parallel ROOT N PATH...   asks for the PATHs' thumbnails from N threads at once and
//                                         prints the process's peak resident memory in KiB
//   shots_bench list ROOT                 lists the screenshots as "shot_list" does and prints the
//                                         count and the time the listing took inside the process
//   shots_bench make-big PATH W H [adam7]  writes a W × H RGBA PNG of a gradient row by row
//   shots_bench peak PATH [whole]         makes PATH's thumbnail once, streamed (or, with "whole",
//                                         by decoding the whole picture first) and prints the
//                                         resident memory before and its peak, in KiB
// Prints the thumbnails' sizes for the script to check.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "shots/list.hpp"
#include "shots/shots.hpp"
#include "shots/thumbnail.hpp"

namespace {

int thumbnail(const std::filesystem::path& root, const std::string& path) {
    auto picture = zorv::shots::make_shot_thumbnail(root, path);
    if (!picture) {
        std::cerr << path << ": " << picture.error().code << "\n";
        return 1;
    }
    return 0;
}

// A field of /proc/self/status in KiB.
long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    return -1;
}

int make_big(const std::string& path, std::uint32_t width, std::uint32_t height, bool adam7) {
    zorv::shots::PngRowWriter writer;
    using Interlace = zorv::shots::PngRowWriter::Interlace;
    if (!writer.start(width, height, 4, 8, adam7 ? Interlace::adam7 : Interlace::none)) return 1;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (int pass = 0; pass < writer.passes(); ++pass)
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                row[x * 4] = static_cast<std::uint8_t>(x * 255 / width);
                row[x * 4 + 1] = static_cast<std::uint8_t>(y * 255 / height);
                row[x * 4 + 2] = static_cast<std::uint8_t>((x ^ y) >> 6);
                row[x * 4 + 3] = 255;
            }
            if (!writer.write_row(row.data())) return 1;
        }
    auto bytes = writer.finish();
    if (!bytes) return 1;
    std::ofstream(path, std::ios::binary) << *bytes;
    return 0;
}

int peak(const std::string& path, bool whole) {
    const long idle = status_kib("VmRSS:");
    bool made = false;
    if (whole) {
        // The way thumbnails were made before: the whole picture decoded, then scaled.
        auto decoded = zorv::shots::decode_png_file(path);
        if (decoded) {
            const auto size = zorv::shots::thumbnail_size(decoded->width, decoded->height);
            made = zorv::shots::encode_png(zorv::shots::box_scale(*decoded, static_cast<std::uint32_t>(size.width),
                                                                  static_cast<std::uint32_t>(size.height)))
                       .has_value();
        }
    } else {
        made = zorv::shots::png_thumbnail_file(path).has_value();
    }
    std::cout << idle << " " << status_kib("VmHWM:") << "\n";
    return made ? 0 : 1;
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
    if (mode == "make-big" && argc > 4)
        return make_big(argv[2], static_cast<std::uint32_t>(std::atol(argv[3])), static_cast<std::uint32_t>(std::atol(argv[4])),
                        argc > 5 && std::string_view(argv[5]) == "adam7");
    if (mode == "peak") return peak(argv[2], argc > 3 && std::string_view(argv[3]) == "whole");
    if (mode == "list") {
        const auto start = std::chrono::steady_clock::now();
        const std::string json = zorv::shots::serialize_shots(zorv::shots::list_shots(argv[2]));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::cout << json.size() << " " << took.count() << "\n";
        return 0;
    }
    std::cerr << "usage: shots_bench thumbs ROOT PATH... | parallel ROOT N PATH... | list ROOT | make-big PATH W H [adam7]"
                 " | peak PATH [whole]\n";
    return 2;
}
