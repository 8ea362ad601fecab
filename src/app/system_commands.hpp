#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::app {

// "open_url": hands an https address to the desktop's browser and returns without waiting for it.
// Anything that does not begin exactly with "https://" is refused with "open.failed" and opens
// nothing; a failing opener gives "open.failed" with its text.
[[nodiscard]] Status open_url(Host& host, const std::string& url);

// "machine": {"totalMemory": bytes or null, "recommendedGb": n}.
[[nodiscard]] nlohmann::ordered_json machine(Core& core);

// "ack_session": the page has shown the last session's summary; forget it. Replies null.
[[nodiscard]] nlohmann::ordered_json ack_session(Core& core);

}  // namespace zorv::app
