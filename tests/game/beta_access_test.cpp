/*
 * Runs beta access against a fake HTTP server and checks both what callers get back and which
 * requests were sent. A call needs a grant first: a challenge, a join with the account's token and
 * a session call yield a bearer, which the access caches and sends with the GET. Rows within a
 * test share one fake, so they reset it, and many build a new access as well, because a cached
 * bearer or a denied mark would carry over. The parser tests need no server.
 */
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "beta_fixture.hpp"

namespace zorv::game {
namespace {

using namespace std::chrono_literals;
using fakes::FaultRule;
using Kind = GameTaskError::Kind;
using nlohmann::json;

constexpr const char* challenge = "/v1/beta/challenge";
constexpr const char* join = "/session/minecraft/join";
constexpr const char* session = "/v1/beta/session";
constexpr const char* other_uuid = "11111111-2222-3333-4444-555555555555";

std::string bearer_header(const std::string& bearer) { return "Bearer " + bearer; }

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, and a plain char may be signed,
    // hence the inner cast.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text with spaces after it, to exactly that many bytes.
std::string padded(std::string text, std::size_t size) {
    // resize would also cut a longer text, so callers pass shorter ones. Trailing spaces are legal
    // JSON whitespace, so a padded body stays valid and differs in size alone.
    text.resize(size, ' ');
    return text;
}

// The server id has the required 40 hex digits and the lifetime is positive, so the answer is well
// formed. The ticket goes in without escaping and must hold no quote, backslash or control
// character.
std::string challenge_with_ticket(const std::string& ticket) {
    return R"({"ticket":")" + ticket + R"(","serverId":")" + std::string(40, 'a') + R"(","expiresInMs":60000})";
}

// The first call sends four requests: challenge, join, session and the manifest GET. The second
// reuses the cached bearer and adds one GET, which makes five. Ticket, server id and bearer are
// taken from the service's state and put into the expected requests, which shows that each step
// passed them on unchanged.
TEST_F(BetaTest, AGrantComesFromChallengeJoinAndSessionAndIsThenReused) {
    const auto first = get_manifest(*access);
    ASSERT_TRUE(first) << fmt_game_task_error(first.error());
    EXPECT_EQ(first->status, 200);
    const auto second = get_manifest(*access);
    ASSERT_TRUE(second) << fmt_game_task_error(second.error());

    const json state = service_state();
    ASSERT_EQ(state["tickets"].size(), 1u);
    ASSERT_EQ(state["bearers"].size(), 1u);
    const std::string ticket = state["tickets"][0]["ticket"];
    const std::string server_id = state["tickets"][0]["serverId"];
    const std::string bearer = state["bearers"][0];

    const auto log = fake->requests();
    ASSERT_EQ(log.size(), 5u);
    const struct {
        std::string method, path;
        // An empty optional means the header must be missing, so the comparison also checks that
        // the bearer goes out with the manifest requests alone.
        std::optional<std::string> authorization, content_type;
        std::string body;
    } expected[] = {
        {"GET", challenge, std::nullopt, std::nullopt, ""},
        {"POST", join, std::nullopt, "application/json",
         R"({"accessToken":"mc-access-token-5f0c9e1a","selectedProfile":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","serverId":")" +
             server_id + "\"}"},
        {"POST", session, std::nullopt, "application/json", R"({"ticket":")" + ticket + R"(","username":"Steve"})"},
        {"GET", std::string(manifest_path), bearer_header(bearer), std::nullopt, ""},
        {"GET", std::string(manifest_path), bearer_header(bearer), std::nullopt, ""},
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(log[i].path);
        EXPECT_EQ(log[i].method, expected[i].method);
        EXPECT_EQ(log[i].path, expected[i].path);
        EXPECT_EQ(log[i].header("authorization"), expected[i].authorization);
        EXPECT_EQ(log[i].header("content-type"), expected[i].content_type);
        EXPECT_EQ(log[i].header("user-agent"), "ZorvLauncher/2.0.9");
        EXPECT_EQ(log[i].body, expected[i].body);
        EXPECT_FALSE(log[i].header("range"));
    }
}

// Each of the eight workers sends the expired bearer once for a 401, then the renewed one for a
// 200. With the opening call this gives 8 refused and 9 served requests, but two bearers in total.
TEST_F(BetaTest, ConcurrentRefusalsOfOneBearerShareOneRenewal) {
    ASSERT_TRUE(get_manifest(*access));
    const std::string first_bearer = service_state()["bearers"][0];
    // The service now refuses the bearer while the client's cached copy has not run out, so the
    // client learns of it from the 401.
    ASSERT_EQ(control("POST", "/_control/beta/expire").status, 200);
    // Held answers make every worker send the old bearer before any refusal comes back.
    constexpr int workers = 8;
    // The rule covers eight manifest requests, so the retries are not held. Without the delay an
    // early worker could finish the renewal before a late one had read the cached bearer, and
    // fewer than eight refusals would be counted.
    fake->add_fault(FaultRule::on(std::string(manifest_path)).only(workers).delayed(500ms));

    std::latch start(workers);
    // Each slot starts as a failure, so a worker that stored nothing would show up below. Every
    // thread writes its own element and the vector no longer grows, so no lock is needed; the
    // joins come before the results are read.
    std::vector<GameTaskResult<beta::BetaBody>> results(workers, GameTaskResult<beta::BetaBody>(task_fail(beta_unavailable())));
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = get_manifest(*access);
        });
    for (auto& thread : threads) thread.join();

