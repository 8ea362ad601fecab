#pragma once

// Fake outside services on 127.0.0.1 (and ::1), over HTTP and HTTPS, for tests and local demos.
// Services are route modules registered in one table (service_modules); every route gets the
// request log and the scripted faults for free.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace zorv::fakes {

struct RecordedRequest {
    std::uint64_t seq = 0;
    std::chrono::steady_clock::time_point at;  // when the request had been read
    std::string scheme;                        // "http" or "https"
    int connection = 0;                        // the client's port: the same number, the same connection
    std::string method;
    std::string path;
    std::string query;  // raw, without "?"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    int status = 0;     // as answered (0 when the connection was reset)
    std::string fault;  // the fault applied, if any

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// What a fault does to an answer. Actions combine where that makes sense.
struct FaultAction {
    std::optional<int> status;  // answer with this status and body instead of the route
    std::string body;
    std::optional<std::string> redirect_to;  // answer with a redirect instead of the route
    int redirect_code = 302;
    bool reset = false;                     // close the connection before the status line
    std::chrono::milliseconds delay_head{0};  // wait before answering
    std::optional<std::size_t> truncate_after;  // full Content-Length, then close after K bytes
    std::size_t extra_bytes = 0;                // K bytes more than the route's body, announced
    std::optional<std::size_t> stall_after;     // send K bytes, then pause for stall
    std::chrono::milliseconds stall{0};
    std::size_t rate_bytes_per_second = 0;  // throttle the body
    std::size_t short_by = 0;                // body and Content-Length both K bytes short
    struct Corruption {
        std::size_t offset = 0;  // in the answer's body
        unsigned char mask = 1;  // XORed into that byte
    };
    std::optional<Corruption> corrupt;       // a wrong byte, same size
    bool ignore_range = false;               // the route sees no Range header: 200 with the whole body
    std::optional<std::string> content_range;  // replaces a 206's Content-Range; empty: removes it
    bool chunked = false;                    // Transfer-Encoding chunked, no Content-Length
    struct LongHeaders {
        std::size_t bytes = 0;  // each header line's value
        int count = 1;
    };
    std::optional<LongHeaders> long_headers;  // headers X-Long-1 … of that many bytes each, added
    std::optional<std::string> raw_answer;    // these bytes as the whole answer, then the connection closed
};

struct FaultRule {
    std::string method;       // empty: any
    std::string path;         // exact; empty: any
    std::string path_prefix;  // empty: any
    std::optional<bool> has_range;  // match only requests with (or without) a Range header
    int skip = 0;             // let this many matching requests through first
    std::optional<int> times; // then apply to this many; unset: to every later one
    FaultAction action;

    // Builders, so tests read as one line: FaultRule::on("/text").only(2).closing_before_answer().
    static FaultRule on(std::string exact_path) {
        FaultRule rule;
        rule.path = std::move(exact_path);
        return rule;
    }
    FaultRule& only(int count) { times = count; return *this; }
    FaultRule& after_passing(int count) { skip = count; return *this; }
    FaultRule& with_status(int code, std::string text = {}) { action.status = code; action.body = std::move(text); return *this; }
    FaultRule& redirected(std::string to, int code = 302) { action.redirect_to = std::move(to); action.redirect_code = code; return *this; }
    FaultRule& closing_before_answer() { action.reset = true; return *this; }
    FaultRule& delayed(std::chrono::milliseconds duration) { action.delay_head = duration; return *this; }
    FaultRule& truncated_after(std::size_t bytes) { action.truncate_after = bytes; return *this; }
    FaultRule& with_extra_bytes(std::size_t bytes) { action.extra_bytes = bytes; return *this; }
    FaultRule& stalled_after(std::size_t bytes, std::chrono::milliseconds duration) { action.stall_after = bytes; action.stall = duration; return *this; }
    FaultRule& throttled(std::size_t bytes_per_second) { action.rate_bytes_per_second = bytes_per_second; return *this; }
    FaultRule& when_ranged(bool ranged) { has_range = ranged; return *this; }
    FaultRule& shortened_by(std::size_t bytes) { action.short_by = bytes; return *this; }
    FaultRule& corrupting(std::size_t offset, unsigned char mask = 1) { action.corrupt = FaultAction::Corruption{offset, mask}; return *this; }
    FaultRule& ignoring_range() { action.ignore_range = true; return *this; }
    FaultRule& with_content_range(std::string value) { action.content_range = std::move(value); return *this; }
    FaultRule& chunked() { action.chunked = true; return *this; }
    FaultRule& with_long_headers(std::size_t bytes, int count = 1) { action.long_headers = FaultAction::LongHeaders{bytes, count}; return *this; }
    FaultRule& answered_raw(std::string bytes) { action.raw_answer = std::move(bytes); return *this; }
};

// The control API's JSON form of a rule:
// {"match":{"method","path","pathPrefix","hasRange"},"skip","times","action":{"status","body","redirect":{"to","code"},
//  "reset","delayHeadersMs","truncateAfter","extraBytes","stallAfter","stallMs","rateBytesPerSec","shortBy",
//  "corrupt":{"offset","xor"},"ignoreRange","contentRange","chunked","longHeaders":{"bytes","count"}}}
[[nodiscard]] std::expected<FaultRule, std::string> fault_rule_from_json(const nlohmann::json& rule);
[[nodiscard]] nlohmann::json request_to_json(const RecordedRequest& request,
                                             std::chrono::steady_clock::time_point started);

struct FakeState;
struct TlsIdentity;

// Where a module registers its routes. Patterns are regular expressions over the decoded path;
// a handler sees ranges untouched (the "Range" header) and sets its own status.
class Router {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    void get(const std::string& pattern, Handler handler);  // answers HEAD too
    void post(const std::string& pattern, Handler handler);
    void put(const std::string& pattern, Handler handler);
    void patch(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);
    void any(const std::string& pattern, const Handler& handler);

