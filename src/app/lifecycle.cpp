/*
 * Decides what happens to the main window and the program when the user closes, quits or starts
 * the launcher again, and when a game takes over. Window events update the remembered placement or
 * are checked against the busy flags, and a running session leaves a tray icon behind instead of
 * ending the program. Hiding for a game destroys the window; bringing it back makes a new one, and
 * both take the same `leaving` lock so that they cannot overlap. Slow or delayed steps run on
 * threads owned by the object, which stops and joins them when it is destroyed.
 */
#include "app/lifecycle.hpp"

#include <cstdio>

#include "core/core.hpp"

namespace zorv::app {
namespace {

using enum BusyFlag;

// What a close request of the main window comes to, decided under the flags' lock.
enum class CloseOutcome { blocked, keep_running, close };

}  // namespace

// The comparison is exact, and every other language, including an empty or unknown one, gets the
// last pair.
TrayLabels tray_labels(std::string_view language) {
    if (language == "en_us") return {"Show launcher", "Quit launcher"};
    if (language == "ja_jp") return {"ランチャーを表示", "ランチャーを終了"};
    if (language == "zh_tw") return {"顯示啟動器", "結束啟動器"};
    return {"显示启动器", "退出启动器"};
}

WindowLifecycle::WindowLifecycle(std::shared_ptr<Core> core, Host& host, WindowShell& shell,
                                 std::filesystem::path placement_file, TaskbarProgressState& taskbar,
                                 LifecycleTimings timings)
    : core_(std::move(core)),
      host_(host),
      shell_(shell),
      taskbar_(taskbar),
      timings_(timings),
      placement_(std::move(placement_file)) {}

WindowLifecycle::~WindowLifecycle() {
    // A thread being joined may still start another (a bring-back starts the show fallback).
    for (;;) {
        // The list is swapped out so that the joins happen without threads_mutex_, which a thread
        // being joined needs if it starts another. Each round asks all threads to stop before the
        // vector's end joins them, so their waits end together; the loop is done once a round
        // finds the list empty.
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(threads_mutex_);
            threads.swap(threads_);
        }
        if (threads.empty()) break;
        for (auto& thread : threads) thread.request_stop();
    }
}

Verdict WindowLifecycle::on_window_event(std::string_view label, const WindowEvent& event) {
    if (label != main_window_label) return Verdict::proceed;
    switch (event.kind) {
        case WindowEvent::Kind::moved:
        case WindowEvent::Kind::resized: placement_.remember_window_placement(shell_); return Verdict::proceed;
        case WindowEvent::Kind::focused:
            if (event.focused) taskbar_.on_focused(host_);
            return Verdict::proceed;
        case WindowEvent::Kind::other: return Verdict::proceed;
        case WindowEvent::Kind::close_requested: break;
    }

    CloseOutcome outcome = CloseOutcome::close;
    {
        // The flags are read and closedDuringSession is set under one hold, so no job can start or
        // end in between. Directory or update work wins over a session: with both update and
        // session set, the close is blocked and the mark is not made. The hold ends before the
        // outcome is acted on.
        auto busy = core_->busy.hold();
        if (busy.is_set(directory) || busy.is_set(update)) {
            outcome = CloseOutcome::blocked;
        } else if (busy.is_set(session)) {
            busy.set(closedDuringSession);
            outcome = CloseOutcome::keep_running;
        }
    }
    switch (outcome) {
        case CloseOutcome::blocked:
            // Nothing is saved: the window stays where it is.
            if (shell_.main_window_state()) host_.emit_event(Event::close_blocked, nullptr);
            return Verdict::prevent;
        case CloseOutcome::keep_running: install_tray(); break;
        case CloseOutcome::close: break;
    }
    placement_.save_window_placement();
    return Verdict::proceed;
}

// An exit without a code is prevented while a session is running, which lets the program outlive
// its closed window.
Verdict WindowLifecycle::on_exit_requested(std::optional<int> code) {
    // An explicit code (the tray's quit, a restart into an update) is never refused.
    if (!code && core_->busy.is_set(session)) return Verdict::prevent;
    return Verdict::proceed;
}

void WindowLifecycle::on_exit() {
    placement_.save_window_placement();
    // Every job starts winding down now; the program waits for them once the loop has ended.
    core_->jobs.cancel_all();
}

void WindowLifecycle::on_second_instance() { spawn_bring_back(); }

void WindowLifecycle::on_tray_menu_event(const std::string& item_id) {
    if (item_id == "show")
        spawn_bring_back();
    else if (item_id == "quit")
        shell_.exit(0);
}

