#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_fixture.hpp"

namespace zorv::net {
namespace {

// The redirect rules hold the same when the chain starts on the fake's HTTP or its HTTPS side.
class RedirectTest : public FakeServicesTest, public ::testing::WithParamInterface<const char*> {
protected:
    [[nodiscard]] std::string origin() const { return expand(GetParam()); }

    // A /redirect-to whose target is given, percent-encoded.
    static std::string redirect_to(const std::string& from, const std::string& target, int code = 302) {
        std::string encoded;
        for (const unsigned char c : target) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                encoded += static_cast<char>(c);
            } else {
                constexpr char hex[] = "0123456789ABCDEF";
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
        }
        return from + "/redirect-to?code=" + std::to_string(code) + "&u=" + encoded;
    }
};

struct Hop {
    std::string scheme;
    std::string method;
    std::string path;
};

struct RedirectRow {
    std::string name;
    std::string url;
    int status;             // the final answer's, or 0 and
    std::string error;      // the refusal
    std::vector<Hop> hops;      // exactly what reached the fake
};

TEST_P(RedirectTest, FollowsOnlyWhatTheRulesAllow) {
    const std::string o = origin();
    const std::string scheme = o.substr(0, o.find(':'));
    const std::string http = fake->http_origin(), https = fake->https_origin();
    // Plain http is allowed on the loopback, but never after https.
    const bool from_http = scheme == "http";
    std::vector<Hop> to_http_hops{{scheme, "GET", "/redirect-to"}};
    if (from_http) to_http_hops.push_back({"http", "GET", "/text"});
    const std::vector<RedirectRow> rows = {
        {"4 redirects are followed", o + "/redirect/4", 200, "",
         {{scheme, "GET", "/redirect/4"}, {scheme, "GET", "/redirect/3"}, {scheme, "GET", "/redirect/2"},
          {scheme, "GET", "/redirect/1"}, {scheme, "GET", "/redirect/0"}}},
        {"a 5th redirect is refused", o + "/redirect/5?code=307", 0, "too many redirects",
         {{scheme, "GET", "/redirect/5"}, {scheme, "GET", "/redirect/4"}, {scheme, "GET", "/redirect/3"},
          {scheme, "GET", "/redirect/2"}, {scheme, "GET", "/redirect/1"}}},
        {"to https is followed", redirect_to(o, https + "/text"), 200, "",
         {{scheme, "GET", "/redirect-to"}, {"https", "GET", "/text"}}},
        {"to http on the loopback only from http", redirect_to(o, http + "/text"),
         from_http ? 200 : 0, from_http ? "" : "redirect is not allowed", to_http_hops},
        {"to http elsewhere is refused", redirect_to(o, "http://localhost:" + std::to_string(fake->http_port()) + "/text"),
         0, "redirect is not allowed", {{scheme, "GET", "/redirect-to"}}},
        {"every hop is checked",
         redirect_to(o, redirect_to(https, "http://127.0.0.2:" + std::to_string(fake->http_port()) + "/text", 301), 308),
         0, "redirect is not allowed", {{scheme, "GET", "/redirect-to"}, {"https", "GET", "/redirect-to"}}},
        {"user information in the target is refused", redirect_to(o, "https://user:pw@127.0.0.1:" + std::to_string(fake->https_port()) + "/text"),
         0, "redirect is not allowed", {{scheme, "GET", "/redirect-to"}}},
        {"a fragment in the target is refused", redirect_to(o, "/text#part"), 0, "redirect is not allowed",
         {{scheme, "GET", "/redirect-to"}}},
        {"a relative target is resolved", redirect_to(o, "text?body=relative"), 200, "",
         {{scheme, "GET", "/redirect-to"}, {scheme, "GET", "/text"}}},
        {"a redirect status without Location is the answer", o + "/status/302", 302, "", {{scheme, "GET", "/status/302"}}},
        // Targets that are no address are refused as the others are, never handed on as the answer.
        {"to a data: text", redirect_to(o, "data:text/plain,hello", 307), 0, "redirect is not allowed",
         {{scheme, "GET", "/redirect-to"}}},
        {"to an address without a scheme", redirect_to(o, "127.0.0.1:" + std::to_string(fake->http_port()) + "/x", 307), 0,
         "redirect is not allowed", {{scheme, "GET", "/redirect-to"}}},
        {"to a host and port without a scheme", redirect_to(o, "localhost:" + std::to_string(fake->http_port()) + "/x", 307),
         0, "redirect is not allowed", {{scheme, "GET", "/redirect-to"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        auto response = client->send(get(row.url));
        if (row.status != 0) {
            ASSERT_TRUE(response) << response.error().text;
            EXPECT_EQ(response->status, row.status);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, HttpErrorKind::Redirect);
            EXPECT_EQ(response.error().text, row.error);
        }
        const auto log = fake->requests();
        ASSERT_EQ(log.size(), row.hops.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].scheme, row.hops[i].scheme) << i;
            EXPECT_EQ(log[i].method, row.hops[i].method) << i;
            EXPECT_EQ(log[i].path, row.hops[i].path) << i;
        }
    }
}

TEST_P(RedirectTest, CarriesMethodBodyAndHeadersAsBrowsersDo) {
    const std::string o = origin();
    const struct {
        const char* name;
        std::string url;
        const char* final_method;
        const char* final_body;
        bool keeps_authorization;
        PostRedirect post_redirect = PostRedirect::Get;
    } rows[] = {
        {"303 turns POST into GET without the body", redirect_to(o, "/echo", 303), "GET", "", true},
        {"302 turns POST into GET", redirect_to(o, "/echo", 302), "GET", "", true},
        {"301 repeats POST and its body when asked", redirect_to(o, "/echo", 301), "POST", R"({"a":1})", true,
         PostRedirect::Repeat},
        {"302 repeats POST and its body when asked", redirect_to(o, "/echo", 302), "POST", R"({"a":1})", true,
         PostRedirect::Repeat},
        {"303 is a GET even then", redirect_to(o, "/echo", 303), "GET", "", true, PostRedirect::Repeat},
        {"307 keeps POST and its body", redirect_to(o, "/echo", 307), "POST", R"({"a":1})", true},
        {"308 keeps POST and its body", redirect_to(o, "/echo", 308), "POST", R"({"a":1})", true},
        {"credentials stay with their origin",
         redirect_to(o, "https://localhost:" + std::to_string(fake->https_port()) + "/echo", 307), "POST",
         R"({"a":1})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        Request request = get(row.url);
        request.method = Method::Post;
        request.body = json_body(nlohmann::json{{"a", 1}});
        request.headers = {{"Authorization", "Bearer secret"}, {"Range", "bytes=5-"}};
        request.post_redirect = row.post_redirect;
        auto response = client->send(request);
        ASSERT_TRUE(response) << response.error().text;
        ASSERT_EQ(response->status, 200);
        const auto log = fake->requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].method, row.final_method);
        EXPECT_EQ(log[1].body, row.final_body);
        EXPECT_EQ(log[1].header("content-type").has_value(), std::string(row.final_method) == "POST");
        EXPECT_EQ(log[1].header("range"), "bytes=5-");
        EXPECT_EQ(log[1].header("authorization").has_value(), row.keeps_authorization);
        EXPECT_EQ(log[1].header("user-agent"), std::string(user_agent));
    }
}

TEST_P(RedirectTest, ClientsWithoutRedirectsReturnTheRedirect) {
    ClientSettings settings = test_settings();
    settings.redirects = Redirects::Refuse;
    auto refusing = make_client(settings);
    ASSERT_TRUE(refusing);
    auto response = refusing->send(get(origin() + "/redirect/1"));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(find_header(response->headers, "location"), "/redirect/0");
    EXPECT_EQ(fake->requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FromEachScheme, RedirectTest, ::testing::Values("{http}", "{https}"),
                         [](const auto& info) { return std::string(info.param).substr(1, std::string(info.param).size() - 2); });

}  // namespace
}  // namespace zorv::net
