/*
 * Runs HTTP and HTTPS listeners on the loopback addresses, answers from the routes of the chosen
 * modules, logs requests and spoils answers on demand. FakeServices::start() binds the listeners,
 * registers control routes, module routes and a catch-all in that order, then starts one thread
 * per listener. A request to a module route or the catch-all goes through FakeState::serve(),
 * which logs it, takes a matching fault rule, runs the handler and bends the response. Control
 * routes bypass serve(), so they are neither logged nor faulted. The log and the rules are shared
 * by the worker threads under FakeState::mutex.
 */
#include "fakes/fake_services.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/test_ca.hpp"

namespace zorv::fakes {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Router::control() puts this before a module's pattern; the built-in control routes spell it out
// in full.
constexpr std::string_view control_prefix = "/_control/";
// Paused answers (stalls, slow routes) hold a worker each, so keep plenty.
constexpr std::size_t worker_threads = 32;

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Other address families, such as Unix sockets, give -1, which equals no real port, so the
// callers' comparisons pass them over.
int socket_port(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// httplib hands handlers no socket, so the fake finds the connection of a request among the
// process's descriptors by its two ports. remote_port 0 matches every connection of local_port.
void shut_down_connections(int local_port, int remote_port, std::string_view first_bytes = {}) {
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = -1;
        try {
            descriptor = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t local_length = sizeof local, peer_length = sizeof peer;
        // Descriptors that are not sockets fail here and are left alone.
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) continue;
        if (socket_port(local) != local_port) continue;
        // The listening socket has the same local port but no peer, so it fails here and stays
        // open. The client's end of a connection, if it is in this process too, has the listener's
        // port as its peer port and was passed over above.
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
        if (remote_port != 0 && socket_port(peer) != remote_port) continue;
        // send() may take a part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a connection the client has closed into an error instead of a SIGPIPE that would
        // end the process. The descriptor is then shut down but not closed, because httplib still
        // owns it and closes it itself.
        for (std::size_t sent = 0; sent < first_bytes.size();) {
            const ssize_t wrote = ::send(descriptor, first_bytes.data() + sent, first_bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
        ::shutdown(descriptor, SHUT_RDWR);
    }
}

// True for the faults that apply_body_faults() carries out; the others are handled in serve(). A
// stall time without stall_after does not count, since there is no point in the body at which to
// pause.
bool has_body_fault(const FaultAction& action) {
    return action.truncate_after || action.extra_bytes != 0 || action.stall_after || action.rate_bytes_per_second != 0 ||
           action.short_by != 0 || action.corrupt || action.chunked;
}

// Names what the rule's action sets, for the log's "fault" field, in this fixed order: a delay
// with a status gives "delayHeaders,status". It lists what was asked for, so a status that a reset
// made pointless is named as well.
std::string fault_name(const FaultAction& action) {
    std::vector<std::string> names;
    if (action.reset) names.emplace_back("reset");
    if (action.delay_head.count() > 0) names.emplace_back("delayHeaders");
    if (action.status) names.emplace_back("status");
    if (action.redirect_to) names.emplace_back("redirect");
    if (action.truncate_after) names.emplace_back("truncateAfter");
    if (action.extra_bytes) names.emplace_back("extraBytes");
    if (action.stall_after) names.emplace_back("stall");
    if (action.rate_bytes_per_second) names.emplace_back("rate");
    if (action.short_by) names.emplace_back("shortBy");
    if (action.corrupt) names.emplace_back("corrupt");
    if (action.ignore_range) names.emplace_back("ignoreRange");
    if (action.content_range) names.emplace_back("contentRange");
    if (action.chunked) names.emplace_back("chunked");
    if (action.long_headers) names.emplace_back("longHeaders");
    if (action.raw_answer) names.emplace_back("raw");
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
}

}  // namespace

// record() stores header names in lower case, so lowering the wanted name is enough to ignore
// case. Of a repeated header the first value is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower(std::string(name));
    for (const auto& [key, value] : headers)
        if (key == wanted) return value;
    return std::nullopt;
}

// One bound port with its server and the thread that runs it. The IPv6 listener has the scheme
// "http" too, so lookups need the host to tell the two apart. The thread uses the server, so it
// must be joined before the listener is destroyed; stop() does that.
struct Listener {
    std::string scheme;
    std::string host;
    int port = 0;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

// What the listeners, the routers and the FakeServices object share. The listeners are filled in
// before any server thread starts and cleared after all have ended, so handlers read them without
// a lock. shared_objects is guarded by mutex like the log. next_seq survives reset(), so a
// sequence number is not given out twice.
struct FakeState {
    Clock::time_point started = Clock::now();
    std::vector<Listener> listeners;
    std::string ca_pem;
    std::shared_ptr<const TlsIdentity> tls;  // the HTTPS listener's, for modules with listeners of their own
    std::vector<std::string> modules;

    mutable std::mutex mutex;  // log, rules, hooks
    std::vector<RecordedRequest> log;
    std::uint64_t next_seq = 1;
    // matched counts the requests that fitted the rule's conditions, including those let through
    // by skip or coming after times ran out.
    struct ActiveRule {
        FaultRule rule;
        int matched = 0;
    };
    std::vector<ActiveRule> rules;
    std::vector<std::function<void()>> reset_hooks;
    std::map<std::string, std::shared_ptr<void>> shared_objects;
    // Requests being answered at once, from arrival until the head is ready (a delayed head counts).
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};

