#pragma once

// A stand-in for the application around the launcher: a real blocking pool, events and desktop
// requests recorded for the test to read; and calls whose answers a test can wait for.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host.hpp"
#include "shell/blocking_pool.hpp"
#include "shell/call.hpp"

namespace zorv::testing {

class TestHost : public Host {
public:
    void spawn_blocking(std::function<void()> body,
                        std::function<void(std::optional<std::string> failure)> on_done) override;
    void emit_event(Event event, const nlohmann::ordered_json& payload) override;
    [[nodiscard]] std::expected<void, std::string> open_with_default_handler(const std::string& target) override;
    [[nodiscard]] std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& path) override;
    [[nodiscard]] bool show_taskbar_progress(TaskbarStatus status, std::optional<double> percent) override;
    [[nodiscard]] std::optional<bool> main_window_focused() const override;
    // The answers queued with answer_folder_dialog, in order; cancelled once none are left.
    [[nodiscard]] std::optional<std::string> pick_folder(const std::string& title) override;
    // The answers queued with answer_file_dialog, in order; cancelled once none are left.
    [[nodiscard]] std::optional<std::string> pick_file(const std::string& title, const std::string& filter_name,
                                                       const std::vector<std::string>& extensions) override;
    // The answers queued with answer_files_dialog, in order; cancelled once none are left.
    [[nodiscard]] std::optional<std::vector<std::string>> pick_files(const std::string& title,
                                                                     const std::string& filter_name,
                                                                     const std::vector<std::string>& extensions) override;
    // The answers queued with answer_save_dialog, in order; cancelled once none are left.
    [[nodiscard]] std::optional<std::string> save_file(const std::string& title, const std::string& filter_name,
                                                       const std::vector<std::string>& extensions,
                                                       const std::string& default_name,
                                                       const std::filesystem::path& start_folder) override;

    struct TaskbarUpdate {
        TaskbarStatus status;
        std::optional<double> percent;
        bool operator==(const TaskbarUpdate&) const = default;
    };
    // Taskbar updates the desktop was given, in order.
    [[nodiscard]] std::vector<TaskbarUpdate> taskbar_updates() const;
    // The main window's focus as the launcher reads it (none: no window); and whether the desktop
    // takes taskbar updates.
    void set_main_window_focused(std::optional<bool> focused);
    void refuse_taskbar(bool refuse);

    // Runs for every event after it was recorded, on the emitting thread: lets a test act at an
    // exact point of a job (cancel it as it starts copying, say).
    void on_event(std::function<void(const std::string& name, const nlohmann::ordered_json& payload)> hook);

    // (event name, compact payload) in emission order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> events() const;
    // Forgets the events recorded so far.
    void clear_events();
    [[nodiscard]] std::vector<std::string> opened() const;
    // What the default handler answers from now on: success, or this error text.
    void fail_opening(std::optional<std::string> error);
    // The answer of the next folder dialog: a path, or none for a cancelled one.
    void answer_folder_dialog(std::optional<std::string> answer);
    [[nodiscard]] int folder_dialogs_shown() const;
    // The answer of the next file dialog: a path, or none for a cancelled one.
    void answer_file_dialog(std::optional<std::string> answer);
    // The answer of the next dialog for several files: paths, or none for a cancelled one.
    void answer_files_dialog(std::optional<std::vector<std::string>> answer);
    // The filters the file dialogs were shown with (name, extensions), in order.
    [[nodiscard]] std::vector<std::pair<std::string, std::vector<std::string>>> file_dialogs_shown() const;
    // The answer of the next save dialog: a path, or none for a cancelled one.
    void answer_save_dialog(std::optional<std::string> answer);
    // The save dialogs shown, in order.
    struct SaveDialog {
        std::string filter_name;
        std::vector<std::string> extensions;
        std::string default_name;
        std::filesystem::path start_folder;
    };
    [[nodiscard]] std::vector<SaveDialog> save_dialogs_shown() const;
    // The window titles of every dialog shown (folder, file and save dialogs), in order.
    [[nodiscard]] std::vector<std::string> dialog_titles() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<std::string> opened_;
    std::optional<std::string> open_error_;
    std::deque<std::optional<std::string>> folder_answers_;
    std::function<void(const std::string&, const nlohmann::ordered_json&)> event_hook_;
    int folder_dialogs_ = 0;
    std::deque<std::optional<std::string>> file_answers_;
    std::vector<std::pair<std::string, std::vector<std::string>>> file_dialogs_;
    std::deque<std::optional<std::vector<std::string>>> files_answers_;
    std::deque<std::optional<std::string>> save_answers_;
    std::vector<SaveDialog> save_dialogs_;
    std::vector<std::string> dialog_titles_;
    std::vector<TaskbarUpdate> taskbar_;
    std::optional<bool> focused_ = false;
    bool refuse_taskbar_ = false;
    shell::BlockingPool pool_;  // last: its threads end before the records go
};

// The answer a call got, once it got one.
class CallAnswer {
public:
    void set(shell::Reply reply);
    // Waits up to the deadline (scaled); none when the call was not answered by then.
    [[nodiscard]] std::optional<shell::Reply> wait(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    [[nodiscard]] bool answered() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<shell::Reply> reply_;
};

struct TestCall {
    std::shared_ptr<shell::Call> call;
    std::shared_ptr<CallAnswer> answer;
};

[[nodiscard]] TestCall make_call(const std::string& command, nlohmann::json args = nlohmann::json::object());
[[nodiscard]] TestCall make_raw_call(const std::string& command, std::shared_ptr<shell::BodyStream> body,
                                     std::map<std::string, std::string> headers = {});

}  // namespace zorv::testing
