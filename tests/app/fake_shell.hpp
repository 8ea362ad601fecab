/*
 * Window requests go through record(), which appends their text and reports success exactly while
 * window_ holds a value, so taking the window away makes them fail with no further setup.
 * Recreating the window fills window_ again and creating a tray fills tray_, unless a test has
 * stored an error for that step. One mutex guards this state, so one thread can use the shell
 * while another reads calls(). Callbacks run with the mutex free and may therefore call back into
 * the shell.
 */
#pragma once

// A stand-in for the window shell: the main window's state, monitors and tray as a test sets them,
// and every request it gets recorded in order as a short text ("move 200,150", "tray+ zorv …").
// Work for the main thread runs at once on the caller's thread.

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/window_shell.hpp"

namespace zorv::testing {

class FakeShell : public app::WindowShell {
public:
    std::optional<app::MainWindowState> main_window_state() const override {
        std::lock_guard lock(mutex_);
        ++state_questions_;
        // The count is compared after it was raised: window_goes_after(3) on a fresh shell leaves
        // the window in place for questions 1 to 3, and the fourth drops it. Asking changes state
        // here, which is why window_ and the counter are mutable.
        if (window_gone_after_ && state_questions_ > *window_gone_after_) window_.reset();
        return window_;
    }
    std::optional<std::vector<app::MonitorArea>> monitors() override {
        std::lock_guard lock(mutex_);
        return monitors_;
    }
    std::optional<app::MonitorArea> current_monitor() override {
        std::lock_guard lock(mutex_);
        return current_;
    }
    bool set_position(std::int32_t x, std::int32_t y) override {
        return record("move " + std::to_string(x) + "," + std::to_string(y));
    }
    bool set_size(double width, double height) override { return record("size " + pair(width, height)); }
    bool set_min_size(double width, double height) override { return record("min " + pair(width, height)); }
    bool center() override { return record("center"); }
    bool maximize() override { return record("maximize"); }
    bool unminimize() override { return record("unminimize"); }
    bool show() override { return record("show"); }
    bool focus() override { return record("focus"); }
    bool destroy() override { return record("destroy"); }
    std::expected<void, std::string> recreate_main_window() override {
        std::lock_guard lock(mutex_);
        // Recorded before the error is looked at, so a failed attempt shows up in calls() too.
        calls_.push_back("recreate");
        if (recreate_error_) return std::unexpected(*recreate_error_);
        window_ = app::MainWindowState{};
        // state_questions_ keeps counting across windows, so an old limit left in place could take
        // the new window away again.
        window_gone_after_.reset();
        return {};
    }
    bool run_on_main(std::function<void()> function) override {
        // Runs without the lock: the mutex is not recursive, and a function that called the shell
        // would otherwise block on itself.
        function();
        return true;
    }
    std::expected<void, std::string> create_tray(app::TrayMenu menu) override {
        std::lock_guard lock(mutex_);
        std::string text = "tray+ " + menu.id;
        for (const auto& item : menu.items) text += " " + item.id + "=" + item.label;
        calls_.push_back(text);
        if (tray_error_) return std::unexpected(*tray_error_);
        // Moved last, since the text above is built from menu. After a stored error an earlier
        // tray stays in place.
        tray_ = std::move(menu);
        return {};
    }
    void remove_tray(const std::string& id) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("tray- " + id);
        // The request is recorded whatever the id, but a tray with another id survives it.
        if (tray_ && tray_->id == id) tray_.reset();
    }
    bool has_tray(const std::string& id) const override {
        std::lock_guard lock(mutex_);
        return tray_ && tray_->id == id;
    }
    void exit(int code) override { record("exit " + std::to_string(code)); }

    // A click on the tray menu's item, as the desktop delivers it.
    void click_tray(const std::string& item_id) {
        // The handler is copied out under the lock and called after it is released. It may call
        // remove_tray(), which takes the same mutex and destroys the tray that owns the original
        // handler.
        std::function<void(const std::string&)> on_item;
        {
            std::lock_guard lock(mutex_);
            if (tray_) on_item = tray_->on_item;
        }
        if (on_item) on_item(item_id);
    }

    void set_window(std::optional<app::MainWindowState> window) {
        std::lock_guard lock(mutex_);
        window_ = std::move(window);
    }
    // The window goes away once its state was asked for this many more times (a destruction
    // that takes a while).
    void window_goes_after(int questions) {
        std::lock_guard lock(mutex_);
        // Kept as an absolute count: after 5 questions, an argument of 3 stores 8, and the ninth
        // question finds no window.
        window_gone_after_ = state_questions_ + questions;
    }
    void set_monitors(std::optional<std::vector<app::MonitorArea>> monitors,
                      std::optional<app::MonitorArea> current) {
        std::lock_guard lock(mutex_);
        monitors_ = std::move(monitors);
        current_ = current;
    }
    void fail_recreate(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        recreate_error_ = std::move(error);
    }
    void fail_tray(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        tray_error_ = std::move(error);
    }
    [[nodiscard]] std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // "1200x720": sizes to six significant digits.
    static std::string pair(double width, double height) {
        char text[64];
        // %g drops trailing zeros, so 1300.0 gives "1300" and 700.5 stays "700.5".
        std::snprintf(text, sizeof text, "%gx%g", width, height);
        return text;
    }

private:
    bool record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        return window_.has_value();
    }

    mutable std::mutex mutex_;
    mutable std::optional<app::MainWindowState> window_ = app::MainWindowState{};
    mutable int state_questions_ = 0;
    std::optional<int> window_gone_after_;
    // An empty list by default, which is a different answer from nullopt, where no list could be
    // had.
    std::optional<std::vector<app::MonitorArea>> monitors_ = std::vector<app::MonitorArea>{};
    std::optional<app::MonitorArea> current_;
    std::optional<std::string> recreate_error_;
    std::optional<std::string> tray_error_;
    std::optional<app::TrayMenu> tray_;
    std::vector<std::string> calls_;
};

}  // namespace zorv::testing
