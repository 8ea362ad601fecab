#include <gtest/gtest.h>

#include "fake_fixture.hpp"

namespace zorv::net {
namespace {

using UrlRuleTest = FakeServicesTest;

struct RuleRow {
    const char* name;
    const char* url;  // {http}, {https} and {ipv6} stand for the fake's origins
    bool allowed;
};

// Allowed addresses on the fake must be answered; refused ones must never reach it.
TEST_F(UrlRuleTest, DecidesEveryAddressBeforeAnyRequest) {
    const RuleRow rows[] = {
        {"http to 127.0.0.1", "{http}/text", true},
        {"http to 127.0.0.1 without a port", "http://127.0.0.1/text", true},
        {"http to [::1]", "{ipv6}/text", true},
        {"http to [::1] without a port", "http://[::1]/", true},
        {"http scheme and host in capitals are normalised", "HTTP://127.0.0.1:{port}/text", true},
        {"http to localhost", "http://localhost:{port}/text", false},
        {"http to 127.0.0.2", "http://127.0.0.2:{port}/text", false},
        {"http to another host", "http://example.com/", false},
        {"https to 127.0.0.1", "{https}/text", true},
        {"https to any host", "https://example.com/a/b", true},
        {"https with a query", "{https}/text?body=queried", true},
        {"https with an empty user information", "https://@example.com/", true},
        {"https with a user name", "https://user@example.com/", false},
        {"https with user name and password", "https://user:pw@example.com/", false},
        {"https with a password only", "https://:pw@example.com/", false},
        {"http loopback with a user name", "http://user@127.0.0.1:{port}/text", false},
        {"https with a fragment", "https://example.com/#top", false},
        {"https with a bare #", "https://example.com/#", false},
        {"http loopback with a bare #", "{http}/text#", false},
        {"ftp", "ftp://127.0.0.1:{port}/text", false},
        {"file", "file:///etc/passwd", false},
        {"ws to loopback", "ws://127.0.0.1:{port}/", false},
        {"another scheme", "zorv://localhost/thumb", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = expand(row.url);
        if (text.find("[::1]:") != std::string::npos && fake->ipv6_port() == 0) continue;  // no IPv6 loopback here
        fake->reset();

        auto url = parse_allowed_url(text);
        ASSERT_EQ(url.has_value(), row.allowed) << (url ? url->text() : url.error());
        if (!row.allowed) {
            EXPECT_EQ(url.error(), "URL is not allowed: " + redact_url_text(text));
            EXPECT_EQ(url.error().find("pw"), std::string::npos);
            continue;
        }
        EXPECT_TRUE(url_allowed(*url));
        if (!text.starts_with(fake->http_origin()) && !text.starts_with(fake->https_origin()) &&
            (fake->ipv6_origin().empty() || !text.starts_with(fake->ipv6_origin())))
            continue;  // not the fake: the rule alone
        Request request;
        request.url = *url;
        auto response = client->send(request);
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, text.ends_with("?body=queried") ? "queried" : std::string(fakes::basic_text));
    }
    // Only the allowed rows reached the fake.
    for (const auto& entry : fake->requests()) EXPECT_EQ(entry.path, "/text");
}

TEST(UrlRule, RefusalTextsNeverCarryUserInformation) {
    const struct {
        const char* text;
        const char* error;
    } rows[] = {
        {"not a url", "Invalid URL: not a url"},
        {"", "Invalid URL: "},
        {"/relative/path", "Invalid URL: /relative/path"},
        {"//example.com/x", "Invalid URL: //example.com/x"},
        {"https://", "Invalid URL: https://"},
        {"http://[::1", "Invalid URL: http://[::1"},
        {"https://example.com:99999/", "Invalid URL: https://example.com:99999/"},
        {"ftp://example.com/", "URL is not allowed: ftp://example.com/"},
        {"https://user:secret@example.com/x?q=1", "URL is not allowed: https://***@example.com/x?q=1"},
        {"http://:secret@127.0.0.1/", "URL is not allowed: http://***@127.0.0.1/"},
        {"https://us@er:secret@example.com/", "Invalid URL: https://***@example.com/"},
        {"file:///etc/passwd", "URL is not allowed: file:///etc/passwd"},
        {"https://example.com/path@not-user-info#frag", "URL is not allowed: https://example.com/path@not-user-info#frag"},
        {"https://user:secret@exa mple.com/", "Invalid URL: https://***@exa mple.com/"},
        {"user:secret@example.com", "Invalid URL: ***@example.com"},
        {"ht!tp://user:secret@example.com/", "Invalid URL: ***@example.com/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto url = parse_allowed_url(row.text);
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), row.error);
        EXPECT_EQ(url.error().find("secret"), std::string::npos);
    }
}

TEST(UrlRule, ResolvesRedirectTargets) {
    auto base = parse_url("http://127.0.0.1:5/a/b/c?x=1");
    ASSERT_TRUE(base);
    const struct {
        const char* reference;
        const char* resolved;
        bool fragment;
    } rows[] = {
        {"../x", "http://127.0.0.1:5/a/x", false},
        {"/abs?q=2", "http://127.0.0.1:5/abs?q=2", false},
        {"d", "http://127.0.0.1:5/a/b/d", false},
        {"//example.com/x", "http://example.com/x", false},
        {"https://example.com/p", "https://example.com/p", false},
        {"", "http://127.0.0.1:5/a/b/c?x=1", false},
        {"x#", "http://127.0.0.1:5/a/b/x", true},
        {"caf\xC3\xA9 bar", "http://127.0.0.1:5/a/b/caf%c3%a9%20bar", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reference);
        auto target = resolve_url(*base, row.reference);
        ASSERT_TRUE(target) << target.error();
        EXPECT_EQ(target->text(), row.resolved);
        EXPECT_EQ(target->has_fragment(), row.fragment);
    }
}

}  // namespace
}  // namespace zorv::net
