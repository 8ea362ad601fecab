#pragma once

// The Microsoft → Xbox Live → XSTS → Minecraft sign-in chain: small blocking steps, each giving
// an answer or an AppError, with no state of their own. Callers run them without holding a lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "config/endpoints.hpp"
#include "core/account_state.hpp"
#include "net/net.hpp"

namespace zorv::accounts::microsoft {

// The registered OAuth client id, a build setting.
[[nodiscard]] std::string_view registered_client_id();

// Everything the chain and the sign-in reach outside the process, so tests hand in the fakes'
// addresses, a client that trusts their certificate, a short wait and a clock of their own.
struct Services {
    std::shared_ptr<const net::HttpClient> client;
    // Follows redirects under the URL rule, credentials kept to their origin: the skin upload and
    // the skin picture's download, whose bodies carry no token.
    std::shared_ptr<const net::HttpClient> following_client;
    config::Endpoints endpoints;
    std::string client_id;
    std::uint16_t login_port = 39802;                  // the loopback redirect's port
    std::chrono::milliseconds login_limit{120'000};    // longest wait for the redirect
    std::function<std::optional<std::int64_t>()> now;  // wall clock, whole seconds since 1970
    std::function<void(std::chrono::milliseconds)> pause;  // the renewal's pauses between tries
};

// The built-in addresses and client id, the system clock, real pauses, and one client for the
// whole process (redirects handled here, never followed to another origin) beside the shared one.
[[nodiscard]] const Services& default_services();
// A client for the chain with these settings, redirects left to read_answer.
[[nodiscard]] std::shared_ptr<const net::HttpClient> chain_client(net::ClientSettings settings);

// Largest service answer read whole.
inline constexpr std::size_t answer_limit = std::size_t{4} << 20;

using FormPairs = std::vector<std::pair<std::string, std::string>>;
using PreparedRequest = std::expected<net::Request, std::string>;

[[nodiscard]] PreparedRequest new_request(net::Method method, std::string_view address);
[[nodiscard]] PreparedRequest with_header(PreparedRequest request, std::string name, std::string value);

// Sends, follows same-origin redirects, and turns the outcome into the answer document or the
// failure of its fixed order of checks: no answer, "XErr", "invalid_grant", status, no JSON.
[[nodiscard]] Result<nlohmann::json> read_answer(const Services& services, PreparedRequest request);

[[nodiscard]] Result<nlohmann::json> token_request(const Services& services, const FormPairs& pairs);
[[nodiscard]] Result<nlohmann::json> post_json(const Services& services, std::string_view address,
                                               const nlohmann::json& value);
[[nodiscard]] Result<nlohmann::json> get_with_bearer(const Services& services, std::string_view address,
                                                     std::string_view token);

// "login.network" with the client's text, the request's address taken out of it.
[[nodiscard]] AppError no_answer(std::string text, const net::Url& url);

// The string member of an object answer; anything else is "login.failedGeneric".
[[nodiscard]] Result<std::string> json_string_field(const nlohmann::json& answer, std::string_view key);
[[nodiscard]] bool owns_minecraft(const nlohmann::json& entitlements);
[[nodiscard]] std::optional<std::string> active_skin_url(const nlohmann::json& profile);

// Steps 2 to 6: Xbox Live user token, XSTS, Minecraft token, ownership, profile.
[[nodiscard]] Result<SignIn> xbox_minecraft_sign_in(const Services& services, std::string_view microsoft_token,
                                                    std::string refresh_token);
// The refresh-token grant, then the chain.
[[nodiscard]] Result<SignIn> refresh_sign_in(const Services& services, std::string_view refresh_token);
// The authorization-code grant, then the chain.
[[nodiscard]] Result<SignIn> exchange_code(const Services& services, std::string_view code);
// "http://127.0.0.1:<port>": the loopback address sent with the authorize request and the code.
[[nodiscard]] std::string redirect_address(const Services& services);

// Nothing, or "login.accountMismatch" with the expected name, when the sign-in is not the stored
// account (name, UUID text); no expectation accepts any profile.
[[nodiscard]] Status check_same_profile(const std::optional<std::pair<std::string, std::string>>& expected,
                                        const SignIn& sign_in);

// Keeps the Minecraft token while its "exp" lies at least 8 hours ahead (and re-reads the
// profile with it); renews through the refresh grant otherwise.
inline constexpr std::int64_t freshness_margin_seconds = 28'800;
[[nodiscard]] Result<SignIn> ensure_fresh_sign_in(const Services& services, const std::string& access_token,
                                                  const std::string& refresh_token);

// Failures that another try will not mend.
[[nodiscard]] bool is_lasting_sign_in_error(std::string_view key);

}  // namespace zorv::accounts::microsoft
