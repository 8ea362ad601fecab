#pragma once

// The web-view application shell: windows hosting a web view on GTK 3 + WebKitGTK 4.1, the
// page's embedded assets, commands from the page and events to it, custom URI schemes, single
// instance, tray, taskbar progress, file dialogs and the desktop opener. It knows nothing of the
// application it runs: the application hands it a context and its handlers.
//
// Threads: handlers run on the main thread. Functions marked "any thread" may be called from
// anywhere; they never wait on the main loop, except the dialogs and window creation, which block
// their (non-main) caller until the main loop has answered.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/call.hpp"
#include "shell/desktop.hpp"
#include "shell/scheme_request.hpp"
#include "shell/transport.hpp"
#include "shell/window_registry.hpp"

namespace zorv::shell {

using Status = std::expected<void, std::string>;

struct WindowConfig {
    std::string label;
    std::string url;  // a path among the embedded assets ("index.html", query allowed)
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<std::pair<int, int>> min_size;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool resizable = true;
    bool centered = true;
    bool file_drop = false;  // false: files dropped on the window reach the page as DOM drag events
};

// An RGBA picture, 4 bytes a pixel, rows without padding.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

struct Context {
    std::string identifier;      // reverse-domain application id; also the bus name of the single-instance guard
    std::string desktop_id;      // "name.desktop", for the taskbar progress
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    std::span<const EmbeddedAsset> assets;
    std::optional<Icon> window_icon;
    std::filesystem::path storage_folder;  // the page's web storage (localStorage) lives here across runs
};

struct WindowEvent {
    enum class Kind { Moved, Resized, CloseRequested, Focused, Destroyed };
    explicit WindowEvent(Kind event_kind) : kind(event_kind) {}
    Kind kind;
    bool focused = false;  // Focused: gained (true) or lost
    Position position;     // Moved
    Size size;             // Resized
    bool close_prevented = false;

    void prevent_close() { close_prevented = true; }
};

struct RunEvent {
    enum class Kind { ExitRequested, Exit };
    explicit RunEvent(Kind event_kind, std::optional<int> exit_code = std::nullopt)
        : kind(event_kind), code(exit_code) {}
    Kind kind;
    std::optional<int> code;  // ExitRequested: none when the last window went; Exit: the code the process ends with
    bool exit_prevented = false;

    void prevent_exit() { exit_prevented = true; }
};

struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels of the virtual desktop
    double scale_factor = 1;
};

using InvokeHandler = std::function<bool(std::shared_ptr<Call>)>;  // false: unknown command
using SchemeHandler = std::function<void(std::shared_ptr<SchemeRequest>)>;

struct TrayItem {
    std::string id;
    std::string label;
};

struct TrayConfig {
    std::string id;
    std::string tooltip;
    std::vector<TrayItem> items;
    std::function<void(const std::string& item_id)> on_item;  // main thread
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

struct DialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_name;            // save dialogs
    std::filesystem::path start_folder;  // the folder it opens in; empty: the toolkit's choice
    bool multiple = false;               // open-file dialogs
    std::string parent_label;            // the window the dialog belongs to, when it exists
};

// A secondary web-view window on an outside address (a sign-in page). It has no command
// transport, none of the application's schemes and no embedded assets.
struct WebWindowConfig {
    std::string label;
    std::string url;
    std::string title;
    int width = 480;
    int height = 640;
    bool private_session = false;      // nothing of the session outlives the window
    std::string document_start_script;  // main frame, before the page's own scripts
    std::function<bool(const std::string& url)> on_navigation;  // main thread; false refuses
    // A response about to load and whether it is the main frame's document (navigations do not
    // say which frame they are for); main thread; false refuses.
    std::function<bool(const std::string& url, bool main_frame)> on_response;
    std::function<bool(const std::string& url)> on_new_window;  // main thread; true loads it in this window instead
    // This window's own events (close requested, destroyed, …), before the application's
    // window-event handler sees them; main thread.
    std::function<void(WindowEvent&)> on_event;
};

class Application;

class Builder {
public:
    Builder();

    Builder& unique(bool single_instance);
    Builder& on_second_instance(std::function<void()> callback);
    Builder& invoke_handler(InvokeHandler handler);
    // Raw-body commands and their limits in bytes; a raw body for any other command is refused.
    Builder& raw_body_limit(std::string command, std::uint64_t limit);
    Builder& register_scheme(std::string name, SchemeHandler handler);
    Builder& setup(std::function<Status(Application&)> hook);
    Builder& on_window_event(std::function<void(const std::string& label, WindowEvent&)> handler);
    // Top-level http/https addresses that the main page tried to open; the page stays where it is.
    Builder& on_external_navigation(std::function<void(const std::string& url)> handler);
    // Lets WebKit's WebDriver drive the web view. Has effect in test builds only.
    Builder& allow_automation(bool allow);

