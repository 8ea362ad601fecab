// Times one step of the launch-time sync on a game root and prints it as JSON:
//   {"seconds":S,"files":N,"intact":K}
//
// Usage: sync_bench MODE --root DIR --manifest FILE [--package FILE]
//   hash      the launch-time check with no stamps, so every file is hashed; writes the stamps after
//   stamped   reads the stamps and checks every file, hashing only what changed
//   statwalk  one status query per manifest file: the floor under the stamped check
//   unpack    installs the full package FILE into the root
//   sync      the whole sync of the root against ZORV_GAME_MANIFEST_URL
//   check     the check job as "start_check" runs it (manifest from ZORV_GAME_MANIFEST_URL, every
//             file hashed, the report built and sent), timed from the start to its last event
//   start     nothing: the program's own start and exit, to set against a baseline's
// The manifest file is a release's manifest.json; its addresses are not used except by "sync".

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_host.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "game/files/stamps.hpp"
#include "game/install/bootstrap.hpp"
#include "game/install/sync.hpp"
#include "game/install/sync_check.hpp"
#include "game/repair/repair.hpp"

namespace {

using namespace zorv::game;
using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
    std::cerr << "sync_bench: " << message << "\n";
    return 1;
}

class QuietProgress final : public sync::SyncProgress {
public:
    void log_info(std::string_view) override {}
    void log_warn(std::string_view) override {}
    void check_progress(std::uint64_t, std::uint64_t, std::string_view) override {}
    void download_progress(std::string_view, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) override {}
    void package_progress(sync::PackageStage, std::uint64_t, std::uint64_t) override {}
};

// The application around the check job: events are only waited for, nothing is shown.
class QuietHost final : public BenchHost {
public:
    void emit_event(zorv::Event, const nlohmann::ordered_json& payload) override {
        const std::string type = payload.value("type", "");
        if (type != "checked" && type != "checkFailed" && type != "checkCancelled") return;
        std::lock_guard lock(mutex_);
        last_ = payload;
        ended_.notify_all();
    }

    nlohmann::ordered_json wait_for_end() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return !last_.is_null(); });
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    nlohmann::ordered_json last_;
};

std::size_t count_intact(const std::vector<FileVerdict>& verdicts) {
    return static_cast<std::size_t>(
        std::count_if(verdicts.begin(), verdicts.end(), [](const FileVerdict& verdict) { return verdict.intact; }));
}

void report(Clock::time_point started, std::size_t files, std::size_t intact) {
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << nlohmann::json{{"seconds", seconds}, {"files", files}, {"intact", intact}}.dump() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: sync_bench hash|stamped|statwalk|unpack|sync|check|start --root DIR --manifest FILE");
    const std::string mode = argv[1];
    if (mode == "start") {
        std::puts("{\"seconds\":0}");
        return 0;
    }
    std::filesystem::path root, manifest_file, package;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--root") == 0) root = argv[i + 1];
        else if (std::strcmp(argv[i], "--manifest") == 0) manifest_file = argv[i + 1];
        else if (std::strcmp(argv[i], "--package") == 0) package = argv[i + 1];
    }
    if (root.empty()) return fail("--root is required");

    std::atomic<bool> cancel{false};
    if (mode == "check") {
        zorv::config::Config config;
        config.gameRoot = std::filesystem::absolute(root).string();
        auto core = std::make_shared<zorv::Core>(config, zorv::accounts::AccountStore{});
        auto host = std::make_shared<QuietHost>();
        const auto started = Clock::now();
        if (auto refused = start_check(core, host); !refused) return fail(refused.error().code);
        const auto ended = host->wait_for_end();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (ended["type"] != "checked") return fail(ended.dump());
        const auto& result = ended["result"];
        std::cout << nlohmann::json{{"seconds", seconds}, {"files", result["total"]}, {"intact", result["ok"]}}.dump()
                  << "\n";
        return 0;
    }
    if (mode == "sync") {
        QuietProgress progress;
        const auto started = Clock::now();
        const auto outcome = sync::sync_game_files(root, progress, cancel, nullptr);
        if (!outcome) return fail(fmt_game_task_error(outcome.error()));
        report(started, outcome->manifest.files.size(), outcome->manifest.files.size());
        return 0;
    }

    std::ifstream in(manifest_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto manifest = manifest_from_json(text.str());
    if (!manifest) return fail("cannot read the manifest: " + manifest.error());
    const auto& files = manifest->files;

    if (mode == "hash" || mode == "stamped") {
        const auto started = Clock::now();
        auto stamps = mode == "hash" ? stamps::FileStamps() : stamps::read_file_stamps(root);
        const auto verdicts = check::check_files_in_sync(files, root, stamps, nullptr, cancel);
        if (!verdicts) return fail(fmt_game_task_error(verdicts.error()));
        report(started, files.size(), count_intact(*verdicts));
        stamps::write_file_stamps(stamps, root, files);
        return 0;
    }
    if (mode == "statwalk") {
        const auto started = Clock::now();
        std::size_t regular = 0;
        for (const auto& file : files) {
            struct statx status {};
            const std::filesystem::path target = root / file.path;
            if (::statx(AT_FDCWD, target.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) == 0 &&
                S_ISREG(status.stx_mode))
                ++regular;
        }
        report(started, files.size(), regular);
        return 0;
    }
    if (mode == "unpack") {
        if (!manifest->bootstrap || package.empty()) return fail("unpack needs a manifest with a package and --package");
        const auto staging = bootstrap::package_staging_path(bootstrap::package_zip_path(root, manifest->bootstrap->sha256));
        const auto started = Clock::now();
        const auto installed = bootstrap::install_full_package(root, package, staging, files, nullptr, nullptr, cancel);
        if (!installed) return fail(fmt_game_task_error(installed.error()));
        report(started, files.size(), files.size());
        return 0;
    }
    return fail("unknown mode " + mode);
}
