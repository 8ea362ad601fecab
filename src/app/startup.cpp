/*
 * Jobs around the program's start: building the shared core from the stored configuration and
 * accounts, deleting files left by an update, adjusting the environment for the web view, and
 * running a function on a thread with a chosen stack size. The functions keep no state of their
 * own between calls. Removal reaches the file system and the clock through RemovalSeams, so its
 * retry loop can run without real files or waiting.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "accounts/accounts.hpp"
#include "capes/online/port.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "os/environment.hpp"
#include "support/self_update.hpp"
#include "fs/files.hpp"

namespace zorv::app {

std::shared_ptr<Core> load_core() {
    config::Config config = config::load_config_file();
    accounts::AccountStore accounts = accounts::load_account_store();
    auto core = std::make_shared<Core>(std::move(config), std::move(accounts));
    // Set before the core is handed out, so no caller sees it without its port.
    core->online_access.lock()->port = capes::make_online_port();
    return core;
}
namespace {

constexpr auto after_update_window = std::chrono::seconds(15);
constexpr auto retry_pause = std::chrono::milliseconds(100);

}  // namespace

bool has_after_update_argument(std::span<const std::string_view> arguments) {
    return std::ranges::find(arguments, after_update_argument) != arguments.end();
}

std::filesystem::path previous_program_path(const std::filesystem::path& program) {
    std::filesystem::path previous = program;
    // Appended to the whole name, not put in place of an extension: "/opt/app.bin" gives
    // "/opt/app.bin.old".
    previous += ".old";
    return previous;
}

std::optional<std::filesystem::path> running_program_path() {
    std::error_code error;
    // The kernel's link to the running executable, which doesn't depend on how the program was
    // called.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

RemovalSeams RemovalSeams::system() {
    return {
        .exists =
            [](const std::filesystem::path& path) {
                // Whether its metadata can be read; a dangling link counts as there.
                std::error_code error;
                // A status that can't be read, for instance behind a closed folder, counts as not
                // there, so no removal is tried.
                return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
                       !error;
            },
        .remove =
            [](const std::filesystem::path& path) { return fs::remove_own_file(path).has_value(); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

// Returns how many removals were tried, not whether one worked: 0 when nothing was there, 3 when
// the third try succeeded. Without after_update the deadline is already reached after the first
// failure; with it, tries go on about every 100 ms for 15 seconds.
int remove_previous_program(const std::filesystem::path& previous, bool after_update, const RemovalSeams& seams) {
    const auto deadline = seams.now() + (after_update ? after_update_window : std::chrono::seconds(0));
    int attempts = 0;
    for (;;) {
        // Asked again on each pass, so the loop also ends when something else has removed the
        // file.
        if (!seams.exists(previous)) return attempts;
        ++attempts;
        if (seams.remove(previous)) return attempts;
        if (seams.now() >= deadline) return attempts;
        seams.sleep(retry_pause);
    }
}

void remove_abandoned_update_files() {
    const auto appimage = os::env_string("APPIMAGE");
    // A relative path would depend on the current folder, so only an absolute one is used.
    if (appimage && appimage->starts_with('/')) (void)support::remove_abandoned_replacements(*appimage);
}

bool apply_webkit_workaround(const std::filesystem::path& nvidia_version) {
    // A value already set, even an empty one, is left alone. Changing the environment while other
    // threads read it is unsafe, so this belongs before they start.
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return false;
    std::error_code error;
    if (!std::filesystem::exists(nvidia_version, error)) return false;
    return setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1) == 0;
}

bool wants_single_instance_guard() { return !os::env_string("ZORV_DATA_ROOT").has_value(); }

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (const int failed = pthread_attr_init(&attributes); failed != 0) return std::unexpected(std::strerror(failed));
    // The pthread calls return their error instead of setting errno. A size the system refuses,
    // such as one below its minimum, means no thread is started and the error is reported below.
    int failed = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (failed == 0) {
        failed = pthread_create(
            &thread, &attributes,
            [](void* argument) -> void* {
                (*static_cast<const std::function<void()>*>(argument))();
                return nullptr;
            },
            const_cast<std::function<void()>*>(&body));
    }
    pthread_attr_destroy(&attributes);
    if (failed != 0) return std::unexpected(std::strerror(failed));
    // Waiting here is what allows body to be passed by pointer: it stays alive until the thread
    // has finished with it.
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace zorv::app
