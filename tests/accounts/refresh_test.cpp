// Keeping a stored sign-in fresh: the token's own expiry, the background renewal with its retries
// and lasting failures, the renewal before a game, and the identity online features get.

#include <gtest/gtest.h>

#include "accounts/login.hpp"
#include "accounts/refresh.hpp"
#include "signin_fixture.hpp"
#include "testing/testing.hpp"

namespace zorv::accounts {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs renewals on accounts that have been written to the file and read back by a new core, as
// after a restart. Cases call store_steve first, then a renewal, and judge it by the stored
// account, the requests the fake received, the launch log and the events the host was given.
// stored, log_texts and states_shown return copies, so a case can compare values from before and
// after a renewal.
class Renewal : public SignInTest {
protected:
    // Steve, stored and current, with these tokens; then a restart reads them back from the file.
    void store_steve(std::string refresh, std::string access) {
        {
            // The lock lives only in this block, so it is released before core is replaced below;
            // held longer, it could outlive the core it belongs to.
            auto store = core->accounts.lock();
            store->accounts.push_back(microsoft_account("Steve", steve_uuid, std::move(refresh), std::move(access)));
            store->current_name = "Steve";
            ASSERT_TRUE(store->save());
        }
        // From here the case has a different Core object: busy flags set on the earlier one, and
        // references into its store, do not carry over.
        core = app::load_core();
    }
    Account stored(std::string_view name = "Steve") {
        auto store = core->accounts.lock();
        for (const Account& account : store->accounts)
            if (account.name == name) return account;
        // A missing name fails the case but does not end it, since an empty account is returned
        // and the caller's comparisons still run.
        ADD_FAILURE() << "no account " << name;
        return {};
    }
    // Starts the background renewal and waits until it has told the page its outcome.
    void renew_in_background() {
        start_account_refresh(*host, core, services);
        // The 30 s are real time. The 2 s and 6 s pauses between tries do not use them up, because
        // the fixture's pause only records its argument.
        ASSERT_TRUE(zorv::testing::wait_until([&] { return core->jobs.running_count() == 0; }, 30s));
    }
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (const auto& line : core->launch.lock()->lines) out.push_back(line.text);
        return out;
    }
    std::vector<std::string> states_shown() {
        std::vector<std::string> out;
        // Only the first account of each payload is read, so the result speaks for Steve as long
        // as Steve is first in the list.
        for (const auto& [name, payload] : host->events())
            if (name == "accounts-changed") out.push_back(json::parse(payload)["accounts"][0]["state"]);
        return out;
    }
};

TEST_F(Renewal, AFreshTokenIsKeptAfterOneProfileRequest) {
    // 24 h is 86400 s, well over the eight hours (28800 s) a token must still have, so expiry
    // gives no reason to renew.
    store_steve(accepted_refresh_token(), minted_minecraft_token(24 * 3600));
    const Account before = stored();
    renew_in_background();
    // The list is exact: a request to the token endpoint would fail the case. The control calls
    // that prepared the fake are not counted among its requests.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/minecraft/profile", "/texture/Steve"}));
    const Account after = stored();
    EXPECT_EQ(after.state, AccountState::online);
    EXPECT_EQ(after.access_token, before.access_token);
    EXPECT_EQ(after.refresh_token, before.refresh_token);
    // Order and repetition both count here: one "verifying", then "online" in two separate events.
    EXPECT_EQ(states_shown(), (std::vector<std::string>{"verifying", "online", "online"}));
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));
}

TEST_F(Renewal, ATokenNearItsExpiryIsRenewedWithTheRefreshToken) {
    // One hour left is 3600 s against the 28800 s needed, so the token is renewed although it has
    // not expired yet.
    store_steve(accepted_refresh_token(), minted_minecraft_token(3600));
    renew_in_background();
    const auto tokens = fake->requests_to("/oauth20_token.srf");
    ASSERT_EQ(tokens.size(), 1u);
    // The whole form is compared, order of fields included. The client id comes from
    // sign_in_services_at and "stored-refresh" is the default of accepted_refresh_token.
    EXPECT_EQ(tokens[0].body, "client_id=11111111-2222-3333-4444-555555555555&grant_type=refresh_token&refresh_token=stored-refresh");
    // The fake tells which tokens it issued last. Both must be in the store, because the renewal
    // replaces the refresh token together with the access token.
    const json issued = control("GET", "/_control/signin");
    EXPECT_EQ(stored().refresh_token, issued["refreshToken"]);
    EXPECT_EQ(stored().access_token, issued["minecraftToken"]);
    EXPECT_EQ(stored().state, AccountState::online);
}

