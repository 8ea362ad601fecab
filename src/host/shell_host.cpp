/*
 * Passes the launcher's host calls on to the shell's application, whose address is empty until
 * attach stores it. Each call loads the pointer once into a local and works with that copy. Before
 * the attachment a call does nothing but answer in its own way: an error text, false, no value, or
 * a dropped event. The pointer is atomic, so a call may come from another thread than attach.
 */
#include "host/shell_host.hpp"

namespace zorv::host {
namespace {

constexpr const char* not_running = "the launcher's window is not running";

}  // namespace

// Keeps the address without owning the application, which must outlive the calls made through this
// host.
void ShellHost::attach(shell::Application& application) { application_.store(&application); }

void ShellHost::spawn_blocking(std::function<void()> body, std::function<void(std::optional<std::string>)> on_done) {
    shell::Application* application = application_.load();
    if (application == nullptr) {
        // The body is not run, and on_done is called right here on the caller's thread, before
        // this function returns. A caller must therefore not hold a lock that on_done takes.
        if (on_done) on_done(not_running);
        return;
    }
    application->spawn_blocking(std::move(body), std::move(on_done));
}

void ShellHost::emit_event(app::Event event, const nlohmann::ordered_json& payload) {
    // Before the window exists no page listens; the event has no one to reach.
    if (shell::Application* application = application_.load())
        application->emit_serialized(std::string(app::event_name(event)),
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

// False before the attachment; otherwise the shell's own answer is handed back.
bool ShellHost::show_taskbar_progress(app::TaskbarStatus status, std::optional<double> percent) {
    shell::Application* application = application_.load();
    if (application == nullptr) return false;
    // Only normal and error pass the percentage on; for the other two states a given value is
    // ignored.
    switch (status) {
        case app::TaskbarStatus::none: return application->set_taskbar_progress(shell::ProgressStatus::None);
        case app::TaskbarStatus::indeterminate:
            return application->set_taskbar_progress(shell::ProgressStatus::Indeterminate);
        case app::TaskbarStatus::normal: return application->set_taskbar_progress(shell::ProgressStatus::Normal, percent);
        case app::TaskbarStatus::error: return application->set_taskbar_progress(shell::ProgressStatus::Error, percent);
    }
    // Reached only when no case matched, so that the function still returns a value.
    return false;
}

// No value means that the focus is unknown, because there is no application or no state for the
// window; callers must keep that apart from false.
std::optional<bool> ShellHost::main_window_focused() const {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    const auto state = application->window_state("main");
    if (!state) return std::nullopt;
    return state->focused;
}

std::optional<std::string> ShellHost::pick_folder() {
    shell::Application* application = application_.load();
    if (application == nullptr) return std::nullopt;
    shell::DialogOptions options;
    // Names the main window as the dialog's parent.
    options.parent_label = "main";
    return application->pick_folder(options);
}

}  // namespace zorv::host
