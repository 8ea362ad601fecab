#include "core/taskbar.hpp"

#include <algorithm>

namespace zorv {

void TaskbarProgressState::set(Host& host, TaskbarProgress progress) {
    using Kind = TaskbarProgress::Kind;
    if (progress.kind == Kind::failed && host.main_window_focused().value_or(false)) progress = TaskbarProgress::none();
    if (progress.kind != Kind::percent) progress.percent = 0;

    // The lock spans the send, so two jobs can't interleave compare and send; the host never waits
    // on the main loop, so holding it there is safe.
    std::lock_guard lock(mutex_);
    if (progress == remembered_) return;
    bool accepted = false;
    switch (progress.kind) {
        case Kind::none: accepted = host.show_taskbar_progress(TaskbarStatus::none, std::nullopt); break;
        case Kind::busy: accepted = host.show_taskbar_progress(TaskbarStatus::indeterminate, std::nullopt); break;
        case Kind::percent:
            accepted = host.show_taskbar_progress(TaskbarStatus::normal,
                                                  static_cast<double>(std::min<std::uint64_t>(progress.percent, 100)));
            break;
        case Kind::failed: accepted = host.show_taskbar_progress(TaskbarStatus::error, 100.0); break;
    }
    // A refused update is not remembered, so the next call tries again.
    if (accepted) remembered_ = progress;
}

void TaskbarProgressState::on_focused(Host& host) {
    if (remembered().kind == TaskbarProgress::Kind::failed) set(host, TaskbarProgress::none());
}

void TaskbarProgressState::forget() {
    std::lock_guard lock(mutex_);
    remembered_ = TaskbarProgress::none();
}

TaskbarProgress TaskbarProgressState::remembered() {
    std::lock_guard lock(mutex_);
    return remembered_;
}

TaskbarProgressState& taskbar_progress() {
    static TaskbarProgressState state;
    return state;
}

}  // namespace zorv
