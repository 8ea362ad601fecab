/*
 * Passes the launcher's requests on to the shell's application through one atomic pointer,
 * application_, which attach sets and detach clears. Apart from those two, each method loads the
 * pointer once into a local and tests that copy, so a detach between the test and the call can't
 * turn it into null. With no application a call does not wait or queue: it gives false, none or an
 * error text, or does nothing, depending on its return type. The main window is addressed by one
 * fixed label, other windows by the label the caller gives.
 */
#include "program/shell_host.hpp"

#include "app/lifecycle.hpp"

namespace zorv::program {
namespace {

constexpr const char* not_running = "the launcher's window is not running";
// Has static storage, so the lambdas below use it without capturing it.
const std::string main(app::main_window_label);

}  // namespace

// Keeps the address alone and takes no ownership: the application has to outlive its time here, up
// to detach and the end of calls already under way.
void ShellHost::attach(shell::Application& application) { application_.store(&application); }

// Does not wait for other threads. A call that loaded the pointer before this store goes on using
// the application, so it must not be destroyed until such calls have returned.
void ShellHost::detach() { application_.store(nullptr); }

// Without an application the body is dropped unrun and on_done gets the reason, on the calling
// thread and before this returns. Otherwise both functions are handed to the application.
void ShellHost::spawn_blocking(std::function<void()> body, std::function<void(std::optional<std::string>)> on_done) {
    shell::Application* application = application_.load();
    if (application == nullptr) {
        // An empty std::function throws when called, hence the test.
        if (on_done) on_done(not_running);
        return;
    }
    application->spawn_blocking(std::move(body), std::move(on_done));
}

// Writes the payload as compact JSON, leaving non-ASCII text unescaped. The replace handler puts
// U+FFFD in place of invalid UTF-8, where the default handler would throw, so one bad byte in a
// file name or message doesn't lose the event.
void ShellHost::emit_event(Event event, const nlohmann::ordered_json& payload) {
    // Before the window exists no page listens; the event has no one to reach.
    if (shell::Application* application = application_.load())
        application->emit_serialized(std::string(event_name(event)),
                                     payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::expected<void, std::string> ShellHost::open_with_default_handler(const std::string& target) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::unexpected(std::string(not_running));
    return application->open_with_desktop(target);
}

std::expected<void, std::string> ShellHost::show_in_file_manager(const std::filesystem::path& path) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::unexpected(std::string(not_running));
    return application->reveal_in_file_manager(path);
}

// The percentage counts just for normal and error, where an empty one is passed on as it is; none
// and indeterminate ignore it. False means the status was not shown.
bool ShellHost::show_taskbar_progress(TaskbarStatus status, std::optional<double> percent) {
    shell::Application* application = application_.load();
    // Without the window there is no taskbar entry: nothing is shown, so nothing is remembered.
    if (application == nullptr || !application->window_exists(main)) return false;
    switch (status) {
        case TaskbarStatus::none: return application->set_taskbar_progress(shell::ProgressStatus::None);
        case TaskbarStatus::indeterminate:
            return application->set_taskbar_progress(shell::ProgressStatus::Indeterminate);
        case TaskbarStatus::normal: return application->set_taskbar_progress(shell::ProgressStatus::Normal, percent);
        case TaskbarStatus::error: return application->set_taskbar_progress(shell::ProgressStatus::Error, percent);
    }
    // Reached just by a value that matches none of the cases above.
    return false;
}

// Three answers: true, false, and none when there is no application or no state for the window.
// Callers should not read none as "not focused".
std::optional<bool> ShellHost::main_window_focused() const {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    const auto state = application->window_state(main);
    if (!state) return std::nullopt;
    return state->focused;
}

// Position comes from the outer frame and size from the inner area, so x + width is not the
// frame's right edge. The fields are taken from one state reading, not from separate queries that
// could disagree.
std::optional<app::MainWindowState> ShellHost::main_window_state() const {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    const auto state = application->window_state(main);
    if (!state) return std::nullopt;
    return app::MainWindowState{
        .minimized = state->minimized,
        .maximized = state->maximized,
        .focused = state->focused,
        .x = state->outer_position.x,
        .y = state->outer_position.y,
        .width = state->inner_size.width,
        .height = state->inner_size.height,
        .scale = static_cast<double>(state->scale_factor),
    };
}

namespace {

// The values go in by position, so a change in the order of MonitorArea's fields must be followed
// here.
app::MonitorArea area_of(const shell::Monitor& monitor) {
    return {monitor.x, monitor.y, monitor.width, monitor.height, monitor.scale_factor};
}

}  // namespace

// None means there was no application to ask; an empty list means it was asked and reported no
// monitors.
std::optional<std::vector<app::MonitorArea>> ShellHost::monitors() {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    std::vector<app::MonitorArea> areas;
    for (const auto& monitor : application->monitors()) areas.push_back(area_of(monitor));
    return areas;
}

std::optional<app::MonitorArea> ShellHost::current_monitor() {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    const auto monitor = application->current_monitor(main);
    if (!monitor) return std::nullopt;
    return area_of(*monitor);
}

namespace {

// Shared path of the window operations that answer with a bool. False covers both a missing
// application and an operation that gave false. The operation runs before this returns, and at
// most once, which is why callers may capture their arguments by reference and move out of them.
template <typename Operation>
bool with_application(const std::atomic<shell::Application*>& slot, Operation operation) {
    shell::Application* application = slot.load();
    return application != nullptr && operation(*application);
}

}  // namespace

bool ShellHost::set_position(std::int32_t x, std::int32_t y) {
    return with_application(application_, [&](shell::Application& app) { return app.set_position(main, {x, y}); });
}
bool ShellHost::set_size(double width, double height) {
    return with_application(application_, [&](shell::Application& app) { return app.set_size(main, {width, height}); });
}
bool ShellHost::set_min_size(double width, double height) {
    return with_application(application_,
                            [&](shell::Application& app) { return app.set_min_size(main, {width, height}); });
}
bool ShellHost::center() {
    return with_application(application_, [](shell::Application& app) { return app.center(main); });
}
bool ShellHost::maximize() {
    return with_application(application_, [](shell::Application& app) { return app.maximize(main); });
}
bool ShellHost::unminimize() {
    return with_application(application_, [](shell::Application& app) { return app.unminimize(main); });
}
bool ShellHost::show() {
    return with_application(application_, [](shell::Application& app) { return app.show(main); });
}
bool ShellHost::focus() {
    return with_application(application_, [](shell::Application& app) { return app.focus(main); });
}
// Destroys the window, not the application: application_ stays set, so recreate_main_window can
// still reach it afterwards.
bool ShellHost::destroy() {
    return with_application(application_, [](shell::Application& app) { return app.destroy(main); });
}

// Uses the same label as the destroyed window, so the other methods here find the new one without
// any change.
std::expected<void, std::string> ShellHost::recreate_main_window() {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::unexpected(std::string(not_running));
    return application->recreate_window(main);
}

// True says the function was handed over, not that it has run. When this gives false the function
// is dropped without being called.
bool ShellHost::run_on_main(std::function<void()> function) {
    return with_application(application_, [&](shell::Application& app) {
        app.run_on_main(std::move(function));
        return true;
    });
}

// Takes the menu by value and moves its parts into the shell's own types; on_item goes along as
// the handler for the tray's items.
std::expected<void, std::string> ShellHost::create_tray(app::TrayMenu menu) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::unexpected(std::string(not_running));
    shell::TrayConfig config{.id = std::move(menu.id), .tooltip = std::move(menu.tooltip), .items = {},
                             .on_item = std::move(menu.on_item)};
    // Items have a different type on the shell's side, so they are converted one by one, in menu
    // order. The moves above left menu.items untouched.
    for (auto& item : menu.items) config.items.push_back({std::move(item.id), std::move(item.label)});
    return application->create_tray(std::move(config));
}

