/*
 * Opens a session for the current account and, while the service does not count it as linked,
 * leaves its WebSocket to one worker thread. Commands reach that thread through a mutex-guarded
 * queue and block on a future; the worker sends one request at a time and matches replies by
 * requestId. core.pending_link holds the sending end, the account and the alive flag, so
 * begin_bind must have stored a link before a preview or confirm can go out. When the service
 * reports the account as authenticated, the worker turns the same socket into its online session
 * and ends.
 */
#include "linking/bind.hpp"

#include <deque>
#include <future>
#include <mutex>
#include <optional>

#include "accounts/refresh.hpp"
#include "core/core.hpp"
#include "text/json_reader.hpp"
#include "text/uuid.hpp"

namespace zorv::linking {

namespace bind {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Reply = std::promise<Result<json>>;

// Once request_over_link has moved the reply in here, the queue holds its only reference, so
// dropping an unserved request breaks the promise and wakes the waiting command.
struct LinkRequest {
    json message;
    std::shared_ptr<Reply> reply;
};

}  // namespace

// Shared by the link handle and the worker, all of it guarded by the mutex. sender_gone lets an
// idle worker end; receiver_gone makes request_over_link refuse.
struct LinkQueue {
    std::mutex mutex;
    std::deque<LinkRequest> requests;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace bind

struct LinkSender {
    std::shared_ptr<bind::LinkQueue> queue;
    ~LinkSender() {
        std::lock_guard lock(queue->mutex);
        queue->sender_gone = true;
    }
};

namespace bind {
namespace {

// The first `count` characters of a UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    // Each turn takes a lead byte and then its continuation bytes (10xxxxxx), so no character is
    // cut in half: a count of 1 keeps both bytes of a two-byte letter.
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

std::string text_of(const json& message, const char* key) {
    const auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Parsed JSON holds 5 as unsigned, but a value built from a signed C++ integer stays signed, hence
// the second test. -1 and 5.0 are refused.
bool is_plain_unsigned(const json& value) {
    if (value.is_number_unsigned()) return true;
    return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

struct Pending {
    std::shared_ptr<Reply> reply;
    std::string id;
    Clock::time_point written;
};

// A promise takes one value and throws on a second, so the request is emptied as soon as it is
// answered. With nothing pending the result is dropped.
void answer(std::optional<Pending>& pending, Result<json> result) {
    if (!pending) return;
    pending->reply->set_value(std::move(result));
    pending.reset();
}

class Worker {
public:
    Worker(capes::OpenedSession opened, std::shared_ptr<LinkQueue> queue, Core& core, std::string uuid,
           std::shared_ptr<std::atomic<bool>> alive, LinkTimings timings)
        : opened_(std::move(opened)), queue_(std::move(queue)), core_(core), uuid_(std::move(uuid)),
          alive_(std::move(alive)), timings_(timings) {}

    // `stopping` is set when the program ends.
    void run(const std::atomic<bool>& stopping) {
        const auto start = Clock::now();
        last_ping_ = start;
        ended_ = false;
        while (alive_->load() && !stopping.load() && !ended_) {
            if (Clock::now() - start > timings_.lifetime) break;
            pass();
        }
        // Wherever ended_ is set, a pending request is settled on the spot, so only the other
        // exits still owe an answer and a close.
        if (!ended_) {
            // The orderly end: cancelled, or the lifetime is over.
            answer(pending_, fail(app_error("bind.closed")));
            if (opened_.socket) opened_.socket->close(timings_.write);
        }
        held_.reset();
        pending_.reset();
        opened_.socket.reset();
        {
            // Flag and clearing share one lock: a request is either queued by now and has its
            // promise broken, or comes later and is refused. None is left waiting in a queue
            // nobody reads.
            std::lock_guard lock(queue_->mutex);
            queue_->receiver_gone = true;
            queue_->requests.clear();
        }
        alive_->store(false);
    }

private:
    void pass() {
        // A new request is taken only after the last one is settled, so at most one is pending.
        // sender_gone counts only when the queue is empty.
        if (!pending_) {
            std::optional<LinkRequest> next;
            {
                std::lock_guard lock(queue_->mutex);
                if (!queue_->requests.empty()) {
                    next = std::move(queue_->requests.front());
                    queue_->requests.pop_front();
                } else if (queue_->sender_gone) {
                    ended_ = true;
                    return;
                }
            }
            if (next) {
                // The ids run launcher-link-1, launcher-link-2 and so on, which tells a late reply
                // to an earlier request from the one now awaited.
                const std::string id = "launcher-link-" + std::to_string(++counter_);
                next->message["requestId"] = id;
                if (!opened_.socket->send_text(next->message.dump(), timings_.write)) {
                    next->reply->set_value(fail(app_error("bind.closed")));
                    ended_ = true;
                    return;
                }
                pending_ = Pending{std::move(next->reply), id, Clock::now()};
            }
        }
        // By default the worker gives up 40 s after writing and the command 45 s after queuing, so
        // a request sent at once gets this answer before its own wait runs out.
        if (pending_ && Clock::now() - pending_->written > timings_.answer) fail_pending(app_error("community.unavailable"));

        if (Clock::now() - last_ping_ >= timings_.ping) {
            last_ping_ = Clock::now();
            if (!opened_.socket->send_text(R"({"type":"ping"})", timings_.write)) {
                answer(pending_, fail(app_error("bind.closed")));
                ended_ = true;
                return;
            }
        }

        // This wait paces the loop: a cancel, a new request or a due ping is noticed only after
        // it, 400 ms at the longest by default.
        capes::ReadResult read = opened_.socket->read_text(timings_.read);
        if (read.status == capes::ReadStatus::Timeout) return;
        if (read.status == capes::ReadStatus::Closed) {
            fail_pending(app_error("bind.closed"));
            ended_ = true;
            return;
        }
        handle(text::parse_json_strict(read.text).value_or(nullptr));
    }

    // A pending request fails: a held link result wins over the error.
    void fail_pending(AppError error) {
        // Moving from an optional leaves it engaged, so held_ is reset by hand; otherwise the
        // emptied result could later pass for another request's answer.
        std::optional<json> held = std::move(held_);
        held_.reset();
        if (held) answer(pending_, std::move(*held));
        else answer(pending_, fail(std::move(error)));
    }

    bool matches(const json& message) const {
        if (!pending_) return false;
        const auto id = message.find("requestId");
        return id != message.end() && id->is_string() && id->get<std::string>() == pending_->id;
    }

    void handle(json message) {
        if (message.is_discarded() || !message.is_object()) return;
        const auto type = message.find("type");
        if (type == message.end() || !type->is_string()) return;
        const std::string kind = type->get<std::string>();
        if (kind == "error") {
            // An error without a requestId is taken to mean the pending request; one that names
            // another id is ignored.
            if (matches(message) || !message.contains("requestId")) fail_pending(link_error(message));
        } else if (kind == "link_result") {
            // Held back, so that the confirm command returns only after "authenticated" has
            // followed and the session has been dealt with. If that never comes, fail_pending
            // delivers it on a timeout, an error or a closed socket.
            if (matches(message)) held_ = std::move(message);
        } else if (kind == "link_code_preview") {
            if (matches(message)) answer(pending_, std::move(message));
        } else if (kind == "authenticated") {
            authenticated(std::move(message));
        }
    }

    void authenticated(json message) {
        // Set before the check because both outcomes end the worker. After a hand-over it also
        // keeps run() from closing the socket in its orderly end.
        ended_ = true;
        // The service must name the account this link serves; a session for anyone else is refused.
        if (text::normalize_uuid(text_of(message, "uuid")) != uuid_) {
            held_.reset();
            answer(pending_, fail(app_error("community.unavailable")));
            return;
        }
        json result = held_ ? std::move(*held_) : json{{"linked", true}};
        held_.reset();
        // The session starts from this message, in place of the one read when the socket was
        // opened. If it can't be started, the command still gets the link's result.
        opened_.message = std::move(message);
        auto session = capes::start_online_session(uuid_, std::move(opened_), timings_.session);
        if (session) capes::install_online_session(core_.online_sessions, std::move(*session));
        answer(pending_, std::move(result));
    }

    capes::OpenedSession opened_;
    std::shared_ptr<LinkQueue> queue_;
    Core& core_;
    // Compared as it stands with a normalized UUID in authenticated(), so it must already be in
    // that form.
    std::string uuid_;
    std::shared_ptr<std::atomic<bool>> alive_;
    LinkTimings timings_;
    Clock::time_point last_ping_;
    std::uint32_t counter_ = 0;
    std::optional<Pending> pending_;
    std::optional<json> held_;
    bool ended_ = false;
};

// The UUID of the current account, when it is one that can be linked.
std::optional<std::string> current_uuid(Core& core) {
    auto store = core.accounts.lock();
    const accounts::Account* account = store->current();
    if (account == nullptr) return std::nullopt;
    const auto identity = accounts::online_identity(*account);
    if (!identity) return std::nullopt;
    return identity->uuid;
}

}  // namespace

std::optional<std::string> normalize_link_code(std::string_view typed) {
    std::string code;
    // "abcd-efgh 1234" becomes "ABCDEFGH1234": separators and bytes outside ASCII letters and
    // digits are skipped before the length is checked.
    for (const char c : typed) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            code += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (code.size() != 12) return std::nullopt;
    return code;
}

AppError link_error(const json& message) {
    const std::string code = text_of(message, "code");
    if (code == "BANNED") return app_error("community.banned");
    if (code == "RATE_LIMIT" || code == "RATE_LIMITED") {
        const auto retry = message.find("retryAfter");
        std::uint64_t seconds = 60;
        if (retry != message.end() && is_plain_unsigned(*retry)) seconds = retry->get<std::uint64_t>();
        return app_error_with_number("community.rateLimited", seconds);
    }
    if (code == "CODE_INVALID") return app_error("bind.linkCodeInvalid");
    if (code == "CODE_EXPIRED") return app_error("bind.linkCodeExpired");
    if (code == "EMAIL_REQUIRED") return app_error("bind.emailRequired");
    if (code == "ALREADY_LINKED") return app_error("bind.alreadyLinked");
    if (code == "CONFIRM_INVALID") return app_error("bind.confirmInvalid");
    const auto text = message.find("message");
    // An unknown code is reported with the service's own message, or with the code itself when
    // there is none.
    const std::string detail = text != message.end() && text->is_string() ? text->get<std::string>() : code;
    return app_error_with_string("community.failed", first_chars(detail, 200));
}

Result<std::string> begin_bind(Core& core, const LinkTimings& timings) {
    auto online = accounts::online_account(core);
    if (!online) return fail(std::move(online.error()));
    accounts::OnlineIdentity identity = online->identity;
    {
        auto handle = core.pending_link.lock();
        // A live worker of the same account is reused, so a repeated call opens no second socket.
        // An ended link or another account's falls through and is cancelled.
        if (handle->sender && handle->account == identity.uuid && handle->alive && handle->alive->load())
            return std::string("unlinked");
    }
    cancel_bind(core);

    auto opened = capes::open_online_session(identity, link_capabilities, timings.session);
    // One refresh and one retry; a second refusal is reported below.
    if (!opened && opened.error().kind == capes::SessionErrorKind::AuthFailed) {
        const auto fresh = accounts::refresh_current_account(core, online->account);
        if (!fresh) return fail(app_error("community.loginExpired"));
        identity = *fresh;
        opened = capes::open_online_session(identity, link_capabilities, timings.session);
    }
    if (!opened) {
        if (opened.error().kind == capes::SessionErrorKind::NotLinked) return std::string("unsupported");
        return fail(capes::online_session_error(opened.error()));
    }

    if (text_of(opened->message, "type") == "authenticated") {
        auto session = capes::start_online_session(identity.uuid, std::move(*opened), timings.session);
        if (!session) return fail(capes::online_session_error(session.error()));
        capes::install_online_session(core.online_sessions, std::move(*session));
        return std::string("linked");
    }

    auto queue = std::make_shared<LinkQueue>();
    auto sender = std::make_shared<LinkSender>();
    sender->queue = queue;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto worker = std::make_shared<Worker>(std::move(*opened), queue, core, identity.uuid, alive, timings);
    const auto started = core.jobs.start_unflagged([worker](Job& job) { worker->run(job.cancel_token()); });
    if (!started) return fail(app_error("community.unavailable"));
    PendingLink earlier;
    {
        // Another begin_bind may have stored its link since cancel_bind. It is swapped out here
        // and dropped after the lock, which sets sender_gone and lets its worker end once idle.
        auto handle = core.pending_link.lock();
        earlier = std::exchange(*handle, PendingLink{std::move(sender), identity.uuid, alive});
    }
    return std::string("unlinked");
}

Result<json> request_over_link(Core& core, json message, const LinkTimings& timings) {
    auto reply = std::make_shared<Reply>();
    std::future<Result<json>> future = reply->get_future();
    // A link serves the account it was begun for; after a switch the player starts one for the
    // account now shown.
    const auto current = current_uuid(core);
    {
        // The lock order is pending_link, then the queue's mutex. Holding the first keeps the
        // handle, and so the queue, in place until the request is in.
        auto handle = core.pending_link.lock();
        if (!handle->sender || !handle->alive || !handle->alive->load()) return fail(app_error("bind.closed"));
        if (!current || *current != handle->account) return fail(app_error("bind.closed"));
        LinkQueue& queue = *handle->sender->queue;
        std::lock_guard lock(queue.mutex);
        if (queue.receiver_gone) return fail(app_error("bind.closed"));
        queue.requests.push_back(LinkRequest{std::move(message), std::move(reply)});
    }
    if (future.wait_for(timings.wait) != std::future_status::ready) return fail(app_error("community.unavailable"));
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The worker ended with this request still queued, which broke its promise.
        return fail(app_error("community.unavailable"));
    }
}

Result<json> preview_link_code(Core& core, std::string_view code, const LinkTimings& timings) {
    const auto normalized = normalize_link_code(code);
    if (!normalized) return fail(app_error("bind.linkCodeInvalid"));
    return request_over_link(core, json{{"code", *normalized}, {"type", "link_code_preview"}}, timings);
}

Result<json> confirm_link_code(Core& core, const LinkTimings& timings) {
    return request_over_link(core, json{{"type", "link_code_confirm"}}, timings);
}

void cancel_bind(Core& core) {
    // Outlives the block, so the sender's destructor takes the queue's mutex after pending_link is
    // released. Clearing alive ends the worker even with a request pending, which then gets
    // bind.closed.
    PendingLink taken;
    {
        auto handle = core.pending_link.lock();
        taken = std::exchange(*handle, PendingLink{});
        if (taken.alive) taken.alive->store(false);
    }
}

}  // namespace bind
}  // namespace zorv::linking
