/*
 * Drives an HTTP client against a fake service on real sockets, over plain HTTP and HTTPS, and
 * checks both what the fake received and what the caller is told. The fixture supplies the fake, a
 * client that trusts its certificate, and a get() that takes {http} or {https} as the origin.
 * Faults added to the fake bend its answers, and reset() empties its request log between rows.
 * Failures come back as values, with a kind for callers to judge by and a text that must hold none
 * of libcurl's own wording.
 */
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_fixture.hpp"
#include "net/curl_support.hpp"
#include "testing/testing.hpp"

namespace zorv::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ClientTest = FakeServicesTest;

// The library's own words in a text: the text of any of its result codes, or its name.
std::optional<std::string> library_words_in(std::string_view text) {
    // The name is looked for first, then the text of each code. The loop runs up to CURL_LAST
    // itself, which stands for no result and so brings in the library's text for an unknown code.
    // The words found are returned so that a failed check prints them.
    if (text.find("curl") != std::string_view::npos) return "curl";
    for (int code = 0; code <= CURL_LAST; ++code) {
        const std::string words = curl_easy_strerror(static_cast<CURLcode>(code));
        if (!words.empty() && text.find(words) != std::string_view::npos) return words;
    }
    return std::nullopt;
}

// Every result the library can give, those this client never asks for included, is said in the
// launcher's words, of the kind the callers judge by.
TEST(ClientFailures, EveryResultCodeOfTheLibraryIsSaidInTheLaunchersWords) {
    std::set<std::string> texts;
    // CURLE_OK is left out because it is no failure, and CURL_LAST because it only marks the end
    // of the list. Walking the numbers, not a list of names, covers the codes that have no words
    // of their own as well.
    for (int code = CURLE_OK + 1; code < CURL_LAST; ++code) {
        SCOPED_TRACE(code);
        const HttpError error = detail::curl_failure(static_cast<CURLcode>(code));
        EXPECT_FALSE(error.text.empty());
        EXPECT_EQ(library_words_in(error.text), std::nullopt) << error.text;
        texts.insert(error.text);
    }
    // Without this, one fixed sentence given for every code would pass the loop above.
    EXPECT_GT(texts.size(), 10u);
    // A code with no words of its own falls back to its number and the kind Transfer:
    // CURLE_LDAP_CANNOT_BIND is 38, hence "error 38" in the last row.
    const struct {
        CURLcode code;
        HttpErrorKind kind;
        const char* text;
    } rows[] = {
        {CURLE_COULDNT_RESOLVE_HOST, HttpErrorKind::Connect, "the server's name could not be found"},
        {CURLE_COULDNT_CONNECT, HttpErrorKind::Connect, "the server could not be reached"},
        {CURLE_OPERATION_TIMEDOUT, HttpErrorKind::Timeout, "the server took too long to answer"},
        {CURLE_PEER_FAILED_VERIFICATION, HttpErrorKind::Tls, "the server's certificate could not be trusted"},
        {CURLE_SSL_CONNECT_ERROR, HttpErrorKind::Tls, "a secure connection to the server could not be made"},
        {CURLE_URL_MALFORMAT, HttpErrorKind::InvalidRequest, "the address cannot be used"},
        {CURLE_FILESIZE_EXCEEDED, HttpErrorKind::TooLarge, "the answer is too large"},
        {CURLE_WEIRD_SERVER_REPLY, HttpErrorKind::Transfer, "the server's answer could not be read"},
        {CURLE_RECV_ERROR, HttpErrorKind::Transfer, "the connection broke off"},
        {CURLE_GOT_NOTHING, HttpErrorKind::Transfer, "the server closed the connection without answering"},
        {CURLE_LDAP_CANNOT_BIND, HttpErrorKind::Transfer, "the request failed (error 38)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const HttpError error = detail::curl_failure(row.code);
        EXPECT_EQ(error.kind, row.kind);
        EXPECT_EQ(error.text, row.text);
    }
}

// Answers the library cannot read, over real sockets: each is said in the launcher's words.
TEST_F(ClientTest, AnAnswerTheLibraryCannotReadIsSaidInTheLaunchersWords) {
    const struct {
        const char* name;
        std::string answer;
        std::optional<std::string> text;  // none: any of the launcher's
    } rows[] = {
        {"a header line without a colon", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nNo colon here\r\n\r\nok",
         "the server's answer could not be read"},
        {"an answer in no HTTP", "hello there\r\n", "the server's answer could not be read"},
        {"a status line of no number", "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n", std::nullopt},
        {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nok\r\n0\r\n\r\n",
         std::nullopt},
        {"a head that never ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", std::nullopt},
    };
    for (const auto& row : rows) {
        for (const char* origin : {"{http}", "{https}"}) {
            SCOPED_TRACE(std::string(row.name) + " over " + origin);
            fake->reset();
            fake->add_fault(fakes::FaultRule::on("/text").answered_raw(row.answer));
            auto response = client->send(get(std::string(origin) + "/text"));
            // The streamed status is evaluated only when the assertion fails, which is just when
            // the response holds a value, so the status is there to read.
            ASSERT_FALSE(response) << response->status;
            EXPECT_EQ(response.error().kind, HttpErrorKind::Transfer);
            // Rows without a text leave the wording open, but still have to fail as Transfer and
            // in words that aren't the library's.
            if (row.text) {
                EXPECT_EQ(response.error().text, *row.text);
            }
            EXPECT_FALSE(response.error().text.empty());
            EXPECT_EQ(library_words_in(response.error().text), std::nullopt) << response.error().text;
        }
    }
}

TEST_F(ClientTest, SendsMethodsHeadersAndBodies) {
    // These two fields show the form encoding: a space becomes %20, not "+", é goes byte by byte
    // as %C3%A9, and an empty value still leaves "x=".
    const std::pair<std::string, std::string> fields[] = {{"grant type", "a b&c=d/\xC3\xA9"}, {"x", ""}};
    const struct {
        const char* name;
        Method method;
        std::optional<Body> body;
        Headers headers;
        const char* logged_method;
        std::string logged_body;
        std::optional<std::string> content_type;
    } rows[] = {
        {"GET", Method::Get, std::nullopt, {{"X-Custom", "value: with colon"}}, "GET", "", std::nullopt},
        {"POST of JSON, keys sorted", Method::Post, json_body(nlohmann::json{{"b", 1}, {"a", "x"}}), {}, "POST",
         R"({"a":"x","b":1})", "application/json"},
        {"PUT of a form", Method::Put, form_body(fields), {}, "PUT", "grant%20type=a%20b%26c%3Dd%2F%C3%A9&x=",
         "application/x-www-form-urlencoded"},
        {"PATCH with its own content type", Method::Patch, Body{"text/plain", "raw"},
         {{"Content-Type", "application/merge-patch+json"}}, "PATCH", "raw", "application/merge-patch+json"},
        {"POST without a body", Method::Post, std::nullopt, {}, "POST", "", std::nullopt},
        {"DELETE", Method::Delete, std::nullopt, {}, "DELETE", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        Request request = get("{https}/echo?q=1");
        request.method = row.method;
        request.body = row.body;
        request.headers = row.headers;
        auto response = client->send(request);
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(find_header(response->headers, "content-type"), "application/json");

        const auto log = fake->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, row.logged_method);
        EXPECT_EQ(log[0].query, "q=1");
        EXPECT_EQ(log[0].body, row.logged_body);
        // An empty optional means the header must be absent. libcurl by default gives a POST a
        // form content type, so the POST without a body shows that none may go out. For PATCH the
        // caller's own header wins over the body's text/plain.
        EXPECT_EQ(log[0].header("content-type"), row.content_type);
        EXPECT_EQ(log[0].header("user-agent"), "ZorvLauncher/2.0.9");
        // libcurl may add "Expect: 100-continue" to a request with a body and then hold the body
        // back for the server's go-ahead; no request here may carry it.
        EXPECT_FALSE(log[0].header("expect").has_value());
        for (const auto& header : row.headers) EXPECT_EQ(log[0].header(header.name), header.value);
    }
}

TEST_F(ClientTest, HeadGivesTheHeadAlone) {
    Request request = get("{http}/big?bytes=5000");
    // An answer to HEAD announces a length but sends no body. The transfer has to be set up for
    // that: changing the method's name alone would leave libcurl waiting for the 5000 bytes.
    request.method = Method::Head;
    auto response = client->send(request);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(find_header(response->headers, "Content-Length"), "5000");
    EXPECT_TRUE(response->body.empty());
}

TEST_F(ClientTest, NamesEachKindOfFailure) {
    // Two clients beside the fixture's own: one with a whole-request limit of 500 ms, tried on an
    // answer that takes 5000 ms, and one with the shared settings, which don't trust the fake's
    // certificate. The rows hold bare pointers to them, so both have to outlive the table.
    ClientSettings quick = test_settings();
    quick.request_timeout = 500ms;
    auto impatient = make_client(quick);
    auto untrusting = make_client(shared_client_settings());
    ASSERT_TRUE(impatient && untrusting);

    fake->add_fault(fakes::FaultRule::on("/text").closing_before_answer());
    fake->add_fault(fakes::FaultRule::on("/status/200").truncated_after(3));
    // reaches_fake tells a failure before sending from one after it: a header with a line break or
    // an empty address is refused with no request going out, and an untrusted certificate ends the
    // connection before the request is sent. The body limit is tried with a length announced in
    // the head, and chunked, where only counting the bytes as they come can show that 2000 is over
    // 1000.
    const struct {
        const char* name;
        const HttpClient* client;
        Request request;
        HttpErrorKind kind;
        bool reaches_fake;
    } rows[] = {
        {"nothing listens", client.get(), get("http://127.0.0.1:1/"), HttpErrorKind::Connect, false},
        {"connection reset before the answer", client.get(), get("{http}/text"), HttpErrorKind::Transfer, true},
        {"body shorter than announced", client.get(), get("{https}/truncated"), HttpErrorKind::Transfer, true},
        {"body cut by a fault", client.get(), get("{http}/status/200"), HttpErrorKind::Transfer, true},
        {"untrusted certificate", untrusting.get(), get("{https}/text"), HttpErrorKind::Tls, false},
        {"whole-request limit", impatient.get(), get("{http}/slow?ms=5000"), HttpErrorKind::Timeout, true},
        {"body over the limit, announced",
         client.get(), [&] { auto r = get("{http}/big?bytes=2000"); r.body_limit = 1000; return r; }(),
         HttpErrorKind::TooLarge, true},
        {"body over the limit, unannounced",
         client.get(), [&] { auto r = get("{http}/big?bytes=2000&chunked=1"); r.body_limit = 1000; return r; }(),
         HttpErrorKind::TooLarge, true},
        {"header with a line break", client.get(),
         [&] { auto r = get("{http}/echo"); r.headers = {{"X-Bad", "a\r\nInjected: yes"}}; return r; }(),
         HttpErrorKind::InvalidRequest, false},
        {"empty address", client.get(), Request{}, HttpErrorKind::InvalidRequest, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = fake->requests().size();
        auto response = row.client->send(row.request);
        ASSERT_FALSE(response) << response->status;
        EXPECT_EQ(response.error().kind, row.kind) << response.error().text;
        EXPECT_FALSE(response.error().text.empty());
        EXPECT_EQ(library_words_in(response.error().text), std::nullopt) << response.error().text;
        EXPECT_EQ(fake->requests().size() > before, row.reaches_fake);
    }
}

// libcurl gives up on a head over its limits in words of its own ("Out of memory" for one long
// line): the answer came but cannot be read, and that is what the error says.
TEST_F(ClientTest, AHeadTooLargeToReadIsSaidSo) {
    // There is a limit on a single line and another on the whole head. One line of 90 KiB is read,
    // so four of them, 360 KiB, fail by their sum, while the 200 KiB line fails alone.
    const struct {
        const char* name;
        std::size_t bytes;
        int count;
        bool readable;
    } rows[] = {
        {"a 90 KiB header line", 90 * 1024, 1, true},
        {"a 200 KiB header line", 200 * 1024, 1, false},
        {"four 90 KiB header lines", 90 * 1024, 4, false},
    };
    for (const auto& row : rows) {
        for (const char* origin : {"{http}", "{https}"}) {
            SCOPED_TRACE(std::string(row.name) + " over " + origin);
            fake->reset();
            fake->add_fault(fakes::FaultRule::on("/text").with_long_headers(row.bytes, row.count));
            auto response = client->send(get(std::string(origin) + "/text"));
            if (row.readable) {
                ASSERT_TRUE(response) << response.error().text;
                EXPECT_EQ(find_header(response->headers, "X-Long-1").value_or("").size(), row.bytes);
                continue;
            }
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, HttpErrorKind::Transfer);
            EXPECT_EQ(response.error().text, "the service's answer could not be read: its headers are too large");
        }
    }
}

TEST_F(ClientTest, StreamsTheHeadThenTheBodyInOrder) {
    // 3,145,745 bytes: enough to come in more than one piece, with an odd tail that would show a
    // last piece lost or repeated.
    const std::size_t size = 3 * 1024 * 1024 + 17;
    for (const char* chunked : {"0", "1"}) {
        SCOPED_TRACE(std::string("chunked=") + chunked);
        fake->reset();
        Request request = get("{https}/big?bytes=" + std::to_string(size) + "&chunked=" + chunked);
        request.headers = {{"Range", "bytes=0-"}, {"Authorization", "Bearer token"}};
        std::optional<ResponseHead> head;
        std::string body;
        int pieces = 0;
        auto done = client->stream(
            request,
            [&](const ResponseHead& answer) {
                // No piece may come before the head; the other callback checks the same from its
                // side.
                EXPECT_TRUE(body.empty());
                head = answer;
                return true;
            },
            [&](std::string_view piece) {
                EXPECT_TRUE(head.has_value());
                body.append(piece);
                ++pieces;
                return true;
            });
        ASSERT_TRUE(done) << done.error().text;
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(done->status, 200);
        EXPECT_EQ(head->url.text(), request.url.text());
        EXPECT_GT(pieces, 1);
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print two strings of 3 MiB
        // on a mismatch.
        EXPECT_TRUE(body == fakes::big_body(0, size)) << "the body differs";

        const auto log = fake->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].header("range"), "bytes=0-");
        EXPECT_EQ(log[0].header("authorization"), "Bearer token");
    }
}

