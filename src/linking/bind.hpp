#pragma once

// Linking the current Microsoft account to a community-site account with a link code: a session
// opened with the linking capability, a worker thread that owns its WebSocket and serves the
// preview and confirm requests over it, and the hand-over of that same WebSocket as the account's
// online session once the service has linked it.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "capes/online/session.hpp"

namespace zorv {
struct Core;
}

namespace zorv::linking::bind {

using std::chrono::milliseconds;

// The worker's and the commands' time limits; tests shorten them.
struct LinkTimings {
    milliseconds read{400};         // longest wait for one message per pass
    milliseconds ping{30000};       // between the worker's pings
    milliseconds answer{40000};     // a written request waits this long for its answer
    milliseconds lifetime{900000};  // the worker ends after this
    milliseconds wait{45000};       // a command waits this long for its reply
    milliseconds write{10000};      // each frame the worker writes
    capes::SessionTimings session{};
};

inline const std::vector<std::string> link_capabilities = {"cape_library_v1", "account_link_v1"};

// "linked" (the service counts the account as linked: its session is installed), "unlinked" (a
// worker serves the link), or "unsupported" (the service will not link from the launcher).
[[nodiscard]] Result<std::string> begin_bind(Core& core, const LinkTimings& timings = {});

// The message sent to the worker and its reply. "bind.closed" without a live worker of the
// current account; "community.unavailable" when no reply comes in time.
[[nodiscard]] Result<nlohmann::json> request_over_link(Core& core, nlohmann::json message,
                                                       const LinkTimings& timings = {});
[[nodiscard]] Result<nlohmann::json> preview_link_code(Core& core, std::string_view code,
                                                       const LinkTimings& timings = {});
[[nodiscard]] Result<nlohmann::json> confirm_link_code(Core& core, const LinkTimings& timings = {});

// Empties the link handle; the worker makes an orderly end within about one read.
void cancel_bind(Core& core);

// The 12 letters and digits of a typed code, upper-cased; none when there are not exactly 12.
[[nodiscard]] std::optional<std::string> normalize_link_code(std::string_view typed);

// The error an "error" message of the link protocol stands for.
[[nodiscard]] AppError link_error(const nlohmann::json& message);

}  // namespace zorv::linking::bind
