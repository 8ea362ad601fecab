#pragma once

// The launcher's HTTP: the URL rule, the clients and the retrying text fetch. Every request of the
// launcher goes through here; nothing else talks to libcurl.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/version.hpp"

namespace zorv::net {

// Sent with every request of every client.
inline constexpr std::string_view user_agent = USER_AGENT;

// ---- Addresses --------------------------------------------------------------------------------

// An absolute URL as the parser normalised it (scheme in lower case, IPv6 hosts in brackets,
// spaces and non-ASCII bytes percent-encoded).
class Url {
public:
    Url() = default;

    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] const std::string& scheme() const { return scheme_; }
    [[nodiscard]] const std::string& host() const { return host_; }
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
    // An empty user name counts as none; so does an empty password.
    [[nodiscard]] bool has_user() const { return has_user_; }
    [[nodiscard]] bool has_password() const { return has_password_; }
    // A bare "#" counts as a fragment.
    [[nodiscard]] bool has_fragment() const { return has_fragment_; }
    [[nodiscard]] bool empty() const { return text_.empty(); }

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    friend struct UrlBuilder;
    std::string text_, scheme_, host_, path_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> query_;
    bool has_user_ = false, has_password_ = false, has_fragment_ = false;
};

// "Invalid URL: <text>" when the text is not an absolute URL. Leading and trailing blanks and
// control characters are ignored, as browsers do.
[[nodiscard]] std::expected<Url, std::string> parse_url(std::string_view text);
// A reference (absolute or relative, such as a Location header) resolved against a base.
[[nodiscard]] std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference);

// https to any host; http only to 127.0.0.1, [::1] or ::1; never a user name, password or fragment.
[[nodiscard]] bool url_allowed(const Url& url);
// parse_url, then url_allowed: "Invalid URL: …" or "URL is not allowed: …" with the given text.
[[nodiscard]] std::expected<Url, std::string> parse_allowed_url(std::string_view text);

// The text with any user information replaced by "***", so error messages never carry a password.
[[nodiscard]] std::string redact_url_text(std::string_view text);

inline constexpr std::size_t max_redirect_chain = 5;
// Asked for every redirect answer. The chain holds every address requested so far, the one that
// answered with the redirect last. Gives "too many redirects" or "redirect is not allowed".
[[nodiscard]] std::expected<void, std::string> redirect_policy(std::span<const Url> chain, const Url& target);

// ---- Requests and answers ---------------------------------------------------------------------

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to letter case.
[[nodiscard]] std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

enum class Method { Get, Head, Post, Put, Patch, Delete };

struct Body {
    std::string content_type;
    std::string bytes;
};
// Compact JSON (object keys sorted, invalid UTF-8 replaced), "application/json".
[[nodiscard]] Body json_body(const nlohmann::json& value);
// application/x-www-form-urlencoded, fields in the given order.
[[nodiscard]] Body form_body(std::span<const std::pair<std::string, std::string>> fields);

// Aborts a transfer when fewer than min_bytes_per_second arrive on average over period. Used in
// place of the whole-request limit for bodies that may take longer than it.
struct InactivityLimit {
    std::chrono::seconds period{30};
    std::size_t min_bytes_per_second = 1024;
};

inline constexpr std::size_t default_body_limit = std::size_t{16} << 20;

// What a 301 or 302 answer to a POST is followed with: a GET without the body, as browsers do, or
// the same POST with its body, for a request whose body is the point of it. A 303 is always a GET.
enum class PostRedirect { Get, Repeat };

struct Request {
    Method method = Method::Get;
    Url url;
    Headers headers;  // the client adds User-Agent, and Content-Type for a body
    std::optional<Body> body;
    // send() refuses a longer answer body with HttpErrorKind::TooLarge; stream() has no limit.
    std::size_t body_limit = default_body_limit;
    // When set, replaces the client's whole-request limit; the connect limit stays.
    std::optional<InactivityLimit> inactivity;
    // Read while the transfer runs, also while nothing arrives; set → HttpErrorKind::Aborted.
    const std::atomic<bool>* cancel = nullptr;
    PostRedirect post_redirect = PostRedirect::Get;
};