TEST_F(Renewal, ARevokedRefreshTokenFailsAtOnceAndSaysSoInTheLog) {
    // The fake was never told to accept "revoked", so the token request is refused, which counts
    // as a lasting failure: one request, no pause, no second try.
    store_steve("revoked", minted_minecraft_token(3600));
    const std::string before = zorv::testing::read_file(file);
    renew_in_background();
    EXPECT_EQ(fake->requests_to("/oauth20_token.srf").size(), 1u);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(stored().state, AccountState::failed);
    // The failed state is held in the core only; the account file keeps its bytes, so the failure
    // does not overwrite the stored tokens.
    EXPECT_EQ(zorv::testing::read_file(file), before);
    EXPECT_EQ(log_texts(), std::vector<std::string>{
                               "WARN Microsoft sign-in for Steve could not be renewed: login.credentialsExpired"});
    EXPECT_EQ(states_shown(), (std::vector<std::string>{"verifying", "failed"}));
}

TEST_F(Renewal, PassingFailuresAreTriedThreeTimesThenLeaveTheAccountSignedOut) {
    store_steve(accepted_refresh_token(), minted_minecraft_token(24 * 3600));
    // Stopped only now, because minting the token and registering the refresh token above both
    // need a running fake.
    fake->stop();
    renew_in_background();
    // Three tries have two gaps between them, 2 s and then 6 s.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2s, 6s}));
    // Unlike a refused refresh token, which ends in failed, an unreachable service says nothing
    // about the account, so its state is signedOut.
    EXPECT_EQ(stored().state, AccountState::signedOut);
    const auto lines = log_texts();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared, since the text in the brackets describes the connection error
    // and is not fixed by this case.
    EXPECT_TRUE(lines[0].starts_with("WARN Microsoft sign-in for Steve could not be renewed: login.network (")) << lines[0];
}

TEST_F(Renewal, AServerErrorThenSuccessEndsOnlineAfterOnePause) {
    store_steve(accepted_refresh_token(), minted_minecraft_token(3600));
    // The fault covers the first token request alone: try one gets the 503, the 2 s pause is
    // recorded, and try two succeeds, so the 6 s pause is never reached.
    fake->add_fault(fakes::FaultRule::on("/oauth20_token.srf").only(1).with_status(503, "<html>busy</html>"));
    renew_in_background();
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{2s});
    EXPECT_EQ(stored().state, AccountState::online);
}

TEST_F(Renewal, ARenewalIntoAnotherProfileIsRefusedAndChangesNothing) {
    store_steve(accepted_refresh_token(), minted_minecraft_token(3600));
    // The name stays "Steve" and only the id differs from steve_uuid, so the refusal has to come
    // from comparing ids. Matching by name would let another profile's tokens into this account.
    set_fake({{"profile", {{"id", "00000000000000000000000000000009"}, {"name", "Steve"}}}});
    const std::string before = zorv::testing::read_file(file);
    renew_in_background();
    EXPECT_EQ(stored().state, AccountState::failed);
    EXPECT_EQ(zorv::testing::read_file(file), before);
    EXPECT_EQ(log_texts().at(0), "WARN Microsoft sign-in for Steve could not be renewed: login.accountMismatch (Steve)");
}

TEST_F(Renewal, NothingStartsWithoutAMicrosoftAccountOrWhileTheLoginFlagIsTaken) {
    // The first of three starts that must do nothing: here the store is empty, next it holds only
    // an offline account, and last it has a Microsoft account but the login flag is taken.
    start_account_refresh(*host, core, services);
    {
        auto store = core->accounts.lock();
        ASSERT_TRUE(store->add_offline("Alex"));
    }
    start_account_refresh(*host, core, services);
    store_steve(accepted_refresh_token(), minted_minecraft_token(3600));
    // Set after store_steve, which swaps in a new core; a flag set earlier would sit on the old
    // one and hold nothing back.
    core->busy.set(BusyFlag::login);
    start_account_refresh(*host, core, services);
    EXPECT_EQ(core->jobs.running_count(), 0u);
    // The host is the same through all three starts, so an empty list covers each of them.
    EXPECT_TRUE(host->events().empty());
    EXPECT_EQ(stored().state, AccountState::signedOut);
}