    // Apart from the log's mutex, so that pausing workers and the log do not wait for each other.
    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    bool stopping = false;

    [[nodiscard]] std::string origin(std::string_view scheme) const {
        for (const auto& listener : listeners)
            if (listener.scheme == scheme && listener.host == "127.0.0.1")
                return listener.scheme + "://127.0.0.1:" + std::to_string(listener.port);
        return {};
    }

    // True when the whole time went by, false when stop() cut it short. The condition is tested
    // before waiting, so a pause begun after stop() returns false at once.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(stop_mutex);
        return !stop_signal.wait_for(lock, duration, [&] { return stopping; });
    }

    // Logs the request before it is answered, so that requests which never get an answer show up
    // as well. finish() fills in the status and fault later, using the returned number.
    std::uint64_t record(const httplib::Request& request, const std::string& scheme) {
        RecordedRequest entry;
        entry.at = Clock::now();
        entry.scheme = scheme;
        entry.connection = request.remote_port;
        entry.method = request.method;
        entry.path = request.path;
        // The query is cut from the raw target and keeps its percent escapes: "/text?a=%20" gives
        // "a=%20".
        if (const auto mark = request.target.find('?'); mark != std::string::npos)
            entry.query = request.target.substr(mark + 1);
        for (const auto& [name, value] : request.headers) {
            // httplib adds the socket's addresses as headers of its own.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            entry.headers.emplace_back(lower(name), value);
        }
        entry.body = request.body;
        // The entry is built before the lock is taken; numbering and appending share one lock, so
        // the log's order is the order of the numbers.
        std::lock_guard lock(mutex);
        entry.seq = next_seq++;
        log.push_back(std::move(entry));
        return log.back().seq;
    }

    // Searches from the newest entry, as the request is usually near the end. If a reset has
    // emptied the log meanwhile, nothing is found and the result is dropped.
    void finish(std::uint64_t seq, int status, std::string fault) {
        std::lock_guard lock(mutex);
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->seq != seq) continue;
            it->status = status;
            it->fault = std::move(fault);
            return;
        }
    }

    // Returns the action of the first rule, in the order added, that fits the request and is
    // within its skip and times. Empty conditions match anything.
    std::optional<FaultAction> take_fault(const httplib::Request& request) {
        const std::string& method = request.method;
        const std::string& path = request.path;
        std::lock_guard lock(mutex);
        for (auto& active : rules) {
            const FaultRule& rule = active.rule;
            // A rule for GET covers HEAD as well, as httplib answers HEAD from the GET routes.
            if (!rule.method.empty() && rule.method != method && !(rule.method == "GET" && method == "HEAD")) continue;
            if (!rule.path.empty() && rule.path != path) continue;
            if (!rule.path_prefix.empty() && !path.starts_with(rule.path_prefix)) continue;
            if (rule.has_range && *rule.has_range != request.has_header("Range")) continue;
            // Counted before skip and times are looked at. With skip 1 and times 2, index 0
            // passes, 1 and 2 get the action, and from 3 on the rule is spent. A request the rule
            // lets through goes on to the later rules, which count it themselves.
            const int index = active.matched++;
            if (index < rule.skip) continue;
            if (rule.times && index >= rule.skip + *rule.times) continue;
            return rule.action;
        }
        return std::nullopt;
    }

    void reset() {
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard lock(mutex);
            rules.clear();
            log.clear();
            // The hooks are copied and run after the lock is released, because the mutex is not
            // recursive and a hook that came back to a function taking it would deadlock.
            // in_flight is left alone, since requests still being answered will count themselves
            // down.
            hooks = reset_hooks;
            max_in_flight = 0;
        }
        for (const auto& hook : hooks) hook();
    }

    void apply_body_faults(httplib::Response& response, const FaultAction& action);
    void serve(const Router::Handler& handler, const std::string& scheme, const httplib::Request& request,
               httplib::Response& response);
    void install_control_routes(httplib::Server& server);
};

