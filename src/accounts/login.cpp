/*
 * Signs an account in through a browser window and a one-off HTTP listener on the loopback
 * interface, then stores the account and fetches its skin. microsoft_sign_in claims the busy flag,
 * publishes a cancel flag that cancel_login can set, runs the steps, and then undoes that shared
 * state whether they worked or not. In between, the listener opens before the window does, and the
 * random state token sent in the address must come back in the redirect before its code or error
 * counts. The code is then exchanged, the profile checked against the expected account, and the
 * result written to the store under its lock.
 */
#include "accounts/login.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/file_descriptor.hpp"
#include "base/try.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "net/net.hpp"
#include "skins/skins.hpp"
#include "text/hash.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace zorv::accounts {

namespace {

constexpr std::string_view accepted_body = "Sign-in received. You can close this window.";
constexpr std::string_view denied_body = "Sign-in was cancelled. Return to the launcher to try again.";
constexpr std::string_view no_content_answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
// The two escapes are the UTF-8 bytes of a middle dot, and the space after them ends the hex
// escape so that no letter of the title can join it.
constexpr std::string_view window_title = "Zorv Launcher \xC2\xB7 Microsoft";
// Bounds the single recv made for each connection; anything the browser sends past it is never
// looked at.
constexpr std::size_t largest_request = 8192;
constexpr std::size_t largest_skin = std::size_t{1} << 20;
// The sleep between polls of the non-blocking listener, so also roughly how long a cancel can go
// unnoticed while no browser is connected.
constexpr auto idle_pause = std::chrono::milliseconds(60);

std::string system_error_text(int error) { return std::system_category().message(error); }

}  // namespace

// Hashes 32 random bytes to 64 hex digits, which need no escaping in a URL. getrandom may return
// fewer bytes than asked or be interrupted by a signal, hence the loop. On any other error the
// fallback refills the whole buffer, and if that fails too the process ends rather than use a
// guessable state.
std::string random_state_token() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // getrandom has been there since Linux 3.17; OpenSSL's generator, seeded by the kernel,
            // is the fallback the account key and the tokens' nonces use.
            if (RAND_bytes(bytes, static_cast<int>(sizeof bytes)) != 1) std::terminate();
            filled = sizeof bytes;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return text::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Splits at each '&' and then at the first '=' of a piece, decoding only after the split so that
// an escaped '&' or '=' stays inside its value. For "a=1&b&a=2" the result is a="2" and b="": a
// repeated key keeps its last value, and a key without '=' gets an empty one. An empty query still
// gives one pair, an empty key with an empty value.
std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> pairs;
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const auto eq = piece.find('=');
        std::string key = text::percent_decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : text::percent_decode(piece.substr(eq + 1));
        pairs[std::move(key)] = std::move(value);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

// The redirect address is built from services, so login_port must already hold the port really
// bound when this is called.
std::string authorize_address(const microsoft::Services& services, std::string_view state) {
    const std::pair<std::string_view, std::string> pairs[] = {
        {"client_id", services.client_id},
        {"response_type", "code"},
        {"redirect_uri", microsoft::redirect_address(services)},
        {"scope", "XboxLive.signin offline_access"},
        {"state", std::string(state)},
        {"prompt", "select_account"},
    };
    std::string address = services.endpoints.microsoft_account + "/oauth20_authorize.srf?";
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first) address += '&';
        first = false;
        address += key;
        address += '=';
        address += text::percent_encode(value);
    }
    return address;
}

