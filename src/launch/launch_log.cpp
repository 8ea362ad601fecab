#include "launch/launch_log.hpp"

#include "core/core.hpp"

namespace zorv::launch {

std::string mask_secrets(std::string_view text, std::span<const std::string> secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    return out;
}

void launch_log(const LaunchLogHooks& hooks, Core& core, std::string_view cls, std::string_view text) {
    std::string masked;
    {
        auto state = core.launch.lock();
        // Whole secrets go first: a pattern that masks only part of one would hide it from this pass.
        masked = mask_secrets(text, state->secrets);
        if (hooks.redact) masked = hooks.redact(masked);
        if (state->log_file.is_open()) {
            state->log_file << masked << '\n';
            state->log_file.flush();
            state->log_file.clear();  // a failed write must not silence the lines after it
        }
        state->lines.push_back(LogLine{masked, std::string(cls)});
        while (state->lines.size() > max_log_lines) state->lines.pop_front();
    }
    // Outside the lock: the page's delivery must never hold up other writers.
    if (hooks.emit) hooks.emit(nlohmann::json{{"type", "log"}, {"cls", cls}, {"text", masked}});
}

void log_info(const LaunchLogHooks& hooks, Core& core, std::string_view text) {
    launch_log(hooks, core, info_class, "INFO " + std::string(text));
}

void log_warn(const LaunchLogHooks& hooks, Core& core, std::string_view text) {
    launch_log(hooks, core, warn_class, "WARN " + std::string(text));
}

}  // namespace zorv::launch
