// The authorised requests: every one goes through beta_get, which keeps the bearer on the beta
// service's own origin and paths.

#include <algorithm>
#include <cctype>

#include "base/try.hpp"
#include "game/beta/beta.hpp"
#include "text/ascii.hpp"

namespace zorv::game::beta {
namespace {

// Gives the port a request would really use, so an address that spells out the default port still
// counts as the same origin: https with no port and https with :443 both give 443.
std::uint16_t effective_port(const net::Url& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

// Whether the address may carry the bearer.
bool is_authorised_address(const BetaAccess& access, const net::Url& url) {
    // beta_path_allowed sees the path alone, so a query or fragment has to be ruled out here: an
    // allowed path followed by ?x=1 is refused.
    return url.scheme() == access.base.scheme() && text::equal_ignoring_ascii_case(url.host(), access.base.host()) &&
           effective_port(url) == effective_port(access.base) && !url.has_user() && !url.has_password() &&
           !url.query() && !url.has_fragment() && beta_path_allowed(url.path());
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

// The address is judged before a grant is sought, so a refused one costs no challenge and no
// session join.
GameTaskResult<BetaAnswer> beta_get(BetaAccess& access, std::string_view address, const BetaGetOptions& options,
                                    const net::HeadHandler& on_head, const net::ChunkHandler& on_chunk) {
    const auto url = net::parse_url(address);
    if (!url || !is_authorised_address(access, *url)) return task_fail(beta_unavailable());
    std::string bearer = ZORV_TRY(ensure_beta_grant(access, std::nullopt));

    // At most two passes: a first 401 renews the bearer and repeats the request, a second one
    // fails this call as denied without setting access.denied.
    for (bool renewed = false;; renewed = true) {
        // Another thread's 403 may have come in since the bearer was handed out.
        if (access.denied) return task_fail(beta_denied());
        net::Request request;
        request.url = *url;
        request.headers.push_back({"Authorization", "Bearer " + bearer});
        // An offset of 1000 gives "bytes=1000-", from that byte to the end.
        if (options.offset) request.headers.push_back({"Range", "bytes=" + std::to_string(*options.offset) + "-"});
        request.inactivity = options.inactivity;
        request.cancel = options.cancel;

        int refusal = 0;
        std::optional<net::ResponseHead> delivered;
        auto result = access.client->stream(
            request,
            [&](const net::ResponseHead& head) {
                if (head.status == 401 || head.status == 403) {
                    refusal = head.status;
                    return false;  // its body is of no use
                }
                delivered = head;
                return on_head ? on_head(head) : true;
            },
            on_chunk);

        // The refusals come before any look at result, because the head handler itself stopped
        // those streams.
        if (refusal == 403) {
            access.denied = true;
            return task_fail(beta_denied());
        }
        if (refusal == 401) {
            if (renewed) return task_fail(beta_denied());
            // The caller's handlers saw nothing of the refused answer, so the repeat cannot hand
            // them a body twice.
            bearer = ZORV_TRY(ensure_beta_grant(access, bearer));
            continue;
        }
        // Without a delivered head there is no answer at all. Once a head has come, a later
        // failure travels in body_error, so the caller still learns the status.
        if (!delivered) return task_fail(beta_unavailable());
        BetaAnswer answer{std::move(*delivered), std::nullopt};
        if (!result) answer.body_error = std::move(result.error());
        return answer;
    }
}

GameTaskResult<BetaBody> beta_get_body(BetaAccess& access, std::string_view address, std::size_t limit,
                                       const std::atomic<bool>* cancel) {
    BetaBody out;
    const BetaAnswer answer = ZORV_TRY(beta_get(
        access, address, {.offset = std::nullopt, .inactivity = std::nullopt, .cancel = cancel},
        [&](const net::ResponseHead& head) {
            out.status = head.status;
            return is_success(head.status);
        },
        [&](std::string_view piece) {
            // A piece that would overrun the limit is dropped whole. With a limit of 10 and 8
            // bytes held, 2 more fit and 3 stop the stream. The subtraction cannot wrap, since the
            // body never grows past the limit.
            if (piece.size() > limit - out.body.size()) {
                out.too_large = true;
                return false;
            }
            out.body.append(piece);
            return true;
        }));
    // Whenever this is false, body may be empty or hold only the beginning of the answer.
    out.complete = is_success(out.status) && !out.too_large && !answer.body_error;
    return out;
}

}  // namespace zorv::game::beta

namespace zorv::game {

GameTaskResult<std::string> fetch_beta_launcher_manifest(BetaAccess& access) {
    const std::string address = ZORV_TRY(beta::beta_url(access, beta::launcher_manifest_path));
    beta::BetaBody answer = ZORV_TRY(beta::beta_get_body(access, address, beta::max_launcher_manifest_bytes));
    if (!answer.complete) return task_fail(beta_unavailable());
    return std::move(answer.body);
}

}  // namespace zorv::game