// With no application there is nothing to remove, so this is silent; has_tray gives false in the
// same state.
void ShellHost::remove_tray(const std::string& id) {
    if (shell::Application* application = application_.load()) application->remove_tray(id);
}

bool ShellHost::has_tray(const std::string& id) const {
    shell::Application* application = application_.load();
    return application != nullptr && application->has_tray(id);
}

void ShellHost::exit(int code) {
    if (shell::Application* application = application_.load()) application->exit(code);
}

// Makes the same call as exit but tells whether there was an application to receive it. On false
// nothing will end the program on this call's behalf, and the caller has to act itself.
bool ShellHost::request_exit(int code) {
    shell::Application* application = application_.load();
    if (application == nullptr) return false;
    application->exit(code);
    return true;
}

std::optional<std::string> ShellHost::pick_folder(const std::string& title) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    shell::DialogOptions options;
    options.title = title;
    options.parent_label = "main";
    return application->pick_folder(options);
}

// Goes through the same pick_files call as the method for several files, but leaves
// options.multiple at its default and takes the first path.
std::optional<std::string> ShellHost::pick_file(const std::string& title, const std::string& filter_name,
                                                const std::vector<std::string>& extensions) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    shell::DialogOptions options;
    options.title = title;
    options.parent_label = "main";
    options.filters.push_back(shell::FileFilter{filter_name, extensions});
    auto chosen = application->pick_files(options);
    // No list and an empty list both count as no choice, so front() below has an element to give.
    if (!chosen || chosen->empty()) return std::nullopt;
    return std::move(chosen->front());
}

