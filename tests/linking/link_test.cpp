// Account linking against the fake online service (its WebSocket speaks the link protocol) and the
// fake site, over 127.0.0.1: the link worker's message table, the path from the commands to it,
// the "site-login" window's rules, and the site sign-in and unlinking through a stand-in window
// that acts out what the site's page does.

#include <gtest/gtest.h>

#include <thread>

#include "app/dispatcher.hpp"
#include "capes/online/session.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "linking/bind.hpp"
#include "linking/site.hpp"
#include "net/net.hpp"
#include "testing/command_calls.hpp"
#include "testing/json_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::linking {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::wait_until;
using namespace std::chrono_literals;

// Steve's id in the dashed form, which the session and the page script use; the account store
// holds the same 32 digits without dashes.
constexpr std::string_view steve_uuid = "0123abcd-0123-4567-89ab-0123456789ab";
// "$id" stands for the id of the request being answered: the tests get "launcher-link-1" back
// where the script says "$id".
const json preview_frame = {{"type", "link_code_preview"}, {"requestId", "$id"}, {"accountHint", "a***@example.test"}};
const json result_frame = {{"type", "link_result"}, {"requestId", "$id"}, {"accountHint", "s***@example.test"}, {"linked", true}};

// Two Microsoft accounts with Steve current. Names, ids and game tokens have to match the ones
// SetUp posts to the fake session service, or the join behind an online session has no account to
// match.
accounts::AccountStore test_accounts() {
    accounts::AccountStore store;
    store.accounts.push_back({.name = "Steve", .uuid = "0123abcd0123456789ab0123456789ab", .refresh_token = "r",
                              .access_token = "game-token", .kind = accounts::AccountKind::microsoft});
    store.accounts.push_back({.name = "Alex", .uuid = "6a9e580876f42253fa1a5523becc7b39", .refresh_token = "r",
                              .access_token = "alex-token", .kind = accounts::AccountKind::microsoft});
    store.current_name = "Steve";
    return store;
}

json call(const std::string& url, net::Method method = net::Method::Get, const json& body = nullptr) {
    return testing::call_json(url, method, body);
}

// The error as {"code"} or {"code", "detail"}, or the value as {"value"}.
template <typename T>
json outcome(const Result<T>& result) {
    if (result) return json{{"value", *result}};
    // The detail is added only when the error has one, so comparing with err(code) also asserts
    // that there is no detail.
    json error = {{"code", result.error().code}};
    if (result.error().detail) error["detail"] = *result.error().detail;
    return error;
}

json ok(json value) { return json{{"value", std::move(value)}}; }
json err(const char* code) { return json{{"code", code}}; }
json err(const char* code, const char* detail) { return json{{"code", code}, {"detail", detail}}; }
// Turns a scripted frame into the expected answer by putting a real id where "$id" was. It works
// on a copy, so the shared frames stay as they are.
json with_id(json frame, const char* id) {
    frame["requestId"] = id;
    return frame;
}

// A stand-in for the shell's window: it records the window and acts out the site's page on a
// thread of its own, as the web view's callbacks would run.
class SiteHost : public testing::TestHost {
public:
    using Page = std::function<void(SiteHost& host, const Host::WebWindow& window, const std::string& state)>;

    // Has to be set before the window opens, since open_web_window looks at it once. Without a
    // page the window opens and nothing ever answers.
    void act(Page page) { page_ = std::move(page); }

    // Records the window, reads the state out of its start script as the site's page would, starts
    // the page on a new thread and returns at once. The caller can then wait for an outcome while
    // the page drives the window's callbacks.
    std::expected<void, std::string> open_web_window(const WebWindow& window, std::function<void()> on_closed) override {
        {
            std::lock_guard lock(mutex_);
            // Refused before anything is recorded, so the window does not exist afterwards and
            // opened_ stays as it was.
            if (refuse_) return std::unexpected(std::string("no display"));
            window_ = window;
            on_closed_ = std::move(on_closed);
            open_ = true;
            ++opened_;
        }
        const std::string script = window.document_start_script;
        // 14 is the length of "Object.freeze(", so start is the first character of the JSON
        // object.
        const auto start = script.find("Object.freeze(") + 14;
        // The object ends at the last "),configurable"; searching from the back keeps text inside
        // the object from cutting it short. Malformed JSON throws here and fails the test.
        const json object = json::parse(script.substr(start, script.rfind("),configurable") - start));
        // The window is captured by copy because the reference is only good for this call, while
        // the page goes on using its callbacks afterwards.
        if (page_) pages_.emplace_back([this, window, state = object["state"].get<std::string>()] { page_(*this, window, state); });
        return {};
    }
    // The launcher's own closing. Only an open "site-login" window is counted, so closing twice
    // counts once, and on_closed_ is not called from here.
    void close_window(const std::string& label) override {
        std::lock_guard lock(mutex_);
        if (label == "site-login" && open_) ++closed_;
        open_ = false;
    }
    bool window_exists(const std::string& label) const override {
        std::lock_guard lock(mutex_);
        return label == "site-login" && open_;
    }
    // Takes no lock, which is why the counter is atomic: the test reads it while another sign-in
    // is still running.
    void focus_window(const std::string&) override { ++focused_; }

