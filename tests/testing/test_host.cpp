/*
 * Plays the application around the launcher: background work runs on a real pool, while events,
 * opened targets, taskbar updates and dialogs are recorded under one mutex. Tests queue dialog
 * answers and set failures beforehand, then read the records as copies, which stay unchanged while
 * worker threads add more. The call helpers at the end pair a shell call with a CallAnswer, so a
 * test can wait on its own thread for a reply given on another.
 */
#include "testing/test_host.hpp"

#include "testing/testing.hpp"

namespace zorv::testing {

// Reports through on_done either way: none when the body returned, or the text of the exception it
// threw. It runs on the worker thread, or on the caller's own thread when the pool takes no work.
void TestHost::spawn_blocking(std::function<void()> body, std::function<void(std::optional<std::string>)> on_done) {
    // on_done is copied rather than moved, because it is still needed below if the pool refuses.
    const bool queued = pool_.spawn([body = std::move(body), on_done]() mutable {
        std::optional<std::string> failure;
        try {
            body();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Destroys what the body captured before on_done runs, so whoever waits for on_done finds
        // those objects already released. The lambda is mutable for this.
        body = nullptr;
        if (on_done) on_done(failure);
    });
    if (!queued && on_done) on_done("cannot start a worker thread");
}

// Records first and calls the hook after, so a hook that reads events() already finds its own
// event there.
void TestHost::emit_event(Event event, const nlohmann::ordered_json& payload) {
    std::function<void(const std::string&, const nlohmann::ordered_json&)> hook;
    {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event_name(event)), payload.dump());
        // Copied under the lock but called outside it: the hook may call back into this host, and
        // the mutex is not recursive.
        hook = event_hook_;
    }
    if (hook) hook(std::string(event_name(event)), payload);
}

// Replaces the earlier hook; an empty function removes it. An emit that has already copied the old
// hook still runs it.
void TestHost::on_event(std::function<void(const std::string&, const nlohmann::ordered_json&)> hook) {
    std::lock_guard lock(mutex_);
    event_hook_ = std::move(hook);
}

std::expected<void, std::string> TestHost::open_with_default_handler(const std::string& target) {
    std::lock_guard lock(mutex_);
    // Recorded before the error is considered, so a test sees failed attempts too.
    opened_.push_back(target);
    if (open_error_) return std::unexpected(*open_error_);
    return {};
}

std::expected<void, std::string> TestHost::show_in_file_manager(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Shares the list with opened targets; the prefix tells the two apart.
    opened_.push_back("reveal:" + path.string());
    return {};
}

bool TestHost::show_taskbar_progress(TaskbarStatus status, std::optional<double> percent) {
    std::lock_guard lock(mutex_);
    // A refused update is not recorded, so the list holds only what the desktop accepted.
    if (refuse_taskbar_) return false;
    taskbar_.push_back({status, percent});
    return true;
}

std::optional<bool> TestHost::main_window_focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
}

std::vector<TestHost::TaskbarUpdate> TestHost::taskbar_updates() const {
    std::lock_guard lock(mutex_);
    return taskbar_;
}

void TestHost::set_main_window_focused(std::optional<bool> focused) {
    std::lock_guard lock(mutex_);
    focused_ = focused;
}

void TestHost::refuse_taskbar(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_taskbar_ = refuse;
}

std::vector<std::pair<std::string, std::string>> TestHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void TestHost::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::vector<std::string> TestHost::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void TestHost::fail_opening(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
}

