#pragma once

// The launch-time sync against the fake files mirror: a recording progress sink and a fixture that
// points the stable manifest at the fake and installs, copies and damages game roots.

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "game/install/sync.hpp"
#include "mirror_fixture.hpp"

namespace zorv::game {

// What the launch would show, kept for the test to read. Serialised: downloads report from workers.
class RecordingProgress final : public sync::SyncProgress {
public:
    struct Package {
        sync::PackageStage stage;
        std::uint64_t done, total;
    };

    void log_info(std::string_view text) override { add("INFO " + std::string(text)); }
    void log_warn(std::string_view text) override { add("WARN " + std::string(text)); }
    // A sink slow with some reports: one that lingers over an odd count lets the next count
    // overtake it, unless the workers report in the order they counted.
    std::chrono::milliseconds odd_count_stall{0};

    void check_progress(std::uint64_t done, std::uint64_t total, std::string_view) override {
        stall(done);
        std::lock_guard lock(mutex_);
        checks_.emplace_back(done, total);
    }
    void download_progress(std::string_view, std::uint64_t files_done, std::uint64_t files_total,
                           std::uint64_t bytes_done, std::uint64_t bytes_total) override {
        stall(files_done);
        std::lock_guard lock(mutex_);
        downloads_.emplace_back(files_done, files_total, bytes_done, bytes_total);
    }
    void package_progress(sync::PackageStage stage, std::uint64_t done, std::uint64_t total) override {
        std::lock_guard lock(mutex_);
        packages_.push_back({stage, done, total});
    }

    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines without the per-file "Downloading i/n: path" ones, whose order is the workers'.
    [[nodiscard]] std::vector<std::string> main_lines() const {
        std::vector<std::string> out;
        for (auto& line : lines())
            if (!(line.starts_with("INFO Downloading ") && line.find(": ") != std::string::npos)) out.push_back(line);
        return out;
    }
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> checks() const {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    [[nodiscard]] std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>> downloads() const {
        std::lock_guard lock(mutex_);
        return downloads_;
    }
    [[nodiscard]] std::vector<Package> packages() const {
        std::lock_guard lock(mutex_);
        return packages_;
    }

private:
    void stall(std::uint64_t count) const {
        if (count % 2 == 1) std::this_thread::sleep_for(odd_count_stall);
    }
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> checks_;
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>> downloads_;
    std::vector<Package> packages_;
};

class SyncTest : public MirrorTest {
protected:
    void SetUp() override {
        MirrorTest::SetUp();
        if (HasFatalFailure()) return;
        manifest_url.emplace("ZORV_GAME_MANIFEST_URL", fake->http_origin() + std::string(manifest_path));
        // Retries wait in the real world; here the test would only wait longer.
        seams.download.pause = [](std::chrono::milliseconds) {};
    }

    GameTaskResult<sync::SyncOutcome> run_sync(RecordingProgress& progress, BetaAccess* access = nullptr) {
        return sync::sync_game_files(root(), progress, cancel, access, seams);
    }

    // A sync that must succeed; its log for the asking.
    std::unique_ptr<RecordingProgress> synced() {
        auto progress = std::make_unique<RecordingProgress>();
        const auto outcome = run_sync(*progress);
        EXPECT_TRUE(outcome) << fmt_game_task_error(outcome.error());
        return progress;
    }

    // Generates a release into folder/<name> and loads it into the mirror.
    void load_release(const std::string& name, fakes::ReleaseOptions options) {
        auto generated = fakes::generate_release(folder / name, options);
        ASSERT_TRUE(generated) << generated.error();
        ASSERT_EQ(control("POST", "/_control/game/load", {{"name", name}, {"dir", (folder / name).string()}}).status, 200);
    }

    void select(const std::string& name) {
        ASSERT_EQ(control("POST", "/_control/game/select", {{"stable", name}}).status, 200);
    }

    [[nodiscard]] std::vector<std::string> object_requests() const {
        std::vector<std::string> out;
        for (const auto& request : fake->requests())
            if (request.path.starts_with("/objects/")) out.push_back(request.path);
        return out;
    }

    [[nodiscard]] std::size_t package_requests() const {
        std::size_t count = 0;
        for (const auto& request : fake->requests()) count += request.path.starts_with("/bootstrap/");
        return count;
    }

    [[nodiscard]] bool intact(std::string_view path) const {
        const ManifestFile& entry = file(path);
        return download::is_file_verified(root() / entry.path, entry.sha256, entry.size);
    }

    [[nodiscard]] mode_t mode_of(std::string_view path) const {
        struct stat status {};
        ::stat((root() / path).c_str(), &status);
        return status.st_mode & 07777;
    }

    static constexpr std::string_view manifest_path = "/game/linux-x64/stable-runtime/manifest.json";
    std::optional<testing::ScopedEnv> manifest_url;
    sync::SyncSeams seams;
    std::atomic<bool> cancel{false};
};

}  // namespace zorv::game
