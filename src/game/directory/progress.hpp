#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "game/directory/directory.hpp"

namespace zorv::game::directory {

// One change's progress: events to the page and the taskbar. Copying reports come once per
// chunk; at most one of them every 60 ms reaches the page.
class DirectoryProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DirectoryProgress(Host& host, Clock clock = std::chrono::steady_clock::now);

    // "preparing": the taskbar turns busy and the clock starts.
    void start();
    void report(DirectoryStage stage, std::uint64_t done, std::uint64_t total);

    static constexpr std::chrono::milliseconds copying_interval{60};

private:
    Host& host_;
    Clock clock_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace zorv::game::directory
