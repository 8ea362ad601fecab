#pragma once

// The cape service: the account's online cape library over the online session, its answer's
// reader, the mapping of the service's refusals to "cape." keys, the input checks every cape
// command applies, and the picture fetches checked against their hashes. All blocking.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/refresh.hpp"
#include "base/error.hpp"
#include "capes/online/session.hpp"
#include "capes/records.hpp"
#include "net/net.hpp"

namespace zorv {
struct Core;
}

namespace zorv::capes {

inline constexpr std::size_t cape_answer_limit = 4u << 20;

struct CapeLibrary {
    std::vector<Item> items;  // granted capes, animated slots, custom capes
    std::string selection_kind;
    std::optional<std::string> selection_cape_id, selection_builtin_id, selection_slot_id;
    std::int64_t selection_revision = 0;
    std::optional<OfficialCapes> official;  // the service's copy, when synced
    Management management;
    bool operator==(const CapeLibrary&) const = default;
};

// The texture service's host that official capes' addresses must name.
[[nodiscard]] std::string_view texture_host();

[[nodiscard]] std::optional<CapeLibrary> parse_cape_library(const nlohmann::json& value, std::string_view account_uuid);
[[nodiscard]] std::optional<Animation> read_cape_animation(const nlohmann::json& value);
[[nodiscard]] std::optional<Uploaded> read_uploaded(const nlohmann::json& value);
[[nodiscard]] std::optional<std::string> read_dashed_uuid_field(const nlohmann::json& value, std::string_view key);

// normalize_uuid accepts it and it holds a "-": what may name a cape in a request path.
[[nodiscard]] bool is_dashed_uuid(std::string_view text);
// The id of kind + ":" + id, as it stands; "cape.notAllowed" for anything else.
[[nodiscard]] Result<std::string> strip_cape_key(std::string_view key, std::string_view kind);
[[nodiscard]] Status check_cape_png(std::string_view base64);

struct PngSize {
    std::uint32_t width = 0, height = 0;
};
// The size a PNG's header gives (the signature, then IHDR as the first chunk); none for other bytes.
[[nodiscard]] std::optional<PngSize> png_size(std::string_view bytes);
// What the game wears as a cape: a PNG twice as wide as high, 64 to 4,096 pixels wide.
[[nodiscard]] bool is_cape_png(std::string_view bytes);
[[nodiscard]] Result<std::string> check_cape_name(std::string_view name);
[[nodiscard]] std::string sanitize_file_name(std::string_view name);

[[nodiscard]] AppError cape_service_error(const CapeAnswer& answer);
[[nodiscard]] AppError cape_session_error(const OnlineSessionError& error);

struct CapeAccount {
    accounts::Account account;
    accounts::OnlineIdentity identity;
};
// No game running, a current account, the named Microsoft one, a usable sign-in.
[[nodiscard]] Result<CapeAccount> check_cape_account(Core& core, std::string_view account_name);

// The session for cape requests: one without "cape_library_v1" counts as unavailable.
[[nodiscard]] std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> cape_session(
    Core& core, const accounts::OnlineIdentity& identity);

// Sends over the identity's online session; a 401 answer closes the session and `send` goes once
// more on a fresh one. An error of `send` ends it at once.
[[nodiscard]] Result<CapeAnswer> send_with_retry(Core& core, const accounts::OnlineIdentity& identity,
                                                 const std::function<Result<CapeAnswer>(const OnlineSession&)>& send);

[[nodiscard]] Result<CapeLibrary> fetch_cape_library(Core& core, const accounts::OnlineIdentity& identity);
[[nodiscard]] Status put_cape_selection(Core& core, const accounts::OnlineIdentity& identity, std::string_view key);
[[nodiscard]] Result<CapeAnswer> fetch_checked_picture(const OnlineSession& session, std::string_view path,
                                                       std::string_view hash);
[[nodiscard]] Result<CapeAnswer> fetch_session_picture(Core& core, const accounts::OnlineIdentity& identity,
                                                       std::string_view path, std::string_view hash);
// The file's bytes when it is readable, within the limit and (given a hash) hashes to it.
[[nodiscard]] std::optional<std::string> cached_picture_matches(const std::filesystem::path& file,
                                                                const std::optional<std::string>& hash,
                                                                std::uint64_t limit);

}  // namespace zorv::capes