    for (const auto& result : results) {
        ASSERT_TRUE(result) << fmt_game_task_error(result.error());
        EXPECT_EQ(result->status, 200);
    }
    const json state = service_state();
    ASSERT_EQ(state["bearers"].size(), 2u) << "one renewal for every refused worker";
    const std::string second_bearer = state["bearers"][1];
    int refused = 0, served = 0;
    for (const auto& request : fake->requests_to(manifest_path)) {
        if (request.status == 401) {
            ++refused;
            EXPECT_EQ(request.header("authorization"), bearer_header(first_bearer));
        } else if (request.status == 200) {
            ++served;
        }
    }
    EXPECT_EQ(refused, workers);
    EXPECT_EQ(served, workers + 1);
}

// Refusals of the account: the access is marked and sends nothing more.
TEST_F(BetaTest, ARefusalForGoodMarksTheAccessAndLaterCallsSendNothing) {
    const struct {
        const char* name;
        std::optional<FaultRule> rule;
        json settings;
    } rows[] = {
        {"403 on an authorised request", FaultRule::on(std::string(manifest_path)).with_status(403), json::object()},
        {"401 on the challenge", FaultRule::on(challenge).with_status(401), json::object()},
        {"403 on the challenge", FaultRule::on(challenge).with_status(403), json::object()},
        {"the session service refuses the token", std::nullopt,
         {{"accounts", {{{"name", "Steve"}, {"uuid", other_uuid}, {"accessToken", access_token}}}}}},
        {"the beta service does not admit the account", std::nullopt,
         {{"accounts", {{{"name", "Steve"}, {"uuid", account.uuid}, {"accessToken", access_token}, {"admitted", false}}}}}},
        {"401 on the session", FaultRule::on(session).with_status(401), json::object()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        // Some rows replace the accounts, so each row first puts back the admitted account and an
        // empty revoke list.
        configure({{"revoke", json::array()},
                   {"accounts", {{{"name", "Steve"}, {"uuid", account.uuid}, {"accessToken", access_token}}}}});
        if (row.rule) fake->add_fault(*row.rule);
        if (!row.settings.empty()) configure(row.settings);
        // The denied mark stays with the access, so each row needs one of its own.
        auto fresh = make_access();

        const auto refused = get_manifest(*fresh);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), beta_denied());
        EXPECT_TRUE(fresh->denied);

        // The count is taken before the fault is cleared and the account restored. From then on
        // the service would give a grant, so the second denial can come from the mark alone, and
        // an unchanged count shows that nothing was sent.
        const std::size_t sent = fake->requests().size();
        fake->clear_faults();
        configure({{"revoke", json::array()},
                   {"accounts", {{{"name", "Steve"}, {"uuid", account.uuid}, {"accessToken", access_token}}}}});
        const auto again = get_manifest(*fresh);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), beta_denied());
        // Asking for a grant directly must honour the mark too.
        const auto direct = beta::ensure_beta_grant(*fresh, std::nullopt);
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error(), beta_denied());
        EXPECT_EQ(fake->requests().size(), sent);
    }
}

