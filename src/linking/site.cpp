/*
 * Signs the player in on the website in a window of its own and brings the result back for linking
 * or unlinking. open_site_login draws a state token, hands it to the page in a script object and
 * runs the window under SiteRules, which stops the return address, reads its query and accepts it
 * only with the same state. The window's callbacks and the waiting loop share those rules and a
 * cancel flag. bind_site then takes the returned code through begin_bind, preview and confirm, in
 * that order; unlink_site closes the online session once the page reports the unlinking.
 */
#include "linking/site.hpp"

#include <condition_variable>
#include <map>

#include "accounts/login.hpp"
#include "base/try.hpp"
#include "capes/online/session.hpp"
#include "core/core.hpp"
#include "core/desktop.hpp"
#include "core/host.hpp"
#include "os/environment.hpp"
#include "text/percent.hpp"

namespace zorv::linking::site {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view built_in_site = "https://zorvclient.com";
constexpr std::string_view window_title = "Zorv Launcher \xC2\xB7 Zorv";
constexpr int window_width = 480;
constexpr int window_height = 720;

bool is_web_scheme(const net::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Makes an address with its usual port written out equal to one without: https with no port and
// https with :443 both give 443.
std::uint16_t port_or_default(const net::Url& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Plus signs turn into spaces before the percent-decoding, so an encoded plus survives: "a+b%2Bc"
// gives "a b+c".
std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced)
        if (c == '+') c = ' ';
    return text::percent_decode(spaced);
}

// A code not listed here goes into the detail as it is; read_return_query has already cut it to 48
// letters, digits and underscores.
AppError outcome_error(const std::string& code) {
    if (code == "NOT_LINKED") return app_error("bind.siteNotLinked");
    if (code == "OTHER_ACCOUNT") return app_error("bind.siteOtherAccount");
    if (code == "ALREADY_LINKED") return app_error("bind.siteAlreadyLinked");
    if (code == "EMAIL_REQUIRED") return app_error("bind.emailRequired");
    return app_error_with_detail("community.failed", code);
}

AppError unexpected_answer() { return app_error_with_detail("community.failed", "unexpected answer from the website"); }

}  // namespace

Result<SiteRoot> site_root() {
    std::string text = os::env_string("ZORV_SITE_URL").value_or(std::string(built_in_site));
    while (text.ends_with('/')) text.pop_back();
    // The sign-in page and its state travel in the clear over plain http: loopback only.
    auto root = net::parse_allowed_url(text);
    if (!root) return fail(app_error_with_string("bind.siteOpenFailed", std::move(root.error())));
    return SiteRoot{std::move(text), std::move(*root)};
}

// None means the query is no answer to this login: a missing or different state, a malformed code,
// or no known key. An error is looked for before a code, so it wins when both are present.
std::optional<SiteOutcome> read_return_query(std::string_view query, std::string_view state) {
    std::map<std::string, std::string> pieces;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            // A key that comes twice keeps its last value, and a piece without "=" gets an empty
            // one.
            pieces[form_decode(piece.substr(0, eq))] =
                eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    const auto found_state = pieces.find("state");
    if (found_state == pieces.end() || found_state->second != state) return std::nullopt;
    if (const auto error = pieces.find("error"); error != pieces.end()) {
        std::string code;
        for (const char c : error->second)
            if ((is_alnum(c) || c == '_') && code.size() < 48) code += c;
        return SiteError{code};
    }
    if (const auto code = pieces.find("code"); code != pieces.end()) {
        // The code keeps its case here; preview_link_code upper-cases it before it is sent.
        if (code->second.size() != 12) return std::nullopt;
        for (const char c : code->second)
            if (!is_alnum(c)) return std::nullopt;
        return LinkCode{code->second};
    }
    if (const auto unlinked = pieces.find("unlinked"); unlinked != pieces.end() && unlinked->second == "1")
        return Unlinked{};
    return std::nullopt;
}

