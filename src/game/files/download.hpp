#pragma once

// The one verified, resumable download: game files, the full package and the launcher's
// installer all come through download_file, and nothing reaches its target unverified.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "game/beta/beta.hpp"
#include "game/common/errors.hpp"
#include "game/manifest/manifest.hpp"
#include "net/net.hpp"

namespace zorv::game {

struct DownloadJob {
    std::string url;  // absolute (resolved against the manifest's baseUrl where it came from one)
    std::filesystem::path target;
    std::string sha256;  // as the manifest or feed gives it; letter case does not matter
    std::string label;   // names the file in messages
    std::uint64_t size = 0;
};

}  // namespace zorv::game

namespace zorv::game::download {

// (bytes of the file present so far, including kept ones; the job's size)
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Called before anything is created or replaced; its failure ends the download.
using PreWriteCheck = std::function<GameTaskStatus()>;

[[nodiscard]] GameTaskStatus always_passes();

// What a download waits with, renames with and asks through. Production uses the defaults;
// tests shorten the waits and simulate busy targets.
struct DownloadSeams {
    const net::HttpClient* client = nullptr;  // the shared client when null
    // A body may take as long as it needs while it keeps arriving.
    net::InactivityLimit inactivity{};
    std::function<void(std::chrono::milliseconds)> pause;  // sleeps when empty
    // Gives the error of rename(2) from, to; rename(2) itself when empty.
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
};

inline constexpr int download_attempts = 3;
inline constexpr std::chrono::milliseconds attempt_pause{250};  // times the attempt's number
inline constexpr int replace_tries = 10;


// Blocks until the verified file is in place or the download has failed. The stop flag is only
// read; a stop keeps the bytes so far for the next run.
[[nodiscard]] GameTaskStatus download_file(const DownloadJob& job, const Progress& progress,
                                           const PreWriteCheck& pre_write_check, const std::atomic<bool>& stop,
                                           BetaAccess* access = nullptr, const DownloadSeams& seams = {});

// Beside the target: "<name>.<sha256 in lower case>.download". Its length is the saved progress.
[[nodiscard]] std::filesystem::path temp_download_path(const std::filesystem::path& target, std::string_view sha256);

// A regular file of that size and SHA-256 (either letter case); an error when it cannot be read.
[[nodiscard]] std::expected<bool, std::error_code> verify_file(const std::filesystem::path& path,
                                                               std::string_view sha256, std::uint64_t size);
[[nodiscard]] bool is_file_verified(const std::filesystem::path& path, std::string_view sha256, std::uint64_t size);
// 64 lower-case hex digits.
[[nodiscard]] std::expected<std::string, std::error_code> file_sha256(const std::filesystem::path& path);

// Renames over the target, waiting out a target that is briefly held open (Replace after ten tries).
[[nodiscard]] GameTaskStatus replace_with_retry(const std::filesystem::path& temporary,
                                                const std::filesystem::path& target,
                                                const DownloadSeams& seams = {});

// Usable: real folders down to a regular file (or the root itself); Missing: something does not
// exist; Redirected: a symbolic link on the way; Blocked: something in the way is not a folder
// or the path is not a regular file.
enum class GamePathState { Usable, Missing, Redirected, Blocked };

[[nodiscard]] std::expected<GamePathState, std::error_code> classify_game_path(const std::filesystem::path& game_root,
                                                                              const std::filesystem::path& path);
// Refuses to write through a symbolic link or into something that is not a folder.
[[nodiscard]] GameTaskStatus guard_game_path(const std::filesystem::path& game_root, const std::filesystem::path& path);
// The guard for the target and then for its temporary download.
[[nodiscard]] GameTaskStatus guard_download_paths(const std::filesystem::path& game_root,
                                                  const std::filesystem::path& target, std::string_view sha256);

}  // namespace zorv::game::download
