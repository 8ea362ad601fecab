#pragma once

// The community web API (plain GETs without credentials) and the online service's requests over
// the current account's session: the base address, a GET with a byte limit, the JSON answer rule,
// identifier checks for URL paths and the one mapping from a failed answer to a message key.
// Everything here blocks; the command bodies call it on the blocking pool.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/try.hpp"

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::community {

inline constexpr std::size_t json_answer_limit = std::size_t{2} << 20;
inline constexpr std::size_t session_answer_limit = std::size_t{1} << 20;

struct ApiAnswer {
    std::string body;
    std::uint16_t status = 0;
    // Only when every byte is a tab or visible ASCII; empty otherwise and for session answers.
    std::string content_type;
};

// ZORV_WEB_API_URL, else the built-in base; never ends in "/".
[[nodiscard]] std::string web_api_base();
// ZORV_ONLINE_URL, else the built-in base; never ends in "/".
[[nodiscard]] std::string online_base();

// 1 to 64 ASCII letters, digits or "-"; "community.failed" otherwise.
[[nodiscard]] Result<std::string> check_id(std::string_view id);
// 8-4-4-4-12 hexadecimal digits of either case; "community.failed" otherwise.
[[nodiscard]] Result<std::string> check_uuid_id(std::string_view id);
[[nodiscard]] bool is_uuid_text(std::string_view id);

// A GET under the URL rule with one added header (Accept). Any status is an answer.
[[nodiscard]] Result<ApiAnswer> http_get(std::string_view url, std::string_view accept, std::size_t limit);
// http_get with Accept "application/json" and 2 MiB, then read_json_answer.
[[nodiscard]] Result<nlohmann::json> get_json(std::string_view url);
// A 2xx answer whose body is one JSON object (repeated keys refused); answer_error otherwise.
[[nodiscard]] Result<nlohmann::json> read_json_answer(const ApiAnswer& answer);
// The message key of a failed answer, from its status and error body.
[[nodiscard]] AppError answer_error(const ApiAnswer& answer);

enum class Method { get, post, put, del };
// A request over the current account's online session, refused without sending when the session
// lacks the capability; one fresh session and one more try after a 401.
[[nodiscard]] Result<ApiAnswer> authorized_request(Core& core, std::optional<std::string_view> capability,
                                                   Method method, std::string_view path,
                                                   const std::optional<nlohmann::json>& body, std::size_t limit);

// The body as one JSON object (repeated keys refused), or none.
[[nodiscard]] std::optional<nlohmann::json> json_object(std::string_view body);

}  // namespace zorv::community