// A 403 on the same request marks the access, while two 401s in one call return the same error and
// leave it unmarked.
TEST_F(BetaTest, ARenewedBearerRefusedAgainIsDeniedWithoutMarkingTheAccess) {
    fake->add_fault(FaultRule::on(std::string(manifest_path)).with_status(401));
    // First pass: grant 1 is refused, renewed as grant 2 and refused again. Second pass: the
    // cached grant 2 is refused, renewed as grant 3 and refused again. One renewal per call gives
    // totals of 2 and 3.
    for (const std::size_t grants : {2u, 3u}) {
        SCOPED_TRACE(grants);
        const auto result = get_manifest(*access);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), beta_denied());
        EXPECT_FALSE(access->denied);
        // The next call asks the service again: the bearer refused last is renewed.
        EXPECT_EQ(service_state()["grantsIssued"], grants);
    }
    fake->clear_faults();
    const auto result = get_manifest(*access);
    ASSERT_TRUE(result) << fmt_game_task_error(result.error());
    EXPECT_EQ(result->status, 200);
}

// Failures of the service that a later call may get past: the access is not marked.
TEST_F(BetaTest, AnUnavailableServiceLeavesTheAccessForALaterTry) {
    // Stops inside the uuid string; the rows that use it add the closing quote, the lifetime and
    // the brace.
    const std::string good_grant = R"({"bearer":")" + std::string(64, 'a') + R"(","uuid":")" + account.uuid;
    // The 16,385-byte challenge is valid JSON one byte over the limit, and the 63-digit bearer is
    // one digit short. A lifetime of 999 ms is refused here, while the lifetime test below accepts
    // 1000 ms.
    const struct {
        const char* name;
        FaultRule rule;
        bool joined;  // the challenge was read and the join sent
    } rows[] = {
        {"challenge 500", FaultRule::on(challenge).with_status(500), false},
        {"challenge redirected", FaultRule::on(challenge).redirected("/elsewhere"), false},
        {"challenge dropped", FaultRule::on(challenge).closing_before_answer(), false},
        {"challenge of 16,385 bytes", FaultRule::on(challenge).with_status(200, padded(challenge_with_ticket("x"), 16385)),
         false},
        {"challenge without a ticket", FaultRule::on(challenge).with_status(200, R"({"serverId":"a","expiresInMs":1})"), false},
        {"join 500", FaultRule::on(join).with_status(500), true},
        {"session 500", FaultRule::on(session).with_status(500), true},
        {"a grant for another account",
         FaultRule::on(session).with_status(200, R"({"bearer":")" + std::string(64, 'a') + R"(","uuid":")" + other_uuid +
                                                     R"(","expiresInMs":60000})"),
         true},
        {"a grant whose bearer is not 64 hex digits",
         FaultRule::on(session).with_status(200, R"({"bearer":")" + std::string(63, 'a') + R"(","uuid":")" + account.uuid +
                                                     R"(","expiresInMs":60000})"),
         true},
        {"a grant shorter than a second", FaultRule::on(session).with_status(200, good_grant + R"(","expiresInMs":999})"), true},
        {"a grant with a negative lifetime", FaultRule::on(session).with_status(200, good_grant + R"(","expiresInMs":-1})"), true},
    };
    // One access serves all rows: had any failure marked it, the next row would return a denial
    // instead of the unavailable error.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        fake->add_fault(row.rule);
        const auto result = get_manifest(*access);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), beta_unavailable());
        EXPECT_FALSE(access->denied);
        // A failed challenge must end the exchange before the join sends the account's token.
        // Without a valid grant the manifest is not requested, whichever step failed.
        EXPECT_EQ(requests_to(join), row.joined ? 1u : 0u);
        EXPECT_EQ(requests_to(manifest_path), 0u);
    }
    fake->reset();
    const auto result = get_manifest(*access);
    ASSERT_TRUE(result) << fmt_game_task_error(result.error());
}

