#include "game/install/sync_check.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <thread>

#include "base/try.hpp"
#include "game/files/download.hpp"
#include "game/manifest/managed_paths.hpp"

namespace zorv::game::check {
namespace {

constexpr std::size_t max_hashing_workers = 6;

}  // namespace

std::size_t hashing_workers() {
    const unsigned available = std::thread::hardware_concurrency();
    return std::min<std::size_t>(available == 0 ? 2 : available, max_hashing_workers);
}

FileVerdict check_file_with_stamp(const std::filesystem::path& game_root, stamps::FileStamps& stamps,
                                  const ManifestFile& file) {
    const auto target = managed_paths::managed_path(game_root, file.path);
    if (!target) return {file.path, false};

    const auto before = stamps.meta_of(*target);
    if (before && before->size == file.size && stamps.vouches_for(file.path, *before, file.sha256))
        return {file.path, true};

    if (!download::is_file_verified(*target, file.sha256, file.size)) {
        stamps::forget_stamp(stamps, file.path);
        return {file.path, false};
    }
    // A file that changed while it was read passed this time, but its stamp would vouch for
    // content nobody hashed.
    const auto after = stamps.meta_of(*target);
    if (before && after && *before == *after && after->size == file.size)
        stamps::put_stamp(stamps, file, *after);
    else
        stamps::forget_stamp(stamps, file.path);
    return {file.path, true};
}

GameTaskStatus check_in_parallel(std::span<const ManifestFile> files, const std::function<void(std::size_t)>& check_one,
                                const CheckProgress& progress, const std::atomic<bool>& cancel) {
    const std::size_t total = files.size();
    // Largest files first, so one big file picked up last does not keep a single worker busy
    // after the others ran dry.
    std::vector<std::size_t> order(total);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });

    std::atomic<std::size_t> next{0};
    // Counted and reported under one lock, so the count shown never steps back.
    std::mutex reporting;
    std::uint64_t done = 0;
    auto work = [&] {
        while (!cancel.load()) {
            const std::size_t slot = next.fetch_add(1);
            if (slot >= total) return;
            check_one(order[slot]);
            std::lock_guard lock(reporting);
            ++done;
            if (progress) progress(done, total, files[order[slot]].path);
        }
    };
    {
        std::vector<std::jthread> workers;
        const std::size_t count = std::min(hashing_workers(), std::max<std::size_t>(total, 1));
        workers.reserve(count);
        for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
    }
    if (cancel.load()) return task_fail(GameTaskError::cancelled());
    return {};
}

GameTaskResult<std::vector<FileVerdict>> check_files_in_sync(std::span<const ManifestFile> files,
                                                             const std::filesystem::path& game_root,
                                                             stamps::FileStamps& stamps, const CheckProgress& progress,
                                                             const std::atomic<bool>& cancel) {
    // Each worker writes only its own slots; verdicts keep manifest order whatever the order of work.
    std::vector<FileVerdict> verdicts(files.size());
    ZORV_TRY_VOID(check_in_parallel(
        files, [&](std::size_t index) { verdicts[index] = check_file_with_stamp(game_root, stamps, files[index]); },
        progress, cancel));
    return verdicts;
}

}  // namespace zorv::game::check