// Content-Length counts bytes, not characters: the 44-byte accepted_body gives "Content-Length:
// 44".
std::string browser_answer(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Decides from the request line alone. "GET /?code=abc&state=xyz HTTP/1.1" has the target
// "/?code=abc&state=xyz", and the query starts after its first two characters. Anything else a
// browser asks for, such as "/favicon.ico", gets an empty 204 and the wait goes on.
LoopbackVerdict judge_loopback_request(std::string_view request, std::string_view state) {
    // Owns the decoded text that line, rest and target are views into, so it has to live until the
    // end of the function.
    const std::string text = text::decode_utf8_lossy(request);
    std::string_view line = text;
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The second whitespace-separated word.
    std::string_view target = "/";
    {
        std::string_view rest = line;
        const auto skip = [&rest] {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        };
        skip();
        const auto end_method = rest.find_first_of(" \t");
        if (end_method != std::string_view::npos) {
            rest.remove_prefix(end_method);
            skip();
            if (!rest.empty()) target = rest.substr(0, rest.find_first_of(" \t"));
        }
    }
    const LoopbackVerdict keep_waiting{LoopbackVerdict::Kind::keep_waiting, {}, std::string(no_content_answer)};
    if (!target.starts_with("/?")) return keep_waiting;
    const auto query = parse_query(target.substr(2));
    const auto given_state = query.find("state");
    // The state is checked before "error" and "code", so a request that does not carry this
    // attempt's token can neither cancel the sign-in nor slip in a code.
    if (given_state == query.end() || given_state->second != state) return keep_waiting;
    if (query.contains("error")) return {LoopbackVerdict::Kind::denied, {}, browser_answer(denied_body)};
    const auto code = query.find("code");
    // A blank code is not a result; the verdict stays keep_waiting. The code is passed on
    // untrimmed.
    if (code != query.end() && !text::trim_whitespace(code->second).empty())
        return {LoopbackVerdict::Kind::code, code->second, browser_answer(accepted_body)};
    return keep_waiting;
}

namespace {

// The loopback listener, open from before the window until the code is in (or the sign-in ends).
struct Listener {
    FileDescriptor socket;
    std::uint16_t port = 0;
};

Result<Listener> open_listener(std::uint16_t port) {
    Listener listener;
    listener.socket = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.socket.is_open()) return fail(app_error("login.inProgressWait"));
    // Lets a fixed port be bound again while connections of an earlier sign-in still linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener.socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.socket.get(), 128) != 0)
        return fail(app_error("login.inProgressWait"));
    // With port 0 the kernel picks a free port, so the real number has to be read back from the
    // socket.
    socklen_t length = sizeof address;
    if (::getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(app_error("login.inProgressWait"));
    listener.port = ntohs(address.sin_port);
    // Non-blocking, so that accept4 returns at once and wait_for_code can look at the time limit
    // and the cancel flag.
    const int flags = ::fcntl(listener.socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.socket.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(app_error_with_string("io", system_error_text(errno)));
    return listener;
}

// One request of the browser, answered; the code when it was the redirect with one.
Result<std::optional<std::string>> serve_one(int client, std::string_view state) {
    // The receive timeout works only on a blocking socket. It keeps a browser that connects and
    // sends nothing from holding up the wait for more than two seconds.
    const int flags = ::fcntl(client, F_GETFL);
    if (flags >= 0) (void)::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
    const timeval limit{2, 0};
    (void)::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[largest_request];
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    // A timeout, a closed connection or an error becomes an empty request, which is judged as
    // keep_waiting.
    const std::string_view request(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const LoopbackVerdict verdict = judge_loopback_request(request, state);
    (void)write_all(client, verdict.answer);
    switch (verdict.kind) {
    case LoopbackVerdict::Kind::keep_waiting: return std::nullopt;
    case LoopbackVerdict::Kind::denied: return fail(app_error("login.cancelledOrDenied"));
    case LoopbackVerdict::Kind::code: return verdict.code;
    }
    return std::nullopt;
}

// Serves one connection at a time until one brings the code. The limit is checked at the top of
// each round and the cancel flag at the bottom, so either may be noticed late by one idle_pause or
// one slow client.
Result<std::string> wait_for_code(const Listener& listener, std::string_view state, const std::atomic<bool>& cancel,
                                  std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        if (std::chrono::steady_clock::now() - start > limit) return fail(app_error("login.timeout"));
        int client;
        do client = ::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
        while (client < 0 && errno == EINTR);
        if (client < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return fail(app_error_with_string("login.failedGeneric", system_error_text(errno)));
            std::this_thread::sleep_for(idle_pause);
        } else {
            const FileDescriptor connection(client);
            // A denied redirect comes back as an error and ends the wait here; an empty result
            // means the request was something else.
            const auto served = ZORV_TRY(serve_one(connection.get(), state));
            if (served) return *served;
        }
        if (cancel.load()) return fail(app_error("login.cancelled"));
    }
}

// Steps from the listener to the stored account; the caller does the end steps.
Result<AccountsView> sign_in_with_window(Host& host, Core& core, const std::optional<std::string>& expected,
                                         microsoft::Services services,
                                         const std::shared_ptr<std::atomic<bool>>& cancel) {
    std::string code;
    {
        const Listener listener = ZORV_TRY(open_listener(services.login_port));
        // services is this function's own copy, so the bound port reaches authorize_address and
        // exchange_code without changing the caller's value.
        services.login_port = listener.port;
        const std::string state = random_state_token();
        const std::string address = authorize_address(services, state);
        if (!net::parse_url(address)) return fail(app_error("login.windowOpenFailed"));
        Host::WebWindow window;
        window.label = std::string(login_window_label);
        window.url = address;
        window.title = std::string(window_title);
        window.width = 520;
        window.height = 680;
        // The callback holds its own reference to the flag, so it may still run after this sign-in
        // has returned.
        const auto opened = host.open_web_window(window, [cancel] { cancel->store(true); });
        if (!opened) return fail(app_error_with_string("login.windowOpenFailed", std::string(opened.error())));
        if (cancel->load()) return fail(app_error("login.cancelled"));
        code = ZORV_TRY(wait_for_code(listener, state, *cancel, services.login_limit));
    }  // the port is free again before the chain runs
    const SignIn sign_in = ZORV_TRY(microsoft::exchange_code(services, code));
    // Runs before anything is stored, so signing in as a different profile leaves the store as it
    // was. Without a stored identity for that name there is nothing to compare.
    if (expected) {
        if (const auto stored = AccountStore::identity_by_name(core, expected))
            ZORV_TRY_VOID(microsoft::check_same_profile(stored, sign_in));
    }
    {
        // The lock covers only the store's update and is dropped before the skin download, so a
        // slow network does not block other users of the accounts.
        auto store = core.accounts.lock();
        ZORV_TRY_VOID(store->put_signed_in(sign_in));
    }
    cache_profile_skin(services, sign_in.name, sign_in.skin_url);
    auto store = core.accounts.lock();
    return AccountsView::build(*store);
}

}  // namespace

Result<AccountsView> microsoft_sign_in(Host& host, Core& core, const std::optional<std::string>& expected,
                                       const microsoft::Services& services) {
    // When this fails the function returns at once, before the end steps, so a refused second
    // attempt does not clear the busy flag or close the window of the running one.
    ZORV_TRY_VOID(core.busy.start(Starter::begin_login));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    core.sign_in_cancel.lock()->flag = cancel;

    auto outcome = sign_in_with_window(host, core, expected, services, cancel);

    {
        auto slot = core.sign_in_cancel.lock();
        // Only this attempt's own flag is taken out of the slot.
        if (slot->flag == cancel) slot->flag.reset();
    }
    if (outcome) discard_update_check(core);
    core.busy.clear(BusyFlag::login);
    host.close_window(std::string(login_window_label));
    if (outcome) {
        emit_accounts_changed(host, core);
    } else if (expected) {
        {
            // Any failure counts here, a cancel or timeout included: the expected account is
            // marked failed so that listeners see it. The block ends the lock before the event is
            // sent.
            auto store = core.accounts.lock();
            for (Account& account : store->accounts)
                if (account.name == *expected) {
                    account.state = AccountState::failed;
                    break;
                }
        }
        emit_accounts_changed(host, core);
    }
    return outcome;
}

// Only sets the flag; wait_for_code sees it on its next round. With no sign-in running the slot is
// empty and nothing happens.
void cancel_login(Core& core) {
    auto slot = core.sign_in_cancel.lock();
    if (slot->flag) slot->flag->store(true);
}

void cache_profile_skin(const microsoft::Services& services, std::string_view account_name,
                        const std::optional<std::string>& skin_url) {
    if (!skin_url || !services.following_client) return;
    std::string address = *skin_url;
    if (address.starts_with("http://")) address = "https://" + address.substr(7);
    const auto url = net::parse_allowed_url(address);
    if (!url) return;
    const auto texture = net::parse_url(services.endpoints.texture_service);
    if (!texture) return;
    // Folds ASCII letters only, independent of the locale, which is enough to compare host names.
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    if (lower(url->host()) != lower(texture->host())) return;
    net::Request request;
    request.url = *url;
    // Stays 0 when no response head arrives, so the range check after the stream also catches a
    // failed connection.
    int status = 0;
    std::string bytes;
    (void)services.following_client->stream(
        request,
        [&](const net::ResponseHead& head) {
            status = head.status;
            return status >= 200 && status <= 299;
        },
        [&](std::string_view piece) {
            // Read no further than the largest skin; what was read is judged as it is.
            bytes.append(piece.substr(0, largest_skin - bytes.size()));
            return bytes.size() < largest_skin;
        });
    if (status < 200 || status > 299) return;
    (void)skins::store_profile_skin(account_name, bytes);
}

}  // namespace zorv::accounts
