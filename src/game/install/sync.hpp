#pragma once

// The game-file sync before every launch: brings the game root in line with the current manifest as
// quickly as its state allows (stamps, the channel-jar cache, the full package, single downloads),
// finishes the install and records it, or starts the installed release when the stable manifest
// cannot be fetched and every installed file is intact.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/beta/beta.hpp"
#include "game/common/errors.hpp"
#include "game/files/download.hpp"
#include "game/files/stamps.hpp"
#include "game/manifest/manifest.hpp"

namespace zorv::game::sync {

enum class PackageStage { Download, Extract };

// Where the sync reports: launch log lines and progress. download_progress comes from up to
// max_download_workers threads at once, so implementations serialise themselves.
class SyncProgress {
public:
    virtual ~SyncProgress() = default;
    virtual void log_info(std::string_view text) = 0;
    virtual void log_warn(std::string_view text) = 0;
    virtual void check_progress(std::uint64_t done, std::uint64_t total, std::string_view path) = 0;
    virtual void download_progress(std::string_view path, std::uint64_t files_done, std::uint64_t files_total,
                                   std::uint64_t bytes_done, std::uint64_t bytes_total) = 0;
    // Bytes while downloading, archive entries while extracting.
    virtual void package_progress(PackageStage stage, std::uint64_t done, std::uint64_t total) = 0;
};

struct SyncOutcome {
    Manifest manifest;     // what now describes the root: the fetched one, or the installed one
    bool offline = false;  // the installed release was started without the network
};

// What the sync stands on besides the network; production leaves everything empty.
struct SyncSeams {
    stamps::StampMetaProvider stamp_meta;  // the file system's when empty
    download::DownloadSeams download;
};

inline constexpr std::size_t max_download_workers = 8;
inline constexpr std::chrono::milliseconds cancel_poll{50};
// Missing files from which one package beats single requests on a root without a receipt.
inline constexpr std::uint64_t many_files = 128;

struct DownloadTarget {
    const ManifestFile* file = nullptr;
    std::filesystem::path target;
};

// Both releases name their channels, one "stable-runtime" and the other "beta-runtime".
[[nodiscard]] bool is_channel_switch(const Manifest& installed, const Manifest& next);

// For a manifest with a package and `damaged` of `total` files to fetch: a package or its partial
// download is already there, nothing is usable, or (on a root never installed) many files are missing.
[[nodiscard]] bool wants_full_package(std::uint64_t damaged, std::uint64_t total, bool package_leftover,
                                      bool receipt_exists);

// What the shared download workers tell their caller. Each hook is optional and called on a worker.
struct ParallelDownloadHooks {
    // Before a file's download starts.
    std::function<void(std::size_t index)> starting;
    // (the file's manifest path, files done, bytes done over all files) while bytes arrive and once
    // per finished file; a file that succeeds counts exactly its size.
    std::function<void(std::string_view path, std::uint64_t files_done, std::uint64_t bytes_done)> progress;
    // A file's outcome, before it is counted done; true stops the other workers.
    std::function<bool(std::size_t index, const GameTaskStatus& result)> finished;
};

// Downloads the jobs on min(jobs, 8) workers, each reading a stop flag that a watcher sets from the
// cancel flag every 50 ms (or that a finished hook sets). Gives each job's outcome, none for a job
// never started.
[[nodiscard]] std::vector<std::optional<GameTaskStatus>> download_in_parallel(
    const Manifest& manifest, std::span<const DownloadTarget> jobs, const std::atomic<bool>& cancel,
    BetaAccess* access, const download::DownloadSeams& seams, const ParallelDownloadHooks& hooks);

// The per-file phase: min(files, 8) workers, each file stamped once it is in place. The first
// failure other than a cancellation stops the rest; a set cancel flag gives Cancelled.
[[nodiscard]] GameTaskStatus download_files(const std::filesystem::path& game_root, const Manifest& manifest,
                                            std::span<const DownloadTarget> jobs, SyncProgress& progress,
                                            const std::atomic<bool>& cancel, BetaAccess* access,
                                            stamps::FileStamps& stamps, const download::DownloadSeams& seams = {});

// Blocking, on the caller's job thread, which holds the game-folder lock of the root.
[[nodiscard]] GameTaskResult<SyncOutcome> sync_game_files(const std::filesystem::path& game_root,
                                                          SyncProgress& progress, const std::atomic<bool>& cancel,
                                                          BetaAccess* access, const SyncSeams& seams = {});

}  // namespace zorv::game::sync