// The route's body, sized, sent through the fault: cut short, stalled, throttled or lengthened.
void FakeState::apply_body_faults(httplib::Response& response, const FaultAction& action) {
    // A body that the route already sends in chunks has no known length, so it goes out as it is.
    if (response.is_chunked_content_provider_) return;
    httplib::ContentProvider inner;
    std::size_t length = 0;
    // Both kinds of body, a provider with a length and a plain string, become one provider called
    // inner, so the faults below are written once.
    if (response.content_provider_) {
        inner = response.content_provider_;
        length = response.content_length_;
    } else {
        // httplib calls the provider after this function has returned, so the body moves into a
        // shared object that the lambda keeps alive.
        auto body = std::make_shared<std::string>(std::move(response.body));
        response.body.clear();
        length = body->size();
        inner = [body](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, std::min<std::size_t>(wanted, 64 * 1024));
        };
    }
    // The min keeps the unsigned length from wrapping when short_by exceeds it. For a body of 10
    // bytes, short_by 3 and extra_bytes 5 give length 7 and total 12, so the client gets 7 bytes
    // of the body and 5 of filler.
    length -= std::min(length, action.short_by);
    const std::size_t total = length + action.extra_bytes;
    // Shared, because copies of the provider must agree that the one stall has taken place.
    auto stalled = std::make_shared<bool>(false);
    response.content_length_ = total;
    // httplib calls this again and again with a growing offset until total bytes are written;
    // returning false makes it give up the connection. The captures are copies, as the call comes
    // after apply_body_faults() has ended.
    response.content_provider_ = [this, inner, length, total, action, stalled](
                                     std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
        // The announced length is still the whole total. With truncate_after 10 and a body of 100,
        // the limit below ends the first piece at byte 10, and the next call arrives here with
        // offset 10.
        if (action.truncate_after && offset >= *action.truncate_after) return false;  // close the connection
        if (action.stall_after && !*stalled && offset >= *action.stall_after) {
            *stalled = true;
            if (!pause(action.stall)) return false;
        }
        // The limits only ever shrink the piece, and a piece before the stall ends exactly at
        // stall_after, so the test above meets that offset.
        std::size_t limit = std::min<std::size_t>(wanted, 64 * 1024);
        if (action.truncate_after) limit = std::min(limit, *action.truncate_after - offset);
        if (action.stall_after && !*stalled) limit = std::min(limit, *action.stall_after - offset);
        // A twentieth of the rate makes a piece last about 50 ms: at 1000 bytes a second, 50 bytes
        // go out after a 50 ms pause. Rates below 20 would give 0, hence the minimum of 1.
        if (action.rate_bytes_per_second) limit = std::min(limit, std::max<std::size_t>(1, action.rate_bytes_per_second / 20));

        std::string piece;
        if (offset < length) {
            // The route's provider writes into piece instead of the socket, so that the bytes can
            // be altered and timed before they leave.
            httplib::DataSink capture;
            capture.write = [&](const char* data, std::size_t size) {
                piece.append(data, size);
                return true;
            };
            capture.is_writable = [] { return true; };
            capture.done = [] {};
            if (!inner(offset, std::min(limit, length - offset), capture)) return false;
            // A provider may write more than it was asked for. The surplus is cut, and the next
            // call asks for it again from the new offset.
            piece.resize(std::min(piece.size(), limit));
            // Extra bytes go out with the body's end, so a client sees one overlong read.
            if (offset + piece.size() == length && total > length && !action.truncate_after && !action.stall_after &&
                !action.rate_bytes_per_second)
                piece.append(total - length, '+');
        } else {
            piece.assign(std::min(limit, total - offset), '+');
        }
        // An empty piece would not move the offset, and httplib would ask for the same place
        // again, so the connection is given up.
        if (piece.empty()) return false;
        // The offset counts from the start of the body, so it is applied in the one piece that
        // holds it: offset 70 falls at index 20 of a piece that starts at 50. A mask of 1 turns
        // 'a' (0x61) into '`' (0x60).
        if (action.corrupt && action.corrupt->offset >= offset && action.corrupt->offset < offset + piece.size())
            piece[action.corrupt->offset - offset] = static_cast<char>(piece[action.corrupt->offset - offset] ^ action.corrupt->mask);
        if (action.rate_bytes_per_second &&
            !pause(std::chrono::milliseconds(piece.size() * 1000 / action.rate_bytes_per_second)))
            return false;
        return sink.write(piece.data(), piece.size());
    };
    if (action.chunked) {
        // The same body without a length: the client learns the end only when the last chunk comes.
        const std::string type = response.get_header_value("Content-Type");
        // set_chunked_content_provider() adds a Content-Type itself, and the headers may repeat a
        // name, so leaving the old one would send two.
        response.headers.erase("Content-Type");
        auto sized = std::move(response.content_provider_);
        response.set_chunked_content_provider(type.empty() ? "application/octet-stream" : type,
                                              [sized, total](std::size_t offset, httplib::DataSink& sink) {
                                                  // done() writes the closing chunk. Until then the
                                                  // sized provider is asked for the rest of the body,
                                                  // so the other faults work in chunked answers too.
                                                  if (offset >= total) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  return sized(offset, total - offset, sink);
                                              });
    }
}