    // The player closes the window by hand.
    void close_by_hand() {
        // The callback is copied under the lock and called after it is released. The mutex is not
        // recursive, so a callback that asked the host about its window would otherwise deadlock.
        std::function<void()> closed;
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            closed = on_closed_;
        }
        if (closed) closed();
    }
    void refuse(bool refuse) { refuse_ = refuse; }

    // The page threads use this object's members, so they have to end before those go. Destroying
    // a std::thread that is still joinable would also terminate the program.
    ~SiteHost() override {
        for (auto& page : pages_)
            if (page.joinable()) page.join();
    }

    // Mutable because window_exists is const and still has to lock.
    mutable std::mutex mutex_;
    Host::WebWindow window_;
    std::function<void()> on_closed_;
    bool open_ = false;
    bool refuse_ = false;
    // Windows really opened, and open sign-in windows closed through close_window. A refused open
    // and a closing by hand count in neither.
    int opened_ = 0, closed_ = 0;
    std::atomic<int> focused_{0};
    Page page_;
    std::vector<std::thread> pages_;
};

// Each test gets its own fake services, environment overrides and core. Requests go from bind or
// site through the core to the fake, and the tests check both ends: the outcome returned and what
// the fake's control addresses say it received.
class Linking : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {"session", "online", "site"}});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        // The fake session service learns the same two accounts the core holds, so that a join
        // with their game tokens can succeed.
        call(control("session/accounts"), net::Method::Post,
             json::array({{{"name", "Steve"}, {"uuid", "0123abcd0123456789ab0123456789ab"}, {"accessToken", "game-token"}},
                          {{"name", "Alex"}, {"uuid", "6a9e580876f42253fa1a5523becc7b39"}, {"accessToken", "alex-token"}}}));
        // The overrides need the running service, because its port is part of each address; the
        // WebSocket address is read from the fake's own status.
        join.emplace("ZORV_JOIN_URL", fake->http_origin() + "/session/minecraft/join");
        online.emplace("ZORV_ONLINE_URL", status()["ws"].get<std::string>() + "/");
        // The surplus slashes are deliberate input: the window tests expect addresses such as
        // origin + "/account/", with no doubled slash left from the root.
        site.emplace("ZORV_SITE_URL", fake->http_origin() + "//");
        unlinked();
    }
    // Runs before the members are destroyed, so the link worker and the session are told to end
    // while the fake service and the overrides are still there.
    void TearDown() override {
        bind::cancel_bind(*core);
        capes::close_online_session(core->online_sessions);
    }

    std::string control(const std::string& path) const { return fake->http_origin() + "/_control/" + path; }
    json status() const { return call(control("online")); }
    // The service does not count the account as linked yet, and answers link requests so.
    void unlinked(json link = json::object()) const {
        // "answerPatch" changes the type in the service's session answer to "unlinked", and "link"
        // scripts the answers to preview and confirm. An empty link object leaves the service's
        // usual answers, a preview and a result, in place.
        call(control("online/script"), net::Method::Post, json{{"answerPatch", {{"type", "unlinked"}}}, {"link", std::move(link)}});
    }
    json link_messages() const { return status()["linkMessages"]; }
    // Changes only which account is current. A link worker or session already open for the other
    // account is left alone, which is what the account switch test relies on.
    void use_account(const std::string& name) { core->accounts.lock()->current_name = name; }
    // Returns a shared pointer of its own, so the session stays valid after the lock on the
    // entries is released. Null when no session is cached.
    std::shared_ptr<capes::OnlineSession> installed() {
        return core->online_sessions.entries.lock()->current;
    }

    // Members are destroyed in reverse order: the core goes first, then the overrides, and the
    // fake service last.
    std::unique_ptr<fakes::FakeServices> fake;
    std::optional<ScopedEnv> join, online, site;
    std::shared_ptr<Core> core = std::make_shared<Core>(config::Config{}, test_accounts());
    // Shortened so that a silent service or a worker's end shows within the test.
    bind::LinkTimings quick{.read = 50ms, .ping = 30000ms, .answer = 400ms, .lifetime = 900000ms, .wait = 3000ms};
};

TEST_F(Linking, LinkByCodeUsesOneWebSocketFromThePreviewToTheSession) {
    // Opens the connection the next two calls use. "unlinked" means the worker stays and waits for
    // a code; a "linked" answer would leave nothing to preview.
    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "abcd-efgh-ijkl", quick)),
              ok({{"type", "link_code_preview"}, {"requestId", "launcher-link-1"}, {"accountHint", "a***@example.test"}}));
    const auto confirmed = bind::confirm_link_code(*core, quick);
    ASSERT_TRUE(confirmed) << confirmed.error().code;
    EXPECT_EQ((*confirmed)["type"], "link_result");
    EXPECT_EQ((*confirmed)["requestId"], "launcher-link-2");

    // The sorted keys and the ids as the service received them.
    const json messages = link_messages();
    // An assertion rather than an expectation, because indexing a const array past its end is
    // undefined.
    ASSERT_EQ(messages.size(), 2u);
    // The code typed as "abcd-efgh-ijkl" reaches the service in capitals and without dashes. The
    // ids count up per request: 1 for the preview, 2 for the confirm.
    EXPECT_EQ(messages[0].dump(), R"({"code":"ABCDEFGHIJKL","requestId":"launcher-link-1","type":"link_code_preview"})");
    EXPECT_EQ(messages[1].dump(), R"({"requestId":"launcher-link-2","type":"link_code_confirm"})");
    EXPECT_EQ(status()["authenticates"][0]["capabilities"], json::array({"cape_library_v1", "account_link_v1"}));

    // The link's WebSocket is the account's session now: no second connection for it.
    ASSERT_TRUE(wait_until([&] { return installed() != nullptr; }));
    const auto session = installed();
    EXPECT_EQ(session->account_uuid, steve_uuid);
    // Asks for a session the way other callers do. Getting the very same object back, with the
    // service still counting one connection, shows that the link's socket was handed over and not
    // reopened.
    const auto reused = capes::get_online_session(core->online_sessions, {"Steve", std::string(steve_uuid), "game-token"});
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->get(), session.get());
    EXPECT_EQ(status()["connections"], 1);
    // The worker has ended; the handle stays until the next start or cancel.
    EXPECT_TRUE(wait_until([&] { return !core->pending_link.lock()->alive->load(); }));
    // The handle is still there but its worker is gone, so a request has to answer "bind.closed"
    // and not wait for a reply that cannot come.
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEFGHIJKL", quick))["code"], "bind.closed");
}

