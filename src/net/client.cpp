/*
 * Sends HTTP requests through libcurl and follows redirects itself. Both send and stream go
 * through perform, which checks the request and then calls run_hop once per address; run_hop sets
 * up a pooled handle, drives the transfer and turns the outcome into a result. While it runs,
 * libcurl calls back with header lines and body bytes, and the callbacks record what they see in a
 * Hop, which run_hop and perform read afterwards. A client must come from build, which sets the
 * shared state before any request. Threads share the handle pool and libcurl's DNS and TLS session
 * caches, each behind locks.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "net/curl_support.hpp"
#include "net/net.hpp"
#include "text/ascii.hpp"

namespace zorv::net {

namespace {

using Clock = std::chrono::steady_clock;

// Idle handles kept for reuse; each keeps its own open connections. libcurl's shared connection
// cache is not safe across threads, so connections are pooled through the handles instead.
constexpr std::size_t max_idle_handles = 16;
// A redirect answer's body is read and dropped so that its connection stays usable, up to this.
constexpr std::size_t max_redirect_body = 64 * 1024;

// Other 3xx statuses, such as 304, reach the caller as ordinary answers.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool is_token_char(char c) {
    // Unsigned, so that bytes from 0x80 up compare as large numbers and are refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

// A line break in a value would end the header and start another one, and a NUL would cut the C
// string handed to libcurl.
bool header_is_valid(const Header& header) {
    if (header.name.empty()) return false;
    for (const char c : header.name)
        if (!is_token_char(c)) return false;
    for (const char c : header.value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

std::uint16_t effective_port(const Url& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

bool same_origin(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && effective_port(a) == effective_port(b);
}

void remove_headers(Headers& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const Header& header) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return text::equal_ignoring_ascii_case(header.name, name); });
    });
}

// libcurl gives up on a head it will not hold (a header line over 100 KB reads as "Out of memory",
// over 300 KB of headers as a receive failure): the answer came, but it cannot be read.
bool is_head_refused(CURLcode code, std::string_view detail) {
    // The receive failure is recognised by the text libcurl puts in the error buffer, so this
    // depends on its wording.
    return code == CURLE_OUT_OF_MEMORY ||
           (code == CURLE_RECV_ERROR && detail.starts_with("Too large response headers"));
}

constexpr std::string_view unreadable_head_text = "the service's answer could not be read: its headers are too large";

std::string too_large_text(std::size_t limit) {
    return "response body is too large (more than " + std::to_string(limit) + " bytes)";
}

}  // namespace

// Gives a libcurl code the kind callers branch on and a text fit to show. run_hop asks for it
// last, once the hop's own flags have explained what they can.
HttpError detail::curl_failure(CURLcode code) {
    const auto failure = [](HttpErrorKind kind, std::string text) { return HttpError{kind, std::move(text)}; };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return failure(HttpErrorKind::Connect, "the server's name could not be found");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return failure(HttpErrorKind::Connect, "the proxy's name could not be found");
        case CURLE_COULDNT_CONNECT:
            return failure(HttpErrorKind::Connect, "the server could not be reached");
        case CURLE_OPERATION_TIMEDOUT:
            return failure(HttpErrorKind::Timeout, "the server took too long to answer");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CACERT_BADFILE:
            return failure(HttpErrorKind::Tls, "the server's certificate could not be trusted");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
            return failure(HttpErrorKind::Tls, "a secure connection to the server could not be made");
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return failure(HttpErrorKind::InvalidRequest, "the address cannot be used");
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return failure(HttpErrorKind::InvalidRequest, "the request could not be made");
        case CURLE_FILESIZE_EXCEEDED:
            return failure(HttpErrorKind::TooLarge, "the answer is too large");
        // The rest are transfers that broke off or answers that could not be read.
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_FAIL_REWIND:
        case CURLE_AGAIN:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return failure(HttpErrorKind::Transfer, "the connection broke off");
        case CURLE_GOT_NOTHING:
            return failure(HttpErrorKind::Transfer, "the server closed the connection without answering");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
        case CURLE_HTTP_RETURNED_ERROR:
            return failure(HttpErrorKind::Transfer, "the server's answer could not be read");
        case CURLE_PROXY:
        case CURLE_QUIC_CONNECT_ERROR:
        case CURLE_NO_CONNECTION_AVAILABLE:
        case CURLE_INTERFACE_FAILED:
            return failure(HttpErrorKind::Transfer, "the connection to the server could not be made");
        case CURLE_OUT_OF_MEMORY:
            return failure(HttpErrorKind::Transfer, "the answer could not be held in memory");
        case CURLE_TOO_MANY_REDIRECTS:
            return failure(HttpErrorKind::Transfer, "too many redirects");
        // A callback that stops a transfer ends in one of these codes too, but run_hop reports
        // those stops from the hop's flags before it gets here.
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
            return failure(HttpErrorKind::Transfer, "the transfer was stopped");
        default:
            // A failure this client does not meet in its own use: its number, for a report.
            return failure(HttpErrorKind::Transfer, "the request failed (error " + std::to_string(static_cast<int>(code)) + ")");
    }
}

namespace {

// What one request-answer exchange (one hop of a redirect chain) saw.
struct Hop {
    // The fields down to `handle` are set before the transfer starts, and the pointers must stay
    // valid until it ends.
    const Url* url = nullptr;
    bool follow_redirects = false;
    std::size_t body_limit = 0;  // 0: none
    const std::atomic<bool>* cancel = nullptr;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    CURL* handle = nullptr;

    // From here on the fields are filled while the transfer runs, and tell run_hop why it ended.
    Headers headers;
    long status = 0;
    bool head_complete = false;
    // Set only when redirects are followed and the Location resolves; perform then makes another
    // hop.
    std::optional<Url> redirect_target;
    bool redirect_unusable = false;  // a redirect to something that is no address
    // Counts the body of a redirect or of the answer, whichever this hop receives.
    std::size_t body_bytes = 0;
    bool redirect_body_dropped = false;
    bool cancelled = false;
    bool caller_aborted = false;
    bool too_large = false;
    // libcurl writes here through a bare pointer and requires this size.
    std::array<char, CURL_ERROR_SIZE> error{};
};

// libcurl passes one header line per call. Returning anything but `length` makes it stop the
// transfer.
size_t on_header_line(char* buffer, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    if (hop.head_complete) return length;  // trailers
    std::string_view line(buffer, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    // A status line starts a new head, so headers of an earlier one must not mix with it.
    if (line.starts_with("HTTP/")) {
        hop.headers.clear();
        return length;
    }
    if (!line.empty()) {
        if ((line.front() == ' ' || line.front() == '\t') && !hop.headers.empty()) {
            // An obsolete folded line continues the previous header.
            hop.headers.back().value += ' ';
            hop.headers.back().value += trim_blanks(line);
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            hop.headers.push_back(Header{std::string(trim_blanks(line.substr(0, colon))),
                                         std::string(trim_blanks(line.substr(colon + 1)))});
        }
        return length;
    }

    // The blank line ends a head: an interim 1xx one, or the answer's.
    long status = 0;
    curl_easy_getinfo(hop.handle, CURLINFO_RESPONSE_CODE, &status);
    // After a 103 the real head is still to come: head_complete stays false, so the lines of the
    // 200 that follows are collected afresh.
    if (status >= 100 && status < 200) {
        hop.headers.clear();
        return length;
    }
    hop.status = status;
    hop.head_complete = true;
    // A redirect status without a Location falls through and is handed on as the final answer.
    if (hop.follow_redirects && is_redirect_status(status)) {
        if (const auto location = find_header(hop.headers, "Location")) {
            // A Location that is no address ("data:…", "host:port/x") is a target the rules refuse.
            if (auto target = resolve_url(*hop.url, *location)) {
                hop.redirect_target = std::move(*target);
            } else {
                hop.redirect_unusable = true;
            }
            // Returns before on_head, so the caller's handler never sees the head of a redirect
            // that is being followed.
            return length;
        }
    }
    if (hop.on_head && *hop.on_head) {
        const ResponseHead head{static_cast<int>(status), hop.headers, *hop.url};
        // Starts as false, so a handler that throws counts as one that asked to stop.
        bool go_on = false;
        try {
            go_on = (*hop.on_head)(head);
        } catch (...) {  // nothing may unwind through libcurl
        }
        if (!go_on) {
            // libcurl will report a mere write error; this flag keeps the true reason.
            hop.caller_aborted = true;
            return 0;
        }
    }
    return length;
}

// As with header lines, a return other than `length` stops the transfer.
size_t on_body_bytes(char* buffer, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    if (hop.redirect_target || hop.redirect_unusable) {
        hop.body_bytes += length;
        // Stopping here costs the connection but not the redirect: run_hop looks at
        // redirect_target before the error code.
        if (hop.body_bytes > max_redirect_body) {
            hop.redirect_body_dropped = true;
            return 0;
        }
        return length;
    }
    if (hop.cancel && hop.cancel->load()) {
        hop.cancelled = true;
        return 0;
    }
    hop.body_bytes += length;
    // Exactly body_limit bytes pass. With a limit of 10 and two pieces of 6, the first is handed
    // on and the second, making 12, is not delivered at all.
    if (hop.body_limit != 0 && hop.body_bytes > hop.body_limit) {
        hop.too_large = true;
        return 0;
    }
    if (hop.on_chunk && *hop.on_chunk) {
        bool go_on = false;
        try {
            go_on = (*hop.on_chunk)(std::string_view(buffer, length));
        } catch (...) {  // nothing may unwind through libcurl
        }
        if (!go_on) {
            hop.caller_aborted = true;
            return 0;
        }
    }
    return length;
}

// Called by libcurl about once a second even while nothing arrives, so a stalled transfer can
// still be cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& hop = *static_cast<Hop*>(user);
    if (hop.cancel && hop.cancel->load()) {
        hop.cancelled = true;
        // Any value but 0 makes libcurl abort the transfer.
        return 1;
    }
    return 0;
}

const char* method_name(Method method) {
    switch (method) {
        case Method::Get: return "GET";
        case Method::Head: return "HEAD";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Patch: return "PATCH";
        case Method::Delete: return "DELETE";
    }
    return "GET";
}

// A null path or a file that can't be opened gives an empty string, not an error.
std::string read_text_file(const char* path) {
    if (path == nullptr) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

// What all requests of a client share. build fills the settings, the certificates, the pinned
// address and the share before the client is handed out; after that they are only read, so they
// need no lock. The idle list changes under pool_mutex.
struct HttpClient::Impl {
    ClientSettings settings;
    // libcurl reads these bytes in place, so they must not change or move while a transfer may use
    // them.
    std::string ca_bundle;  // set only when extra certificates are trusted
    detail::HeaderList pinned;  // the CURLOPT_RESOLVE entry of a pinned address
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, so a thread using the DNS cache doesn't hold up one
    // using TLS sessions.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    // Each pooled handle drives its transfers through its own multi handle, which keeps the
    // connections for reuse and lets a transfer be polled, so a cancel is seen within 50 ms even
    // while nothing arrives (libcurl's own progress callback comes only once a second then).
    struct Slot {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
    };
    std::mutex pool_mutex;
    std::vector<Slot> idle;

    // The handles go first, because libcurl won't free a share that a handle still uses. Slots in
    // use are not in `idle`, so requests must have ended before the client is destroyed.
    ~Impl() {
        for (const Slot& slot : idle) close(slot);
        if (share) curl_share_cleanup(share);
    }

    // Takes a half-made slot too, which acquire relies on when one of the two handles can't be
    // created.
    static void close(const Slot& slot) {
        if (slot.easy) curl_easy_cleanup(slot.easy);
        if (slot.multi) curl_multi_cleanup(slot.multi);
    }

    // Ignores whether libcurl wants shared or single access: both lock exclusively, which is
    // stricter than needed but correct.
    static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks[data].lock();
    }
    static void unlock_share(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks[data].unlock();
    }

    // Returns an empty slot on failure, so callers must test `easy`. New handles are made outside
    // the lock.
    Slot acquire() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                // Takes the slot returned last, whose connections have been idle for the shortest
                // time.
                const Slot slot = idle.back();
                idle.pop_back();
                return slot;
            }
        }
        Slot slot{curl_easy_init(), curl_multi_init()};
        if (!slot.easy || !slot.multi) {
            close(slot);
            return {};
        }
        // Needed only once per handle, as the reset in release keeps the share.
        curl_easy_setopt(slot.easy, CURLOPT_SHARE, share);
        return slot;
    }

    void release(const Slot& slot) {
        // Must come before the slot is pooled: the handle still points at the finished request's
        // hop, headers and body, and another thread may take it at once.
        curl_easy_reset(slot.easy);  // keeps the share and the caches; the connections stay in the multi
        std::lock_guard lock(pool_mutex);
        // Limits the idle slots, not the requests under way: with 20 running at once, 20 slots
        // exist and up to 16 are kept afterwards.
        if (idle.size() < max_idle_handles) {
            idle.push_back(slot);
            return;
        }
        close(slot);
    }

    // Runs the prepared transfer to its end, or until the hop's cancel flag is seen.
    static CURLcode drive(const Slot& slot, Hop& hop) {
        if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode code = CURLE_OK;
        bool finished = false;
        while (true) {
            int running = 0;
            // The callbacks run inside this call, on this thread, so the hop's plain fields need
            // no lock. A failure here has no transfer code of its own and is reported as a receive
            // error.
            if (curl_multi_perform(slot.multi, &running) != CURLM_OK) {
                code = CURLE_RECV_ERROR;
                break;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(slot.multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == slot.easy) {
                    // Copied now, since the message is no longer valid once the handle is removed
                    // below.
                    code = message->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0) break;
            // Looked at after the end of the transfer, so one that has just finished keeps its
            // result.
            if (hop.cancel && hop.cancel->load()) {
                // `code` is still CURLE_OK here, so run_hop has to check this flag before the
                // code.
                hop.cancelled = true;
                break;
            }
            // The times are upper limits: activity on a socket ends the wait sooner. Without a
            // cancel flag there is nothing to look out for, so the wait may be longer.
            if (curl_multi_poll(slot.multi, nullptr, 0, hop.cancel ? 50 : 1000, nullptr) != CURLM_OK) {
                code = CURLE_RECV_ERROR;
                break;
            }
        }
        // Removing an unfinished transfer closes its connection, which is what a cancel wants.
        curl_multi_remove_handle(slot.multi, slot.easy);
        return code;
    }

    std::expected<ResponseHead, HttpError> perform(const Request& request, std::size_t body_limit,
                                                   const HeadHandler& on_head, const ChunkHandler& on_chunk);

    std::expected<void, HttpError> run_hop(Hop& hop, Method method, const Headers& headers, const Body* body,
                                           const Request& request, std::optional<Clock::time_point> deadline);
};

// Makes one exchange with the address in hop.url. Success means either a final answer or a
// redirect to follow, told apart by hop.redirect_target; everything else comes back as an error.
std::expected<void, HttpError> HttpClient::Impl::run_hop(Hop& hop, Method method, const Headers& headers,
                                                         const Body* body, const Request& request,
                                                         std::optional<Clock::time_point> deadline) {
    const Slot slot = acquire();
    if (!slot.easy) return std::unexpected(HttpError{HttpErrorKind::Transfer, "could not create an HTTP handle"});
    // Gives the slot back on every way out below, early returns included.
    struct Release {
        Impl* impl;
        Slot slot;
        ~Release() { impl->release(slot); }
    } release_guard{this, slot};
    CURL* handle = slot.easy;
    hop.handle = handle;

    detail::HeaderList header_list;
    auto append_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
        if (next) {
            (void)header_list.release();
            // curl_slist_append returns the head of the same list once it has a line. Ownership is
            // let go first, because reset alone would free the list just extended.
            header_list.reset(next);
        }
    };
    for (const auto& header : headers) {
        // libcurl drops "Name:" with nothing after it; "Name;" sends the header empty.
        append_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    if (body) {
        // A Content-Type among the request's headers wins over the body's own.
        if (!find_header(headers, "Content-Type")) append_header("Content-Type: " + body->content_type);
        // Here the dropped form is wanted: it removes the "Expect: 100-continue" libcurl may add,
        // which would hold the body back until the server replies or a wait runs out.
        append_header("Expect:");
    } else if (method == Method::Post && !find_header(headers, "Content-Type")) {
        append_header("Content-Type:");  // libcurl would announce a form
    }

    // libcurl copies string options such as this one, so a temporary will do. The header list, the
    // error buffer and the post data are not copied and must outlive the transfer.
    curl_easy_setopt(handle, CURLOPT_URL, hop.url->text().c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // perform follows redirects itself, so that each target passes redirect_policy and headers can
    // be taken out between hops.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    // Without this, a proxy's reply to CONNECT would come to on_header_line as a complete head,
    // and the server's real head would be passed over as trailers.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(user_agent).c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, hop.error.data());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    if (hop.cancel) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &hop);
        // libcurl calls no progress function unless this is switched off.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    // With the option unset, libcurl takes a proxy from environment variables such as https_proxy.
    if (!settings.use_proxy) curl_easy_setopt(handle, CURLOPT_PROXY, "");
    if (pinned) curl_easy_setopt(handle, CURLOPT_RESOLVE, pinned.get());
    if (!ca_bundle.empty()) {
        // The blob struct is copied but its bytes are not; those stay in ca_bundle, which lives as
        // long as the client.
        curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }

    // Applies to each hop anew, also when the request has an inactivity rule.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    // An inactivity rule replaces the overall limit: a long download may take any time as long as
    // it doesn't stay below the given speed for the whole period.
    if (request.inactivity) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.inactivity->min_bytes_per_second));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.inactivity->period.count()));
    } else if (deadline) {
        // The deadline covers the whole redirect chain: with a limit of 30,000 ms and 12,000 ms
        // spent on earlier hops, this one gets 18,000.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        // Must be caught here, because libcurl takes 0 as no limit at all.
        if (left.count() <= 0)
            return std::unexpected(HttpError{HttpErrorKind::Timeout,
                                             "the server took too long to answer: the request took longer than " +
                                                 std::to_string(settings.request_timeout.count()) + " ms"});
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    // Lets libcurl refuse an answer by its announced length, before the body is read.
    // on_body_bytes still counts, for answers that announce none.
    if (hop.body_limit != 0)
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(hop.body_limit));

    switch (method) {
        case Method::Get:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Head:
            // Sends HEAD and also tells libcurl to expect no body, which changing the method's
            // name alone would not do.
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            break;
        case Method::Post:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            break;
        default:
            // Changes just the word in the request line; the body, if there is one, is set up
            // below.
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(method));
            break;
    }
    // POST, PUT and PATCH without a body still send one of length 0.
    if (body || method == Method::Post || method == Method::Put || method == Method::Patch) {
        static const char nothing[] = "";
        // The explicit size lets a body contain NUL bytes; otherwise libcurl would measure it as a
        // C string.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->bytes.size() : 0));
        // Never null: a null pointer would make libcurl ask its read callback for the data, which
        // reads standard input by default.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body ? body->bytes.data() : nothing);
    }

    const CURLcode code = drive(slot, hop);

    // The hop's flags come before `code`, which shows a stop by a callback as a plain write error
    // and a cancel seen in drive as success.
    if (hop.cancelled) return std::unexpected(HttpError{HttpErrorKind::Aborted, "the transfer was cancelled"});
    if (hop.caller_aborted) return std::unexpected(HttpError{HttpErrorKind::Aborted, "the transfer was stopped by its reader"});
    // A redirect's head is all that counts; its body may be cut short or too long.
    if (hop.redirect_target) return {};
    if (hop.redirect_unusable) return std::unexpected(HttpError{HttpErrorKind::Redirect, "redirect is not allowed"});
    // Too large in either way: counted while reading, or announced by the server.
    if (hop.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(HttpError{HttpErrorKind::TooLarge, too_large_text(hop.body_limit)});
    // Requires an unfinished head, so that running out of memory later, in the body, isn't blamed
    // on the headers.
    if (code != CURLE_OK && !hop.head_complete && is_head_refused(code, hop.error.data()))
        return std::unexpected(HttpError{HttpErrorKind::Transfer, std::string(unreadable_head_text)});
    // An http(s) address the library refuses as of no protocol it speaks was answered in none
    // (HTTP/0.9, or no HTTP at all).
    if (code == CURLE_UNSUPPORTED_PROTOCOL && (hop.url->scheme() == "http" || hop.url->scheme() == "https"))
        return std::unexpected(HttpError{HttpErrorKind::Transfer, "the server's answer could not be read"});
    // The library's own words (its error text, its buffer) never reach the player: the launcher's do.
    if (code != CURLE_OK) return std::unexpected(detail::curl_failure(code));
    return {};
}

// Runs the request hop by hop until an answer is no redirect to follow or something fails. The
// handlers see the final answer only; method, headers and body may change on the way there.
std::expected<ResponseHead, HttpError> HttpClient::Impl::perform(const Request& request, std::size_t body_limit,
                                                                 const HeadHandler& on_head,
                                                                 const ChunkHandler& on_chunk) {
    if (request.url.empty()) return std::unexpected(HttpError{HttpErrorKind::InvalidRequest, "Invalid URL: "});
    // One check is enough for the whole chain, since later hops only remove headers.
    for (const auto& header : request.headers)
        if (!header_is_valid(header))
            return std::unexpected(HttpError{HttpErrorKind::InvalidRequest, "invalid request header: " + header.name});

    std::optional<Clock::time_point> deadline;
    // Fixed once, before the first hop, so redirects can't extend the time.
    if (!request.inactivity) deadline = Clock::now() + settings.request_timeout;

    std::vector<Url> chain{request.url};
    Method method = request.method;
    // A copy, because redirects take headers out of it. What is removed stays removed, even if a
    // later hop returns to the first origin.
    Headers headers = request.headers;
    // Points into the request, which the caller keeps alive during the call; null once a redirect
    // has dropped the body.
    const Body* body = request.body ? &*request.body : nullptr;

    while (true) {
        // A new Hop each time, so no flag, count or header of the previous answer carries over.
        Hop hop;
        hop.url = &chain.back();
        hop.follow_redirects = settings.redirects == Redirects::Follow;
        hop.body_limit = body_limit;
        hop.cancel = request.cancel;
        hop.on_head = &on_head;
        hop.on_chunk = &on_chunk;
        if (auto done = run_hop(hop, method, headers, body, request, deadline); !done)
            return std::unexpected(std::move(done.error()));

        // When redirects aren't followed, a 3xx answer ends here as well and goes to the caller as
        // it is.
        if (!hop.redirect_target) return ResponseHead{static_cast<int>(hop.status), std::move(hop.headers), chain.back()};

        if (auto allowed = redirect_policy(chain, *hop.redirect_target); !allowed)
            return std::unexpected(HttpError{HttpErrorKind::Redirect, std::move(allowed.error())});
        // As browsers do: 303 turns anything but HEAD into GET, and 301/302 turn POST into GET
        // unless the request asks to repeat it.
        if ((hop.status == 303 && method != Method::Head) ||
            ((hop.status == 301 || hop.status == 302) && method == Method::Post &&
             request.post_redirect == PostRedirect::Get)) {
            // A POST answered with 302 goes on as GET by default of that rule, while after 307 or
            // 308 it keeps its method and body.
            method = Method::Get;
            body = nullptr;
            // These describe a body that is no longer sent.
            remove_headers(headers, {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
        }
        // Credentials stay with the origin they were meant for.
        if (!same_origin(chain.back(), *hop.redirect_target))
            remove_headers(headers, {"Authorization", "Cookie", "Proxy-Authorization"});
        // Comes last because it may move the chain's elements, which would leave hop.url dangling;
        // the next round takes a fresh pointer.
        chain.push_back(std::move(*hop.redirect_target));
    }
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
HttpClient::~HttpClient() = default;

const ClientSettings& HttpClient::settings() const { return impl_->settings; }

// Checks the settings and prepares everything requests share. On a failure partway, Impl's
// destructor frees what was made so far.
std::expected<std::unique_ptr<HttpClient>, std::string> HttpClient::build(ClientSettings settings) {
    detail::ensure_curl_ready();
    // To libcurl a time of 0 doesn't mean "at once": it selects the default or no limit.
    if (settings.connect_timeout.count() <= 0 || settings.request_timeout.count() <= 0)
        return std::unexpected("time limits must be positive");
    auto impl = std::make_unique<Impl>();
    if (settings.extra_ca_pem) {
        // Trust the system's store and the extra certificates together.
        const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
        // The blob option takes the place of the CA file, so the system's certificates have to be
        // read in here to stay trusted.
        impl->ca_bundle = read_text_file(version && version->cainfo ? version->cainfo
                                                                     : "/etc/ssl/certs/ca-certificates.crt");
        // Keeps the last line of the system's file apart from the first line of the extra
        // certificates if the file has no final line break.
        impl->ca_bundle += '\n';
        impl->ca_bundle += *settings.extra_ca_pem;
    }
    if (settings.pinned_address) {
        impl->pinned.reset(curl_slist_append(nullptr, settings.pinned_address->c_str()));
        if (!impl->pinned) return std::unexpected("could not pin the address");
    }
    // Moved only now, as the lines above still read it; later code must use impl->settings.
    impl->settings = std::move(settings);
    impl->share = curl_share_init();
    if (!impl->share) return std::unexpected("could not create the shared HTTP state");
    curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock_share);
    curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_share);
    // The lock functions get this address back. It stays the same when the unique_ptr moves into
    // the client, as the Impl itself doesn't move.
    curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
    // Sharing starts after the lock functions are set, since libcurl needs them as soon as handles
    // on different threads use these caches.
    if (curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
        return std::unexpected("could not share the HTTP caches");
    return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

// Collects the whole body in memory, up to the request's limit. On an error the part already
// received is dropped and only the error is returned.
std::expected<Response, HttpError> HttpClient::send(const Request& request) const {
    Response response;
    const std::size_t limit = request.body_limit;
    auto head = impl_->perform(
        request, limit,
        [&](const ResponseHead& answer) {
            // Reserve up to the limit for an announced length; the limit itself is enforced per byte.
            const auto length = find_header(answer.headers, "Content-Length");
            // An answer to HEAD may announce a length, but no body follows.
            if (length && request.method != Method::Head) {
                std::size_t announced = 0;
                const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
                // The whole value must be a number that fits: "12x" reserves nothing, and the body
                // then simply grows as it arrives.
                if (error == std::errc() && end == length->data() + length->size() && (limit == 0 || announced <= limit))
                    response.body.reserve(announced);
            }
            return true;
        },
        [&](std::string_view piece) {
            response.body.append(piece);
            return true;
        });
    if (!head) return std::unexpected(std::move(head.error()));
    response.status = head->status;
    response.headers = std::move(head->headers);
    response.url = std::move(head->url);
    return response;
}

// Hands the body on piece by piece with no size limit (0). A piece points into libcurl's buffer
// and is valid only during the call, so on_chunk must copy what it keeps. Either handler can end
// the transfer by returning false, which comes back as an Aborted error.
std::expected<ResponseHead, HttpError> HttpClient::stream(const Request& request, const HeadHandler& on_head,
                                                          const ChunkHandler& on_chunk) const {
    return impl_->perform(request, 0, on_head, on_chunk);
}

}  // namespace zorv::net