void FakeState::serve(const Router::Handler& handler, const std::string& scheme, const httplib::Request& request,
                      httplib::Response& response) {
    // httplib slices any body by the request's Range; the routes answer ranges themselves.
    const_cast<httplib::Request&>(request).ranges.clear();
    // The count covers the time until this function returns. Pauses inside the body come later,
    // when httplib calls the provider, and are not included.
    const int now_in_flight = ++in_flight;
    // Raises the maximum without a lock. A failed exchange loads the current value into seen: a
    // thread with 3 that finds another has stored 4 stops there.
    for (int seen = max_in_flight.load(); seen < now_in_flight && !max_in_flight.compare_exchange_weak(seen, now_in_flight);) {
    }
    // Counts down in the destructor, so the early returns below are covered too.
    struct Leaving {
        std::atomic<int>& count;
        ~Leaving() { --count; }
    } leaving{in_flight};
    const std::uint64_t seq = record(request, scheme);
    const auto fault = take_fault(request);
    // Done after record(), so the log still shows the Range header the client sent while the route
    // does not see it.
    if (fault && fault->ignore_range) const_cast<httplib::Request&>(request).headers.erase("Range");
    const std::string applied = fault ? fault_name(*fault) : "";

    // Comes before the other faults, so a reset or a raw answer can be delayed too. If stop() ends
    // the pause, the request simply goes on.
    if (fault && fault->delay_head.count() > 0) pause(fault->delay_head);
    // The two ports pick out this one connection. The 500 gives httplib something to finish with,
    // but the socket is already shut, so it reaches nobody. The log gets status 0, meaning that no
    // regular answer was sent.
    if (fault && fault->reset) {
        shut_down_connections(request.local_port, request.remote_port);
        response.status = 500;
        finish(seq, 0, applied);
        return;
    }
    if (fault && fault->raw_answer) {
        // Bytes no HTTP library would write, through TLS on the HTTPS side, then the end.
        if (request.ssl != nullptr) {
            (void)SSL_write(const_cast<SSL*>(request.ssl), fault->raw_answer->data(), static_cast<int>(fault->raw_answer->size()));
            // The bytes have gone out through SSL_write, so just the shutdown is left. Writing
            // them straight to the descriptor, as the plain branch does, would break the TLS
            // stream.
            shut_down_connections(request.local_port, request.remote_port);
        } else {
            shut_down_connections(request.local_port, request.remote_port, *fault->raw_answer);
        }
        response.status = 500;
        finish(seq, 0, applied);
        return;
    }
    // A forced status or redirect takes the place of the handler, which does not run, so the
    // module's state stays as it was. When both are set the status wins. Header and body faults
    // below still apply.
    if (fault && fault->status) {
        response.status = *fault->status;
        response.set_content(fault->body, "text/plain");
    } else if (fault && fault->redirect_to) {
        response.status = fault->redirect_code;
        response.set_header("Location", *fault->redirect_to);
    } else {
        // An exception from a route becomes a 500 with its message, so the test sees the cause and
        // the log entry is still finished.
        try {
            handler(request, response);
        } catch (const std::exception& error) {
            response.status = 500;
            response.set_content(std::string("fake route failed: ") + error.what(), "text/plain");
        }
    }
    // httplib starts with -1 for a status not yet set. It is settled here because the 206 test and
    // the log below need the real value.
    if (response.status == -1) response.status = 200;
    if (fault && fault->content_range && response.status == 206) {
        // set_header() adds beside an existing header, so the route's own value has to go first.
        // An empty replacement leaves the header out.
        response.headers.erase("Content-Range");
        if (!fault->content_range->empty()) response.set_header("Content-Range", *fault->content_range);
    }
    if (fault && fault->long_headers)
        for (int n = 1; n <= fault->long_headers->count; ++n)
            response.set_header("X-Long-" + std::to_string(n), std::string(fault->long_headers->bytes, 'a'));
    // Last of the changes, since it wraps the body the handler or the fault has set. The body
    // itself is sent after this function returns, so a truncated answer is logged with its
    // ordinary status.
    if (fault && has_body_fault(*fault)) apply_body_faults(response, *fault);
    finish(seq, response.status, applied);
}

// Registers straight on the server instead of through Router::add(), which is what keeps these
// requests out of the log and away from the faults. A rule that matches everything can therefore
// still be removed over HTTP.
void FakeState::install_control_routes(httplib::Server& server) {
    // Logged bodies and headers may hold bytes that are not UTF-8, on which a plain dump() throws;
    // here they are replaced.
    auto reply = [](httplib::Response& response, const json& value) {
        response.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    };
    server.Post("/_control/reset", [this, reply](const httplib::Request&, httplib::Response& response) {
        reset();
        reply(response, {{"ok", true}});
    });
    server.Post("/_control/faults", [this, reply](const httplib::Request& request, httplib::Response& response) {
        // With exceptions off, a syntax error comes back as a discarded value and is answered with
        // 400.
        const json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) {
            response.status = 400;
            return reply(response, {{"error", "the body is not JSON"}});
        }
        // The rules are gathered first and added together, so one bad rule in an array leaves the
        // list unchanged.
        std::vector<FaultRule> added;
        for (const auto& item : body.is_array() ? body : json::array({body})) {
            auto rule = fault_rule_from_json(item);
            if (!rule) {
                response.status = 400;
                return reply(response, {{"error", rule.error()}});
            }
            added.push_back(std::move(*rule));
        }
        std::lock_guard lock(mutex);
        for (auto& rule : added) rules.push_back({std::move(rule), 0});
        reply(response, {{"rules", rules.size()}});
    });
    server.Delete("/_control/faults", [this, reply](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex);
        rules.clear();
        reply(response, {{"rules", 0}});
    });
    server.Get("/_control/log", [this, reply](const httplib::Request& request, httplib::Response& response) {
        std::uint64_t since = 0;
        // A value that is not a number reads as 0, which gives the whole log.
        if (request.has_param("since")) since = std::strtoull(request.get_param_value("since").c_str(), nullptr, 10);
        json out = {{"requests", json::array()}};
        std::lock_guard lock(mutex);
        for (const auto& entry : log)
            if (entry.seq >= since) out["requests"].push_back(request_to_json(entry, started));
        // The number the next request will get. With entries 1 to 3 it is 4, and asking again with
        // since=4 returns just what came later. The lock covers both the list and this number, so
        // nothing falls between them.
        out["next"] = next_seq;
        reply(response, out);
    });
    server.Get("/_control/info", [this, reply](const httplib::Request&, httplib::Response& response) {
        json out = {{"modules", modules}};
        // The IPv6 listener needs a key of its own, or its port would overwrite the one under
        // "http".
        for (const auto& listener : listeners)
            out[listener.host == "::1" ? "http6" : listener.scheme] = listener.port;
        reply(response, out);
    });
}