// Each row scripts the service's frames, runs begin, preview and, where scripted, confirm, then
// compares the last outcome and whether a session was installed. Frames that are unreadable or
// belong to another request are skipped, and the wait for the real answer goes on.
TEST_F(Linking, LinkWorkerMessageTable) {
    // Builds an error frame for the current request. update() overwrites as well as adds, so an
    // extra "requestId" replaces "$id" and makes the error belong to another request.
    const auto error = [](const char* code, json extra = json::object()) {
        json frame = {{"type", "error"}, {"requestId", "$id"}, {"code", code}};
        frame.update(extra);
        return frame;
    };
    // The answer made up when "authenticated" arrives without a "link_result" before it. When both
    // arrive, the result frame itself is returned.
    const json linked = {{"value", {{"linked", true}}}};
    const json unavailable = {{"code", "community.unavailable"}};
    // Limits the rows pin down: a retryAfter of 12 gives the detail "12", while -1, 1.5 or none
    // gives "60". A message of 250 characters is cut to 200, and an empty message stays an empty
    // detail and is not replaced by the code.
    const struct {
        const char* name;
        json preview;   // frames answering the preview
        // Null and an empty array differ: null sends no confirm at all, while an array is the
        // script for one that is sent.
        json confirm;   // frames answering the confirm; null: the preview alone is looked at
        json expected;  // the last request's outcome
        bool session;   // a session was installed
    } cases[] = {
        {"link_result then authenticated", {preview_frame}, {result_frame, {{"authenticated", true}}},
         ok(with_id(result_frame, "launcher-link-2")), true},
        {"authenticated alone", {preview_frame}, {{{"authenticated", true}}}, linked, true},
        {"link_result then an error", {preview_frame}, {result_frame, error("CONFIRM_INVALID")},
         ok(with_id(result_frame, "launcher-link-2")), false},
        {"an error for another request", {error("CODE_INVALID", {{"requestId", "launcher-link-9"}})}, nullptr, unavailable, false},
        {"an error without a request id", {{{"type", "error"}, {"code", "CODE_EXPIRED"}}}, nullptr,
         {{"code", "bind.linkCodeExpired"}}, false},
        {"frames to skip", {{{"raw", "not json"}}, {{"binary", "x"}}, {{"ping", true}}, {{"raw", "[1]"}},
                            {{"type", 7}}, {{"raw", zorv::testing::nested_arrays(500'000)}}, preview_frame}, nullptr,
         ok(with_id(preview_frame, "launcher-link-1")), false},
        {"a close frame", {{{"close", true}}}, nullptr, {{"code", "bind.closed"}}, false},
        {"a close frame after link_result", {preview_frame}, {result_frame, {{"close", true}}},
         ok(with_id(result_frame, "launcher-link-2")), false},
        {"no answer", json::array(), nullptr, unavailable, false},
        {"CODE_INVALID", {error("CODE_INVALID")}, nullptr, {{"code", "bind.linkCodeInvalid"}}, false},
        {"EMAIL_REQUIRED", {error("EMAIL_REQUIRED")}, nullptr, {{"code", "bind.emailRequired"}}, false},
        {"ALREADY_LINKED", {error("ALREADY_LINKED")}, nullptr, {{"code", "bind.alreadyLinked"}}, false},
        {"BANNED", {error("BANNED")}, nullptr, {{"code", "community.banned"}}, false},
        {"CONFIRM_INVALID", {preview_frame}, {error("CONFIRM_INVALID")}, {{"code", "bind.confirmInvalid"}}, false},
        {"RATE_LIMITED 12", {error("RATE_LIMITED", {{"retryAfter", 12}})}, nullptr,
         {{"code", "community.rateLimited"}, {"detail", "12"}}, false},
        {"RATE_LIMIT -1", {error("RATE_LIMIT", {{"retryAfter", -1}})}, nullptr,
         {{"code", "community.rateLimited"}, {"detail", "60"}}, false},
        {"RATE_LIMIT 1.5", {error("RATE_LIMIT", {{"retryAfter", 1.5}})}, nullptr,
         {{"code", "community.rateLimited"}, {"detail", "60"}}, false},
        {"RATE_LIMITED bare", {error("RATE_LIMITED")}, nullptr, {{"code", "community.rateLimited"}, {"detail", "60"}}, false},
        {"an unknown code", {error("NOPE")}, nullptr, {{"code", "community.failed"}, {"detail", "NOPE"}}, false},
        {"an unknown code with a message", {error("NOPE", {{"message", std::string(250, 'm')}})}, nullptr,
         {{"code", "community.failed"}, {"detail", std::string(200, 'm')}}, false},
        {"an empty message", {error("NOPE", {{"message", ""}})}, nullptr, {{"code", "community.failed"}, {"detail", ""}}, false},
        // Someone else's session is never installed for this account.
        {"authenticated for another account", {preview_frame}, {result_frame, {{"authenticated", "6ab43178-89fd-4905-97f6-0f67d9d76fd9"}}},
         unavailable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake starts each row afresh, so the account and the link script are posted again
        // before the next begin.
        fake->reset();
        call(control("session/accounts"), net::Method::Post,
             json::array({{{"name", "Steve"}, {"uuid", "0123abcd0123456789ab0123456789ab"}, {"accessToken", "game-token"}}}));
        json link = {{"preview", c.preview}};
        // Without a confirm script the key is left out, since null is only this table's mark for
        // "not sent".
        if (!c.confirm.is_null()) link["confirm"] = c.confirm;
        unlinked(link);
        // A live worker would be used again by begin_bind, and a session from the row before would
        // make installed() look like this row's result, so both are dropped first.
        bind::cancel_bind(*core);
        capes::close_online_session(core->online_sessions);

        ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
        json last = outcome(bind::preview_link_code(*core, "ABCDEF123456", quick));
        if (!c.confirm.is_null()) {
            // The confirm only makes sense after a preview that succeeded; stopping here shows the
            // preview's error and not a confusing one from the confirm.
            ASSERT_TRUE(last.contains("value")) << last.dump();
            last = outcome(bind::confirm_link_code(*core, quick));
        }
        EXPECT_EQ(last, c.expected);
        // The session is installed by the worker on its own thread and may come after the answer,
        // so the check waits for it.
        if (c.session) {
            EXPECT_TRUE(wait_until([&] { return installed() != nullptr; }));
        } else {
            EXPECT_EQ(installed(), nullptr);
        }
    }
}

TEST_F(Linking, CodesAreNormalisedAndBadOnesNeverSent) {
    // Spaces and dashes are dropped and letters raised to capitals, and 12 characters have to
    // remain.
    EXPECT_EQ(bind::normalize_link_code(" abcd-efgh-ijkl "), "ABCDEFGHIJKL");
    // The accented letter is dropped, not turned into E. That leaves A to D, F to L and 1, which
    // is 12 characters and so a valid code.
    EXPECT_EQ(bind::normalize_link_code("ABCDÉFGHIJKL1"), "ABCDFGHIJKL1");
    // What remains of these has 0, 11, 13, 0 and 10 characters, so none is a code.
    for (const char* bad : {"", "ABCDEFGHIJK", "ABCDEFGHIJKLM", "----", "ABCDÉFGHIJK"}) EXPECT_EQ(bind::normalize_link_code(bad), std::nullopt) << bad;

    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    // Three, three, three and two letters make 11, so the code is refused before anything is sent
    // and the service's message list stays empty.
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "abc-def-ghi-jk", quick)), err("bind.linkCodeInvalid"));
    EXPECT_EQ(link_messages(), json::array());
}

// The connection count tells reuse from a new start: two begins in a row share connection 1, the
// short-lived worker takes 2, the one after it 3, the impatient one 4 and the pinging one 5.
TEST_F(Linking, ALiveWorkerIsUsedAgainAndAGoneOneAnswersClosed) {
    // Nothing to talk to yet.
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEF123456", quick)), err("bind.closed"));
    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    EXPECT_EQ(status()["connections"], 1);

    // A cancel ends the worker with a close frame.
    bind::cancel_bind(*core);
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEF123456", quick)), err("bind.closed"));
    EXPECT_TRUE(wait_until([&] { return status()["closeFrames"] == 1; }));

    // A worker past its lifetime has ended; the next start opens a new connection.
    bind::LinkTimings brief = quick;
    // Short enough to run out within the test; the usual 900 seconds would keep the worker alive
    // throughout.
    brief.lifetime = 300ms;
    ASSERT_EQ(outcome(bind::begin_bind(*core, brief)), ok("unlinked"));
    EXPECT_TRUE(wait_until([&] { return !core->pending_link.lock()->alive->load(); }));
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEF123456", quick)), err("bind.closed"));
    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    EXPECT_EQ(status()["connections"], 3);

    // A command stops waiting at its own limit, even while the worker still waits for the answer.
    bind::cancel_bind(*core);
    // An empty list of preview frames makes the service stay silent, so only a time limit can end
    // the request.
    unlinked({{"preview", json::array()}});
    bind::LinkTimings impatient = quick;
    // The worker's limit (5 s) is set far above the command's (200 ms), so the answer can only
    // come from the command's own wait. With the usual 400 ms and 3 s the worker would give up
    // first.
    impatient.answer = 5000ms;
    impatient.wait = 200ms;
    ASSERT_EQ(outcome(bind::begin_bind(*core, impatient)), ok("unlinked"));
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEF123456", impatient)), err("community.unavailable"));

    // Pings keep the link's connection open while the player looks for the code.
    bind::cancel_bind(*core);
    bind::LinkTimings pinging = quick;
    // The usual 30 seconds would pass without one ping in the time a test takes; at 100 ms two
    // arrive quickly.
    pinging.ping = 100ms;
    ASSERT_EQ(outcome(bind::begin_bind(*core, pinging)), ok("unlinked"));
    EXPECT_EQ(status()["connections"], 5);
    EXPECT_TRUE(wait_until([&] { return status()["pings"].get<int>() >= 2; }));
}

// After an account switch, the link begun for the previous account never links it: the preview
// answers "bind.closed", and the sheet begins a link for the account now shown.
TEST_F(Linking, AfterAnAccountSwitchAPendingLinkAnswersClosed) {
    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    // The worker for Steve is still alive here. Preview and confirm have to notice that the
    // current account differs, and the empty message list shows that nothing was sent on his
    // connection.
    use_account("Alex");
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEF123456", quick)), err("bind.closed"));
    EXPECT_EQ(outcome(bind::confirm_link_code(*core, quick)), err("bind.closed"));
    EXPECT_EQ(link_messages(), json::array());

    // A live worker is used again only for its own account, so this begin opens a second
    // connection for Alex.
    ASSERT_EQ(outcome(bind::begin_bind(*core, quick)), ok("unlinked"));
    EXPECT_EQ(status()["connections"], 2);
    EXPECT_EQ(outcome(bind::preview_link_code(*core, "ABCDEF123456", quick))["value"]["type"], "link_code_preview");
}

// The state begin_bind reports comes from the service's answer to the session opening.
// "answerPatch" changes fields of the usual answer, "answerRaw" gives the whole frame, and an
// empty script leaves the usual answer, which means linked.
TEST_F(Linking, BeginningStatesFromTheSessionOpening) {
    const struct {
        const char* name;
        json script;
        json expected;
    } cases[] = {
        {"linked already", json::object(), {{"value", "linked"}}},
        {"unlinked", {{"answerPatch", {{"type", "unlinked"}}}}, {{"value", "unlinked"}}},
        {"EMAIL_REQUIRED", {{"answerRaw", R"({"type":"error","code":"EMAIL_REQUIRED"})"}}, {{"value", "unsupported"}}},
        {"MINECRAFT_REQUIRED", {{"answerRaw", R"({"type":"error","code":"MINECRAFT_REQUIRED"})"}}, {{"value", "unsupported"}}},
        {"BANNED", {{"answerRaw", R"({"type":"error","code":"BANNED"})"}}, {{"value", "unsupported"}}},
        {"rate limited", {{"answerRaw", R"({"type":"error","code":"RATE_LIMIT","retryAfter":12})"}},
         {{"code", "community.rateLimited"}, {"detail", "12"}}},
        {"another account's answer", {{"answerPatch", {{"uuid", "6ab43178-89fd-4905-97f6-0f67d9d76fd9"}}}},
         {{"code", "community.unavailable"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without both calls a live worker or a cached session could serve the next row, and its
        // scripted answer would not be asked for.
        bind::cancel_bind(*core);
        capes::close_online_session(core->online_sessions);
        call(control("online/script"), net::Method::Post, c.script);
        EXPECT_EQ(outcome(bind::begin_bind(*core, quick)), c.expected);
        // Only an account that is linked already gets a session from the opening; the other states
        // and the errors install none.
        EXPECT_EQ(installed() != nullptr, c.expected == ok("linked"));
    }
    bind::cancel_bind(*core);
    use_account("Alex");
    // Only the kind changes; name and tokens stay. An offline account cannot link, and the error
    // says so instead of reporting the service as unavailable.
    core->accounts.lock()->current()->kind = accounts::AccountKind::offline;
    EXPECT_EQ(outcome(bind::begin_bind(*core, quick)), err("community.offline"));
}

// ---- The site window ----------------------------------------------------------------------------

TEST_F(Linking, ReturnAddressQueryTable) {
    // The state the window was opened with: 64 characters, which the query has to repeat exactly.
    const std::string s(64, 'a');
    using site::LinkCode, site::SiteError, site::Unlinked;
    // The rows show the order of the rules. The last "state" wins: bad then good is read, good
    // then bad is not. An error goes before a code, "unlinked" counts only as "1", and a code
    // needs 12 letters or digits. Error text is decoded, then keeps only plain characters, so
    // "bad+thing%21" becomes "badthing", and is cut at 48.
    const struct {
        std::string query;
        std::optional<site::SiteOutcome> expected;
    } cases[] = {
        {"state=" + s + "&code=ABCDEF123456", LinkCode{"ABCDEF123456"}},
        {"state=" + s + "&code=abcdef123456", LinkCode{"abcdef123456"}},
        {"state=" + s + "&unlinked=1", Unlinked{}},
        {"state=" + s + "&unlinked=true", std::nullopt},
        {"state=" + s + "&error=NOT_LINKED", SiteError{"NOT_LINKED"}},
        {"state=" + s + "&error=bad+thing%21", SiteError{"badthing"}},
        {"state=" + s + "&error=", SiteError{""}},
        {"state=" + s + "&error=" + std::string(60, 'E'), SiteError{std::string(48, 'E')}},
        {"state=" + s + "&error=NOT_LINKED&code=ABCDEF123456", SiteError{"NOT_LINKED"}},
        {"state=" + s + "&code=ABCDEF-23456", std::nullopt},
        {"state=" + s + "&code=ABCDEF1234567", std::nullopt},
        {"state=bad&state=" + s + "&&code=ABCDEF123456", LinkCode{"ABCDEF123456"}},
        {"state=" + s + "&state=bad&code=ABCDEF123456", std::nullopt},
        {"state=" + s.substr(1) + "b&code=ABCDEF123456", std::nullopt},
        {"code=ABCDEF123456", std::nullopt},
        {"state=" + s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto got = site::read_return_query(c.query, s);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        // Both sides have to hold the same alternative before std::get below, which throws on any
        // other.
        ASSERT_EQ(got->index(), c.expected->index());
        if (const auto* code = std::get_if<LinkCode>(&*got)) {
            EXPECT_EQ(code->code, std::get<LinkCode>(*c.expected).code);
        }
        if (const auto* error = std::get_if<SiteError>(&*got)) {
            EXPECT_EQ(error->code, std::get<SiteError>(*c.expected).code);
        }
    }
}

// Addresses the window may load. Sub-frames (a captcha, fonts) load what they load and never open
// the system browser; the main frame stays on the site, and the return address is only read.
TEST_F(Linking, SiteWindowRules) {
    const std::string state(64, 'c');
    // Collects the addresses that would go to the system browser, so the test can count them.
    std::vector<std::string> opened;
    site::SiteRules rules(*net::parse_url("http://127.0.0.1:4000"), state,
                          [&](const std::string& url) { opened.push_back(url); });
    // A navigation is judged without knowing its frame, so a foreign web address may start. The
    // response knows the frame: in the main frame the foreign page is refused and opened outside,
    // in a sub-frame it loads. Scheme, host and port all have to match the site, so port 4001 is
    // foreign, while "HTTP" in capitals is not.
    const struct {
        std::string url;
        bool navigation;                  // allowed to start
        // None means no response is tried, because the navigation was refused or is a blank page;
        // the response column then counts for nothing.
        std::optional<bool> main_frame;   // then its response, in this frame
        bool response = true;             // allowed to load
        bool opens_outside = false;
    } cases[] = {
        {"about:blank", true, std::nullopt, true, false},
        {"http://127.0.0.1:4000/account/", true, true, true},
        {"http://127.0.0.1:4000/account/?tab=register", true, true, true},
        {"HTTP://127.0.0.1:4000/help", true, true, true},
        {"http://127.0.0.1:4000/account/launcher/", false, std::nullopt, true, false},
        {"http://127.0.0.1:4000/account/launcher/?state=x&code=ABCDEF123456", false, std::nullopt, true, false},
        {"http://127.0.0.2:4000/x", true, true, false, true},
        {"https://127.0.0.1:4000/x", true, true, false, true},
        {"http://127.0.0.1:4001/x", true, true, false, true},
        {"http://127.0.0.2:4000/frame", true, false, true},
        {"https://captcha.example/widget", true, false, true},
        {"file:///etc/passwd", false, std::nullopt, true, false},
        {"javascript:alert(1)", false, std::nullopt, true, false},
        {"data:text/html,hi", false, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The rules object is shared by the rows, so what an earlier row opened has to be cleared
        // before counting.
        opened.clear();
        EXPECT_EQ(rules.on_navigation(c.url), c.navigation);
        if (c.main_frame) {
            EXPECT_EQ(rules.on_response(c.url, *c.main_frame), c.response);
        }
        EXPECT_EQ(opened.size(), c.opens_outside ? 1u : 0u);
    }
    // One row did reach the return address with a code, but with the state "x". It was refused as
    // a page and left no outcome.
    EXPECT_EQ(rules.wait(1ms), std::nullopt) << "nothing carried the window's state";

    opened.clear();
    // No new window opens inside the launcher. A web address goes to the system browser even when
    // it is on the site itself, and a mail address goes nowhere.
    EXPECT_FALSE(rules.on_new_window("http://127.0.0.1:4000/account/other"));
    EXPECT_FALSE(rules.on_new_window("mailto:someone@example.test"));
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:4000/account/other"});

    // Refused like the other visits to the return address, but now the state matches, so the query
    // is kept as the outcome that wait() hands out.
    EXPECT_FALSE(rules.on_navigation("http://127.0.0.1:4000/account/launcher/?state=" + state + "&code=ABCDEF123456"));
    const auto got = rules.wait(1ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<site::LinkCode>(*got).code, "ABCDEF123456");
}

// The site root from its override is held to the URL rule: the sign-in page and its state never
// travel in the clear to another machine.
TEST_F(Linking, SiteRootFollowsTheUrlRule) {
    const struct {
        std::optional<std::string> value;
        std::optional<std::string> root;  // none: "bind.siteOpenFailed"
    } cases[] = {
        {std::nullopt, "https://zorvclient.com"},
        {"http://127.0.0.1:4000///", "http://127.0.0.1:4000"},
        {"https://site.example/", "https://site.example"},
        {"http://site.example", std::nullopt},
        {"http://10.0.0.2:4000", std::nullopt},
        {"https://user:pw@site.example", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv env("ZORV_SITE_URL", c.value);
        const auto root = site::site_root();
        if (c.root) {
            ASSERT_TRUE(root) << root.error().code;
            EXPECT_EQ(root->text, *c.root);
        } else {
            ASSERT_FALSE(root);
            EXPECT_EQ(root.error().code, "bind.siteOpenFailed");
        }
    }
    SiteHost host;
    ScopedEnv plain("ZORV_SITE_URL", "http://site.example");
    // The root is checked before the window opens. No window was opened and the cancel flag is
    // empty, so a failed start does not leave a sign-in marked as running.
    EXPECT_EQ(outcome(site::bind_site(host, *core, false, {}, quick)),
              err("bind.siteOpenFailed", "URL is not allowed: http://site.example"));
    EXPECT_EQ(host.opened_, 0);
    EXPECT_EQ(core->site_login_cancel.lock()->flag, nullptr);
}

// What the site's page does: loads the account page, then goes to an address of its choice.
SiteHost::Page go_to(std::function<std::string(const std::string& state)> target) {
    // The target is captured by copy because the page runs on another thread, after go_to has
    // returned.
    return [target](SiteHost&, const Host::WebWindow& window, const std::string& state) {
        std::this_thread::sleep_for(20ms);
        // A browser would ask both questions before showing the page. If the rules refused the
        // account page, the page stops here and the sign-in gets no answer from it.
        if (!window.on_navigation(window.url) || !window.on_response(window.url, true)) return;
        (void)window.on_navigation(target(state));
    };
}

TEST_F(Linking, LinkThroughTheSiteWindow) {
    SiteHost host;
    // Reads the state handed to the page and sends it back with a code, which is the return
    // address a successful sign-in on the site ends with.
    host.act(go_to([&](const std::string& state) { return fake->http_origin() + "/account/launcher/?state=" + state + "&code=ABCDEF123456"; }));
    // Opens the window, waits for the code, then sends it through the same preview and confirm as
    // a typed one. The third argument picks the register tab: true gives "?tab=register", false
    // the plain account page.
    const auto answer = site::bind_site(host, *core, true, {}, quick);
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ((*answer)["type"], "link_result");

    const Host::WebWindow& window = host.window_;
    EXPECT_EQ(window.label, "site-login");
    // The two escaped bytes are the UTF-8 form of the middle dot.
    EXPECT_EQ(window.title, "Zorv Launcher \xC2\xB7 Zorv");
    EXPECT_EQ(window.width, 480);
    EXPECT_EQ(window.height, 720);
    EXPECT_TRUE(window.private_session);
    EXPECT_EQ(window.url, fake->http_origin() + "/account/?tab=register");
    // Checked in two halves, because the state between them is chosen by the launcher and not
    // known here. The keys come in sorted order.
    const std::string& script = window.document_start_script;
    EXPECT_TRUE(script.starts_with(R"(Object.defineProperty(window,'__zorvLauncher',{value:Object.freeze({"minecraft":"Steve","purpose":"link","state":")"))
        << script;
    EXPECT_TRUE(script.ends_with(R"(","uuid":"0123abcd-0123-4567-89ab-0123456789ab"}),configurable:false});)")) << script;
    // The launcher closes the window itself once it has its answer; nobody closed it by hand.
    EXPECT_EQ(host.closed_, 1);
    // The flag marks a running sign-in. It has to be empty again, or the next one would be
    // answered with "bind.siteOpen".
    EXPECT_EQ(core->site_login_cancel.lock()->flag, nullptr);
    EXPECT_EQ(link_messages()[0]["code"], "ABCDEF123456");
    EXPECT_TRUE(wait_until([&] { return installed() != nullptr; }));
    EXPECT_EQ(status()["connections"], 1);

    // The service counts the account as linked already: no preview or confirm.
    bind::cancel_bind(*core);
    capes::close_online_session(core->online_sessions);
    // An empty script brings back the usual answer, in which the account is linked. The window
    // still opens, as the address checked below shows.
    call(control("online/script"), net::Method::Post, json::object());
    EXPECT_EQ(outcome(site::bind_site(host, *core, false, {}, quick)), ok({{"linked", true}}));
    EXPECT_EQ(host.window_.url, fake->http_origin() + "/account/");
}

TEST_F(Linking, SiteWindowOutcomes) {
    // The query is put directly after the state with nothing between, so a query starting with a
    // letter changes the state itself.
    const auto back = [&](std::string query) {
        return go_to([this, query](const std::string& state) {
            return fake->http_origin() + "/account/launcher/?state=" + state + query;
        });
    };
    // A well-formed answer to the other question: a code when unlinking, or "unlinked" when
    // linking. It ends the sign-in with an error and does not leave it waiting.
    const json unexpected = {{"code", "community.failed"}, {"detail", "unexpected answer from the website"}};
    const struct {
        const char* name;
        SiteHost::Page page;
        bool unlink;
        json expected;
    } cases[] = {
        {"not linked", back("&error=NOT_LINKED"), false, {{"code", "bind.siteNotLinked"}}},
        {"other account", back("&error=OTHER_ACCOUNT"), false, {{"code", "bind.siteOtherAccount"}}},
        {"already linked", back("&error=ALREADY_LINKED"), false, {{"code", "bind.siteAlreadyLinked"}}},
        {"email", back("&error=EMAIL_REQUIRED"), false, {{"code", "bind.emailRequired"}}},
        {"bad thing", back("&error=bad%20thing!"), false, {{"code", "community.failed"}, {"detail", "badthing"}}},
        {"unlinked when linking", back("&unlinked=1"), false, unexpected},
        {"a code when unlinking", back("&code=ABCDEF123456"), true, unexpected},
        {"closed by hand", [](SiteHost& host, const Host::WebWindow&, const std::string&) {
             // The pause gives the sign-in time to be waiting, so that the closing interrupts a
             // wait already under way.
             std::this_thread::sleep_for(50ms);
             host.close_by_hand();
         }, false, {{"code", "bind.siteClosed"}}},
        {"cancelled", [this](SiteHost&, const Host::WebWindow&, const std::string&) {
             std::this_thread::sleep_for(50ms);
             site::cancel_site_login(*core);
         }, true, {{"code", "bind.siteClosed"}}},
    };
    // A new host per row starts with clean records, and its destructor joins the page's thread
    // before the next row begins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteHost host;
        host.act(c.page);
        const auto started = std::chrono::steady_clock::now();
        const auto result = c.unlink ? site::unlink_site(host, *core) : site::bind_site(host, *core, false, {}, quick);
        EXPECT_EQ(outcome(result), c.expected);
        // Any outcome, a closing or a cancel has to end the wait promptly and not at the sign-in's
        // own time limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_FALSE(host.window_exists("site-login"));
        EXPECT_EQ(core->site_login_cancel.lock()->flag, nullptr);
    }
    EXPECT_EQ(link_messages(), json::array()) << "nothing was linked";

    // A wrong state leaves the window waiting until the sign-in gives up.
    SiteHost waiting;
    // The added "x" makes the state 65 characters long, so it no longer matches and the code is
    // ignored.
    waiting.act(back("x&code=ABCDEF123456"));
    // The longest wait is cut to 300 ms, looked at in steps of 20 ms, so the timeout shows within
    // the test.
    EXPECT_EQ(outcome(site::bind_site(waiting, *core, false, {.step = 20ms, .longest = 300ms}, quick)),
              err("bind.siteTimeout"));

    SiteHost refusing;
    // The host's own reason, "no display", has to come through as the error's detail.
    refusing.refuse(true);
    EXPECT_EQ(outcome(site::bind_site(refusing, *core, false, {}, quick)), err("bind.siteOpenFailed", "no display"));
}

TEST_F(Linking, ASecondSignInWhileTheWindowIsOpenBringsItToTheFront) {
    SiteHost host;
    // A page that does nothing keeps the window open until something else ends the sign-in.
    host.act([](SiteHost&, const Host::WebWindow&, const std::string&) {});
    // bind_site blocks until the sign-in ends, so the first one needs a thread of its own while
    // the second is tried.
    std::thread first([&] { EXPECT_EQ(outcome(site::bind_site(host, *core, false, {}, quick)), err("bind.siteClosed")); });
    ASSERT_TRUE(wait_until([&] { return host.window_exists("site-login"); }));
    EXPECT_EQ(outcome(site::bind_site(host, *core, false, {}, quick)), err("bind.siteOpen"));
    EXPECT_EQ(host.focused_, 1);
    EXPECT_TRUE(host.window_exists("site-login")) << "the first sign-in goes on";
    // Has to come before the join: nothing else ends the first sign-in early, and the join would
    // wait until it timed out.
    site::cancel_site_login(*core);
    first.join();
}

TEST_F(Linking, UnlinkOnTheSiteDropsTheCachedSession) {
    // The usual answer, linked, so that a session can be opened and cached before the unlinking.
    call(control("online/script"), net::Method::Post, json::object());
    const accounts::OnlineIdentity steve{"Steve", std::string(steve_uuid), "game-token"};
    const auto before = capes::get_online_session(core->online_sessions, steve);
    ASSERT_TRUE(before);

    SiteHost host;
    host.act(go_to([&](const std::string& state) { return fake->http_origin() + "/account/launcher/?state=" + state + "&unlinked=1"; }));
    EXPECT_EQ(outcome(site::unlink_site(host, *core)), ok({{"unlinked", true}}));
    EXPECT_EQ(host.window_.url, fake->http_origin() + "/account/?section=minecraft");
    EXPECT_NE(host.window_.document_start_script.find(R"("purpose":"unlink")"), std::string::npos);
    EXPECT_EQ(installed(), nullptr);
    // The test's own pointer keeps the old session alive, so it can be asked whether it was
    // stopped and not merely dropped from the cache.
    EXPECT_TRUE((*before)->stopped());

    const auto after = capes::get_online_session(core->online_sessions, steve);
    ASSERT_TRUE(after);
    // The first session is still held, so its address cannot be used again and a different pointer
    // proves a new session. The second connection confirms it.
    EXPECT_NE(after->get(), before->get());
    EXPECT_EQ(status()["connections"], 2);
}

// The commands as the page calls them, through the real table and dispatcher.
TEST_F(Linking, LinkCommands) {
    auto host = std::make_shared<SiteHost>();
    app::Dispatcher dispatcher(commands::command_table(), app::CommandContext{core, host});
    // Returns the value of a successful command; its partner below returns only the error's code,
    // so details are not compared here.
    const auto value = [&](const std::string& name, json args = json::object()) {
        return zorv::testing::answer_value(zorv::testing::invoke_command(dispatcher, name, std::move(args)));
    };
    const auto error = [&](const std::string& name, json args = json::object()) {
        return zorv::testing::answer_error(zorv::testing::invoke_command(dispatcher, name, std::move(args)))["code"];
    };
    EXPECT_EQ(error("bind_code_confirm"), "bind.closed");
    EXPECT_EQ(value("bind_begin"), json({{"state", "unlinked"}}));
    // Five characters are refused without ending the link: the next preview uses the same one and
    // succeeds.
    EXPECT_EQ(error("bind_code_preview", {{"code", "ABCDE"}}), "bind.linkCodeInvalid");
    EXPECT_EQ(value("bind_code_preview", {{"code", "abcd efgh ijkl"}})["accountHint"], "a***@example.test");
    // The cancels answer with null on success, and cancelling the site sign-in does so even when
    // none is running.
    EXPECT_EQ(value("bind_cancel"), nullptr);
    EXPECT_EQ(error("bind_code_confirm"), "bind.closed");
    EXPECT_EQ(value("bind_site_cancel"), nullptr);

    // After the cancel a new begin starts over, and this time the link is carried through to an
    // installed session.
    EXPECT_EQ(value("bind_begin"), json({{"state", "unlinked"}}));
    EXPECT_EQ(value("bind_code_preview", {{"code", "ABCDEF123456"}})["type"], "link_code_preview");
    EXPECT_EQ(value("bind_code_confirm")["linked"], true);
    EXPECT_TRUE(wait_until([&] { return installed() != nullptr; }));
}

}  // namespace
}  // namespace zorv::linking
