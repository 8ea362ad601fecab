#pragma once

// The launch's SyncProgress: what the game-file sync reports during a launch or an early
// preparation becomes launch log lines and "check", "download" and "package" launch events, at
// most one progress event per 60 ms except the last of each count.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "game/install/sync.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::launch {

inline constexpr std::chrono::milliseconds progress_interval{60};

// bytes of total as a whole percentage, rounded to the nearest and at most 100; 0 for no total.
[[nodiscard]] std::uint32_t rounded_percent(std::uint64_t bytes, std::uint64_t total);

// The part of a manifest path after its last "/".
[[nodiscard]] std::string_view file_name_of(std::string_view path);

class LaunchProgress final : public game::sync::SyncProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The throttle starts a full interval in the past, so the first report always passes.
    LaunchProgress(Host& host, Core& core, Clock now = {});

    void log_info(std::string_view text) override;
    void log_warn(std::string_view text) override;
    void check_progress(std::uint64_t done, std::uint64_t total, std::string_view path) override;
    void download_progress(std::string_view path, std::uint64_t files_done, std::uint64_t files_total,
                           std::uint64_t bytes_done, std::uint64_t bytes_total) override;
    void package_progress(game::sync::PackageStage stage, std::uint64_t done, std::uint64_t total) override;

private:
    // Publishes under the throttle's lock, so the events that pass reach the page in order: a report
    // that ends its count always, any other only when the interval has passed since the last one.
    template <typename Publish>
    void offer(bool ends_count, Publish&& publish);

    Host& host_;
    Core& core_;
    Clock now_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace zorv::launch