// A JSON object holds a name once, so repeated headers are joined: values "1" and "2" become "1,
// 2". Times are milliseconds since started, with fractions.
json request_to_json(const RecordedRequest& request, Clock::time_point started) {
    json headers = json::object();
    for (const auto& [name, value] : request.headers) {
        if (headers.contains(name))
            headers[name] = headers[name].get<std::string>() + ", " + value;
        else
            headers[name] = value;
    }
    return {{"seq", request.seq},
            {"tMs", std::chrono::duration<double, std::milli>(request.at - started).count()},
            {"scheme", request.scheme},
            {"conn", request.connection},
            {"method", request.method},
            {"path", request.path},
            {"query", request.query},
            {"headers", headers},
            {"body", request.body},
            {"status", request.status},
            {"fault", request.fault}};
}

// Turns one JSON rule into a FaultRule, or gives a message that the control route sends back with
// 400. "match" may be left out, while "action" must be there. Keys it does not know are ignored.
std::expected<FaultRule, std::string> fault_rule_from_json(const json& item) {
    if (!item.is_object()) return std::unexpected("a fault rule is a JSON object");
    FaultRule rule;
    // Leaves out untouched when the key is missing or not a string, so the default in the rule
    // stays.
    auto text = [](const json& object, const char* key, std::string& out) {
        if (object.contains(key) && object[key].is_string()) out = object[key].get<std::string>();
    };
    // A missing key, another type and a negative number all count as absent, so the casts below
    // start from zero or more.
    auto count = [](const json& object, const char* key) -> std::optional<std::int64_t> {
        if (object.contains(key) && object[key].is_number_integer() && object[key].get<std::int64_t>() >= 0)
            return object[key].get<std::int64_t>();
        return std::nullopt;
    };
    if (item.contains("match")) {
        const json& match = item["match"];
        if (!match.is_object()) return std::unexpected("\"match\" is an object");
        text(match, "method", rule.method);
        text(match, "path", rule.path);
        text(match, "pathPrefix", rule.path_prefix);
        // Left unset, the rule matches requests with and without a Range header.
        if (match.contains("hasRange") && match["hasRange"].is_boolean()) rule.has_range = match["hasRange"].get<bool>();
    }
    if (auto skip = count(item, "skip")) rule.skip = static_cast<int>(*skip);
    // Absent means no limit, while 0 means the action is never applied, though the rule still
    // counts matches.
    if (auto times = count(item, "times")) rule.times = static_cast<int>(*times);
    if (!item.contains("action") || !item["action"].is_object()) return std::unexpected("\"action\" is an object");
    const json& action = item["action"];
    FaultAction& out = rule.action;
    if (auto status = count(action, "status")) {
        if (*status < 100 || *status > 999) return std::unexpected("\"status\" is an HTTP status");
        out.status = static_cast<int>(*status);
    }
    text(action, "body", out.body);
    if (action.contains("redirect")) {
        const json& redirect = action["redirect"];
        if (!redirect.is_object() || !redirect.contains("to") || !redirect["to"].is_string())
            return std::unexpected("\"redirect\" needs \"to\"");
        out.redirect_to = redirect["to"].get<std::string>();
        if (auto code = count(redirect, "code")) out.redirect_code = static_cast<int>(*code);
    }
    out.reset = action.value("reset", false);
    if (action.contains("raw") && action["raw"].is_string()) out.raw_answer = action["raw"].get<std::string>();
    if (auto ms = count(action, "delayHeadersMs")) out.delay_head = std::chrono::milliseconds(*ms);
    if (auto bytes = count(action, "truncateAfter")) out.truncate_after = static_cast<std::size_t>(*bytes);
    if (auto bytes = count(action, "extraBytes")) out.extra_bytes = static_cast<std::size_t>(*bytes);
    if (auto bytes = count(action, "stallAfter")) out.stall_after = static_cast<std::size_t>(*bytes);
    if (auto ms = count(action, "stallMs")) out.stall = std::chrono::milliseconds(*ms);
    if (auto rate = count(action, "rateBytesPerSec")) out.rate_bytes_per_second = static_cast<std::size_t>(*rate);
    if (auto bytes = count(action, "shortBy")) out.short_by = static_cast<std::size_t>(*bytes);
    if (action.contains("corrupt")) {
        const json& corrupt = action["corrupt"];
        const auto offset = corrupt.is_object() ? count(corrupt, "offset") : std::nullopt;
        if (!offset) return std::unexpected("\"corrupt\" needs \"offset\"");
        // The default flips the lowest bit. A mask of 0 would leave the byte as it was, so it is
        // refused.
        const auto mask = count(corrupt, "xor").value_or(1);
        if (mask < 1 || mask > 255) return std::unexpected("\"xor\" is a byte other than 0");
        out.corrupt = FaultAction::Corruption{static_cast<std::size_t>(*offset), static_cast<unsigned char>(mask)};
    }
    out.ignore_range = action.value("ignoreRange", false);
    if (action.contains("contentRange") && action["contentRange"].is_string())
        out.content_range = action["contentRange"].get<std::string>();
    out.chunked = action.value("chunked", false);
    if (action.contains("longHeaders")) {
        const json& headers = action["longHeaders"];
        const auto bytes = headers.is_object() ? count(headers, "bytes") : std::nullopt;
        if (!bytes) return std::unexpected("\"longHeaders\" needs \"bytes\"");
        // One header unless told otherwise. The headers are numbered from 1, so a count of 3 gives
        // X-Long-1 to X-Long-3.
        const auto number = count(headers, "count").value_or(1);
        if (number < 1 || number > 64) return std::unexpected("\"count\" is 1 to 64");
        out.long_headers = FaultAction::LongHeaders{static_cast<std::size_t>(*bytes), static_cast<int>(number)};
    }
    return rule;
}