TEST_F(BetaTest, AnswersThatFollowTheRulesAtTheirLimitsAreAccepted) {
    const struct {
        const char* name;
        std::optional<FaultRule> rule;
        json settings;
        // A replaced answer bypasses the fake's own bookkeeping, so the exchange then ends at the
        // session with 401; getting there shows the answer was taken.
        bool ends_at_session;
    } rows[] = {
        {"a challenge of exactly 16,384 bytes",
         FaultRule::on(challenge).with_status(200, padded(challenge_with_ticket("x"), 16384)), json::object(), true},
        {"a join answered 200 with a body", FaultRule::on(join).with_status(200, "{}"), json::object(), true},
        {"a join answered 204", std::nullopt, json::object(), false},
        {"a grant's uuid without dashes", std::nullopt, {{"uuidForm", "compact"}}, false},
        {"a grant's uuid in capitals", std::nullopt, {{"uuidForm", "upper"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        if (row.rule) fake->add_fault(*row.rule);
        // Each row sends a uuid form, dashed when it has no setting of its own, so that the form
        // of another row cannot carry over.
        configure(row.settings.empty() ? json{{"uuidForm", "dashed"}} : row.settings);
        auto fresh = make_access();
        const auto result = beta::ensure_beta_grant(*fresh, std::nullopt);
        if (row.ends_at_session) {
            ASSERT_FALSE(result);
            // The session request follows only an accepted challenge and join, so its presence is
            // the proof although the call itself fails.
            EXPECT_EQ(requests_to(session), 1u);
            continue;
        }
        ASSERT_TRUE(result) << fmt_game_task_error(result.error());
        EXPECT_EQ(*result, service_state()["bearers"][0]);
    }
}

// The lifetime is capped at 300,000 ms and then cut by 500 ms: 1000 keeps 500 and 60,000 keeps
// 59,500. The 300,500 row fixes that order, because cutting before the cap would keep 300,000
// instead of 299,500.
TEST_F(BetaTest, AGrantIsKeptForItsLifetimeLessHalfASecondAndAtMostFiveMinutes) {
    const struct {
        std::uint64_t expires_in_ms;
        std::chrono::milliseconds kept;
    } rows[] = {{1000, 500ms}, {60000, 59500ms}, {300500, 299500ms}, {3600000, 299500ms}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expires_in_ms);
        fake->reset();
        configure({{"grantExpiresInMs", row.expires_in_ms}});
        auto fresh = make_access();
        ASSERT_TRUE(get_manifest(*fresh));
        // Goes to one millisecond before the end, where the cached grant must still serve; the
        // next step lands on the end itself, which already counts as expired.
        clock.advance(row.kept - 1ms);
        ASSERT_TRUE(get_manifest(*fresh));
        EXPECT_EQ(requests_to(challenge), 1u) << "still within the lifetime";
        clock.advance(1ms);
        ASSERT_TRUE(get_manifest(*fresh));
        EXPECT_EQ(requests_to(challenge), 2u) << "renewed at the expiry";
    }
}

// The second argument is the bearer that was refused, or nullopt when the caller just wants a
// grant. A renewal happens if it equals the cached bearer; otherwise the cached grant is returned,
// which keeps parallel refusals down to one renewal.
TEST_F(BetaTest, ARefusedBearerIsRenewedOnlyWhileItIsTheCachedOne) {
    const auto first = beta::ensure_beta_grant(*access, std::nullopt);
    ASSERT_TRUE(first);
    const auto renewed = beta::ensure_beta_grant(*access, *first);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *first);
    // A worker still holding the first bearer gets the newer grant, not a third one.
    const auto late = beta::ensure_beta_grant(*access, *first);
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, *renewed);
    EXPECT_EQ(service_state()["grantsIssued"], 2);
}

