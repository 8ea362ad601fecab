#pragma once

// The interactive Microsoft sign-in: a loopback listener, the "ms-login" window on the authorize
// page, the browser's redirect back with a code, the chain, and the account stored as current.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/accounts.hpp"
#include "accounts/microsoft/chain.hpp"
#include "core/busy_flags.hpp"

namespace zorv::accounts {

inline constexpr std::string_view login_window_label = "ms-login";

// 64 lower-case hex characters from the system's random source.
[[nodiscard]] std::string random_state_token();

// The query of a request target (without "?"): pieces between "&", each split at its first "=",
// both sides percent-decoded; a later key replaces an earlier one.
[[nodiscard]] std::map<std::string, std::string> parse_query(std::string_view query);

// The authorize page's address for this state.
[[nodiscard]] std::string authorize_address(const microsoft::Services& services, std::string_view state);

// What the loopback listener makes of one request it read.
struct LoopbackVerdict {
    enum class Kind { keep_waiting, code, denied };
    Kind kind = Kind::keep_waiting;
    std::string code;    // kind code: as the redirect carried it, untrimmed
    std::string answer;  // the bytes the browser gets
};
[[nodiscard]] LoopbackVerdict judge_loopback_request(std::string_view request, std::string_view state);

// The 200 plain-text answer to the browser with this body.
[[nodiscard]] std::string browser_answer(std::string_view body);

// The body of "login_microsoft": `expected` names the stored account the player signs in again.
// The view after a success; every way out clears the login flag and closes the window.
[[nodiscard]] Result<AccountsView> microsoft_sign_in(
    Host& host, Core& core, const std::optional<std::string>& expected,
    const microsoft::Services& services = microsoft::default_services());

// "cancel_login": a running sign-in ends with "login.cancelled"; nothing happens without one.
void cancel_login(Core& core);

// Fetches the profile's skin from the texture service and caches it with its head picture; any
// failure leaves the cached pictures as they were, silently.
void cache_profile_skin(const microsoft::Services& services, std::string_view account_name,
                        const std::optional<std::string>& skin_url);

}  // namespace zorv::accounts