TEST_F(ClientTest, ReaderStopsTheTransfer) {
    const struct {
        const char* name;
        bool stop_at_head;
    } rows[] = {{"at the head", true}, {"after the first piece", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The body on offer is 256 MiB, so receiving less than 1 MiB shows that the transfer
        // really stopped and wasn't read to its end and thrown away. A piece is counted before it
        // is refused, so a stop at the head has to leave the count at zero.
        std::size_t received = 0;
        auto done = client->stream(
            get("{http}/big?bytes=268435456"), [&](const ResponseHead&) { return !row.stop_at_head; },
            [&](std::string_view piece) {
                received += piece.size();
                return false;
            });
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind, HttpErrorKind::Aborted);
        EXPECT_LT(received, std::size_t{1} << 20);
        if (row.stop_at_head) {
            EXPECT_EQ(received, 0u);
        }
    }
}

TEST_F(ClientTest, CancelFlagStopsAStalledBody) {
    fake->add_fault(fakes::FaultRule::on("/big").stalled_after(1000, 60s));
    // cancel and received are used by both threads at once and so are atomic. result is plain,
    // because the test reads it only after join().
    std::atomic<bool> cancel = false;
    std::atomic<std::size_t> received = 0;
    Request request = get("{http}/big?bytes=100000");
    request.cancel = &cancel;
    std::optional<std::expected<ResponseHead, HttpError>> result;
    std::thread reader([&] {
        result = client->stream(request, {}, [&](std::string_view piece) {
            received += piece.size();
            return true;
        });
    });
    // EXPECT, not ASSERT: returning from here would destroy a std::thread that is still joinable,
    // which ends the program. Waiting for exactly 1000 bytes makes sure the flag is raised while
    // the body is stalled, not before it has started.
    EXPECT_TRUE(testing::wait_until([&] { return received.load() == 1000; }, 10s));
    const auto cancelled_at = Clock::now();
    cancel = true;
    reader.join();
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().kind, HttpErrorKind::Aborted);
    // Polled every 50 ms: a stalled transfer must not wait for libcurl's once-a-second progress call.
    EXPECT_LT(Clock::now() - cancelled_at, 700ms);
}

