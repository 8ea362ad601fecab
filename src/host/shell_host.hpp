#pragma once

#include <atomic>

#include "app/host.hpp"
#include "shell/shell.hpp"

namespace zorv::host {

// The launcher's Host on the web-view shell. Made before the shell's application exists (the
// handlers given to the builder need it) and attached to it once the application is built.
class ShellHost : public app::Host {
public:
    void attach(shell::Application& application);

    void spawn_blocking(std::function<void()> body,
                        std::function<void(std::optional<std::string> failure)> on_done) override;
    void emit_event(app::Event event, const nlohmann::ordered_json& payload) override;
    [[nodiscard]] std::expected<void, std::string> open_with_default_handler(const std::string& target) override;
    [[nodiscard]] std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& path) override;
    [[nodiscard]] bool show_taskbar_progress(app::TaskbarStatus status, std::optional<double> percent) override;
    [[nodiscard]] std::optional<bool> main_window_focused() const override;
    [[nodiscard]] std::optional<std::string> pick_folder() override;

private:
    std::atomic<shell::Application*> application_{nullptr};
};

}  // namespace zorv::host
