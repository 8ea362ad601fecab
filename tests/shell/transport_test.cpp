/*
 * Checks how requests are routed and admitted: which paths name a transport target, which
 * addresses belong to the page, which requests may reach the transport and which headers a
 * response may carry. Tables drive the tests, with one function called per row and the row's input
 * or label traced for failures. The address check and the request check treat the bare origin
 * differently, so a change to one should be weighed against the other's table.
 */
#include <gtest/gtest.h>

#include "shell/transport.hpp"

namespace zorv::shell {
namespace {

// A target needs a known kind and a non-empty name after the prefix, so both /__zorv/other/x and
// /__zorv/invoke/ give none. A malformed escape refuses the whole path instead of being kept as
// literal text.
TEST(Transport, PathsNameTheirTarget) {
    using Kind = TransportTarget::Kind;
    struct Case {
        const char* path;
        std::optional<std::pair<Kind, std::string>> target;
    } cases[] = {
        {"/__zorv/invoke/music_add", std::pair{Kind::Invoke, std::string("music_add")}},
        {"/__zorv/raw/install_pack", std::pair{Kind::Raw, std::string("install_pack")}},
        {"/__zorv/window/toggle-maximize", std::pair{Kind::Window, std::string("toggle-maximize")}},
        {"/__zorv/invoke/a%5Fb", std::pair{Kind::Invoke, std::string("a_b")}},
        {"/__zorv/invoke/", std::nullopt},
        {"/__zorv/invoke/a%2Fb", std::nullopt},     // no slashes in names
        {"/__zorv/invoke/a%zz", std::nullopt},      // broken escape
        {"/__zorv/invoke/a%2", std::nullopt},       // escape cut short
        {"/__zorv/invoke/has space", std::nullopt},
        {"/__zorv/other/x", std::nullopt},
        {"/index.html", std::nullopt},
        {"/assets/__zorv/invoke/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto target = parse_transport_path(c.path);
        // Stops the test when only one side has a value; past this point, a set target means that
        // c.target is set too.
        ASSERT_EQ(target.has_value(), c.target.has_value());
        if (target) {
            EXPECT_EQ(target->kind, c.target->first);
            EXPECT_EQ(target->name, c.target->second);
        }
    }
}

TEST(Transport, OnlyThePagesOwnOriginCounts) {
    const std::pair<const char*, bool> cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"app://localhost", false},
        {"app://localhost.evil.example/index.html", false},
        {"app://localhostx/", false},
        {"https://localhost/index.html", false},
        {"blob:app://localhost/5f1e", false},
        {"about:blank", false},
    };
    for (const auto& [uri, expected] : cases) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(is_app_address(uri), expected);
    }
    // The root and the empty path both fall back to the index page; other paths pass through
    // unchanged.
    EXPECT_EQ(asset_path_for("/"), "/index.html");
    EXPECT_EQ(asset_path_for(""), "/index.html");
    EXPECT_EQ(asset_path_for("/assets/a.js"), "/assets/a.js");
}

// An Origin that is present decides alone, and the Referer is consulted only when there is none.
// So "null" with a good Referer is still refused, and a request with neither header is refused as
// well. The Referer must begin with the page's address; finding it later in the text, as in the
// evil.example row, is not enough.
TEST(Transport, OnlyRequestsThatNameThePageReachIt) {
    using Text = std::optional<std::string>;
    const struct {
        const char* name;
        Text origin;
        Text referer;
        bool expected;
    } cases[] = {
        {"the page's origin", "app://localhost", std::nullopt, true},
        {"no origin, the page as referer", std::nullopt, "app://localhost/index.html?scenario=a", true},
        {"neither", std::nullopt, std::nullopt, false},
        {"another origin, whatever the referer", "https://evil.example", "app://localhost/index.html", false},
        {"an opaque origin", "null", "app://localhost/index.html", false},
        {"an empty origin", "", std::nullopt, false},
        {"no origin, another referer", std::nullopt, "https://evil.example/app://localhost/", false},
        {"no origin, an empty referer", std::nullopt, "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_page_request(row.origin, row.referer), row.expected);
    }
}

// Names are held to stricter rules than values: a space or colon is refused in a name, and so is
// an empty name, while a value may contain a tab.
TEST(SchemeResponse, HeadersHttpCannotCarryAreRefused) {
    struct Case {
        const char* name;
        const char* value;
        bool valid;
    } cases[] = {
        {"Content-Type", "image/png", true},
        {"Cache-Control", "max-age=86400", true},
        {"X-Tab", "a\tb", true},
        {"Content-Type", "image/png\r\nSet-Cookie: x=1", false},
        {"Content-Type", "a\nb", false},
        {"Bad Name", "x", false},
        {"Bad:Name", "x", false},
        {"", "x", false},
        {"X-Del", "a\x7f", false},
    };
    for (const auto& c : cases) {
        // The std::string is needed for the joining, as two const char pointers cannot be added.
        SCOPED_TRACE(std::string(c.name) + ": " + c.value);
        EXPECT_EQ(is_valid_http_header(c.name, c.value), c.valid);
    }
}

}  // namespace
}  // namespace zorv::shell