TEST_F(ClientTest, InactivityLimitReplacesTheWholeRequestLimit) {
    ClientSettings settings = test_settings();
    settings.request_timeout = 1s;
    auto short_limit = make_client(settings);
    ASSERT_TRUE(short_limit);
    // 120 KB at 40 KB/s: steady, but three times longer than the whole-request limit.
    fake->add_fault(fakes::FaultRule::on("/big").throttled(40000));
    const std::string slow = "{http}/big?bytes=120000";
    fake->add_fault(fakes::FaultRule::on("/text").stalled_after(5, 60s));
    const std::string stalled = "{http}/text";

    // 120,000 bytes at 40,000 a second take 3 seconds, so the first row runs into the 1-second
    // limit. The second row fetches the same body with an inactivity limit and gets through, which
    // it could not if the 1-second limit still held. The third gets 5 bytes and then silence.
    const struct {
        const char* name;
        std::string url;
        std::optional<InactivityLimit> inactivity;
        std::optional<HttpErrorKind> error;
    } rows[] = {
        {"a slow body outlasts the whole-request limit", slow, std::nullopt, HttpErrorKind::Timeout},
        {"a slow body that keeps coming passes the inactivity limit", slow, InactivityLimit{2s, 1000}, std::nullopt},
        {"a stalled body trips the inactivity limit", stalled, InactivityLimit{2s, 1000}, HttpErrorKind::Timeout},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Request request = get(row.url);
        request.inactivity = row.inactivity;
        std::size_t received = 0;
        auto done = short_limit->stream(request, {}, [&](std::string_view piece) {
            received += piece.size();
            return true;
        });
        if (row.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().kind, *row.error) << done.error().text;
        } else {
            ASSERT_TRUE(done) << done.error().text;
            EXPECT_EQ(received, 120000u);
        }
    }
}