// Differs from pick_file in setting options.multiple and giving the whole list. A list that is
// returned holds at least one path; none stands for no application or no choice.
std::optional<std::vector<std::string>> ShellHost::pick_files(const std::string& title,
                                                             const std::string& filter_name,
                                                             const std::vector<std::string>& extensions) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    shell::DialogOptions options;
    options.title = title;
    options.parent_label = "main";
    options.multiple = true;
    options.filters.push_back(shell::FileFilter{filter_name, extensions});
    auto chosen = application->pick_files(options);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

// The default name and start folder are passed to the dialog as they come; the path it gives back
// is returned unchanged, and nothing is written here.
std::optional<std::string> ShellHost::save_file(const std::string& title, const std::string& filter_name,
                                                const std::vector<std::string>& extensions,
                                                const std::string& default_name,
                                                const std::filesystem::path& start_folder) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    shell::DialogOptions options;
    options.title = title;
    options.parent_label = "main";
    options.filters.push_back(shell::FileFilter{filter_name, extensions});
    options.default_name = default_name;
    options.start_folder = start_folder;
    return application->save_file(options);
}

// The window description is const, so its fields and callbacks are copied into the config and the
// caller's object may go once this returns. on_closed is moved into the event handler and lives as
// long as that does.
std::expected<void, std::string> ShellHost::open_web_window(const WebWindow& window, std::function<void()> on_closed) {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::unexpected(std::string("the window is gone"));
    shell::WebWindowConfig config;
    config.label = window.label;
    config.url = window.url;
    config.title = window.title;
    config.width = window.width;
    config.height = window.height;
    config.private_session = window.private_session;
    config.document_start_script = window.document_start_script;
    config.on_navigation = window.on_navigation;
    config.on_response = window.on_response;
    config.on_new_window = window.on_new_window;
    // Both kinds of event call on_closed, so a window that reports a close request and then its
    // destruction calls it twice. The callback has to bear being repeated.
    config.on_event = [on_closed = std::move(on_closed)](shell::WindowEvent& event) {
        if (event.kind == shell::WindowEvent::Kind::CloseRequested || event.kind == shell::WindowEvent::Kind::Destroyed)
            on_closed();
    };
    return application->open_web_window(std::move(config));
}

bool ShellHost::window_exists(const std::string& label) const {
    const shell::Application* application = application_.load();
    return application != nullptr && application->window_exists(label);
}

// The result is dropped on purpose: the interface returns nothing, so a window that can't be
// focused goes unreported. window_exists answers that question beforehand.
void ShellHost::focus_window(const std::string& label) {
    if (shell::Application* application = application_.load()) (void)application->focus(label);
}

// Destroys the window outright, without a close request first. For one opened by open_web_window,
// on_closed runs when the shell reports Destroyed.
void ShellHost::close_window(const std::string& label) {
    if (shell::Application* application = application_.load()) application->destroy(label);
}

}  // namespace zorv::program