    [[nodiscard]] std::string http_origin() const;
    [[nodiscard]] std::string https_origin() const;  // empty without the HTTPS listener
    // The HTTPS listener's certificate and key (signed by the fake's CA); none without it.
    [[nodiscard]] std::shared_ptr<const TlsIdentity> tls_identity() const;
    // The origin the request came in on.
    [[nodiscard]] std::string origin_of(const httplib::Request& request) const;
    // Sleeps, but wakes when the fake stops; false then.
    bool pause(std::chrono::milliseconds duration) const;
    // Called by reset(): clear the module's own state.
    void on_reset(std::function<void()> hook);
    // A route of the control API under /_control/: neither logged nor subject to faults.
    void control(const std::string& method, const std::string& pattern, Handler handler);
    // One object per fake and name, made on first use, for modules that share state (a service and
    // the service it asks behind the scenes).
    template <typename T>
    [[nodiscard]] std::shared_ptr<T> shared(const std::string& name) {
        return std::static_pointer_cast<T>(
            shared_object(name + "/" + typeid(T).name(), [] { return std::shared_ptr<void>(std::make_shared<T>()); }));
    }

private:
    friend class FakeServices;
    explicit Router(FakeState& state) : state_(state) {}
    void add(const char* method, const std::string& pattern, Handler handler);
    std::shared_ptr<void> shared_object(const std::string& key, const std::function<std::shared_ptr<void>()>& make);
    FakeState& state_;
};

// For the modules' handlers.
void reply_json(httplib::Response& response, int status, const nlohmann::json& value);
[[nodiscard]] std::string read_whole_file(const std::filesystem::path& path);  // empty when unreadable

struct ServiceModule {
    std::string name;
    std::string routes_help;  // shown by the program's --help
    std::function<void(Router&)> install;
};

// The one registration point of the modules.
[[nodiscard]] const std::vector<ServiceModule>& service_modules();

struct FakeOptions {
    int http_port = 0;   // 0: any free port
    int https_port = 0;  // 0: any free port
    bool https = true;
    bool ipv6 = true;    // also serve HTTP on [::1] when the machine has it
    std::vector<std::string> modules;  // empty: all
};

class FakeServices {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<FakeServices>, std::string> start(FakeOptions options = {});
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // Stops listening, wakes paused answers and closes open connections.
    void stop();

    [[nodiscard]] int http_port() const;
    [[nodiscard]] int https_port() const;            // 0 without HTTPS
    [[nodiscard]] int ipv6_port() const;             // 0 without IPv6
    [[nodiscard]] std::string http_origin() const;   // "http://127.0.0.1:P"
    [[nodiscard]] std::string https_origin() const;  // "https://127.0.0.1:Q"
    [[nodiscard]] std::string ipv6_origin() const;   // "http://[::1]:R"
    // The throwaway CA that signed the HTTPS listener's certificate (127.0.0.1, ::1, localhost).
    [[nodiscard]] const std::string& ca_pem() const;

    void add_fault(FaultRule rule);
    void clear_faults();
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // The most requests answered at the same time since the start or the last reset.
    [[nodiscard]] int max_in_flight() const;
    // Clears faults, the log and every module's state.
    void reset();

    // The routes and control API, for --help.
    [[nodiscard]] static std::string describe(const std::vector<std::string>& modules = {});

private:
    FakeServices();
    std::unique_ptr<FakeState> state_;
};

// The body of /big: byte i of an endless fixed pattern, so any range can be checked.
[[nodiscard]] std::string big_body(std::size_t offset, std::size_t length);
// A JSON Web Token with this payload (base64url, no padding) and no real signature, as the fake
// Minecraft services mint them.
[[nodiscard]] std::string unsigned_jwt(std::string_view payload_json);
// The body of /text.
inline constexpr std::string_view basic_text = "Zorv fake text: caf\xC3\xA9, \xE6\x97\xA5\xE6\x9C\xAC\n";

}  // namespace zorv::fakes