TEST(BetaParse, ChallengesFollowTheirRules) {
    const std::string id(40, 'a');
    // Ticket and lifetime go in as raw JSON text, so a row can pass a number, a fraction or an
    // escape; a string ticket must bring its own quotes.
    const auto challenge_body = [&](const std::string& ticket, const std::string& server_id, const std::string& expires) {
        return R"({"ticket":)" + ticket + R"(,"serverId":")" + server_id + R"(","expiresInMs":)" + expires + "}";
    };
    // The escapes stand in raw string literals, so the parser receives them as JSON escapes and
    // the control character rule applies to the decoded text. 18446744073709551616 is 2 to the
    // power of 64, one more than an unsigned 64-bit integer holds. An unknown key is ignored, but
    // a repeated one is refused.
    const struct {
        const char* name;
        std::string body;
        bool accepted;
    } rows[] = {
        {"plain", challenge_body(R"("t-1")", id, "60000"), true},
        {"a server id in capitals", challenge_body(R"("t-1")", std::string(40, 'F'), "1"), true},
        {"a ticket of 512 bytes", challenge_body('"' + std::string(512, 'x') + '"', id, "1"), true},
        {"a ticket of 513 bytes", challenge_body('"' + std::string(513, 'x') + '"', id, "1"), false},
        {"an empty ticket", challenge_body(R"("")", id, "1"), false},
        {"a tab in the ticket", challenge_body(R"("t\t1")", id, "1"), false},
        {"a C1 control in the ticket", challenge_body(R"("t\u00851")", id, "1"), false},
        {"a DEL in the ticket", challenge_body(R"("t\u007f1")", id, "1"), false},
        {"non-ASCII in the ticket", challenge_body(R"("t-\u00e9")", id, "1"), true},
        {"a ticket that is a number", challenge_body("7", id, "1"), false},
        {"a server id of 39", challenge_body(R"("t")", std::string(39, 'a'), "1"), false},
        {"a server id that is not hex", challenge_body(R"("t")", std::string(39, 'a') + "g", "1"), false},
        {"expiresInMs 0", challenge_body(R"("t")", id, "0"), false},
        {"expiresInMs as a fraction", challenge_body(R"("t")", id, "1.5"), false},
        {"expiresInMs past 64 bits", challenge_body(R"("t")", id, "18446744073709551616"), false},
        {"an unknown key", R"({"x":1,"ticket":"t","serverId":")" + id + R"(","expiresInMs":1})", true},
        {"a repeated key", R"({"ticket":"t","ticket":"u","serverId":")" + id + R"(","expiresInMs":1})", false},
        {"not an object", "[]", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = beta::parse_challenge(row.body);
        EXPECT_EQ(parsed.has_value(), row.accepted);
        if (!parsed) {
            EXPECT_EQ(parsed.error(), beta_unavailable());
        }
    }
}

TEST(BetaParse, OnlyTheBetaServicesOwnFilesArePathsABearerMayAskFor) {
    // Starts with ab because object paths repeat the first two hash digits as a folder; the cd row
    // breaks that match.
    const std::string hash = "ab" + std::string(62, '0');
    // A path must match in full: 64 lower-case hex digits, the extension that goes with its
    // folder, no trailing slash and no dot segments. Challenge and session are real paths of the
    // service, yet a bearer may not be used on them.
    const struct {
        std::string path;
        bool allowed;
    } rows[] = {
        {"/v1/beta/linux-x64/manifest", true},
        {"/v1/beta/launcher/linux-x64/manifest", true},
        {"/v1/beta/files/game/objects/sha256/ab/" + hash, true},
        {"/v1/beta/files/game/bootstrap/sha256/" + hash + ".zip", true},
        {"/v1/beta/launcher/files/sha256/" + hash + ".zip", true},
        {"/v1/beta/launcher/installers/sha256/" + hash + ".AppImage", true},
        {"/v1/beta/challenge", false},
        {"/v1/beta/session", false},
        {"/v1/beta/linux-x64/manifest/", false},
        {"/v1/beta/files/game/objects/sha256/cd/" + hash, false},
        {"/v1/beta/files/game/objects/sha256/AB/AB" + hash.substr(2), false},
        {"/v1/beta/files/game/objects/sha256/ab/" + hash.substr(1), false},
        {"/v1/beta/files/game/objects/sha256/ab/" + hash + "0", false},
        {"/v1/beta/files/game/objects/sha256/ab" + hash, false},
        {"/v1/beta/files/game/bootstrap/sha256/" + hash + ".ZIP", false},
        {"/v1/beta/launcher/installers/sha256/" + hash + ".zip", false},
        {"/v1/beta/launcher/installers/sha256/../files/sha256/" + hash + ".zip", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(beta::beta_path_allowed(row.path), row.allowed);
    }
}

TEST_F(BetaTest, AnAddressOffTheServiceOrItsPathsIsRefusedWithoutARequest) {
    const std::string origin = fake->http_origin();
    const std::string file = file_path("minecraft/1.8.9.jar");
    const std::string rows[] = {
        "http://127.0.0.2:" + std::to_string(fake->http_port()) + file,
        "http://localhost:" + std::to_string(fake->http_port()) + file,
        "http://127.0.0.1:" + std::to_string(fake->http_port() + 1) + file,
        fake->https_origin() + file,
        origin + file + "?x=1",
        origin + file + "#part",
        "http://user:pw@127.0.0.1:" + std::to_string(fake->http_port()) + file,
        origin + "/objects/" + release_file("minecraft/1.8.9.jar").sha256.substr(0, 2) + "/" +
            release_file("minecraft/1.8.9.jar").sha256,
        origin + "/v1/beta/files/game/objects/sha256/" + release_file("minecraft/1.8.9.jar").sha256.substr(0, 2) + "/" +
            upper(release_file("minecraft/1.8.9.jar").sha256),
        origin + "/v1/beta/challenge",
        "not an address",
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row);
        const auto result = beta::beta_get(*access, row, {}, {}, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), beta_unavailable());
    }
    // An empty log shows that the address is checked before a grant is sought: not even a
    // challenge went out.
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_FALSE(access->denied);
}

TEST_F(BetaTest, InstallerAddressesNeedALowerCaseHash) {
    // Zeros with one letter at the end, so the upper-case variant differs in that single digit.
    // The other bad values have 63 digits, 65 digits and a letter outside hex.
    const std::string hash = std::string(63, '0') + "f";
    const auto good = beta::beta_installer_url(*access, hash);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, fake->http_origin() + "/v1/beta/launcher/installers/sha256/" + hash + ".AppImage");
    for (const std::string& bad : {std::string(63, '0') + "F", std::string(63, '0'), hash + "0", std::string(64, 'g')}) {
        SCOPED_TRACE(bad);
        const auto refused = beta::beta_installer_url(*access, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), beta_unavailable());
    }
}

}  // namespace
}  // namespace zorv::game