// The token's own "exp" decides, eight hours ahead being enough.
TEST_F(Renewal, TheTokensExpiryDecidesWhetherItIsKept) {
    // One refresh token serves each row that renews. ensure_fresh_sign_in gets no core, so nothing
    // is stored and the rows do not affect each other's input.
    const std::string refresh = accepted_refresh_token();
    // Read from the clock in services, so the expiries below are measured by the same source that
    // the code under test is given.
    const auto now = *services.now();
    const auto token_with = [](const std::string& payload) { return fakes::unsigned_jwt(payload); };
    struct Row {
        std::string token;
        bool kept;
    };
    std::string padded = token_with(R"({"exp":)" + std::to_string(now + 10 * 3600) + "}");
    // The last dot ends the payload, so inserting there puts the "==" at the payload's end and not
    // in the signature.
    padded.insert(padded.rfind('.'), "==");  // a padded payload reads the same
    // The limit is 28800 s. Nine hours (32400 s) is kept and seven (25200 s) is not; the row just
    // above the limit has 5 s to spare, because time passes while earlier rows run. A token whose
    // expiry cannot be read as a positive number is renewed: nine hours given as a string does not
    // count, nor does a payload that is missing, is not JSON or holds a "*".
    const Row rows[] = {
        {padded, true},
        {token_with(R"({"exp":)" + std::to_string(now + 9 * 3600) + "}"), true},
        {token_with(R"({"exp":)" + std::to_string(now + 28'800 + 5) + "}"), true},
        {token_with(R"({"exp":)" + std::to_string(now + 7 * 3600) + "}"), false},
        {token_with(R"({"exp":")" + std::to_string(now + 9 * 3600) + "\"}"), false},
        {token_with(R"({"exp":-1})"), false},
        {token_with(R"({"sub":"x"})"), false},
        {token_with("not json"), false},
        {"eyJhbGciOiJub25lIn0.e30*.sig", false},
        {"no-dots-at-all", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        // The fake would accept the token in each row, so a renewal can only come from how its
        // expiry was read, not from a refusal.
        set_fake({{"acceptMinecraftToken", row.token}});
        fake->clear_faults();
        // The fake's log runs on through the rows, so each row counts only what was added after
        // this point.
        const auto before = fake->requests().size();
        const auto outcome = microsoft::ensure_fresh_sign_in(services, row.token, refresh);
        ASSERT_TRUE(outcome) << outcome.error().code;
        const auto asked = fake->requests().size() - before;
        if (row.kept) {
            // A kept token costs one request, and both tokens come back unchanged.
            EXPECT_EQ(asked, 1u);
            EXPECT_EQ(outcome->access_token, row.token);
            EXPECT_EQ(outcome->refresh_token, refresh);
        } else {
            // A full renewal takes six requests. With one for a kept token, the count alone tells
            // which way was taken.
            EXPECT_EQ(asked, 6u);
            EXPECT_NE(outcome->access_token, row.token);
        }
    }
    // A kept token the profile refuses is renewed; one that gets no answer is not.
    const std::string kept = rows[0].token;
    // Only the first profile request gets the 401, so the one made with the renewed token goes
    // through.
    fake->add_fault(fakes::FaultRule::on("/minecraft/profile").only(1).with_status(401));
    auto outcome = microsoft::ensure_fresh_sign_in(services, kept, refresh);
    ASSERT_TRUE(outcome);
    EXPECT_NE(outcome->access_token, kept);
    // A copy, so the fixture's own services stay intact. Only the Minecraft services move to a
    // port where nothing listens; the other endpoints still point at the running fake.
    microsoft::Services unreachable = services;
    unreachable.endpoints.minecraft_services = "https://127.0.0.1:1";
    outcome = microsoft::ensure_fresh_sign_in(unreachable, kept, refresh);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "login.network");
}

TEST_F(Renewal, BeforeAGameTheSavedSessionServesOnlyWhenAllowedAndOnlyWithoutNetwork) {
    store_steve(accepted_refresh_token(), minted_minecraft_token(3600));
    const Account steve = stored();
    fake->stop();
    // With true, an unreachable service is not an error: the account comes back exactly as it was
    // passed in. The same call with false gives login.network.
    const auto saved = refresh_account_for_game(*host, *core, steve, true, services);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, steve);
    const auto refused = refresh_account_for_game(*host, *core, steve, false, services);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "login.network");
    EXPECT_EQ(stored().state, AccountState::signedOut);
    const auto lines = log_texts();
    // The log holds both calls in order: the first two lines belong to the call that was allowed
    // the saved session, the last to the refused one.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "INFO Refreshing Microsoft account: Steve");
    EXPECT_EQ(lines[1], "WARN Microsoft sign-in is unreachable; starting with the saved session");
    EXPECT_TRUE(lines[3].starts_with("WARN Microsoft sign-in for Steve could not be renewed: login.network")) << lines[3];

    const Account alex{"Alex", "0", "0", "0", AccountKind::offline, AccountState::signedOut};
    // A new host starts with an empty event list. The fake is still stopped and the saved session
    // is not allowed, so the offline account can only come back if no renewal was attempted.
    host = std::make_shared<BrowserHost>(client);
    EXPECT_EQ(refresh_account_for_game(*host, *core, alex, false, services), alex);
    EXPECT_TRUE(host->events().empty());
}

