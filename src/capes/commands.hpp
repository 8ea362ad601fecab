#pragma once

// The bodies of the cape commands: reading and wearing capes, their pictures, saving an uploaded
// cape's picture, and the changes of the online cape library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "capes/records.hpp"
#include "net/net.hpp"

namespace zorv {
struct Core;
class Host;
}

namespace zorv::capes {

// "data:image/png;base64,…", or none when the cape has no picture.
[[nodiscard]] Result<std::optional<std::string>> cape_image(Core& core, std::string_view key);
[[nodiscard]] Result<CapesView> wear_cape(Core& core, std::string_view key);
// True when the file was written, false when the player cancelled the dialog, whose window title is `title`.
[[nodiscard]] Result<bool> download_cape(Host& host, Core& core, std::string_view account, std::string_view key,
                                         const std::string& title);

// One change of the online library and the view that follows from it, with `uploaded` set.
[[nodiscard]] Result<CapesView> mutate_cape_library(Core& core, std::string_view account, net::Method method,
                                                    std::string_view path, const std::optional<nlohmann::json>& body,
                                                    const std::optional<std::string>& idempotency_key);
[[nodiscard]] Result<CapesView> upload_cape(Core& core, std::string_view account, std::string_view name,
                                            std::string_view png_base64, std::string_view request_id);
[[nodiscard]] Result<CapesView> rename_cape(Core& core, std::string_view account, std::string_view key,
                                            std::string_view name, std::int64_t revision);
[[nodiscard]] Result<CapesView> delete_cape(Core& core, std::string_view account, std::string_view key,
                                            std::int64_t revision);
[[nodiscard]] Result<CapesView> upload_animated_cape(Core& core, std::string_view account, std::string_view key,
                                                     std::string_view png_base64, std::uint32_t frames,
                                                     const std::vector<std::uint32_t>& delays, std::int64_t revision,
                                                     std::string_view request_id);

}  // namespace zorv::capes