SiteRules::SiteRules(net::Url root, std::string state, std::function<void(const std::string&)> open_outside)
    : root_(std::move(root)), state_(std::move(state)), open_outside_(std::move(open_outside)) {}

bool SiteRules::same_origin(const net::Url& url) const {
    return lower(url.scheme()) == lower(root_.scheme()) && lower(url.host()) == lower(root_.host()) &&
           port_or_default(url) == port_or_default(root_);
}

// True lets the window load the address. A return address with a wrong state is stopped as well
// but records nothing, so the login goes on waiting.
bool SiteRules::on_navigation(const std::string& address) {
    if (address == "about:blank") return true;
    const auto url = net::parse_url(address);
    if (!url) return false;
    // Another origin: a sub-frame (a captcha, fonts) may load it, the main frame may not; only the
    // response says which frame it is for.
    if (!same_origin(*url)) return is_web_scheme(*url);
    if (url->path() != return_path) return true;
    // The return address is never loaded, only read.
    if (auto outcome = read_return_query(url->query().value_or(""), state_)) {
        std::lock_guard lock(mutex_);
        // The first outcome stays, even if the page goes to the return address again.
        if (!outcome_) outcome_ = std::move(*outcome);
        arrived_.notify_all();
    }
    return false;
}

// Settles what on_navigation had to leave open: a main frame bound for another origin is refused
// here, and an http or https address goes to open_outside_ instead.
bool SiteRules::on_response(const std::string& address, bool main_frame) {
    if (!main_frame) return true;
    const auto url = net::parse_url(address);
    if (!url) return false;
    if (same_origin(*url)) return true;
    if (is_web_scheme(*url) && open_outside_) open_outside_(address);
    return false;
}

// No second window is ever allowed, not even for the site's own pages; http and https addresses go
// to open_outside_, others are dropped.
bool SiteRules::on_new_window(const std::string& address) {
    const auto url = net::parse_url(address);
    if (url && is_web_scheme(*url) && open_outside_) open_outside_(address);
    return false;
}

std::optional<SiteOutcome> SiteRules::wait(milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate also catches an outcome that arrived before the wait began. When the limit
    // passes first, the empty outcome_ is returned and the caller may wait again.
    arrived_.wait_for(lock, limit, [this] { return outcome_.has_value(); });
    return outcome_;
}

std::string page_object_script(const accounts::OnlineIdentity& identity, std::string_view purpose,
                               std::string_view state) {
    // dump() writes the values as quoted, escaped JSON, so a quote in a name can't end the
    // literal. The property is neither writable nor configurable and its object is frozen, so page
    // scripts can't change what they read.
    nlohmann::ordered_json object;
    object["minecraft"] = identity.name;
    object["purpose"] = purpose;
    object["state"] = state;
    object["uuid"] = identity.uuid;
    return "Object.defineProperty(window,'__zorvLauncher',{value:Object.freeze(" + object.dump() +
           "),configurable:false});";
}

