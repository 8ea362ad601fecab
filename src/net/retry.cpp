/*
 * Fetches a text through HttpClient::stream in a loop of tries. In each try the head handler notes
 * the status and the chunk handler gathers the body, both in locals of that try; the loop then
 * decides from these locals first and from the stream's own result last. An address that is
 * refused fails before any request is made.
 */
#include <charconv>
#include <thread>

#include "net/net.hpp"

namespace zorv::net {

namespace {

constexpr int text_tries = 3;
// Indexed by the attempt, so it needs at least text_tries entries; the 0 lets the first try start
// at once.
constexpr std::chrono::milliseconds pause_before_try[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(600),
                                                          std::chrono::milliseconds(1200)};

bool is_retried_status(int status) { return status == 429 || status >= 500; }

// The announced Content-Length, or 0 when there is none or it does not read as a number.
std::size_t announced_length(const Headers& headers) {
    const auto text = find_header(headers, "Content-Length");
    std::size_t length = 0;
    // A number too big for size_t also gives 0; the count kept while the body arrives still stops
    // such an answer.
    if (!text || std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc()) return 0;
    return length;
}

}  // namespace

Result<std::optional<std::string>> get_text_with_retry(std::string_view url, std::string_view key) {
    return get_text_with_retry(http_client(), url, key);
}

Result<std::optional<std::string>> get_text_with_retry(const HttpClient& client, std::string_view url,
                                                       std::string_view key, const RetryPause& pause) {
    auto parsed = parse_allowed_url(url);
    if (!parsed) return fail(app_error_with_string(key, std::move(parsed.error())));

    Request request;
    request.url = std::move(*parsed);
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};

    AppError last_error = app_error(key);
    for (int attempt = 0; attempt < text_tries; ++attempt) {
        if (const auto wait = pause_before_try[attempt]; wait.count() > 0) {
            if (pause)
                pause(wait);
            else
                std::this_thread::sleep_for(wait);
        }

        // Only a 2xx body is read: other answers are judged by their status alone.
        std::string body;
        int status = 0;
        bool too_large = false;
        // A handler that returns false makes the stream fail, even for a 204 or a 503 that arrived
        // properly. That is why the status is looked at before head below.
        auto head = client.stream(
            request,
            [&](const ResponseHead& answer) {
                status = answer.status;
                if (status < 200 || status >= 300 || status == 204) return false;
                if (announced_length(answer.headers) > text_body_limit) too_large = true;
                return !too_large;
            },
            [&](std::string_view piece) {
                // Checked before the append, so body never grows past the limit, even when no
                // length was announced.
                if (body.size() + piece.size() > text_body_limit) too_large = true;
                if (too_large) return false;
                body.append(piece);
                return true;
            });

        // The status is still 0 only if the head handler never ran.
        if (status == 0) {  // no answer at all
            last_error = app_error_from_http(key, head ? "no answer" : head.error().text);
            continue;
        }
        if (status == 204) return std::optional<std::string>();
        if (is_retried_status(status)) {
            last_error = app_error_with_string(key, "HTTP " + std::to_string(status));
            continue;
        }
        if (status < 200 || status >= 300) return fail(app_error_with_string(key, "HTTP " + std::to_string(status)));
        // A 2xx whose body cannot be read is not tried again.
        if (too_large)
            return fail(app_error_from_http(
                key, "response body is too large (more than " + std::to_string(text_body_limit) + " bytes)"));
        if (!head) return fail(app_error_from_http(key, head.error().text));
        return std::optional<std::string>(std::move(body));
    }
    // Reached only when every try ended in a continue, so this is the error of the last one.
    return fail(std::move(last_error));
}

}  // namespace zorv::net
