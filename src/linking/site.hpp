#pragma once

// Linking and unlinking on the community site's own pages: a "site-login" window of its own
// (private session, no command transport) on the site's account page, which the site sends back to
// a return address on its own origin carrying the outcome. The launcher never loads that address
// and never sees the site password.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "accounts/refresh.hpp"
#include "base/error.hpp"
#include "linking/bind.hpp"
#include "net/net.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::linking::site {

using std::chrono::milliseconds;

inline constexpr std::string_view window_label = "site-login";
inline constexpr std::string_view return_path = "/account/launcher/";

struct SiteTimings {
    milliseconds step{100};
    milliseconds longest{1800000};
};

// What the return address carried.
struct LinkCode {
    std::string code;  // 12 ASCII letters or digits, as the site sent them
};
struct Unlinked {};
struct SiteError {
    std::string code;  // at most 48 of [A-Za-z0-9_]
};
using SiteOutcome = std::variant<LinkCode, Unlinked, SiteError>;

// ZORV_SITE_URL, else the built-in site, without trailing "/"; held to the URL rule (https, or
// http to loopback): "bind.siteOpenFailed" otherwise.
struct SiteRoot {
    std::string text;  // without trailing "/"
    net::Url url;
};
[[nodiscard]] Result<SiteRoot> site_root();

// The outcome a return-address query stands for, given the window's state; none when it stands for
// nothing (a wrong state, a malformed code, …).
[[nodiscard]] std::optional<SiteOutcome> read_return_query(std::string_view query, std::string_view state);

// The window's rules for one sign-in: which addresses it may load, and what it passes on.
class SiteRules {
public:
    SiteRules(net::Url root, std::string state, std::function<void(const std::string&)> open_outside);

    // A navigation about to start, in any frame. The return address is refused and read; other
    // origins are let through to their response, where the frame is known.
    [[nodiscard]] bool on_navigation(const std::string& url);
    // A response about to load: another origin's document in the main frame is refused and opened
    // in the system browser; sub-frames load whatever they load.
    [[nodiscard]] bool on_response(const std::string& url, bool main_frame);
    // Pages never open windows; web addresses go to the system browser.
    [[nodiscard]] bool on_new_window(const std::string& url);

    // The outcome, once there is one; none after `limit`.
    [[nodiscard]] std::optional<SiteOutcome> wait(milliseconds limit);

private:
    [[nodiscard]] bool same_origin(const net::Url& url) const;

    net::Url root_;
    std::string state_;
    std::function<void(const std::string&)> open_outside_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<SiteOutcome> outcome_;
};

// The page object the window gives the site before its own scripts.
[[nodiscard]] std::string page_object_script(const accounts::OnlineIdentity& identity, std::string_view purpose,
                                             std::string_view state);

// Opens the window and waits for its outcome: a link code or unlinked, or the window's errors.
[[nodiscard]] Result<SiteOutcome> open_site_login(Host& host, Core& core, const accounts::OnlineIdentity& identity,
                                                  std::string_view purpose, std::string_view suffix,
                                                  const SiteTimings& timings = {});

// A waiting sign-in ends with "bind.siteClosed" and closes its window.
void cancel_site_login(Core& core);

// "bind_site": the link answer (with the preview's "accountHint"), or {"linked": true}.
[[nodiscard]] Result<nlohmann::json> bind_site(Host& host, Core& core, bool register_first,
                                               const SiteTimings& timings = {}, const bind::LinkTimings& link = {});
// "unlink_site": {"unlinked": true} once the site unlinked; the cached online session is dropped.
[[nodiscard]] Result<nlohmann::json> unlink_site(Host& host, Core& core, const SiteTimings& timings = {});

}  // namespace zorv::linking::site
