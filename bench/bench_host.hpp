#pragma once

// The application around a benchmark: blocking work runs at once, nothing is shown or opened, and
// events go nowhere unless a benchmark looks at the ones it waits for.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/host.hpp"

class BenchHost : public zorv::Host {
public:
    void spawn_blocking(std::function<void()> body, std::function<void(std::optional<std::string>)> on_done) override {
        body();
        if (on_done) on_done(std::nullopt);
    }
    void emit_event(zorv::Event, const nlohmann::ordered_json&) override {}
    std::expected<void, std::string> open_with_default_handler(const std::string&) override { return {}; }
    std::expected<void, std::string> show_in_file_manager(const std::filesystem::path&) override { return {}; }
    bool show_taskbar_progress(zorv::TaskbarStatus, std::optional<double>) override { return true; }
    std::optional<bool> main_window_focused() const override { return std::nullopt; }
    std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
};