Result<SiteOutcome> open_site_login(Host& host, Core& core, const accounts::OnlineIdentity& identity,
                                    std::string_view purpose, std::string_view suffix, const SiteTimings& timings) {
    const std::string label(window_label);
    if (host.window_exists(label)) {
        host.focus_window(label);
        return fail(app_error("bind.siteOpen"));
    }
    // Stored before the window opens, so cancel_site_login already works while it is opening. The
    // slot, the window's callback and the loop below share this one flag.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    core.site_login_cancel.lock()->flag = cancel;

    // Run as a lambda so that an early error return leaves only the lambda, and the slot and
    // window are still tidied up below.
    auto outcome = [&]() -> Result<SiteOutcome> {
        const SiteRoot root = ZORV_TRY(site_root());
        const std::string address = root.text + "/account/" + std::string(suffix);
        if (auto page = net::parse_url(address); !page)
            return fail(app_error_with_string("bind.siteOpenFailed", std::move(page.error())));
        const std::string state = accounts::random_state_token();
        // The window's callbacks share ownership of the rules and may outlast this call, but host
        // is held by reference and must outlive them.
        auto rules = std::make_shared<SiteRules>(root.url, state, [&host](const std::string& target) {
            (void)open_with_desktop(host, target);
        });

        Host::WebWindow window;
        window.label = label;
        window.url = address;
        window.title = std::string(window_title);
        window.width = window_width;
        window.height = window_height;
        window.document_start_script = page_object_script(identity, purpose, state);
        window.on_navigation = [rules](const std::string& url) { return rules->on_navigation(url); };
        window.on_response = [rules](const std::string& url, bool main_frame) {
            return rules->on_response(url, main_frame);
        };
        window.on_new_window = [rules](const std::string& url) { return rules->on_new_window(url); };
        const auto opened = host.open_web_window(window, [cancel] { cancel->store(true); });
        if (!opened) return fail(app_error_with_string("bind.siteOpenFailed", std::string(opened.error())));

        const auto start = Clock::now();
        while (true) {
            // The outcome is looked at before the flag, so a login that finished just as the
            // window closed still counts. A cancel is noticed after one step at the latest.
            if (auto got = rules->wait(timings.step)) {
                if (const auto* error = std::get_if<SiteError>(&*got)) return fail(outcome_error(error->code));
                return std::move(*got);
            }
            if (cancel->load()) return fail(app_error("bind.siteClosed"));
            if (Clock::now() - start > timings.longest) return fail(app_error("bind.siteTimeout"));
        }
    }();

    {
        auto slot = core.site_login_cancel.lock();
        // Cleared only if it is still this login's flag; a later login may have put its own here.
        if (slot->flag == cancel) slot->flag.reset();
    }
    if (host.window_exists(label)) host.close_window(label);
    return outcome;
}

void cancel_site_login(Core& core) {
    auto slot = core.site_login_cancel.lock();
    if (slot->flag) slot->flag->store(true);
}

// The website login comes first because it yields the code. If begin_bind then finds the account
// already linked, the code goes unused.
Result<json> bind_site(Host& host, Core& core, bool register_first, const SiteTimings& timings,
                       const bind::LinkTimings& link) {
    const auto online = ZORV_TRY(accounts::online_account(core));
    const SiteOutcome outcome =
        ZORV_TRY(open_site_login(host, core, online.identity, "link", register_first ? "?tab=register" : "", timings));
    const auto* code = std::get_if<LinkCode>(&outcome);
    if (code == nullptr) return fail(unexpected_answer());
    const std::string state = ZORV_TRY(bind::begin_bind(core, link));
    if (state == "unsupported") return fail(app_error("bind.unsupported"));
    if (state == "linked") return json{{"linked", true}};
    const json preview = ZORV_TRY(bind::preview_link_code(core, code->code, link));
    json answer = ZORV_TRY(bind::confirm_link_code(core, link));
    // The hint is copied from the preview only when the answer lacks one. preview is const, and
    // operator[] on a const json needs the key to exist, hence the contains test.
    if (answer.is_object() && !answer.contains("accountHint") && preview.is_object() && preview.contains("accountHint"))
        answer["accountHint"] = preview["accountHint"];
    return answer;
}

Result<json> unlink_site(Host& host, Core& core, const SiteTimings& timings) {
    const auto online = ZORV_TRY(accounts::online_account(core));
    const SiteOutcome outcome =
        ZORV_TRY(open_site_login(host, core, online.identity, "unlink", "?section=minecraft", timings));
    if (!std::holds_alternative<Unlinked>(outcome)) return fail(unexpected_answer());
    // Reached only after the page has returned "unlinked=1"; a code or an error leaves the online
    // session open.
    capes::close_online_session(core.online_sessions);
    return json{{"unlinked", true}};
}

}  // namespace zorv::linking::site
