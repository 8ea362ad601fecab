// The interactive sign-in: the loopback listener's judgement of raw requests, and whole sign-ins
// against the fake services with a browser that follows the authorize page's redirect.

#include <gtest/gtest.h>

#include <set>

#include "accounts/login.hpp"
#include "signin_fixture.hpp"
#include "testing/testing.hpp"

namespace zorv::accounts {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Kind = LoopbackVerdict::Kind;

// Has the length of a real state token, 64 characters, so the rows differ from a true redirect
// only where they mean to.
const std::string state(64, 'a');
const std::string no_content = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
// Answers are compared byte for byte, so Content-Length has to follow the text: "Sign-in
// received." and a space make 18, the second sentence 26, together 44. Change the text and the
// number together.
const std::string received =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 44\r\nConnection: close\r\n\r\n"
    "Sign-in received. You can close this window.";
const std::string cancelled =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 59\r\nConnection: close\r\n\r\n"
    "Sign-in was cancelled. Return to the launcher to try again.";

// A request ends the wait only if it is for the path "/" and carries the expected state. Then an
// error parameter means denied, even with no value or beside a code, and a code that is not blank
// means success. Anything else gets the empty 204 answer and the listener goes on waiting, so
// stray browser requests do no harm.
TEST(LoopbackJudge, RawRequestsGetTheirAnswerAndOutcome) {
    struct Row {
        std::string request;
        Kind kind;
        std::string code;
        // Points at one of the three answers above, which live as long as the program.
        const std::string* answer;
    };
    const std::string s = "state=" + state;
    // When state is repeated the last one counts: the right state followed by "state=x" keeps
    // waiting, while "state=x" followed by the right one gives the code. Decoding turns
    // "%20C%2B2+" into " C+2 " with its spaces kept, but a code of spaces alone is ignored. The
    // byte 0xFF is not valid UTF-8 and comes out as the replacement character.
    const Row rows[] = {
        {"GET /?code=C1&" + s + " HTTP/1.1\r\nHost: x\r\n\r\n", Kind::code, "C1", &received},
        {"GET /?" + s + "&code=%20C%2B2+ HTTP/1.1\r\n\r\n", Kind::code, " C+2 ", &received},
        {"GET /?code=C&" + s + " HTTP/1.1\n\n", Kind::code, "C", &received},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET / HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"", Kind::keep_waiting, "", &no_content},
        {"GET /?code=C HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET /?code=C&state=" + std::string(64, 'b') + " HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET /?code=C&" + s + "&state=x HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET /?code=C&state=x&" + s + " HTTP/1.1\r\n\r\n", Kind::code, "C", &received},
        {"GET /?code=%20%20&" + s + " HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET /?" + s + " HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET /?error=access_denied&code=C&" + s + " HTTP/1.1\r\n\r\n", Kind::denied, "", &cancelled},
        {"GET /?error&" + s + " HTTP/1.1\r\n\r\n", Kind::denied, "", &cancelled},
        {"GET /callback?code=C&" + s + " HTTP/1.1\r\n\r\n", Kind::keep_waiting, "", &no_content},
        {"GET /?code=\xff&" + s + " HTTP/1.1\r\n\r\n", Kind::code, "\xEF\xBF\xBD", &received},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        const LoopbackVerdict verdict = judge_loopback_request(row.request, state);
        EXPECT_EQ(verdict.kind, row.kind);
        EXPECT_EQ(verdict.code, row.code);
        EXPECT_EQ(verdict.answer, *row.answer);
    }
}

TEST(StateToken, IsSixtyFourLowerHexAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string token = random_state_token();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        // insert() reports false for a token already in the set, so one repeat in the 200 draws
        // fails the test.
        EXPECT_TRUE(seen.insert(token).second);
    }
}