namespace {

// The next queued answer of a dialog; cancelled once none are left.
std::optional<std::string> next_answer(std::deque<std::optional<std::string>>& answers) {
    // Call with the mutex held. The dialog never waits for an answer, and the caller cannot tell
    // an empty queue from a queued cancel.
    if (answers.empty()) return std::nullopt;
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

std::optional<std::string> TestHost::pick_folder(const std::string& title) {
    std::lock_guard lock(mutex_);
    // Counted and recorded before the answer is taken, so cancelled dialogs show up as well.
    ++folder_dialogs_;
    dialog_titles_.push_back(title);
    return next_answer(folder_answers_);
}

void TestHost::answer_folder_dialog(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    folder_answers_.push_back(std::move(answer));
}

int TestHost::folder_dialogs_shown() const {
    std::lock_guard lock(mutex_);
    return folder_dialogs_;
}

std::optional<std::string> TestHost::pick_file(const std::string& title, const std::string& filter_name,
                                               const std::vector<std::string>& extensions) {
    std::lock_guard lock(mutex_);
    // Dialogs for one file and for several share this record, though their answers come from
    // separate queues.
    file_dialogs_.emplace_back(filter_name, extensions);
    dialog_titles_.push_back(title);
    return next_answer(file_answers_);
}

void TestHost::answer_file_dialog(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    file_answers_.push_back(std::move(answer));
}

std::optional<std::vector<std::string>> TestHost::pick_files(const std::string& title, const std::string& filter_name,
                                                            const std::vector<std::string>& extensions) {
    std::lock_guard lock(mutex_);
    file_dialogs_.emplace_back(filter_name, extensions);
    dialog_titles_.push_back(title);
    // Starts as none, which is the cancelled answer when the queue is empty.
    std::optional<std::vector<std::string>> answer;
    if (!files_answers_.empty()) {
        answer.swap(files_answers_.front());
        files_answers_.pop_front();
    }
    return answer;
}

void TestHost::answer_files_dialog(std::optional<std::vector<std::string>> answer) {
    std::lock_guard lock(mutex_);
    files_answers_.push_back(std::move(answer));
}

std::vector<std::pair<std::string, std::vector<std::string>>> TestHost::file_dialogs_shown() const {
    std::lock_guard lock(mutex_);
    return file_dialogs_;
}

std::optional<std::string> TestHost::save_file(const std::string& title, const std::string& filter_name,
                                               const std::vector<std::string>& extensions, const std::string& default_name,
                                               const std::filesystem::path& start_folder) {
    std::lock_guard lock(mutex_);
    dialog_titles_.push_back(title);
    // Kept apart from the other file dialogs, because the suggested name and start folder matter
    // here too.
    save_dialogs_.push_back({filter_name, extensions, default_name, start_folder});
    return next_answer(save_answers_);
}

void TestHost::answer_save_dialog(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(answer));
}

std::vector<TestHost::SaveDialog> TestHost::save_dialogs_shown() const {
    std::lock_guard lock(mutex_);
    return save_dialogs_;
}

std::vector<std::string> TestHost::dialog_titles() const {
    std::lock_guard lock(mutex_);
    return dialog_titles_;
}

// A second reply overwrites the first.
void CallAnswer::set(shell::Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    changed_.notify_all();
}

std::optional<shell::Reply> CallAnswer::wait(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a reply that came before the wait is found at
    // once, and spurious wake-ups are ignored.
    changed_.wait_for(lock, scaled(deadline), [&] { return reply_.has_value(); });
    // Returned as a copy, so a test can wait again and get the same reply; still none after a
    // timeout.
    return reply_;
}

bool CallAnswer::answered() const {
    std::lock_guard lock(mutex_);
    return reply_.has_value();
}

TestCall make_call(const std::string& command, nlohmann::json args) {
    // Shared between the reply handler and the test, so a late reply still has a valid place to
    // land after the test has let go of its own pointer.
    auto answer = std::make_shared<CallAnswer>();
    auto call = std::make_shared<shell::Call>("main", command, std::move(args),
                                              [answer](shell::Reply reply) { answer->set(std::move(reply)); });
    return {std::move(call), std::move(answer)};
}

// Like make_call, but the call carries a body stream and headers in place of JSON arguments.
TestCall make_raw_call(const std::string& command, std::shared_ptr<shell::BodyStream> body,
                       std::map<std::string, std::string> headers) {
    auto answer = std::make_shared<CallAnswer>();
    auto call = std::make_shared<shell::Call>("main", command, std::move(body), std::move(headers),
                                              [answer](shell::Reply reply) { answer->set(std::move(reply)); });
    return {std::move(call), std::move(answer)};
}

}  // namespace zorv::testing
