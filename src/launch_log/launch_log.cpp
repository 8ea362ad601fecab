#include "launch_log/launch_log.hpp"

#include <filesystem>
#include <system_error>

#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "launch_log/launch_event.hpp"
#include "text/redact.hpp"

namespace zorv::launch_log {

std::string mask_secrets(std::string_view text, std::span<const std::string> secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    return out;
}

void launch_log(Host& host, Core& core, std::string_view cls, std::string_view text) {
    std::string masked;
    {
        auto state = core.launch.lock();
        masked = text::redact_secrets(mask_secrets(text, state->secrets));
        if (state->log_file.is_open()) {
            // One write per line, so lines of several threads never interleave; a failed write is
            // not the player's concern and must not stop the lines after it.
            std::string line = masked;
            line += '\n';
            (void)write_all(state->log_file.get(), line);
        }
        state->lines.push_back(launch::LogLine{masked, std::string(cls)});
        while (state->lines.size() > launch::max_log_lines) state->lines.pop_front();
    }
    // Outside the lock: the page's delivery must never hold up other writers.
    emit_launch_event(host, LogEvent{std::string(cls), std::move(masked)});
}

void log_info(Host& host, Core& core, std::string_view text) {
    launch_log(host, core, info_class, "INFO " + std::string(text));
}

void log_warn(Host& host, Core& core, std::string_view text) {
    launch_log(host, core, warn_class, "WARN " + std::string(text));
}

void begin_launch_session(Core& core) {
    const std::filesystem::path folder = config::data_root() / "logs";
    const std::filesystem::path path = folder / "launch.log";
    std::error_code refused;
    {
        auto state = core.launch.lock();
        state->lines.clear();
        state->servers.clear();
        state->secrets.clear();
        state->last_session.reset();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        // Opened and swapped under the lock, so no line of the last session lands in the new file.
        // A file that can't be the log (a FIFO, another user's file) gets no line.
        auto file = fs::open_emptied_for_appending(path);
        if (!file) refused = file.error();
        state->log_file = file ? std::move(*file) : FileDescriptor();
    }
    // Outside the lock: the line goes to this session's lines, which take the lock.
    if (refused) (void)fs::store_refusal(path, refused);
}

void add_session_secrets(Core& core, const std::vector<std::string>& secrets) {
    auto state = core.launch.lock();
    for (const std::string& secret : secrets)
        if (!secret.empty() && secret != "0") state->secrets.push_back(secret);
}

}  // namespace zorv::launch_log