// ---- Router -----------------------------------------------------------------------------------

void Router::add(const char* method, const std::string& pattern, Handler handler) {
    // The listeners share one handler object, so state kept inside it is the same over HTTP, HTTPS
    // and IPv6.
    auto shared = std::make_shared<Handler>(std::move(handler));
    // Only listeners that already exist get the route, which is why start() binds them all before
    // it installs modules.
    for (auto& listener : state_.listeners) {
        const std::string scheme = listener.scheme;
        // The state is captured rather than the Router, which is a local of start() and is gone by
        // the time requests arrive.
        FakeState* state = &state_;
        httplib::Server::Handler wrapped = [state, shared, scheme](const httplib::Request& request,
                                                                   httplib::Response& response) {
            state->serve(*shared, scheme, request, response);
        };
        const std::string_view name = method;
        if (name == "GET") listener.server->Get(pattern, wrapped);
        else if (name == "POST") listener.server->Post(pattern, wrapped);
        else if (name == "PUT") listener.server->Put(pattern, wrapped);
        else if (name == "PATCH") listener.server->Patch(pattern, wrapped);
        else if (name == "DELETE") listener.server->Delete(pattern, wrapped);
        else if (name == "OPTIONS") listener.server->Options(pattern, wrapped);
    }
}

void Router::get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
void Router::post(const std::string& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }
void Router::put(const std::string& pattern, Handler handler) { add("PUT", pattern, std::move(handler)); }
void Router::patch(const std::string& pattern, Handler handler) { add("PATCH", pattern, std::move(handler)); }
void Router::del(const std::string& pattern, Handler handler) { add("DELETE", pattern, std::move(handler)); }
// Each method gets its own copy of the handler, so state that must be common to them has to be
// held by pointer. HEAD needs no entry, as httplib serves it from GET.
void Router::any(const std::string& pattern, const Handler& handler) {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) add(method, pattern, handler);
}

std::string Router::http_origin() const { return state_.origin("http"); }
std::string Router::https_origin() const { return state_.origin("https"); }
std::shared_ptr<const TlsIdentity> Router::tls_identity() const { return state_.tls; }
std::string Router::origin_of(const httplib::Request& request) const {
    return request.ssl != nullptr ? https_origin() : http_origin();
}

