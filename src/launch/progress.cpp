/*
 * Passes the sync's reports on as launch log lines and launch events, with one time gate shared by
 * all three kinds of progress. Each progress method wraps its event in a lambda for offer, which
 * drops it or runs it under the mutex, so names are copied and percentages computed only for
 * reports that pass. Log lines skip the gate.
 */
#include "launch/progress.hpp"

#include "launch_log/launch_event.hpp"
#include "launch_log/launch_log.hpp"

namespace zorv::launch {

std::uint32_t rounded_percent(std::uint64_t bytes, std::uint64_t total) {
    if (total == 0) return 0;
    // The 128-bit type keeps bytes * 100 from overflowing. Half of total rounds to the nearest: 2
    // of 3 gives (200 + 1) / 3 = 67.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * 100 + total / 2;
    const unsigned __int128 percent = scaled / total;
    return percent > 100 ? 100 : static_cast<std::uint32_t>(percent);
}

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// last_ is computed by calling now_, so now_ must stay declared before last_ in the class.
LaunchProgress::LaunchProgress(Host& host, Core& core, Clock now)
    : host_(host), core_(core), now_(now ? std::move(now) : Clock(&std::chrono::steady_clock::now)),
      last_(now_() - progress_interval) {}

void LaunchProgress::log_info(std::string_view text) { launch_log::log_info(host_, core_, text); }

void LaunchProgress::log_warn(std::string_view text) { launch_log::log_warn(host_, core_, text); }

template <typename Publish>
void LaunchProgress::offer(bool ends_count, Publish&& publish) {
    std::lock_guard lock(mutex_);
    // A report that ends its count leaves last_ alone, so it doesn't delay the first report of the
    // next count.
    if (!ends_count) {
        const auto now = now_();
        if (now - last_ < progress_interval) return;
        last_ = now;
    }
    publish();
}

void LaunchProgress::check_progress(std::uint64_t done, std::uint64_t total, std::string_view path) {
    offer(done == total, [&] {
        launch_log::publish_launch_event(host_, core_,
                                         launch_log::CheckEvent{done, total, std::string(file_name_of(path))});
    });
}

void LaunchProgress::download_progress(std::string_view path, std::uint64_t files_done, std::uint64_t files_total,
                                       std::uint64_t bytes_done, std::uint64_t bytes_total) {
    // Files decide the end here, not bytes.
    offer(files_done == files_total, [&] {
        launch_log::publish_launch_event(
            host_, core_,
            launch_log::DownloadEvent{rounded_percent(bytes_done, bytes_total), std::string(file_name_of(path)),
                                      files_done, files_total, bytes_done, bytes_total});
    });
}

void LaunchProgress::package_progress(game::sync::PackageStage stage, std::uint64_t done, std::uint64_t total) {
    const launch_log::PackageStage shown = stage == game::sync::PackageStage::Download
                                               ? launch_log::PackageStage::download
                                               : launch_log::PackageStage::extract;
    offer(done == total, [&] {
        launch_log::publish_launch_event(host_, core_,
                                         launch_log::PackageEvent{shown, rounded_percent(done, total), done, total});
    });
}

}  // namespace zorv::launch