// Runs on its own thread because bring_back can sleep for as long as leaving_wait, which would
// hold up the caller.
void WindowLifecycle::spawn_bring_back() {
    start_thread([this](std::stop_token) { bring_back(); });
}

void WindowLifecycle::bring_back() {
    // Cleared first, as the launcher is wanted again and the earlier close no longer counts.
    core_->busy.clear(closedDuringSession);
    auto leaving = lock_leaving();
    (void)shell_.run_on_main([this] { remove_tray(); });
    // The wait polls until the old window is gone or the deadline passes, and the mark is reset
    // either way. The lock stays held throughout, so hide_for_game cannot start in the meantime.
    if (*leaving) {
        // The window destroyed for the game may still be going; a new one can't share its label.
        const auto deadline = std::chrono::steady_clock::now() + timings_.leaving_wait;
        while (shell_.main_window_state() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(timings_.leaving_poll);
        *leaving = false;
    }
    // Reached with a window when it was never destroyed, or when it outlasted the wait. The page
    // is told that it is not leaving after all, and the existing window is used instead of a
    // second one.
    if (shell_.main_window_state()) {
        emit_window_leaving(false);
        shell_.unminimize();
        shell_.show();
        shell_.focus();
        return;
    }
    if (auto made = shell_.recreate_main_window(); !made) {
        std::fprintf(stderr, "could not bring the launcher window back: %s\n", made.error().c_str());
        return;
    }
    (void)shell_.run_on_main([this] { restore_window_placement(); });
}

void WindowLifecycle::hide_for_game(const std::function<bool()>& still_running) {
    // The game is checked only once the lock is held, because it may have ended while waiting for
    // it. In that case the window is kept and the page is told to drop its leaving state;
    // otherwise the tray is requested before the window goes, so that there is a way back.
    auto leaving = lock_leaving();
    if (!still_running()) {
        emit_window_leaving(false);
        return;
    }
    *leaving = true;
    install_tray();
    placement_.save_window_placement();
    taskbar_.forget();
    (void)shell_.destroy();
}

void WindowLifecycle::emit_window_leaving(bool leaving) { host_.emit_event(Event::window_leaving, leaving); }

void WindowLifecycle::install_tray() {
    (void)shell_.run_on_main([this] { create_tray(); });
}

void WindowLifecycle::create_tray() {
    // Both a close during a session and hide_for_game ask for the tray, so a second request must
    // do nothing.
    if (shell_.has_tray(std::string(tray_id))) return;
    const std::string language = core_->config.lock()->language;
    TrayLabels labels = tray_labels(language);
    auto made = shell_.create_tray(TrayMenu{
        .id = std::string(tray_id),
        .tooltip = "Zorv Launcher",
        .items = {{"show", std::move(labels.show)}, {"quit", std::move(labels.quit)}},
        .on_item = [this](const std::string& item_id) { on_tray_menu_event(item_id); },
    });
    if (!made) std::fprintf(stderr, "could not create the tray icon: %s\n", made.error().c_str());
}

void WindowLifecycle::remove_tray() { shell_.remove_tray(std::string(tray_id)); }

void WindowLifecycle::restore_window_placement() {
    placement_.restore_window_placement(shell_);
    // The new window is shown after a delay even if nothing else has shown it by then.
    show_main_window_later();
}

void WindowLifecycle::show_main_window_later() {
    start_thread([this](std::stop_token stop) {
        if (pause(stop, timings_.show_fallback)) shell_.show();
    });
}

void WindowLifecycle::start_thread(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back(std::move(body));
}

bool WindowLifecycle::pause(std::stop_token stop, std::chrono::milliseconds duration) {
    std::unique_lock lock(pause_mutex_);
    // The predicate is always false, so a spurious wake-up does not shorten the pause; only the
    // timeout or a stop request ends it. True means that the full time passed without a stop, so a
    // thread stopped at shutdown does not show the window.
    pause_changed_.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

namespace {

std::mutex& lifecycle_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: the program's lifecycle and its threads last until the process ends.
std::shared_ptr<WindowLifecycle>& lifecycle_slot() {
    static auto* slot = new std::shared_ptr<WindowLifecycle>();
    return *slot;
}

}  // namespace

void set_window_lifecycle(std::shared_ptr<WindowLifecycle> lifecycle) {
    std::lock_guard lock(lifecycle_mutex());
    lifecycle_slot() = std::move(lifecycle);
}

// Returns a shared copy, so the caller's object stays alive even if the slot is replaced
// afterwards.
std::shared_ptr<WindowLifecycle> window_lifecycle() {
    std::lock_guard lock(lifecycle_mutex());
    return lifecycle_slot();
}

}  // namespace zorv::app