// Follows one sign-in from end to end: what the caller gets, which window was opened, what the
// browser was told, what went over the wire and in which order, what was stored, and that the
// shared state is left ready for the next sign-in.
TEST_F(SignInTest, AFullSignInStoresTheAccountWithProtectedTokensAndTellsThePage) {
    const auto view = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_TRUE(view) << view.error().code;
    EXPECT_EQ(view->current, "Steve");
    ASSERT_EQ(view->accounts.size(), 1u);
    EXPECT_EQ(view->accounts[0].state, AccountState::online);
    EXPECT_TRUE(view->accounts[0].head.has_value());

    // The window: the authorize page with the exact query, private, and closed at the end.
    const auto windows = host->windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].label, "ms-login");
    EXPECT_EQ(windows[0].title, "Zorv Launcher \xC2\xB7 Microsoft");
    EXPECT_EQ(windows[0].width, 520);
    EXPECT_EQ(windows[0].height, 680);
    EXPECT_TRUE(windows[0].private_session);
    EXPECT_EQ(host->closed(), std::vector<std::string>{"ms-login"});
    // The browser side may still be reading when the sign-in returns, so it is joined before its
    // answers are looked at.
    host->join();
    EXPECT_EQ(host->loopback_answers(), std::vector<std::string>{received});

    const auto requests = fake->requests();
    std::vector<std::string> order;
    for (const auto& request : requests) order.push_back(request.path);
    // The full list is compared, so a repeated, missing or reordered request fails. The skin comes
    // last, as its address is known only from the profile.
    EXPECT_EQ(order, (std::vector<std::string>{"/oauth20_authorize.srf", "/oauth20_token.srf", "/user/authenticate",
                                               "/xsts/authorize", "/authentication/login_with_xbox",
                                               "/entitlements/mcstore", "/minecraft/profile", "/texture/Steve"}));
    const std::string& query = requests[0].query;
    const std::string port = query.substr(query.find("127.0.0.1%3A") + 12, query.find("&scope") - query.find("127.0.0.1%3A") - 12);
    const std::string sent_state = query.substr(query.find("state=") + 6, 64);
    // The port and state just cut out are put back into the expected text, so everything around
    // them must match exactly. A state longer than 64 characters would fail here as well.
    EXPECT_EQ(query, "client_id=11111111-2222-3333-4444-555555555555&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                         port + "&scope=XboxLive.signin%20offline_access&state=" + sent_state + "&prompt=select_account");
    // OAuth wants the same redirect address in the token request as in the authorize request,
    // hence the same port.
    EXPECT_EQ(requests[1].body, "client_id=11111111-2222-3333-4444-555555555555&code=fake-code-1&grant_type=authorization_code"
                                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + port);

    // Stored: protected tokens in Account.json, none of them in the clear anywhere under the root.
    const json issued = control("GET", "/_control/signin");
    // Looks through all the data files and not only the account file, so a token that leaks into
    // some other file is caught too.
    for (const auto& [path, bytes] : data_files()) {
        EXPECT_EQ(bytes.find(issued["refreshToken"].get<std::string>()), std::string::npos) << path;
        EXPECT_EQ(bytes.find(issued["minecraftToken"].get<std::string>()), std::string::npos) << path;
    }
    EXPECT_NE(zorv::testing::read_file(file).find("keyfile:v1:"), std::string::npos);
    EXPECT_EQ(event_names(), std::vector<std::string>{"accounts-changed"});
    // A flag left set would make the next sign-in fail as already in progress.
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));
    EXPECT_FALSE(core->sign_in_cancel.lock()->flag);
}

// The refusal reaches the launcher through the same loopback redirect as a code does, so the
// browser still gets a proper answer while no account and no event come of it.
TEST_F(SignInTest, ADeniedSignInAnswersTheBrowserAndStoresNothing) {
    set_fake({{"authorize", "deny"}});
    const auto outcome = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "login.cancelledOrDenied");
    host->join();
    EXPECT_EQ(host->loopback_answers(), std::vector<std::string>{cancelled});
    EXPECT_TRUE(core->accounts.lock()->accounts.empty());
    EXPECT_TRUE(host->events().empty());
    EXPECT_EQ(host->closed(), std::vector<std::string>{"ms-login"});
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));
}

// Waiting ends by cancel, by the window closed, or by the time limit; the port is free again.
TEST_F(SignInTest, CancelCloseAndTimeOutEndTheWait) {
    // The authorize page never redirects now, so each sign-in below can end only in the way its
    // step brings about.
    set_fake({{"authorize", "wait"}});
    // Long enough that the first two waits are not ended by the limit.
    services.login_limit = 20s;
    // The outer optional tells "not returned yet" from an error in the Result. The signing thread
    // writes it, so it is read only after join().
    std::optional<Result<AccountsView>> outcome;
    std::thread signing([&] { outcome = microsoft_sign_in(*host, *core, std::nullopt, services); });
    // An open window shows that the sign-in has got as far as waiting; cancelling earlier would
    // test something else.
    ASSERT_TRUE(zorv::testing::wait_until([&] { return !host->windows().empty(); }));
    // A second sign-in is refused while the first waits.
    const auto second = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, "login.inProgress");
    cancel_login(*core);
    signing.join();
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(outcome->error().code, "login.cancelled");

    outcome.reset();
    signing = std::thread([&] { outcome = microsoft_sign_in(*host, *core, std::nullopt, services); });
    // The count covers the whole test. The refused sign-in opened no window, so the second one
    // belongs to this thread.
    ASSERT_TRUE(zorv::testing::wait_until([&] { return host->windows().size() == 2; }));
    host->close_by_player();
    signing.join();
    ASSERT_TRUE(outcome && !*outcome);
    // Closing the window gives the same code as cancelling, so the page need not tell them apart.
    EXPECT_EQ(outcome->error().code, "login.cancelled");

    services.login_limit = 1s;
    const auto started = std::chrono::steady_clock::now();
    const auto timed_out = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().code, "login.timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    // One each for the cancelled, the closed and the timed-out sign-in; even a window the player
    // closed is counted.
    EXPECT_EQ(host->closed().size(), 3u);

    cancel_login(*core);  // nothing runs: nothing happens
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));
    EXPECT_TRUE(host->events().empty());
}

