// The sign-in chain against the fake services over TLS: what each failure answer becomes, the
// exact requests of a renewal, the size cap and the redirect rule.

#include <gtest/gtest.h>

#include <list>

#include "accounts/microsoft/chain.hpp"
#include "signin_fixture.hpp"

namespace zorv::accounts {
namespace {

using nlohmann::json;
using microsoft::refresh_sign_in;

// Commands in this program that renew a sign-in with the built-in services (switching to a
// Microsoft account does) reach a closed local port instead of the real ones.
class NoOutsideSignInServices : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test of the program, so the overrides hold for
    // the tests of other files linked into it as well.
    void SetUp() override {
        for (const char* variable : {"ZORV_TEST_MICROSOFT_URL", "ZORV_TEST_XBOX_USER_URL", "ZORV_TEST_XSTS_URL",
                                     "ZORV_TEST_MINECRAFT_SERVICES_URL", "ZORV_TEST_TEXTURE_URL"})
            overrides_.emplace_back(variable, "https://127.0.0.1:1");
    }
    // Emptying the list destroys the ScopedEnv objects and so ends their overrides.
    void TearDown() override { overrides_.clear(); }

private:
    // A list builds each element in place and never moves it, so ScopedEnv need be neither
    // copyable nor movable. A growing vector would require that.
    std::list<zorv::testing::ScopedEnv> overrides_;
};
// The variable exists only so that the call runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here frees it.
[[maybe_unused]] const auto* const no_outside_services =
    ::testing::AddGlobalTestEnvironment(new NoOutsideSignInServices);

// One address of the fake gives a bad answer while the others work as usual. A row for a later
// address therefore also shows that the steps before it went through.
TEST_F(SignInTest, EachServiceFailureAnswerBecomesItsKey) {
    struct Row {
        const char* path;
        int status;
        std::string body;
        const char* key;
        // None means the error must carry no detail at all. That differs from "", a detail that is
        // present but empty, as expected for the XErr values -1 and 1.5.
        std::optional<std::string> detail;
    };
    // 5 << 20 is 5,242,880 letters, which puts the answer over the cap.
    const std::string big_token(5u << 20, 'a');
    // Being under the cap, this text does reach the parser. Its depth is the point: a reader that
    // recursed once per level could run out of stack, where an ordinary failure is wanted.
    const std::string nested = zorv::testing::nested_arrays(1'500'000);  // 3 MB, under the cap
    // An XErr counts as a number or as digits in a text, and it decides even when the answer is a
    // 200 with a token. Codes without a key of their own become login.xbox.generic with the number
    // as detail, as with 2148916236. Owning the game needs an object in "items" with the exact
    // lower-case name, so "GAME_MINECRAFT", a bare text and the number 5 all count for nothing.
    const Row rows[] = {
        {"/oauth20_token.srf", 400, R"({"error":"invalid_grant","error_description":"x"})", "login.credentialsExpired", {}},
        {"/oauth20_token.srf", 500, "<html>down</html>", "login.failedGeneric", "HTTP 500"},
        {"/oauth20_token.srf", 200, "<html>ok</html>", "login.failedGeneric", {}},
        {"/oauth20_token.srf", 200, R"({"token_type":"bearer"})", "login.failedGeneric", {}},
        // Over the answer cap: read as no document, even though it is valid JSON.
        {"/oauth20_token.srf", 200, R"({"access_token":")" + big_token + R"("})", "login.failedGeneric", {}},
        {"/oauth20_token.srf", 200, nested, "login.failedGeneric", {}},
        {"/user/authenticate", 400, "", "login.failedGeneric", "HTTP 400"},
        {"/xsts/authorize", 401, nested, "login.failedGeneric", "HTTP 401"},
        {"/user/authenticate", 200, "{}", "login.failedGeneric", {}},
        {"/user/authenticate", 403, R"({"XErr":2148916233})", "login.xbox.noProfile", {}},
        {"/xsts/authorize", 401, R"({"Identity":"0","XErr":2148916238,"Message":""})", "login.xbox.family", {}},
        {"/xsts/authorize", 401, R"({"XErr":"2148916233"})", "login.xbox.noProfile", {}},
        {"/xsts/authorize", 401, R"({"XErr":2148916235})", "login.xbox.region", {}},
        {"/xsts/authorize", 401, R"({"XErr":2148916236})", "login.xbox.generic", "2148916236"},
        {"/xsts/authorize", 401, R"({"XErr":-1})", "login.xbox.generic", ""},
        {"/xsts/authorize", 401, R"({"XErr":1.5})", "login.xbox.generic", ""},
        {"/xsts/authorize", 200, R"({"Token":"t","XErr":2148916237})", "login.xbox.generic", "2148916237"},
        {"/xsts/authorize", 200, R"({"Token":"t"})", "login.failedGeneric", {}},
        {"/xsts/authorize", 200, R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":5}]}})", "login.failedGeneric", {}},
        {"/authentication/login_with_xbox", 429, "", "login.failedGeneric", "HTTP 429"},
        {"/entitlements/mcstore", 200, R"({"items":[]})", "login.noOwnership", {}},
        {"/entitlements/mcstore", 200, R"({"items":[{"name":"GAME_MINECRAFT"},"game_minecraft",{"name":5}]})",
         "login.noOwnership", {}},
        {"/entitlements/mcstore", 200, R"({"signature":"x"})", "login.noOwnership", {}},
        {"/minecraft/profile", 404, R"({"path":"/minecraft/profile","errorType":"NOT_FOUND","error":"NOT_FOUND"})",
         "login.failedGeneric", "HTTP 404"},
        {"/minecraft/profile", 200, R"({"id":"5a9c"})", "login.failedGeneric", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.status) + " " + row.body.substr(0, 60));
        // Without this the fault of an earlier row would stay in force and could stop the chain
        // before it reached the address under test.
        fake->clear_faults();
        fake->add_fault(fakes::FaultRule::on(row.path).with_status(row.status, row.body));
        const auto outcome = refresh_sign_in(services, accepted_refresh_token());
        // ASSERT and not EXPECT, because the error may be read only when there is no value.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, row.key);
        EXPECT_EQ(outcome.error().detail, row.detail);
    }
}

