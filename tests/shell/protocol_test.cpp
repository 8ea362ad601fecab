/*
 * Checks the rules by which the shell reads transport paths, page addresses and response headers,
 * and by which it turns progress and scripted dialog lines into results. The tests are mostly
 * tables: a loop feeds each row to one function and compares the outcome with the row's expected
 * value. SCOPED_TRACE names the current row in a failure, since the assertion line is the same for
 * all rows. The tests share no state, so a row can be added without touching the others.
 */
#include <gtest/gtest.h>

#include "shell/protocol.hpp"

namespace zorv::shell {
namespace {

// The prefix counts only at the very start, so /assets/__zorv/invoke/x gives no target. The name
// is judged in decoded form: a%5Fb becomes a_b and passes, while a%2Fb would bring in a slash and
// is refused.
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
        // ASSERT leaves the test on a mismatch, so the c.target-> reads below never touch an empty
        // optional.
        ASSERT_EQ(target.has_value(), c.target.has_value());
        if (target) {
            EXPECT_EQ(target->kind, c.target->first);
            EXPECT_EQ(target->name, c.target->second);
        }
    }
}

// The slash after the host must be there: without it, localhostx or localhost.evil.example would
// match as a prefix. The match is also anchored at the start, which rules out the blob: address.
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
    EXPECT_EQ(asset_path_for("/"), "/index.html");
    EXPECT_EQ(asset_path_for(""), "/index.html");
    EXPECT_EQ(asset_path_for("/assets/a.js"), "/assets/a.js");
}

// A CR or LF inside a value would end the header and let the rest pass as a new one, as in the
// Set-Cookie row. Tab is the control character that a value may hold; DEL is refused.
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
        SCOPED_TRACE(std::string(c.name) + ": " + c.value);
        EXPECT_EQ(is_valid_http_header(c.name, c.value), c.valid);
    }
}

// Percent becomes a fraction held within 0 to 1: 40 gives 0.4, 150 gives 1.0 and -3 gives 0. Error
// ignores its percent, so 20 still gives a full bar, and it alone sets urgent.
TEST(TaskbarProgress, StatusesMapToLauncherEntryProperties) {
    struct Case {
        ProgressStatus status;
        std::optional<double> percent;
        LauncherEntryUpdate expected;
    } cases[] = {
        {ProgressStatus::None, std::nullopt, {0, false, false}},
        {ProgressStatus::Indeterminate, std::nullopt, {0, true, false}},
        {ProgressStatus::Normal, 40, {0.4, true, false}},
        {ProgressStatus::Normal, 150, {1.0, true, false}},
        {ProgressStatus::Normal, -3, {0, true, false}},
        {ProgressStatus::Normal, std::nullopt, {0, true, false}},
        {ProgressStatus::Error, 20, {1.0, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        const auto update = launcher_entry_update(c.status, c.percent);
        EXPECT_DOUBLE_EQ(update.progress, c.expected.progress);
        EXPECT_EQ(update.progress_visible, c.expected.progress_visible);
        EXPECT_EQ(update.urgent, c.expected.urgent);
    }
}

TEST(DialogScript, LinesAnswerDialogsInOrder) {
    const std::string script = "[\"/tmp/a\",\"/tmp/b c\"]\nnull\n[\"/x\"]\nnot json\n[1]\n";
    struct Case {
        std::size_t index;
        // Two levels keep two outcomes apart: an empty inner optional is a null line, a valid
        // answer without paths, as in row 1. Broken JSON, a non-string element and an index past
        // the last line leave the outer one empty.
        std::optional<std::optional<std::vector<std::string>>> answer;  // outer none: no usable line
    } cases[] = {
        {0, std::optional<std::vector<std::string>>(std::vector<std::string>{"/tmp/a", "/tmp/b c"})},
        {1, std::optional<std::vector<std::string>>()},
        {2, std::optional<std::vector<std::string>>(std::vector<std::string>{"/x"})},
        {3, std::nullopt},
        {4, std::nullopt},
        {9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto answer = scripted_dialog_answer(script, c.index);
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (answer) {
            EXPECT_EQ(answer->paths, *c.answer);
        }
    }
}

}  // namespace
}  // namespace zorv::shell
