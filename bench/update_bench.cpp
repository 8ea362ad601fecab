// One self-update as the launcher runs it: the check against ZORV_UPDATE_URL, then start_update,
// which downloads the installer into the cache under ZORV_DATA_ROOT (hashing while it downloads),
// checks it, replaces the file APPIMAGE names and starts the restart script. Prints how long the
// update took from start_update to "restarting", and what the progress events looked like, as JSON.
// Usage: update_bench

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_host.hpp"
#include "core/core.hpp"
#include "support/self_update.hpp"
#include "support/update.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the update's events with the time they came.
class UpdateHost : public BenchHost {
public:
    void emit_event(zorv::Event event, const nlohmann::ordered_json& payload) override {
        if (event != zorv::Event::update) return;
        std::lock_guard lock(mutex_);
        events_.push_back({payload, Clock::now()});
        if (payload["type"] != "progress") changed_.notify_all();
    }
    struct Seen {
        nlohmann::ordered_json payload;
        Clock::time_point at;
    };
    std::vector<Seen> wait_for_end() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] {
            return !events_.empty() && events_.back().payload["type"] != "progress" &&
                   events_.back().payload["type"] != "verifying";
        });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> events_;
};

}  // namespace

int main() {
    auto host = std::make_shared<UpdateHost>();
    zorv::Core core({}, {});
    const auto found = zorv::support::check_for_update(*host, core);
    if (!found || !*found) {
        std::cerr << "update_bench: the feed offers no update\n";
        return 1;
    }
    const auto started = Clock::now();
    // The restart waits for this process, and the exit request only has to be noted.
    auto begun = zorv::support::start_update(host, core, {.wait_pid = ::getpid(), .request_exit = [](int) { return true; },
                                                          .exit_pause = std::chrono::milliseconds(0)});
    if (!begun) {
        std::cerr << "update_bench: " << begun.error().code << "\n";
        return 1;
    }
    const auto events = host->wait_for_end();
    core.jobs.stop();
    if (events.back().payload["type"] != "restarting") {
        std::cerr << "update_bench: " << events.back().payload.dump() << "\n";
        return 1;
    }
    std::size_t progress = 0;
    double shortest_gap_ms = 1e9;
    std::optional<Clock::time_point> last;
    nlohmann::ordered_json last_progress;
    double final_gap_ms = 0;
    for (const auto& seen : events) {
        if (seen.payload["type"] != "progress") continue;
        const bool final = seen.payload["done"] == seen.payload["total"];
        if (last) {
            const double gap = std::chrono::duration<double, std::milli>(seen.at - *last).count();
            // The final report is never held back, so only the ones before it count for the limit.
            if (final) final_gap_ms = gap;
            else shortest_gap_ms = std::min(shortest_gap_ms, gap);
        }
        ++progress;
        last = seen.at;
        last_progress = seen.payload;
    }
    const double seconds = std::chrono::duration<double>(events.back().at - started).count();
    std::cout << nlohmann::ordered_json{{"seconds", seconds},
                                        {"progressEvents", progress},
                                        {"shortestGapMs", progress > 2 ? shortest_gap_ms : 0.0},
                                        {"finalGapMs", final_gap_ms},
                                        {"lastProgress", last_progress}}
                     .dump()
              << "\n";
    return 0;
}