TEST_F(SignInTest, AnswersWithoutABodyOrWithoutAListenerAreNetworkFailuresWithoutTheAddress) {
    // The connection is made and then dropped without a status line, unlike the second half of the
    // test, where nobody listens at all.
    fake->add_fault(fakes::FaultRule::on("/xsts/authorize").closing_before_answer());
    auto outcome = refresh_sign_in(services, accepted_refresh_token());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "login.network");

    // Only the copy is pointed at the dead address; the fixture's own services stay as they are.
    microsoft::Services nobody = services;
    // The origin is read while the fake still runs and used after it has stopped, so the port is
    // one that was just given up.
    const std::string origin = fake->https_origin();
    fake->stop();
    nobody.endpoints.microsoft_account = origin;
    // Any token other than "" and "0" will do, as no server is left to judge it.
    outcome = refresh_sign_in(nobody, "stored-refresh");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "login.network");
    ASSERT_TRUE(outcome.error().detail);
    // The detail is shown to the player, so it must not contain the request's address; part of the
    // path is enough to detect that.
    EXPECT_EQ(outcome.error().detail->find("oauth20_token"), std::string::npos) << *outcome.error().detail;
}

// Both "" and "0" stand for no token in a stored account. They are caught before the chain starts,
// with a key that differs from the one for an expired token.
TEST_F(SignInTest, ARefreshTokenThatIsNoneFailsWithoutARequest) {
    for (const char* token : {"", "0"}) {
        const auto outcome = refresh_sign_in(services, token);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, "login.missingCredentials");
    }
    EXPECT_TRUE(fake->requests().empty());
}

