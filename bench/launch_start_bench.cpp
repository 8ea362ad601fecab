// One launch as "start_launch" starts it, for an offline account on an installed game root whose
// manifest ZORV_GAME_MANIFEST_URL serves: the manifest fetched, the stamped check of every file,
// the natives unpacked again, the receipt written, the classpath and command built and the game
// (the fake game, which exits at once) started. Exits once the game process has started. Prints
//   {"seconds":S}   from the call to the log line of the started game
//
// Usage: launch_start_bench --root DIR   (ZORV_DATA_ROOT chooses the launcher's data folder)

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "bench_host.hpp"
#include "core/core.hpp"
#include "launch/launch.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the launch's last word: the started game, or a failure.
class WatchingHost final : public BenchHost {
public:
    void emit_event(zorv::Event, const nlohmann::ordered_json& payload) override {
        const std::string type = payload.value("type", "");
        const bool started = type == "log" && payload.value("text", "") == "INFO Game process started";
        if (!started && type != "failed") return;
        std::lock_guard lock(mutex_);
        ended_at_ = Clock::now();
        outcome_ = payload;
        ended_.notify_all();
    }
    std::pair<nlohmann::ordered_json, Clock::time_point> wait() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return !outcome_.is_null(); });
        return {outcome_, ended_at_};
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    nlohmann::ordered_json outcome_;
    Clock::time_point ended_at_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--root") root = argv[i + 1];
    if (root.empty()) {
        std::cerr << "usage: launch_start_bench --root DIR\n";
        return 2;
    }
    zorv::config::Config config;
    config.gameRoot = root;
    zorv::accounts::AccountStore store;
    store.accounts.push_back(zorv::accounts::Account{"Bench", "0", "0", "0", zorv::accounts::AccountKind::offline});
    store.current_name = "Bench";
    auto core = std::make_shared<zorv::Core>(config, store);
    auto host = std::make_shared<WatchingHost>();

    const auto started = Clock::now();
    if (auto refused = zorv::launch::start_launch(core, host, std::nullopt, std::nullopt); !refused) {
        std::cerr << "launch_start_bench: refused: " << refused.error().code << "\n";
        return 1;
    }
    const auto [outcome, at] = host->wait();
    if (outcome["type"] == "failed") {
        std::cerr << "launch_start_bench: " << outcome.dump() << "\n";
        return 1;
    }
    std::cout << "{\"seconds\":" << std::chrono::duration<double>(at - started).count() << "}\n";
    core->jobs.stop();
    return 0;
}