// dump() throws on text that is not UTF-8; in a route, serve() turns that into a 500.
void reply_json(httplib::Response& response, int status, const nlohmann::json& value) {
    response.status = status;
    response.set_content(value.dump(), "application/json");
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
// False tells a route that the server is stopping and that it should not wait further.
bool Router::pause(std::chrono::milliseconds duration) const { return state_.pause(duration); }
// Adds a module's control route without serve(), so calling it leaves no trace in the log and uses
// up no fault rule. Methods other than these four register nothing.
void Router::control(const std::string& method, const std::string& pattern, Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    const std::string full = std::string(control_prefix) + pattern;
    const httplib::Server::Handler wrapped = [shared](const httplib::Request& request, httplib::Response& response) {
        (*shared)(request, response);
    };
    for (auto& listener : state_.listeners) {
        if (method == "GET") listener.server->Get(full, wrapped);
        else if (method == "POST") listener.server->Post(full, wrapped);
        else if (method == "PUT") listener.server->Put(full, wrapped);
        else if (method == "DELETE") listener.server->Delete(full, wrapped);
    }
}

// Creates the object for a key on first use and then hands out the same one, so modules can share
// state. make runs under the mutex and must not call shared_object() or on_reset(), which take it
// too. The type is erased, so users of a key have to agree on it.
std::shared_ptr<void> Router::shared_object(const std::string& key, const std::function<std::shared_ptr<void>()>& make) {
    std::lock_guard lock(state_.mutex);
    auto& object = state_.shared_objects[key];
    if (!object) object = make();
    return object;
}

// Hooks stay registered across resets and run in the order they were added.
void Router::on_reset(std::function<void()> hook) {
    std::lock_guard lock(state_.mutex);
    state_.reset_hooks.push_back(std::move(hook));
}

// ---- FakeServices -----------------------------------------------------------------------------

FakeServices::FakeServices() : state_(std::make_unique<FakeState>()) {}

// The server threads and handlers point into the state, so they have to end before it is freed.
FakeServices::~FakeServices() { stop(); }

std::expected<std::unique_ptr<FakeServices>, std::string> FakeServices::start(FakeOptions options) {
    std::unique_ptr<FakeServices> fake(new FakeServices());
    FakeState& state = *fake->state_;

    // Names are checked before any port is bound. When a later step fails, the early return
    // destroys fake, whose destructor stops whatever was already set up.
    for (const auto& name : options.modules) {
        const auto& all = service_modules();
        if (std::none_of(all.begin(), all.end(), [&](const ServiceModule& module) { return module.name == name; }))
            return std::unexpected("no such service module: " + name);
    }

    // Three results: an error when the server is unusable, false when the address could not be
    // bound, true when the listener was added. The IPv6 caller accepts false; the others turn it
    // into an error.
    auto prepare = [&](std::string scheme, std::string host, int port,
                       std::unique_ptr<httplib::Server> server) -> std::expected<bool, std::string> {
        if (!server->is_valid()) return std::unexpected("could not set up the " + scheme + " listener");
        server->new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
        // Idle kept-alive connections hold a worker until this runs out; stop() closes them itself.
        server->set_keep_alive_timeout(2);
        // Clients that fetch thousands of files keep their connections, as they would with a CDN.
        server->set_keep_alive_max_count(100000);
        // Heads and bodies go out in separate writes; without this a small answer waits on the
        // client's delayed acknowledgement.
        server->set_tcp_nodelay(true);
        // The server keeps the callback after this lambda has returned, so the number lives in a
        // shared object. The callback is the way to learn the socket, needed for the second
        // listen() below.
        auto listening = std::make_shared<int>(-1);
        server->set_socket_options([listening](int socket) {
            httplib::default_socket_options(socket);
            *listening = socket;
        });
        // Port 0 asks for any free port. A fixed port comes back as itself or, if taken, as -1.
        const int bound = port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
        if (bound <= 0) return false;
        // httplib listens with a backlog of 5: eight clients connecting at once would see some of
        // their connections dropped and retried a second later. Listening again raises it.
        if (*listening >= 0) ::listen(*listening, SOMAXCONN);
        state.listeners.push_back(Listener{std::move(scheme), std::move(host), bound, std::move(server), {}});
        return true;
    };

    auto http = prepare("http", "127.0.0.1", options.http_port, std::make_unique<httplib::Server>());
    if (!http || !*http)
        return std::unexpected(http ? "could not listen on 127.0.0.1:" + std::to_string(options.http_port) : http.error());
    if (options.https) {
        auto identity = make_test_tls_identity();
        if (!identity) return std::unexpected(identity.error());
        // Copied before the next line moves the identity away. The server below is built from the
        // certificate and key that state.tls owns, so that must be set first.
        state.ca_pem = identity->ca_pem;
        state.tls = std::make_shared<const TlsIdentity>(std::move(*identity));
        auto https = prepare("https", "127.0.0.1", options.https_port,
                             std::make_unique<httplib::SSLServer>(state.tls->certificate.get(), state.tls->key.get()));
        if (!https || !*https)
            return std::unexpected(https ? "could not listen on 127.0.0.1:" + std::to_string(options.https_port)
                                         : https.error());
    }
    if (options.ipv6) {
        // Optional: a machine without IPv6 loopback simply has no such listener.
        auto ipv6 = prepare("http", "::1", 0, std::make_unique<httplib::Server>());
        if (!ipv6) return std::unexpected(ipv6.error());
    }

    // httplib takes the first registered pattern that fits. Control routes therefore come first
    // and the catch-all last; put earlier, ".*" would hide the modules' routes.
    for (auto& listener : state.listeners) state.install_control_routes(*listener.server);
    Router router(state);
    for (const auto& module : service_modules()) {
        // An empty list installs every module.
        if (!options.modules.empty() &&
            std::find(options.modules.begin(), options.modules.end(), module.name) == options.modules.end())
            continue;
        state.modules.push_back(module.name);
        module.install(router);
    }
    // Everything else is logged too, and answered 404.
    router.any(".*", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("no such route\n", "text/plain");
    });

    for (auto& listener : state.listeners) {
        // The thread holds the server's own address, which stays the same even if the Listener
        // around it is moved.
        httplib::Server* server = listener.server.get();
        listener.thread = std::thread([server] { server->listen_after_bind(); });
    }
    // Waits until each listener accepts, so the caller can send requests as soon as start()
    // returns.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (auto& listener : state.listeners) {
        while (!listener.server->is_running()) {
            if (Clock::now() > deadline) return std::unexpected("the fake services did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return fake;
}

// Ends paused answers, stops the servers, joins their threads and then drops the listeners. The
// log and the rules stay readable afterwards, while the port functions return 0.
void FakeServices::stop() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->stop_mutex);
        // A second call, such as the destructor's after an explicit stop(), ends here.
        if (state_->stopping && state_->listeners.empty()) return;
        state_->stopping = true;
    }
    // stopping was set under the lock, so a worker about to pause cannot miss it. Without this
    // wake-up a long stall would hold up the joins below.
    state_->stop_signal.notify_all();
    for (auto& listener : state_->listeners) listener.server->stop();
    // Each listening thread joins its workers, which may sit on idle kept-alive connections:
    // close those (and any that race in) until every thread has finished.
    std::atomic<bool> joined = false;
    // Repeats every 20 ms, because a connection accepted just before the server stopped may appear
    // after the first pass.
    std::thread closer([&] {
        while (!joined) {
            for (const auto& listener : state_->listeners) shut_down_connections(listener.port, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // After a failed start() some listeners may have no thread yet.
    for (auto& listener : state_->listeners)
        if (listener.thread.joinable()) listener.thread.join();
    // Set after the joins, so connections keep being closed for as long as a worker may be waiting
    // on one. The closer reads the listeners, so it is joined before they are cleared.
    joined = true;
    closer.join();
    state_->listeners.clear();
}

// The host is compared because the IPv6 listener has the same scheme. 0 means there is no such
// listener, as after stop().
int FakeServices::http_port() const {
    for (const auto& listener : state_->listeners)
        if (listener.scheme == "http" && listener.host == "127.0.0.1") return listener.port;
    return 0;
}
int FakeServices::https_port() const {
    for (const auto& listener : state_->listeners)
        if (listener.scheme == "https") return listener.port;
    return 0;
}
// 0 also when IPv6 was asked for but the machine has no such loopback, so tests can check it and
// skip.
int FakeServices::ipv6_port() const {
    for (const auto& listener : state_->listeners)
        if (listener.host == "::1") return listener.port;
    return 0;
}
std::string FakeServices::http_origin() const { return "http://127.0.0.1:" + std::to_string(http_port()); }
std::string FakeServices::https_origin() const {
    return https_port() ? "https://127.0.0.1:" + std::to_string(https_port()) : "";
}
std::string FakeServices::ipv6_origin() const {
    // A URL needs the brackets to tell the address's colons from the one before the port.
    return ipv6_port() ? "http://[::1]:" + std::to_string(ipv6_port()) : "";
}
const std::string& FakeServices::ca_pem() const { return state_->ca_pem; }

// Goes behind the rules already there, so an older rule that still applies wins.
void FakeServices::add_fault(FaultRule rule) {
    std::lock_guard lock(state_->mutex);
    state_->rules.push_back({std::move(rule), 0});
}

void FakeServices::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->rules.clear();
}

// A copy taken under the lock: requests that arrive later, or a status set later, do not show in
// it.
std::vector<RecordedRequest> FakeServices::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// Compares the whole path without the query. The entries come from the copy requests() made, so
// they can be moved out.
std::vector<RecordedRequest> FakeServices::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& entry : requests())
        if (entry.path == path) out.push_back(std::move(entry));
    return out;
}

