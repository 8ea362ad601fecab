#include <gtest/gtest.h>

#include "fake_fixture.hpp"

namespace zorv::net {
namespace {

using namespace std::chrono_literals;

constexpr const char* key = "changelog.failed";

class TextRetryTest : public FakeServicesTest {
protected:
    // The shared client, as the launcher calls it; the pauses are noted instead of slept.
    Result<std::optional<std::string>> fetch(const std::string& url) {
        return get_text_with_retry(http_client(), expand(url), key,
                                   [this](std::chrono::milliseconds wait) { pauses.push_back(wait); });
    }

    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(TextRetryTest, RetriesRateLimitsAndServerErrorsAfterItsPauses) {
    auto text = fetch("{http}/flaky/a?fail=2&status=503");
    ASSERT_TRUE(text) << text.error().detail.value_or("");
    EXPECT_EQ(*text, "ok after 2 failures\n");

    const auto log = fake->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{600ms, 1200ms}));
    for (const auto& entry : log) {
        EXPECT_EQ(entry.method, "GET");
        EXPECT_EQ(entry.header("user-agent"), "ZorvLauncher/2.0.9");
        EXPECT_EQ(entry.header("accept"), "application/json");
        EXPECT_EQ(entry.header("cache-control"), "no-cache");
    }
}

TEST_F(TextRetryTest, JudgesEachStatus) {
    const struct {
        const char* name;
        std::string url;
        std::optional<std::optional<std::string>> text;  // success: the body or nothing
        std::string detail;
        std::size_t requests;
    } rows[] = {
        {"200 gives the body", "{http}/text", std::optional<std::string>(std::string(fakes::basic_text)), "", 1},
        {"204 gives nothing", "{http}/empty", std::optional<std::string>(), "", 1},
        {"404 fails at once", "{http}/status/404", std::nullopt, "HTTP 404", 1},
        {"a redirect without Location fails at once", "{http}/status/302", std::nullopt, "HTTP 302", 1},
        {"three 503 answers give the last", "{http}/flaky/b?fail=3&status=503", std::nullopt, "HTTP 503", 3},
        {"429 is retried", "{http}/flaky/c?fail=1&status=429", std::optional<std::string>("ok after 1 failures\n"), "", 2},
        {"a redirect is followed", "{http}/redirect/2", std::optional<std::string>("end of the redirect chain\n"), "", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        auto text = fetch(row.url);
        if (row.text) {
            ASSERT_TRUE(text) << text.error().detail.value_or("");
            EXPECT_EQ(*text, *row.text);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), app_error_with_detail(key, row.detail));
        }
        EXPECT_EQ(fake->requests().size(), row.requests);
    }
}

TEST_F(TextRetryTest, RetriesFailedSendsButNotFailedBodies) {
    // Connections reset before any answer are tried again.
    fake->add_fault(fakes::FaultRule::on("/text").only(2).closing_before_answer());
    auto text = fetch("{http}/text");
    ASSERT_TRUE(text) << text.error().detail.value_or("");
    EXPECT_EQ(*text, std::string(fakes::basic_text));
    EXPECT_EQ(fake->requests_to("/text").size(), 3u);

    // So are answers whose head is too large to read, which then say so.
    fake->reset();
    fake->add_fault(fakes::FaultRule::on("/text").with_long_headers(200 * 1024));
    auto unreadable = fetch("{http}/text");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(),
              app_error_with_detail(key, "the service's answer could not be read: its headers are too large"));
    EXPECT_EQ(fake->requests_to("/text").size(), 3u);

    // A 2xx whose body breaks off is not.
    fake->reset();
    auto cut = fetch("{http}/truncated?declared=100&sent=10");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, key);
    EXPECT_EQ(cut.error(), app_error_with_detail(key, "the connection broke off"));
    EXPECT_EQ(fake->requests().size(), 1u);

    // An answer the library cannot read is tried again, then said in the launcher's words.
    fake->reset();
    fake->add_fault(fakes::FaultRule::on("/text").answered_raw("HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n"));
    auto weird = fetch("{http}/text");
    ASSERT_FALSE(weird);
    EXPECT_EQ(weird.error(), app_error_with_detail(key, "the server's answer could not be read"));
    EXPECT_EQ(fake->requests_to("/text").size(), 3u);
}

TEST_F(TextRetryTest, CapsTheBody) {
    const std::string too_large = "response body is too large (more than 16777216 bytes)";
    const struct {
        const char* name;
        std::string url;
        bool fits;
    } rows[] = {
        {"exactly the limit", "{http}/big?bytes=16777216", true},
        {"one byte over, announced", "{http}/big?bytes=16777217", false},
        {"one byte over, unannounced", "{http}/big?bytes=16777217&chunked=1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        auto text = fetch(row.url);
        if (row.fits) {
            ASSERT_TRUE(text) << text.error().detail.value_or("");
            ASSERT_TRUE(text->has_value());
            EXPECT_EQ((*text)->size(), text_body_limit);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), app_error_with_detail(key, too_large));
        }
        EXPECT_EQ(fake->requests().size(), 1u);
    }
}

TEST_F(TextRetryTest, RefusesBadAddressesWithoutARequest) {
    const struct {
        std::string url;
        std::string detail;
    } rows[] = {
        {"not a url", "Invalid URL: not a url"},
        {"http://localhost:{port}/text", "URL is not allowed: http://localhost:{port}/text"},
        {"http://user:secret@127.0.0.1:{port}/text", "URL is not allowed: http://***@127.0.0.1:{port}/text"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto text = fetch(row.url);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), app_error_with_detail(key, expand(row.detail)));
    }
    EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace zorv::net
