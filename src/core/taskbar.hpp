#pragma once

#include <cstdint>
#include <mutex>

#include "core/host.hpp"

namespace zorv {

// What the main window's taskbar entry shows for the running job.
struct TaskbarProgress {
    enum class Kind { none, busy, percent, failed };
    Kind kind = Kind::none;
    std::uint64_t percent = 0;  // only for Kind::percent; shown as at most 100

    [[nodiscard]] static TaskbarProgress none() { return {}; }
    [[nodiscard]] static TaskbarProgress busy() { return {Kind::busy, 0}; }
    [[nodiscard]] static TaskbarProgress at(std::uint64_t percent) { return {Kind::percent, percent}; }
    [[nodiscard]] static TaskbarProgress failed() { return {Kind::failed, 0}; }
    bool operator==(const TaskbarProgress&) const = default;
};

// The last progress the desktop accepted, shared by every job (one taskbar entry). Sends only
// changes, so jobs may report as often as they like.
class TaskbarProgressState {
public:
    // A failure is not shown while the window has the focus: the user is already looking.
    void set(Host& host, TaskbarProgress progress);
    // The window gained the focus: a failure shown meanwhile has been seen.
    void on_focused(Host& host);
    // The window is going away; whatever comes next is sent afresh.
    void forget();
    [[nodiscard]] TaskbarProgress remembered();

private:
    std::mutex mutex_;
    TaskbarProgress remembered_;
};

// The process's one taskbar entry.
[[nodiscard]] TaskbarProgressState& taskbar_progress();

inline void set_taskbar_progress(Host& host, TaskbarProgress progress) { taskbar_progress().set(host, progress); }

}  // namespace zorv