// Does the same as POST /_control/reset. Shared objects are kept; modules clear theirs through
// their hooks.
void FakeServices::reset() { state_->reset(); }

// The highest count of simultaneous requests since the start or the last reset.
int FakeServices::max_in_flight() const { return state_->max_in_flight.load(); }

// Needs no running server. An empty list describes every module, and unknown names are passed over
// here, whereas start() refuses them. The keys in the text mirror those read by
// fault_rule_from_json(), so a change to one belongs in the other.
std::string FakeServices::describe(const std::vector<std::string>& modules) {
    std::ostringstream out;
    out << "Control API (JSON in and out; every listener):\n"
           "  POST   /_control/reset         clear fault rules, the request log and every module's state\n"
           "  POST   /_control/faults        add a fault rule (or an array of rules):\n"
           "         {\"match\":{\"method\":\"GET\",\"path\":\"/text\",\"pathPrefix\":\"/files/\",\"hasRange\":true},\n"
           "          \"skip\":0,\"times\":1,\n"
           "          \"action\":{\"status\":503,\"body\":\"…\",\"redirect\":{\"to\":\"URL\",\"code\":302},\n"
           "                    \"reset\":true,\"delayHeadersMs\":500,\"truncateAfter\":10,\"extraBytes\":5,\n"
           "                    \"stallAfter\":100,\"stallMs\":5000,\"rateBytesPerSec\":1000,\"shortBy\":3,\n"
           "                    \"corrupt\":{\"offset\":10,\"xor\":1},\"ignoreRange\":true,\n"
           "                    \"contentRange\":\"bytes 0-9/*\",\"chunked\":true,\n"
           "                    \"longHeaders\":{\"bytes\":204800,\"count\":1}}}\n"
           "         skip lets that many matching requests through; times applies the action to that many\n"
           "         (absent: to all). reset closes the connection before the status line; truncateAfter\n"
           "         announces the whole length and closes after K body bytes; stallAfter pauses the body;\n"
           "         shortBy sends a body and length K bytes short; corrupt flips bits of one body byte;\n"
           "         ignoreRange hides the Range header from the route; contentRange replaces a 206's header\n"
           "         (\"\" removes it); chunked drops the length; longHeaders adds headers X-Long-1 … of that many\n"
           "         bytes each. hasRange matches ranged requests only (or none).\n"
           "  DELETE /_control/faults        remove every fault rule\n"
           "  GET    /_control/log?since=N   {\"next\":M,\"requests\":[{\"seq\",\"tMs\",\"scheme\",\"conn\",\"method\",\n"
           "                                  \"path\",\"query\",\"headers\",\"body\",\"status\",\"fault\"}]}\n"
           "  GET    /_control/info          {\"http\":P,\"https\":Q,\"http6\":R,\"modules\":[…]}\n"
           "Every other request is logged; unknown routes answer 404.\n";
    for (const auto& module : service_modules()) {
        if (!modules.empty() && std::find(modules.begin(), modules.end(), module.name) == modules.end()) continue;
        out << "\nModule \"" << module.name << "\":\n" << module.routes_help;
    }
    return out.str();
}

}  // namespace zorv::fakes
