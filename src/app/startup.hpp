#pragma once

// The plain steps of the program's start before any window exists: the removal of the program
// file a self-update left behind, the graphics work-around, whether to guard against a second
// instance, and the thread the application context is built on.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::app {

// Reads Config.json and Account.json under the data root into a fresh Core. Never fails: damage
// gives the defaults, or an empty account store that refuses to overwrite the damaged file.
// Writes nothing except the one rewrite of an Account.json that held plain tokens.
[[nodiscard]] std::shared_ptr<Core> load_core();

// The argument the restart after a self-update passes; only an exact match counts.
inline constexpr std::string_view after_update_argument = "--after-update";

[[nodiscard]] bool has_after_update_argument(std::span<const std::string_view> arguments);

// The file beside the program under its name with ".old" appended.
[[nodiscard]] std::filesystem::path previous_program_path(const std::filesystem::path& program);

// The running program's file; none when the system can't say.
[[nodiscard]] std::optional<std::filesystem::path> running_program_path();

// What the removal loop touches, so tests can run it on a clock of their own.
struct RemovalSeams {
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<bool(const std::filesystem::path&)> remove;  // true: gone
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    [[nodiscard]] static RemovalSeams system();
};

// One attempt, or with `after_update` attempts every 100 ms for up to 15 s while the old process
// may still hold its file. Never reports: a file that stays is simply left. Gives the attempts made.
int remove_previous_program(const std::filesystem::path& previous, bool after_update,
                            const RemovalSeams& seams = RemovalSeams::system());

// The replacement files beside the running AppImage ($APPIMAGE) that a self-update killed during
// the replacement left. Nothing outside an AppImage.
void remove_abandoned_update_files();

// WebKit's DMA-BUF renderer shows a blank window on NVIDIA's driver: turn it off there, unless the
// user already decided (any value, the empty one included). Call while the process has one thread.
// Gives whether the variable was set.
bool apply_webkit_workaround(const std::filesystem::path& nvidia_version = "/proc/driver/nvidia/version");

// A launcher on a data root of its own (tests, a second profile) never meets another instance.
[[nodiscard]] bool wants_single_instance_guard();

// Runs the function on a new thread with the given stack and waits for it; the system's text when
// the thread can't be made.
[[nodiscard]] std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                                        const std::function<void()>& body);

}  // namespace zorv::app