TEST_F(SignInTest, AWindowThatCannotOpenOrABusyLauncherEndTheSignIn) {
    // While a game is being launched the sign-in is refused before any window opens. The flag is
    // cleared again below so that the next case gets as far as the port.
    core->busy.set(BusyFlag::launching);
    auto outcome = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "login.gamePreparing");
    EXPECT_TRUE(host->windows().empty());
    core->busy.clear(BusyFlag::launching);

    // Another program holds the loopback port.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one on bind(); getsockname() then reads
    // back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // A copy, so that the last case still signs in with the port settings of the fixture. The port
    // is turned from network to host byte order for it.
    microsoft::Services taken = services;
    taken.login_port = ntohs(address.sin_port);
    outcome = microsoft_sign_in(*host, *core, std::nullopt, taken);
    ::close(holder);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), app_error("login.inProgressWait"));
    // The port is taken before the window is opened, so the player never sees a page whose
    // redirect could not arrive.
    EXPECT_TRUE(host->windows().empty());

    host->refuse_windows("no display");
    outcome = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), app_error_with_detail("login.windowOpenFailed", "no display"));
    // The failure to open a window must also give up the login flag, or later sign-ins would be
    // refused.
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));
}

// Signing in again names the account it is for. If the profile that comes back is a different one,
// neither the file nor the account's tokens may be replaced.
TEST_F(SignInTest, SigningInAgainAsAnotherProfileStoresNothingAndMarksTheAccountFailed) {
    {
        // The block lets go of the lock before the sign-in, which works on the same store.
        auto store = core->accounts.lock();
        store->accounts.push_back(microsoft_account("Alex", "00000000-0000-0000-0000-000000000001", "r", "a"));
        store->current_name = "Alex";
        ASSERT_TRUE(store->save());
    }
    const std::string before = zorv::testing::read_file(file);
    const auto outcome = microsoft_sign_in(*host, *core, std::string("Alex"), services);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), app_error_with_detail("login.accountMismatch", "Alex"));
    EXPECT_EQ(zorv::testing::read_file(file), before);
    // The failed state lives in memory only, as the file is unchanged, and the event lets the page
    // know of it.
    EXPECT_EQ(core->accounts.lock()->accounts.at(0).state, AccountState::failed);
    EXPECT_EQ(event_names(), std::vector<std::string>{"accounts-changed"});

    // Signing in again as the same profile replaces the account.
    set_fake({{"profile", {{"id", "00000000000000000000000000000001"}, {"name", "Alex"}}}});
    // The profile now gives the id without dashes while the stored account has it with them, and
    // the two still count as the same.
    const auto again = microsoft_sign_in(*host, *core, std::string("Alex"), services);
    ASSERT_TRUE(again) << again.error().code;
    // Still one account: the new sign-in took the place of the old entry instead of adding a
    // second Alex.
    ASSERT_EQ(again->accounts.size(), 1u);
    EXPECT_EQ(again->accounts[0].state, AccountState::online);
}

// The texture service may move a skin picture: its redirects are followed under the URL rule.
TEST_F(SignInTest, TheSkinPictureIsFetchedThroughItsRedirects) {
    // Only the first request is redirected, and the sign-in must then ask at the new path once and
    // still end with a picture.
    fake->add_fault(fakes::FaultRule::on("/texture/Steve").only(1).redirected("/texture/moved", 302));
    const auto view = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_TRUE(view) << view.error().code;
    EXPECT_EQ(fake->requests_to("/texture/moved").size(), 1u);
    EXPECT_TRUE(view->accounts.at(0).head.has_value());
}

TEST_F(SignInTest, ASkinThatCannotBeCachedLeavesTheOldPictureAndTheSignInStands) {
    const auto head = skins::head_cache_path("Steve");
    ASSERT_TRUE(head);
    // Known text in place of a cached picture, so that any overwrite or removal shows.
    zorv::testing::write_file(*head, "old head");
    // The first body is 2 x 1,048,576 = 2,097,152 bytes and the second is 13 bytes that no image
    // decoder takes. Neither may touch the cached picture or fail the sign-in.
    for (const json& skin : {json(std::string(2u << 20, 'x')), json("not a picture")}) {
        control("POST", "/_control/signin/texture", skin.get<std::string>(), "image/png");
        const auto view = microsoft_sign_in(*host, *core, std::nullopt, services);
        ASSERT_TRUE(view) << view.error().code;
        EXPECT_EQ(zorv::testing::read_file(*head), "old head");
    }
    // A skin on another host is not fetched at all.
    set_fake({{"profile", {{"id", "5a9c0e7b2f1d4c3e8b6a0d9f1e2c3b4a"}, {"name", "Steve"},
                           {"skins", json::array({{{"state", "ACTIVE"}, {"url", "https://example.invalid/t/1"}}})}}}});
    // The sign-ins in the loop asked for the texture, so their records are dropped first;
    // otherwise the check for no request could not hold.
    fake->reset();
    const auto view = microsoft_sign_in(*host, *core, std::nullopt, services);
    ASSERT_TRUE(view);
    EXPECT_TRUE(fake->requests_to("/texture/Steve").empty());
    EXPECT_EQ(zorv::testing::read_file(*head), "old head");
}

}  // namespace
}  // namespace zorv::accounts
