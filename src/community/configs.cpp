// The configs library of the web API, and the player's favourites and backups over the session.

#include <algorithm>
#include <array>

#include "community/client.hpp"
#include "community/community.hpp"
#include "text/lossy.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace zorv::community {

namespace {

constexpr std::size_t search_characters = 128;
// Higher page numbers are lowered to this one rather than refused.
constexpr std::uint32_t page_limit = 100'000;
// The accepted sort names; library_query falls back to "newest" for anything else.
constexpr std::array<std::string_view, 4> sorts{"newest", "likes", "favorites", "week"};


// Trimming comes before the cut, so leading blanks don't use up any of the 128 characters.
std::string search_text(std::string_view q) { return std::string(text::take_scalars(text::trimmed(q), search_characters)); }

// Shared path of the signed lists: the request goes over the session with its own answer limit,
// and the JSON rule then turns a failed status into a message key.
Result<nlohmann::json> signed_get(Core& core, std::optional<std::string_view> capability, const std::string& path) {
    const auto answer = ZORV_TRY(authorized_request(core, capability, Method::get, path, std::nullopt, session_answer_limit));
    return read_json_answer(answer);
}

}  // namespace

// Only the value is encoded. The key goes in as written, so it must already be fit for a URL.
std::string query_pair(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + text::percent_encode(value);
}

// The result includes the leading "?", unlike library_query, whose caller adds it. For " pvp " and
// page 250000 it gives "?q=pvp&page=100000".
std::string community_list_query(std::string_view q, std::uint32_t page) {
    return "?q=" + text::percent_encode(search_text(q)) + "&page=" + std::to_string(std::min(page, page_limit));
}

std::string library_query(std::string_view q, std::uint32_t page, std::string_view tag, std::string_view version,
                          std::string_view sort) {
    // An unknown sort such as "oldest" is replaced instead of causing an error. Tag and version
    // have no such list: they are trimmed and encoded, and when empty they are still sent as
    // "tag=" and "version=".
    const std::string_view chosen = std::ranges::find(sorts, sort) != sorts.end() ? sort : "newest";
    return query_pair("q", search_text(q)) + "&page=" + std::to_string(std::min(page, page_limit)) + "&" +
           query_pair("tag", text::trimmed(tag)) + "&" + query_pair("version", text::trimmed(version)) + "&" +
           query_pair("sort", chosen);
}

Result<nlohmann::json> config_options() { return get_json(web_api_base() + "/configs/options"); }

Result<nlohmann::json> config_library(std::string_view q, std::uint32_t page, std::string_view tag,
                                      std::string_view version, std::string_view sort) {
    return get_json(web_api_base() + "/configs?" + library_query(q, page, tag, version, sort));
}

Result<nlohmann::json> config_favorites(Core& core, std::string_view q, std::uint32_t page) {
    // No capability is asked for, so any current session may read its favourites.
    return signed_get(core, std::nullopt, "/v1/community/favorites" + community_list_query(q, page));
}

Result<nlohmann::json> config_backups(Core& core, std::string_view q, std::uint32_t page) {
    // A session without this capability gets "community.unsupported" and no request goes out.
    return signed_get(core, "private_backups_v1", "/v1/community/backups" + community_list_query(q, page));
}

Result<nlohmann::json> config_favorite(Core& core, std::string_view id, bool on) {
    // A malformed id fails before the session is touched. One that passes holds only hexadecimal
    // digits and dashes, so it can join the path without encoding.
    const auto checked = ZORV_TRY(check_uuid_id(id));
    const std::string path = "/v1/community/favorites/" + checked;
    // Only the chosen branch sends a request. Adding a favourite needs a capability while removing
    // one does not, so a session without it can still clear old favourites.
    const auto answer = ZORV_TRY(on ? authorized_request(core, "favorite_add_v1", Method::put, path, std::nullopt,
                                                         session_answer_limit)
                                    : authorized_request(core, std::nullopt, Method::del, path, std::nullopt,
                                                         session_answer_limit));
    return read_json_answer(answer);
}

}  // namespace zorv::community
