/*
 * Answers three small commands: handing a web address to the desktop, reporting the machine's
 * memory, and forgetting the last game session.
 */
#include "app/system_commands.hpp"

#include "core/core.hpp"
#include "core/desktop.hpp"
#include "support/machine.hpp"

namespace zorv::app {

Status open_url(Host& host, const std::string& url) {
    if (!url.starts_with("https://")) return fail(app_error("open.failed"));
    if (auto opened = open_with_desktop(host, url); !opened)
        return fail(app_error_with_string("open.failed", std::move(opened.error())));
    return {};
}

nlohmann::ordered_json machine(Core&) {
    const auto total = support::total_memory_bytes();
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // An unknown total becomes JSON null, so the key is there either way; recommended_gb is given
    // the same optional and handles its absence itself.
    out["totalMemory"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
    out["recommendedGb"] = support::recommended_gb(total);
    return out;
}

nlohmann::ordered_json ack_session(Core& core) {
    core.launch.lock()->last_session.reset();
    return nullptr;
}

}  // namespace zorv::app
