// Installs every file of the stable manifest into an empty game root with download_file on a
// fixed number of threads, as the launch-time sync does, and prints how long it took as JSON.
// The manifest comes from ZORV_GAME_MANIFEST_URL. Usage: download_bench --root DIR [--workers N]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/files/download.hpp"
#include "game/manifest/managed_paths.hpp"
#include "game/manifest/manifest.hpp"

namespace {

using namespace zorv::game;

int fail(const std::string& message) {
    std::cerr << "download_bench: " << message << "\n";
    return 1;
}

}  // namespace

// Fetches and checks the manifest first, then lets the workers share its file list through one
// counter; the first failure stops them and becomes the exit message, and no JSON is printed.
int main(int argc, char** argv) {
    std::filesystem::path root;
    std::size_t workers = 8;
    // Options are read in name and value pairs, so a last option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--root") == 0) root = argv[i + 1];
        else if (std::strcmp(argv[i], "--workers") == 0) workers = std::stoul(argv[i + 1]);
    }
    if (root.empty()) return fail("usage: download_bench --root DIR [--workers N]");

    // The clock starts before the manifest is fetched, so the reported seconds include the fetch
    // and the checks as well as the downloads.
    const auto started = std::chrono::steady_clock::now();
    auto fetched = sync::fetch_manifest(nullptr);
    if (!fetched) return fail(fmt_game_task_error(fetched.error()));
    // A reference into fetched, which the workers read until they are joined.
    const Manifest& manifest = fetched->manifest;
    if (auto checked = sync::check_manifest_platform(manifest); !checked) return fail(fmt_game_task_error(checked.error()));
    if (auto valid = sync::validate_manifest(root, manifest); !valid) return fail(fmt_game_task_error(valid.error()));
    auto targets = managed_paths::managed_targets(root, manifest.files);
    if (!targets) return fail(fmt_game_task_error(targets.error()));

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex error_mutex;
    std::optional<GameTaskError> first_error;
    auto work = [&] {
        // The atomic increment hands each index to one thread only. A worker looks at stop before
        // it begins another file.
        for (std::size_t i = next++; i < manifest.files.size() && !stop; i = next++) {
            const ManifestFile& file = manifest.files[i];
            auto url = sync::resolve_file_url(file.url, manifest);
            // The target is looked up by the file's own index. An unresolved URL becomes a failed
            // status, so both kinds of failure take the path below.
            GameTaskStatus result = url ? download::download_file(DownloadJob{*url, (*targets)[i], file.sha256, file.path, file.size},
                                                                  nullptr, download::always_passes, stop)
                                        : GameTaskStatus(std::unexpected(url.error()));
            if (!result) {
                std::lock_guard lock(error_mutex);
                // Under the lock only the first error is kept; later ones are dropped.
                if (!first_error) first_error = result.error();
                stop = true;
            }
        }
    };
    std::vector<std::thread> threads;
    // No more threads than files: 3 files with 8 workers start 3 threads.
    for (std::size_t i = 0; i < std::min(workers, manifest.files.size()); ++i) threads.emplace_back(work);
    for (auto& thread : threads) thread.join();
    // Read without the mutex, since all workers have been joined.
    if (first_error) return fail(fmt_game_task_error(*first_error));

    // Summed from the sizes the manifest states, not counted from the transfers.
    std::uint64_t bytes = 0;
    for (const auto& file : manifest.files) bytes += file.size;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << nlohmann::json{{"seconds", seconds}, {"files", manifest.files.size()}, {"bytes", bytes}}.dump() << "\n";
    return 0;
}