TEST_F(Renewal, BeforeAGameARenewedAccountIsStoredAndReturned) {
    store_steve(accepted_refresh_token(), minted_minecraft_token(3600));
    const auto renewed = refresh_account_for_game(*host, *core, stored(), false, services);
    ASSERT_TRUE(renewed) << renewed.error().code;
    EXPECT_EQ(renewed->state, AccountState::online);
    EXPECT_EQ(renewed->access_token, control("GET", "/_control/signin")["minecraftToken"]);
    // Work may still be running once the account has been returned; waiting for it keeps a job
    // from using the fake and the core while the case is torn down.
    EXPECT_TRUE(zorv::testing::wait_until([&] { return core->jobs.running_count() == 0; }));
}

TEST_F(Renewal, OnlineIdentityIsTheCurrentMicrosoftAccountsOwn) {
    EXPECT_EQ(online_account(*core).error().code, "cape.noAccount");
    {
        auto store = core->accounts.lock();
        ASSERT_TRUE(store->add_offline("Alex"));
    }
    EXPECT_EQ(online_account(*core).error().code, "community.offline");
    // Alex is still in the store when store_steve saves it, so the reloaded core has both accounts
    // with Steve current. The select further down depends on that.
    store_steve("r", "access");
    core->busy.set(BusyFlag::session);
    // A running game blocks the online identity even though the account itself is fine; once the
    // flag is cleared the same account is served.
    EXPECT_EQ(online_account(*core).error().code, "community.gameBusy");
    core->busy.clear(BusyFlag::session);
    const auto online = online_account(*core);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->identity, (OnlineIdentity{"Steve", steve_uuid, "access"}));

    // A sign-in that puts another account in place while online_account waits.
    core->busy.set(BusyFlag::login);
    // Plays the other sign-in. The 300 ms let online_account note Steve and start waiting, and
    // Alex is selected before the flag is cleared so that the waiting call wakes to a changed
    // account.
    std::thread other([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(core->accounts.lock()->select("Alex"));
        core->busy.clear(BusyFlag::login);
    });
    // The account it set out with is no longer current, so the call fails and returns neither
    // Steve's identity nor Alex's.
    EXPECT_EQ(online_account(*core).error().code, "community.unavailable");
    other.join();
    EXPECT_EQ(online_identity(stored("Alex")), std::nullopt);
}

TEST_F(Renewal, AfterARefusedTokenTheAccountIsRenewedOnceQuietly) {
    // By its expiry this token would be kept for hours. refresh_current_account renews all the
    // same, as it is meant for a token a service has already refused.
    store_steve(accepted_refresh_token(), minted_minecraft_token(24 * 3600));
    const auto identity = refresh_current_account(*core, stored(), services);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->access_token, control("GET", "/_control/signin")["minecraftToken"]);
    EXPECT_EQ(fake->requests_to("/oauth20_token.srf").size(), 1u);
    EXPECT_TRUE(host->events().empty());
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));

    // No only() here, so the refusal applies to each token request from now on. The result is
    // nullopt, and the tokens stored by the first renewal stay in the file.
    fake->add_fault(fakes::FaultRule::on("/oauth20_token.srf").with_status(400, R"({"error":"invalid_grant"})"));
    const std::string before = zorv::testing::read_file(file);
    EXPECT_EQ(refresh_current_account(*core, stored(), services), std::nullopt);
    EXPECT_EQ(zorv::testing::read_file(file), before);
}

}  // namespace
}  // namespace zorv::accounts