struct ResponseHead {
    int status = 0;
    Headers headers;
    Url url;  // the address that gave this answer, after redirects
};

struct Response {
    int status = 0;
    Headers headers;
    std::string body;
    Url url;
};

enum class HttpErrorKind {
    InvalidRequest,  // a header with a line break, a URL the client cannot use
    Connect,         // name resolution or connection failed
    Tls,             // handshake or certificate
    Timeout,         // connect limit, whole-request limit or inactivity limit
    Redirect,        // refused by redirect_policy
    TooLarge,        // the answer body is over the request's limit
    Aborted,         // the caller's callback or cancel flag stopped it
    Transfer,        // sending or receiving broke off, including a body shorter than announced
};

struct HttpError {
    HttpErrorKind kind;
    std::string text;
};

// Called once with the final answer's head, before any body byte; false aborts.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Called with each piece of the body, in order; false aborts.
using ChunkHandler = std::function<bool(std::string_view)>;

// ---- Clients ----------------------------------------------------------------------------------

enum class Redirects { Follow, Refuse };

struct ClientSettings {
    std::chrono::milliseconds connect_timeout{8000};
    std::chrono::milliseconds request_timeout{30000};
    // Follow: every hop checked by redirect_policy. Refuse: a redirect answer is returned as is.
    Redirects redirects = Redirects::Follow;
    // Certificates (PEM) trusted besides the system's store.
    std::optional<std::string> extra_ca_pem;
    // "host:port:address": that host and port always reach that one address.
    std::optional<std::string> pinned_address;
    // false: no proxy, neither configured nor from the environment.
    bool use_proxy = true;
};

// The shared client's settings: 30 s whole request, 8 s connect, redirects followed.
[[nodiscard]] ClientSettings shared_client_settings();
// The online service's requests: 15 s, no redirects.
[[nodiscard]] ClientSettings online_client_settings();
// The start of an online session: 25 s, no redirects.
[[nodiscard]] ClientSettings session_start_client_settings();
// The beta service: 30 s, no redirects.
[[nodiscard]] ClientSettings beta_client_settings();

// Blocking HTTP(S) client, safe to use from many threads at once; connections are kept and reused.
class HttpClient {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<HttpClient>, std::string> build(ClientSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    [[nodiscard]] const ClientSettings& settings() const;

    // The whole answer in memory. Any status is an answer; only transport failures are errors.
    [[nodiscard]] std::expected<Response, HttpError> send(const Request& request) const;
    // The answer's head first, then its body piece by piece. Gives the head on success.
    [[nodiscard]] std::expected<ResponseHead, HttpError> stream(const Request& request, const HeadHandler& on_head,
                                                                const ChunkHandler& on_chunk) const;

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The process-wide client, built on first use from shared_client_settings().
[[nodiscard]] const HttpClient& http_client();
// A client of fixed settings for the life of the process (never destroyed, so threads still running
// at exit can finish their requests); the process stops when such settings cannot be built.
[[nodiscard]] const HttpClient& fixed_client(ClientSettings settings);

// ---- The retrying text fetch ------------------------------------------------------------------

inline constexpr std::size_t text_body_limit = std::size_t{16} << 20;

// What the retries wait with between tries; sleeping when empty. Tests note the pauses instead.
using RetryPause = std::function<void(std::chrono::milliseconds)>;

// GET with up to 3 tries (pauses 0.6 s, 1.2 s) on transport failures, 429 and 5xx. The body of a
// 2xx answer, nothing for 204, or an error under the caller's key.
[[nodiscard]] Result<std::optional<std::string>> get_text_with_retry(std::string_view url, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> get_text_with_retry(const HttpClient& client, std::string_view url,
                                                                     std::string_view key,
                                                                     const RetryPause& pause = {});

}  // namespace zorv::net