// The renewal's requests, byte for byte, and the refresh token it keeps.
TEST_F(SignInTest, ARenewalSendsTheChainsRequestsInOrder) {
    // The space, slash, plus and equals sign are there to test the form encoding of the first
    // request.
    const auto outcome = refresh_sign_in(services, accepted_refresh_token("M.R3 rt/+="));
    ASSERT_TRUE(outcome) << outcome.error().code;
    EXPECT_EQ(outcome->name, "Steve");
    EXPECT_EQ(outcome->profile_id, "5a9c0e7b2f1d4c3e8b6a0d9f1e2c3b4a");
    // The fake tells which tokens it handed out. This control call is not recorded among the
    // requests, or the count of six below would not hold.
    const json issued = control("GET", "/_control/signin");
    // The renewal returns the newly issued refresh token and not the one it was given, so the
    // caller must store it.
    EXPECT_EQ(outcome->refresh_token, issued["refreshToken"]);
    EXPECT_EQ(outcome->access_token, issued["minecraftToken"]);
    // The skin's address is only passed on. The profile is the sixth and last request, so no
    // picture is fetched here.
    EXPECT_EQ(outcome->skin_url, "http://127.0.0.1:" + std::to_string(fake->https_port()) + "/texture/Steve");

    const auto requests = fake->requests();
    // An ASSERT, since the loop uses the number of requests as an index into the six expected
    // entries.
    ASSERT_EQ(requests.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> expected_order = {
        {"POST", "/oauth20_token.srf"},      {"POST", "/user/authenticate"},
        {"POST", "/xsts/authorize"},         {"POST", "/authentication/login_with_xbox"},
        {"GET", "/entitlements/mcstore"},    {"GET", "/minecraft/profile"}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected_order[i].first);
        EXPECT_EQ(requests[i].path, expected_order[i].second);
        EXPECT_EQ(requests[i].header("user-agent"), std::string(net::user_agent));
        EXPECT_EQ(requests[i].header("accept"), "application/json");
    }
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    // The token "M.R3 rt/+=" becomes "M.R3%20rt%2F%2B%3D". A plain "+" would be read as a space by
    // a form decoder, so it has to be escaped.
    EXPECT_EQ(requests[0].body,
              "client_id=11111111-2222-3333-4444-555555555555&grant_type=refresh_token&refresh_token=M.R3%20rt%2F%2B%3D");
    // The fake numbers its tokens in one sequence: Microsoft 2, user 3, XSTS 4. The bodies below
    // thus show that each step sends the token the step before it returned.
    const std::string microsoft_token = "fake-microsoft-2";  // the second token the fake minted
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)" + microsoft_token +
                                    R"(","SiteName":"user.auth.xboxlive.com"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    EXPECT_EQ(requests[2].body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["fake-user-3"]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
    // The user hash "fakehash" and the XSTS token are joined into one text, separated by a
    // semicolon.
    EXPECT_EQ(requests[3].body, R"({"identityToken":"XBL3.0 x=fakehash;fake-xsts-4"})");
    // The last two requests carry the Minecraft token in a header, not in a body.
    EXPECT_EQ(requests[4].header("authorization"), "Bearer " + outcome->access_token);
    EXPECT_EQ(requests[5].header("authorization"), "Bearer " + outcome->access_token);
    EXPECT_EQ(requests[4].body, "");
}

// A service may leave out the refresh token, and the old one then stays valid for the account.
// Both a missing member and the number 7 count as left out.
TEST_F(SignInTest, ATokenAnswerWithoutAStringRefreshTokenKeepsTheOneSent) {
    const std::string sent = accepted_refresh_token();
    // The answers below are injected and their access token was never minted by the fake, so it
    // has to be told to accept it or the next step would fail.
    set_fake({{"acceptMicrosoftToken", "fake-microsoft-kept"}});
    for (const char* answer : {R"({"access_token":"fake-microsoft-kept","refresh_token":7})",
                               R"({"access_token":"fake-microsoft-kept"})"}) {
        fake->clear_faults();
        fake->add_fault(fakes::FaultRule::on("/oauth20_token.srf").only(1).with_status(200, answer));
        const auto outcome = refresh_sign_in(services, sent);
        ASSERT_TRUE(outcome) << outcome.error().code;
        EXPECT_EQ(outcome->refresh_token, sent);
    }
    fake->clear_faults();
    fake->add_fault(fakes::FaultRule::on("/oauth20_token.srf")
                        .only(1)
                        .with_status(200, R"({"access_token":"fake-microsoft-kept","refresh_token":""})"));
    // An empty text is still a string, so it replaces the token sent. Only a missing member or one
    // of another type keeps the old one.
    const auto emptied = refresh_sign_in(services, sent);
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->refresh_token, "");
}

// A chain holds at most five addresses: four redirects within the origin are followed, a fifth
// redirect answer ends it. A token never follows a redirect to another origin.
TEST_F(SignInTest, TokensFollowFourRedirectsOnlyWithinTheirOrigin) {
    const std::string sent = accepted_refresh_token();
    const std::string same = fake->https_origin() + "/oauth20_token.srf";
    // The path is the same, so scheme and port alone make this another origin.
    const std::string other = fake->http_origin() + "/oauth20_token.srf";
    struct Row {
        const char* name;
        std::string to;
        int redirects;
        std::optional<std::string> detail;  // none: the renewal succeeds
        // Each redirect followed adds one request to the first: four redirects make 5. The fifth
        // redirect answer also stops at 5, as it is received but not followed, and a refused
        // origin stops at 1.
        std::size_t requests;               // to the token address
    };
    const Row rows[] = {
        {"one within the origin", same, 1, std::nullopt, 2},
        {"four within the origin", same, 4, std::nullopt, 5},
        {"a fifth", same, 5, "too many redirects", 5},
        {"to another origin", other, 1, "redirect is not allowed", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        // The reset comes first, so the fake must be made to accept a token again. The returned
        // text is not needed, because the call without an argument is the one that produced the
        // token in sent.
        accepted_refresh_token();
        // After the given number of redirects the fake answers normally. Status 307 keeps the
        // method and the body, so a followed redirect posts the token again.
        fake->add_fault(fakes::FaultRule::on("/oauth20_token.srf").only(row.redirects).redirected(row.to, 307));
        const auto outcome = refresh_sign_in(services, sent);
        if (!row.detail) {
            EXPECT_TRUE(outcome) << outcome.error().code;
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().code, "login.network");
            EXPECT_EQ(outcome.error().detail, row.detail);
        }
        EXPECT_EQ(fake->requests_to("/oauth20_token.srf").size(), row.requests);
        // The other origin is plain http, so a single request there would show up by its scheme.
        for (const auto& request : fake->requests()) EXPECT_EQ(request.scheme, "https") << request.path;
    }
}

