#pragma once

#include <atomic>

#include "app/window_shell.hpp"
#include "core/host.hpp"
#include "shell/shell.hpp"

namespace zorv::program {

// The launcher's Host and the main window's shell, on the web-view shell. Made before the shell's
// application exists (the handlers given to the builder need it) and attached to it once the
// application is built. Nothing here waits on the main loop except what says so (the monitors on
// another thread, recreating the window), so callers may hold their locks.
class ShellHost : public Host, public app::WindowShell {
public:
    void attach(shell::Application& application);
    // From now on nothing reaches the application: events are dropped, requests refused.
    void detach();

    void spawn_blocking(std::function<void()> body,
                        std::function<void(std::optional<std::string> failure)> on_done) override;
    void emit_event(Event event, const nlohmann::ordered_json& payload) override;
    [[nodiscard]] std::expected<void, std::string> open_with_default_handler(const std::string& target) override;
    [[nodiscard]] std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& path) override;
    [[nodiscard]] bool show_taskbar_progress(TaskbarStatus status, std::optional<double> percent) override;
    [[nodiscard]] std::optional<bool> main_window_focused() const override;
    [[nodiscard]] std::optional<std::string> pick_folder(const std::string& title) override;
    [[nodiscard]] std::optional<std::string> pick_file(const std::string& title, const std::string& filter_name,
                                                       const std::vector<std::string>& extensions) override;
    [[nodiscard]] std::optional<std::vector<std::string>> pick_files(const std::string& title,
                                                                     const std::string& filter_name,
                                                                     const std::vector<std::string>& extensions) override;
    [[nodiscard]] std::optional<std::string> save_file(const std::string& title, const std::string& filter_name,
                                                       const std::vector<std::string>& extensions,
                                                       const std::string& default_name,
                                                       const std::filesystem::path& start_folder) override;
    [[nodiscard]] std::expected<void, std::string> open_web_window(const WebWindow& window,
                                                                   std::function<void()> on_closed) override;
    void close_window(const std::string& label) override;
    [[nodiscard]] bool window_exists(const std::string& label) const override;
    void focus_window(const std::string& label) override;

    [[nodiscard]] std::optional<app::MainWindowState> main_window_state() const override;
    [[nodiscard]] std::optional<std::vector<app::MonitorArea>> monitors() override;
    [[nodiscard]] std::optional<app::MonitorArea> current_monitor() override;
    bool set_position(std::int32_t x, std::int32_t y) override;
    bool set_size(double width, double height) override;
    bool set_min_size(double width, double height) override;
    bool center() override;
    bool maximize() override;
    bool unminimize() override;
    bool show() override;
    bool focus() override;
    bool destroy() override;
    [[nodiscard]] std::expected<void, std::string> recreate_main_window() override;
    bool run_on_main(std::function<void()> function) override;
    [[nodiscard]] std::expected<void, std::string> create_tray(app::TrayMenu menu) override;
    void remove_tray(const std::string& id) override;
    [[nodiscard]] bool has_tray(const std::string& id) const override;
    void exit(int code) override;
    [[nodiscard]] bool request_exit(int code) override;

private:
    std::atomic<shell::Application*> application_{nullptr};
};

}  // namespace zorv::program