    // Opens the display, takes the single-instance name and creates the declared windows, then
    // runs the setup hook. A second instance hands over to the first here: its run() gives 0.
    [[nodiscard]] std::expected<std::shared_ptr<Application>, std::string> build(Context context);

private:
    friend class Application;
    struct Settings;
    std::shared_ptr<Settings> settings_;
};

class Application {
public:
    struct Impl;
    explicit Application(std::unique_ptr<Impl> impl);
    ~Application();

    // Runs the main loop until an exit is carried out; gives the exit code.
    int run(std::function<void(RunEvent&)> on_run_event);
    // Any thread. Asks for an exit with the code; the run-event handler may prevent it.
    void exit(int code);
    [[nodiscard]] bool handed_over() const;

    // Any thread: runs the function on the main thread later (never inline).
    void run_on_main(std::function<void()> function);
    [[nodiscard]] static bool is_main_thread();
    // Any thread: runs the body on the blocking pool; an escaped exception becomes the failure
    // text. The completion, when given, runs on the main thread afterwards.
    void spawn_blocking(std::function<void()> body,
                        std::function<void(std::optional<std::string> failure)> on_done = nullptr);

    // Any thread: sends the event to the main page's listeners, in emission order.
    void emit(const std::string& event, const nlohmann::json& payload);
    // The same with the payload's JSON already written (a record keeps its own key order).
    void emit_serialized(const std::string& event, std::string payload_json);

    // Windows. All any thread; setters are carried out later on the main thread and give false
    // when the window does not exist.
    [[nodiscard]] bool window_exists(const std::string& label) const;
    [[nodiscard]] std::optional<WindowState> window_state(const std::string& label) const;
    [[nodiscard]] std::vector<std::string> window_labels() const;
    bool show(const std::string& label);
    bool hide(const std::string& label);
    bool focus(const std::string& label);
    bool minimize(const std::string& label);
    bool unminimize(const std::string& label);
    bool maximize(const std::string& label);
    bool unmaximize(const std::string& label);
    bool toggle_maximize(const std::string& label);
    bool center(const std::string& label);
    bool close(const std::string& label);    // as the window manager's close: raises CloseRequested
    bool destroy(const std::string& label);  // no CloseRequested
    bool set_position(const std::string& label, Position outer_position);
    bool set_size(const std::string& label, Size inner_size);
    bool set_min_size(const std::string& label, Size inner_size);
    bool set_title(const std::string& label, const std::string& title);
    // Monitors as the display reports them; on another thread this waits for the main loop.
    [[nodiscard]] std::vector<Monitor> monitors();
    [[nodiscard]] std::optional<Monitor> current_monitor(const std::string& label);
    // Creates a declared window again (after it was destroyed). Any thread; waits for the main loop.
    [[nodiscard]] Status recreate_window(const std::string& label);
    // Any thread but the main one; waits for the main loop.
    [[nodiscard]] Status open_web_window(WebWindowConfig config);
    // Snapshot of the window's web view as a PNG file.
    void snapshot(const std::string& label, std::filesystem::path png,
                  std::function<void(Status)> on_done);

    // Tray: made on the main thread (elsewhere it is refused); removed from any thread.
    [[nodiscard]] Status create_tray(TrayConfig config);
    void remove_tray(const std::string& id);
    [[nodiscard]] bool has_tray(const std::string& id) const;

    // Any thread; fire-and-forget. Gives false when the signal could not be sent.
    bool set_taskbar_progress(ProgressStatus status, std::optional<double> percent = std::nullopt);

    // Desktop. Any thread.
    [[nodiscard]] Status open_with_desktop(const std::string& target);
    [[nodiscard]] Status reveal_in_file_manager(const std::filesystem::path& path);

    // File dialogs: never on the main thread; block until answered. None when cancelled.
    [[nodiscard]] std::optional<std::string> pick_folder(const DialogOptions& options);
    [[nodiscard]] std::optional<std::vector<std::string>> pick_files(const DialogOptions& options);
    [[nodiscard]] std::optional<std::string> save_file(const DialogOptions& options);

    [[nodiscard]] Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorv::shell
