#pragma once

// Private to src/game: the rate limit of the check's and the repair's progress events.

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <mutex>
#include <optional>

namespace zorv::game::detail {

inline constexpr std::chrono::milliseconds event_interval{60};

// Lets at most one progress event through per interval, and always the one that ends a count.
class EventThrottle {
public:
    explicit EventThrottle(std::chrono::steady_clock::time_point start) : last_(start) {}

    // Runs send under the throttle's lock, so the events that pass go out in order.
    template <typename Send>
    void offer(bool ends_count, Send&& send) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!ends_count && now - last_ < event_interval) return;
        last_ = now;
        send();
    }

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_;
};

// done of total as a whole percentage; none when there is nothing to count.
[[nodiscard]] inline std::optional<std::uint64_t> percent_of(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return std::nullopt;
    return std::min(done, total) * 100 / total;
}

}  // namespace zorv::game::detail
