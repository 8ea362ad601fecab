#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorv::shell {

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position&) const = default;
};

// Logical pixels.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// What is known of a window, as its last events told it. Readable from any thread, so callers off
// the main thread never wait on the main loop to ask (they may hold locks the main thread wants).
struct WindowState {
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool closing = false;      // destruction has begun
    Position outer_position;   // physical pixels
    Size inner_size;           // logical pixels
    int scale_factor = 1;
};

class WindowRegistry {
public:
    // Gives false when a window with that label exists already.
    [[nodiscard]] bool add(const std::string& label);
    void remove(const std::string& label);
    [[nodiscard]] bool exists(const std::string& label) const;
    [[nodiscard]] std::optional<WindowState> state(const std::string& label) const;
    // Changes the state under the lock; nothing when the window is gone.
    void update(const std::string& label, const std::function<void(WindowState&)>& change);
    [[nodiscard]] std::vector<std::string> labels() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, WindowState> windows_;
};

}  // namespace zorv::shell