TEST_F(ClientTest, ReusesConnectionsAndServesManyThreads) {
    for (const char* origin : {"{http}", "{https}"}) {
        SCOPED_TRACE(origin);
        fake->reset();
        // Sent one after another, so each request finds the connection of the one before it idle;
        // the fake must see a single connection for all five.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->send(get(std::string(origin) + "/text")));
        std::set<int> connections;
        for (const auto& entry : fake->requests()) connections.insert(entry.connection);
        EXPECT_EQ(connections.size(), 1u);
    }

    fake->reset();
    constexpr int threads = 8, requests_each = 20;
    std::atomic<int> good = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < requests_each; ++i) {
                // Each request asks for a size of its own, from 1000 to 1159, so an answer handed
                // to the wrong thread fails the comparison.
                const std::size_t size = 1000 + static_cast<std::size_t>(t * requests_each + i);
                auto response = client->send(get((i % 2 ? "{https}" : "{http}") + std::string("/big?bytes=") + std::to_string(size)));
                if (response && response->status == 200 && response->body == fakes::big_body(0, size)) ++good;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(good.load(), threads * requests_each);
    std::set<int> connections;
    for (const auto& entry : fake->requests()) connections.insert(entry.connection);
    // Fewer than 80 connections for 160 requests. The exact number depends on how the threads
    // overlap, so no more than a clear amount of reuse is asked for.
    EXPECT_LT(connections.size(), static_cast<std::size_t>(threads * requests_each / 2));
}

#ifdef ZORV_TEST_BUILD
TEST_F(ClientTest, TestBuildTrustsTheFakeCertificateAuthorityOnlyWhenAsked) {
    testing::TempDir folder;
    testing::write_file(folder / "ca.pem", fake->ca_pem());
    {
        // The variable is set only inside this block, and the settings are taken while it is.
        // Afterwards the same call makes a client without the extra authority, which has to refuse
        // the fake's certificate, so the trust is not carried over from the first client.
        testing::ScopedEnv ca("ZORV_TEST_CA_FILE", (folder / "ca.pem").string());
        auto trusting = make_client(shared_client_settings());
        ASSERT_TRUE(trusting);
        auto response = trusting->send(get("{https}/text"));
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, 200);
    }
    auto plain = make_client(shared_client_settings());
    ASSERT_TRUE(plain);
    auto refused = plain->send(get("{https}/text"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Tls);
}
#endif

}  // namespace
}  // namespace zorv::net