// A stored "0" is no id, so the names decide, case aside: "Steve" accepts "steve" and refuses
// "Alex". With a real UUID stored only the ids count, dashes and case aside, so "Other" passes
// after a change of name. The last check differs in the final digit alone and fails although the
// names are equal.
TEST(SameProfile, ComparesTheIdWhenTheStoredUuidIsOneAndTheNameOtherwise) {
    const SignIn steve{"steve", "5A9C0E7B2F1D4C3E8B6A0D9F1E2C3B4A", "r", "a", std::nullopt};
    const SignIn alex{"Alex", "00000000000000000000000000000001", "r", "a", std::nullopt};
    using Expected = std::optional<std::pair<std::string, std::string>>;
    // With nothing expected, as in a first sign-in, any profile is accepted.
    EXPECT_TRUE(microsoft::check_same_profile(std::nullopt, alex));
    EXPECT_TRUE(microsoft::check_same_profile(Expected({"Steve", "0"}), steve));
    const auto refused = microsoft::check_same_profile(Expected({"Steve", "0"}), alex);
    ASSERT_FALSE(refused);
    // The detail names the account that was expected, not the one that signed in.
    EXPECT_EQ(refused.error(), app_error_with_detail("login.accountMismatch", "Steve"));
    EXPECT_TRUE(microsoft::check_same_profile(Expected({"Other", "5a9c0e7b-2f1d-4c3e-8b6a-0d9f1e2c3b4a"}), steve));
    EXPECT_FALSE(microsoft::check_same_profile(Expected({"steve", "5a9c0e7b-2f1d-4c3e-8b6a-0d9f1e2c3b4b"}), steve));
}

TEST(AnswerReaders, SkinAndOwnershipFollowTheirFirstMatch) {
    const auto skin = [](const char* text) { return microsoft::active_skin_url(json::parse(text)); };
    EXPECT_EQ(skin(R"({"skins":[{"state":"INACTIVE","url":"a"},{"state":"ACTIVE","url":"b"}]})"), "b");
    // The first active skin decides even if it has no address; the search does not go on to "b".
    EXPECT_EQ(skin(R"({"skins":[{"state":"ACTIVE"},{"state":"ACTIVE","url":"b"}]})"), std::nullopt);
    EXPECT_EQ(skin(R"({"skins":[{"state":"active","url":"a"}]})"), std::nullopt);
    // The number and the object without a state are passed over, and the search goes on to the
    // active one.
    EXPECT_EQ(skin(R"({"skins":[5,{"url":"a"},{"state":"ACTIVE","url":"c"}]})"), "c");
    EXPECT_EQ(skin(R"({"name":"x"})"), std::nullopt);
    EXPECT_TRUE(microsoft::owns_minecraft(json::parse(R"({"items":[{"name":"product_minecraft"}]})")));
    // "items" must be an array. An object with a fitting name inside proves no ownership.
    EXPECT_FALSE(microsoft::owns_minecraft(json::parse(R"({"items":{"name":"game_minecraft"}})")));
}

// The Xbox keys are matched by the prefix "login.xbox." with its final dot, so the bare prefix
// counts and "login.xbox" does not. The other four have to match in full, and network or storage
// failures are left out, as a later attempt may succeed.
TEST(LastingFailures, AreTheFourKeysAndEveryXboxKey) {
    for (const char* key : {"login.noOwnership", "login.accountMismatch", "login.credentialsExpired",
                            "login.missingCredentials", "login.xbox.family", "login.xbox."})
        EXPECT_TRUE(microsoft::is_lasting_sign_in_error(key)) << key;
    for (const char* key : {"login.network", "login.failedGeneric", "account.storageFailure", "login.xbox"})
        EXPECT_FALSE(microsoft::is_lasting_sign_in_error(key)) << key;
}

}  // namespace
}  // namespace zorv::accounts
