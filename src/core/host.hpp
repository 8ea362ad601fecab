#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv {

// The events the back end sends to the page, each with its wire name.
enum class Event {
    launch,            // "launch-event": a LaunchEvent, tagged by "type"
    accounts_changed,  // "accounts-changed": the whole AccountsView
    repair,            // "repair-event"
    directory,         // "directory-event"
    update,            // "update-event"
    music,             // "music-event"
    session_ended,     // "session-ended": the SessionSummary
    window_leaving,    // "window-leaving": true or false
    close_blocked,     // "close-blocked": no payload
};

inline constexpr Event all_events[] = {Event::launch,  Event::accounts_changed, Event::repair,
                                       Event::directory, Event::update,       Event::music,
                                       Event::session_ended, Event::window_leaving, Event::close_blocked};

[[nodiscard]] std::string_view event_name(Event event);

// How the taskbar shows a job: nothing, busy without a fraction, a percentage, or an error.
enum class TaskbarStatus { none, indeterminate, normal, error };

// What the launcher needs of the application around it (the web-view shell in the program, a
// stand-in in tests). Every member may be called from any thread and, but for the dialog, never
// waits on the main loop.
class Host {
public:
    virtual ~Host() = default;

    // Runs the body on the blocking pool. `on_done` gets the failure text when the body threw or
    // could not be started, none otherwise; it may run on any thread.
    virtual void spawn_blocking(std::function<void()> body,
                                std::function<void(std::optional<std::string> failure)> on_done) = 0;

    // Sends the event to the page; events arrive in the order they were emitted.
    virtual void emit_event(Event event, const nlohmann::ordered_json& payload) = 0;

    // The desktop's default handler for a URL or a path; the error's text on failure.
    [[nodiscard]] virtual std::expected<void, std::string> open_with_default_handler(const std::string& target) = 0;
    // Asks the file manager to show the file selected in its folder.
    [[nodiscard]] virtual std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& path) = 0;

    // The main window's taskbar progress. Gives false when the desktop did not take it.
    [[nodiscard]] virtual bool show_taskbar_progress(TaskbarStatus status, std::optional<double> percent) = 0;
    // Whether the main window has the focus; none when there is no such window.
    [[nodiscard]] virtual std::optional<bool> main_window_focused() const = 0;

    // Each dialog's window title says what it is for, in the page's words (empty: the desktop's
    // default), as the page sends it.

    // The desktop's folder dialog, with no start folder set: the chosen folder, or none when it was
    // cancelled. Waits for the player, so only the blocking pool may call it.
    [[nodiscard]] virtual std::optional<std::string> pick_folder(const std::string& title) = 0;

    // The desktop's open-file dialog with one filter (its name, the extensions without dots): the
    // chosen file's path, or none when it was cancelled. Waits like pick_folder. A stand-in without
    // dialogs answers as cancelled.
    [[nodiscard]] virtual std::optional<std::string> pick_file(const std::string& title, const std::string& filter_name,
                                                               const std::vector<std::string>& extensions) {
        (void)title;
        (void)filter_name;
        (void)extensions;
        return std::nullopt;
    }

    // The same dialog letting the player choose several files: their paths in the order chosen, or
    // none when it was cancelled. A stand-in without dialogs answers as cancelled.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> pick_files(const std::string& title,
                                                                             const std::string& filter_name,
                                                                             const std::vector<std::string>& extensions) {
        (void)title;
        (void)filter_name;
        (void)extensions;
        return std::nullopt;
    }

    // The desktop's save dialog with one filter (its name, the extensions without dots) and a
    // suggested file name, starting in `start_folder` (empty: where the desktop puts it): the
    // chosen path, or none when it was cancelled. Waits like pick_folder. A stand-in without
    // dialogs answers as cancelled.
    [[nodiscard]] virtual std::optional<std::string> save_file(const std::string& title, const std::string& filter_name,
                                                               const std::vector<std::string>& extensions,
                                                               const std::string& default_name,
                                                               const std::filesystem::path& start_folder) {
        (void)title;
        (void)filter_name;
        (void)extensions;
        (void)default_name;
        (void)start_folder;
        return std::nullopt;
    }

    // A second web-view window on an outside address (the Microsoft sign-in page): no command
    // transport, and with a private session nothing of it outlives the window. `on_closed` runs
    // (on any thread) when the window is asked to close or is destroyed. Only for worker threads:
    // it waits for the main loop. A stand-in without windows refuses.
    struct WebWindow {
        std::string label;
        std::string url;
        std::string title;
        int width = 0;
        int height = 0;
        bool private_session = true;
        std::string document_start_script;  // main frame, before the page's own scripts
        // Main thread, each may be empty. A navigation about to start (any frame): false refuses it.
        std::function<bool(const std::string& url)> on_navigation;
        // A response about to load, and whether it is the main frame's document: false refuses it.
        std::function<bool(const std::string& url, bool main_frame)> on_response;
        // A window the page wants to open: true loads it in this window instead, false refuses it.
        std::function<bool(const std::string& url)> on_new_window;
    };
    [[nodiscard]] virtual std::expected<void, std::string> open_web_window(const WebWindow& window,
                                                                           std::function<void()> on_closed) {
        (void)window;
        (void)on_closed;
        return std::unexpected(std::string("this host opens no windows"));
    }
    // Closes the window when it still exists; any thread.
    virtual void close_window(const std::string& label) { (void)label; }
    // Whether a window of that label exists, and bringing it to the front; any thread.
    [[nodiscard]] virtual bool window_exists(const std::string& label) const {
        (void)label;
        return false;
    }
    virtual void focus_window(const std::string& label) { (void)label; }

    // Asks the application to end its run with the code, as when the window closes. False when
    // there is no application to ask (a stand-in without one).
    [[nodiscard]] virtual bool request_exit(int code) {
        (void)code;
        return false;
    }
};

}  // namespace zorv
