#pragma once

// The main window's life: closing it (refused while the game folder moves or an update installs,
// turned into running on with a tray icon during a game), exit requests, bringing it back after a
// game, from the tray or on a second start, and the fallback that shows it when the page doesn't.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/placement.hpp"
#include "app/window_shell.hpp"
#include "base/locked.hpp"
#include "core/host.hpp"
#include "core/taskbar.hpp"

namespace zorv {
struct Core;
}

namespace zorv::app {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view tray_id = "zorv";

struct TrayLabels {
    std::string show;
    std::string quit;
};

// The tray menu's words in the configured language; anything unknown gets Simplified Chinese.
[[nodiscard]] TrayLabels tray_labels(std::string_view language);

struct WindowEvent {
    enum class Kind { moved, resized, close_requested, focused, other };
    Kind kind = Kind::other;
    bool focused = false;  // focused: gained (true) or lost
};

// Whether the shell goes on with a close or an exit it asked about.
enum class Verdict { proceed, prevent };

struct LifecycleTimings {
    std::chrono::milliseconds show_fallback{5000};  // the page normally shows the window long before
    std::chrono::milliseconds leaving_wait{3000};   // how long a bring-back waits for the old window to go
    std::chrono::milliseconds leaving_poll{20};
};

class WindowLifecycle {
public:
    WindowLifecycle(std::shared_ptr<Core> core, Host& host, WindowShell& shell, std::filesystem::path placement_file,
                    TaskbarProgressState& taskbar = taskbar_progress(), LifecycleTimings timings = {});
    // Stops and joins its threads (only tests end a lifecycle; the program's lives to the end).
    ~WindowLifecycle();
    WindowLifecycle(const WindowLifecycle&) = delete;
    WindowLifecycle& operator=(const WindowLifecycle&) = delete;

    // Main thread, for every window's events; only "main" matters.
    [[nodiscard]] Verdict on_window_event(std::string_view label, const WindowEvent& event);
    // Main thread. An exit without a code (the last window went) waits for the game to end.
    [[nodiscard]] Verdict on_exit_requested(std::optional<int> code);
    void on_exit();
    void on_second_instance();
    void on_tray_menu_event(const std::string& item_id);

    void spawn_bring_back();
    // Off the main thread: it waits for the old window to go and for the new one to be made.
    void bring_back();

    // The game's window is up: under the leaving flag, when the game still runs, the tray icon
    // replaces the window (placement saved, taskbar progress forgotten); else "window-leaving" false.
    void hide_for_game(const std::function<bool()>& still_running);

    void emit_window_leaving(bool leaving);
    // The flag saying the launcher destroyed its window for a running game; held by a bring-back
    // for its whole run, so bring-backs and the game-window watcher's hide step never overlap.
    [[nodiscard]] Locked<bool>::Access lock_leaving() { return leaving_.lock(); }

    void install_tray();
    void create_tray();  // main thread
    void remove_tray();  // main thread

    // Main thread, on a freshly made "main": its placement, then the show fallback.
    void restore_window_placement();
    void show_main_window_later();

    [[nodiscard]] WindowPlacement& placement() { return placement_; }
    // The window operations, for the game's watchers (destroying "main" for the game, the exit at
    // its end when the window was closed meanwhile).
    [[nodiscard]] WindowShell& shell() { return shell_; }

private:
    void start_thread(std::function<void(std::stop_token)> body);
    // Waits up to the pause; false when the lifecycle is ending.
    bool pause(std::stop_token stop, std::chrono::milliseconds duration);

    std::shared_ptr<Core> core_;
    Host& host_;
    WindowShell& shell_;
    TaskbarProgressState& taskbar_;
    LifecycleTimings timings_;
    WindowPlacement placement_;
    Locked<bool> leaving_;

    std::mutex pause_mutex_;
    std::condition_variable_any pause_changed_;
    std::mutex threads_mutex_;
    std::vector<std::jthread> threads_;  // last: joined before anything they use goes
};

// The program's lifecycle, set once at start-up, for the jobs that hide and bring back the window
// (the game-window and game-process watchers). Null before start-up and in tests.
void set_window_lifecycle(std::shared_ptr<WindowLifecycle> lifecycle);
[[nodiscard]] std::shared_ptr<WindowLifecycle> window_lifecycle();

}  // namespace zorv::app
