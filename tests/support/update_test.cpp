/*
 * Checks the launcher's update check, from the parsing of one feed answer up to whole checks
 * against local fake servers. The plain tests pass values built by feed() and offered() to the
 * parsing, comparing and choosing functions. The two fixtures start a fake service, point the
 * launcher at it through environment overrides, give it the answer to serve, and then run
 * check_for_update with a TestHost and a Core. Results are read from the returned value, from the
 * offer kept in the Core and from the requests the fake recorded. The expected values depend on a
 * running version of 2.0.9 and on linux-x64.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "support/update.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::support {
namespace {

using nlohmann::json;
using zorv::testing::ScopedEnv;

// Has the 64 hex digits that parse_update_info demands; the rows with 63 digits or with the letter
// g are refused.
const std::string digest(64, 'a');

// A complete answer that the parser accepts, so a test can spoil one member and leave the rest
// valid. The download and installer sizes differ (1000 and 2000) to show which of them ends up in
// installerSize.
json feed(std::string version) {
    return {{"latestVersion", std::move(version)},
            {"platform", "linux-x64"},
            {"required", false},
            {"downloadUrl", "https://files.example.net/Zorv.AppImage"},
            {"sha256", digest},
            {"size", 1000},
            {"changelog", {"[ADDED] Faster start"}},
            {"installer", {{"url", "https://files.example.net/Zorv-installer.AppImage"}, {"sha256", digest}, {"size", 2000}}}};
}

TEST(UpdateInfo, ParsesAndRefusesFeeds) {
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> detail;  // none: accepted
    };
    // Starts from a fresh valid answer each time, so a refusal can only come from the one member
    // changed. Indexing by key also adds a member that is not there yet, which the "unknown
    // members" row relies on.
    const auto with = [](const char* key, json value) {
        json answer = feed("2.1.0");
        answer[key] = std::move(value);
        return answer.dump();
    };
    // Absent and null are separate cases for the parser: platform may be either, while a missing
    // size is refused.
    const auto without = [](const char* key) {
        json answer = feed("2.1.0");
        answer.erase(key);
        return answer.dump();
    };
    // Malformed answers share this one detail text; of the rows below, only the platform mismatch
    // has its own.
    const std::string invalid = "Invalid launcher update manifest";
    const Row rows[] = {
        {"valid", feed("2.1.0").dump(), std::nullopt},
        {"platform null", with("platform", nullptr), std::nullopt},
        {"platform absent", without("platform"), std::nullopt},
        {"upper-case digest", with("sha256", std::string(64, 'F')), std::nullopt},
        {"unknown members", with("extra", {1, 2}), std::nullopt},
        {"other platform", with("platform", "linux-arm64"), "Launcher update platform mismatch"},
        {"duplicate member", R"({"latestVersion":"2.1.0","latestVersion":"2.2.0"})", invalid},
        {"not json", "<html>", invalid},
        {"an array", "[]", invalid},
        {"two-part version", with("latestVersion", "2.1"), invalid},
        {"four-part version", with("latestVersion", "2.0.9.1"), invalid},
        {"version with suffix", with("latestVersion", "2.1.0-beta"), invalid},
        {"version with v", with("latestVersion", "v2.1.0"), invalid},
        {"short digest", with("sha256", std::string(63, 'a')), invalid},
        {"digest not hex", with("sha256", std::string(64, 'g')), invalid},
        {"size 0", with("size", 0), invalid},
        {"size missing", without("size"), invalid},
        {"size negative", with("size", -1), invalid},
        {"size a text", with("size", "1000"), invalid},
        {"required a text", with("required", "yes"), invalid},
        {"changelog of numbers", with("changelog", {1}), invalid},
        {"installer a list", with("installer", json::array()), invalid},
        {"installer size a text", with("installer", {{"url", "https://a.example/x"}, {"sha256", digest}, {"size", "1"}}), invalid},
        {"plain http address", with("downloadUrl", "http://files.example.net/Zorv.AppImage"), invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_update_info(row.text);
        if (!row.detail) {
            // An ASSERT, because the next line dereferences the result. The streamed text is
            // evaluated only on failure, so error() is not read for an accepted row.
            ASSERT_TRUE(parsed.has_value()) << parsed.error().detail.value_or("");
            // The feed has no such member: the parser fills in the running version itself.
            EXPECT_EQ(parsed->currentVersion, "2.0.9");
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().code, "update.checkFailed");
            // Compares two optionals, so an error without a detail fails as well as one with the
            // wrong text.
            EXPECT_EQ(parsed.error().detail, row.detail);
        }
    }
}

TEST(UpdateInfo, ComparesVersionsByTheirNumbers) {
    struct Row {
        const char* a;
        const char* b;
        bool greater;
    };
    const Row rows[] = {
        {"2.0.10", "2.0.9", true}, {"2.0.9", "2.0.10", false}, {"2.1", "2.0.9", true},   {"2.0.9", "2.0.9.0", false},
        {"2.0.9.0", "2.0.9", false}, {"2.0.9.1", "2.0.9", true}, {"2.0.9", "2.0.9", false}, {"v3", "2.9.9", true},
        {"2.0.99999999999999999999", "2.0.1", false},  // a run past 64 bits is left out
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " > " + row.b);
        EXPECT_EQ(version_greater(row.a, row.b), row.greater);
    }
    // The channel only breaks ties: at 2.1.0 stable beats beta, but a 2.1.1 beta beats a 2.1.0
    // stable. The order is strict, so an offer does not beat its own equal.
    EXPECT_TRUE(compare_versions("2.1.0", "stable", "2.1.0", "beta"));
    EXPECT_FALSE(compare_versions("2.1.0", "beta", "2.1.0", "stable"));
    EXPECT_FALSE(compare_versions("2.1.0", "stable", "2.1.0", "stable"));
    EXPECT_TRUE(compare_versions("2.1.1", "beta", "2.1.0", "stable"));
}

// Goes through the real parser so that members it fills in, such as currentVersion, are set as in
// a real check. The version has to be one the parser accepts, since the result is dereferenced.
UpdateInfo offered(std::string version, bool beta = false) {
    auto info = parse_update_info(feed(version).dump());
    EXPECT_TRUE(info.has_value());
    // A beta offer has no installer address, only a digest and a size. Its 3000 against the stable
    // 2000 shows later which of the two installerSize was taken from.
    if (beta) {
        info->installer.reset();
        info->installerObject = InstallerObject{digest, 3000};
    }
    return *info;
}

TEST(UpdateInfo, ChoosesTheBestCandidate) {
    // The two errors carry different codes, so a row can tell which source's error came through.
    const AppError stable_down = app_error_with_detail("update.checkFailed", "HTTP 503");
    const AppError beta_denied = app_error("update.betaDenied");
    // Newer than the running version, but an installer of size 0 does not count as a verified one.
    UpdateInfo no_installer = offered("2.2.0");
    no_installer.installer->size = 0;
    // The two last members encode three outcomes: a version means an offer, a code without a
    // version means an error, and neither means success with nothing to offer.
    struct Row {
        const char* name;
        std::vector<SourceAnswer> answers;
        std::optional<std::string> channel_or_code;  // the chosen channel and version, or the error's code
        std::optional<std::string> version;
    };
    // The rows fix the precedence: a newer offer from one source outweighs the other's error, an
    // error outweighs "nothing newer", and of two errors the beta one is returned. A source with
    // neither offer nor error simply had nothing.
    const Row rows[] = {
        {"stable only", {{"stable", offered("2.1.0"), std::nullopt}}, "stable", "2.1.0"},
        {"nothing newer", {{"stable", offered("2.0.9"), std::nullopt}}, std::nullopt, std::nullopt},
        {"beta only", {{"stable", std::nullopt, std::nullopt}, {"beta", offered("2.1.0", true), std::nullopt}}, "beta", "2.1.0"},
        {"both equal: stable", {{"stable", offered("2.1.0"), std::nullopt}, {"beta", offered("2.1.0", true), std::nullopt}},
         "stable", "2.1.0"},
        {"beta newer", {{"stable", offered("2.1.0"), std::nullopt}, {"beta", offered("2.1.1", true), std::nullopt}}, "beta",
         "2.1.1"},
        {"beta error, stable fine", {{"stable", offered("2.1.0"), std::nullopt}, {"beta", std::nullopt, beta_denied}},
         "stable", "2.1.0"},
        {"stable error, beta nothing newer", {{"stable", std::nullopt, stable_down}, {"beta", offered("2.0.9", true), std::nullopt}},
         "update.checkFailed", std::nullopt},
        {"both errors: the beta one", {{"stable", std::nullopt, stable_down}, {"beta", std::nullopt, beta_denied}},
         "update.betaDenied", std::nullopt},
        {"newer without a verified installer", {{"stable", no_installer, std::nullopt}}, "update.checkFailed", std::nullopt},
        {"older without installer is only skipped", {{"stable", offered("2.0.8"), std::nullopt}}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chosen = choose_update(row.answers);
        if (row.version) {
            ASSERT_TRUE(chosen.has_value());
            // Two layers have to be checked before the double dereference: the expected (no error)
            // and the optional inside it (something on offer).
            ASSERT_TRUE(chosen->has_value());
            EXPECT_EQ((*chosen)->channel, row.channel_or_code);
            EXPECT_EQ((*chosen)->latestVersion, row.version);
            // Stays "stable" even when a beta is chosen: channel describes the offer,
            // currentChannel the running launcher.
            EXPECT_EQ((*chosen)->currentChannel, "stable");
            EXPECT_EQ((*chosen)->installerSize, (*chosen)->channel == "beta" ? 3000u : 2000u);
        } else if (row.channel_or_code) {
            ASSERT_FALSE(chosen.has_value());
            EXPECT_EQ(chosen.error().code, row.channel_or_code);
        } else {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(*chosen, std::nullopt);
        }
    }
    // The rows compare only the error's code, so the detail text for a missing installer is
    // checked here.
    const auto missing = choose_update({{"stable", no_installer, std::nullopt}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().detail, "The update does not include a verified installer");
}

// Whole checks against the stable feed alone, served by a fake over plain HTTP. A test calls
// serve() first and check_for_update after it.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {"update"}});
        // A fatal failure in SetUp keeps the test body from running, so the tests can use fake_
        // without checking it.
        ASSERT_TRUE(started.has_value()) << started.error();
        fake_ = std::move(*started);
        // Set only now because the address contains the port, which is known once the fake is
        // running.
        feed_env_.emplace("ZORV_UPDATE_URL", fake_->http_origin() + "/launcher/latest.json");
    }
    // Sets what the feed answers from here on. The assertion only shows that the control request
    // got some HTTP response, as httplib's result is true for any status.
    void serve(const std::string& text) {
        httplib::Client client("127.0.0.1", fake_->http_port());
        ASSERT_TRUE(client.Post("/_control/update/feed", text, "application/json"));
    }
    std::unique_ptr<fakes::FakeServices> fake_;
    // Optional, so it can be set after the fake has started and dropped early by a test that
    // brings its own override.
    std::optional<ScopedEnv> feed_env_;
    testing::TestHost host_;
    Core core_{{}, {}};
};

TEST_F(UpdateCheck, AsksTheStableFeedAndKeepsWhatItFound) {
    json answer = feed("2.1.0");
    answer["installer"]["url"] = fake_->http_origin() + "/launcher/installer.AppImage";
    serve(answer.dump());
    const auto found = check_for_update(host_, core_);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    // Both sides are ordered JSON dumped to text, so the order of the members is checked too. The
    // last four, from currentVersion to installerSize, are not in the served feed; the launcher
    // adds them.
    EXPECT_EQ(update_info_json(**found).dump(),
              nlohmann::ordered_json::parse(R"({"latestVersion":"2.1.0","platform":"linux-x64","required":false,)"
                          R"("downloadUrl":"https://files.example.net/Zorv.AppImage","sha256":")" + digest +
                          R"(","size":1000,"changelog":["[ADDED] Faster start"],"installer":{"url":")" +
                          fake_->http_origin() + R"(/launcher/installer.AppImage","sha256":")" + digest +
                          R"(","size":2000},"currentVersion":"2.0.9","channel":"stable","currentChannel":"stable",)"
                          R"("installerSize":2000})")
                  .dump());
    EXPECT_EQ(update_info_json(**found).begin().key(), "latestVersion");
    // The offer is also kept in the Core, and must equal the one returned.
    ASSERT_NE(core_.update.lock()->found, nullptr);
    EXPECT_EQ(*core_.update.lock()->found, **found);
    const auto asked = fake_->requests_to("/launcher/latest.json");
    ASSERT_EQ(asked.size(), 1u);
    // The feed is told the running version and the platform.
    EXPECT_EQ(asked.front().query, "current=2.0.9&platform=linux-x64");

    // Nothing on offer (204, or only blanks): null, and what was found is gone.
    serve("");
    auto none = check_for_update(host_, core_);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_EQ(core_.update.lock()->found, nullptr);
    serve(" \n\t ");
    none = check_for_update(host_, core_);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt);
}

TEST_F(UpdateCheck, RetriesTheFeedAndReportsItsFailures) {
    serve(feed("2.1.0").dump());
    // The first two requests fail and the third reaches the real feed, so success needs at least
    // three attempts.
    fake_->add_fault(fakes::FaultRule::on("/launcher/latest.json").only(2).with_status(503));
    const auto retried = check_for_update(host_, core_);
    ASSERT_TRUE(retried.has_value());
    EXPECT_TRUE(retried->has_value());

    // Deep nesting could exhaust the stack of a recursive parser; here it must end as an ordinary
    // manifest error. Only one request gets this body and a valid feed stands behind it, so the
    // error also shows that a bad manifest sent with status 200 is not asked for again.
    fake_->add_fault(fakes::FaultRule::on("/launcher/latest.json").only(1).with_status(200, testing::nested_arrays(1'500'000)));
    const auto nested = check_for_update(host_, core_);
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().detail, "Invalid launcher update manifest");

    // Without a limit every attempt fails, and the status then becomes the error's detail.
    fake_->add_fault(fakes::FaultRule::on("/launcher/latest.json").with_status(503));
    const auto down = check_for_update(host_, core_);
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(down.error().code, "update.checkFailed");
    EXPECT_EQ(down.error().detail, "HTTP 503");
    // Needed before the next case, where a remaining 503 would hide the platform mismatch.
    fake_->clear_faults();

    json platform = feed("2.1.0");
    platform["platform"] = "linux-arm64";
    serve(platform.dump());
    const auto mismatch = check_for_update(host_, core_);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().detail, "Launcher update platform mismatch");
}

TEST_F(UpdateCheck, AddsItsQueryToAnOverrideThatHasOne) {
    // Removes the fixture's override first. The local ones below are destroyed in reverse order,
    // so each is undone before the one it covers.
    feed_env_.reset();
    ScopedEnv with_query("ZORV_UPDATE_URL", "https://files.example.net/latest.json?ring=2");
    // The address already has a query, so the launcher's own parameters are joined with "&"
    // instead of "?".
    EXPECT_EQ(stable_feed_url(), "https://files.example.net/latest.json?ring=2&current=2.0.9&platform=linux-x64");
    // An override of blanks counts as none, and the built-in address is used.
    ScopedEnv blank("ZORV_UPDATE_URL", "  ");
    EXPECT_EQ(stable_feed_url(), "https://files.zorvclient.net/launcher/next/linux-x64/latest.json?current=2.0.9&platform=linux-x64");
    // An address with an unsupported scheme surfaces as a normal check error with a detail.
    ScopedEnv refused("ZORV_UPDATE_URL", "ftp://files.example.net/latest.json");
    const auto failed = check_for_update(host_, core_);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, "update.checkFailed");
    EXPECT_TRUE(failed.error().detail.has_value());
}

}  // namespace
}  // namespace zorv::support

namespace zorv::support {
namespace {

// The beta step against the fake beta and session services over HTTPS, with the account's
// Minecraft sign-in out of reach (its saved session goes on).
class BetaUpdateCheck : public ::testing::Test {
protected:
    static constexpr std::string_view token = "eyJhbGciOiJub25lIn0.eyJleHAiOjQxMDI0NDQ4MDB9.c2ln";  // exp in 2100
    // Upper case with dashes on purpose: the offer's accountKey must come out in lower case
    // without them.
    static constexpr std::string_view uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = true, .ipv6 = false, .modules = {"update", "beta", "session"}});
        ASSERT_TRUE(started.has_value()) << started.error();
        fake_ = std::move(*started);
        // The fake's HTTPS certificate comes from its own authority, so the file has to exist
        // before a client is pointed at it.
        testing::write_file(tmp_ / "ca.pem", fake_->ca_pem());
        // The data root lies in the temporary folder, which keeps the test away from a real
        // launcher's data. The stable feed stays on HTTP, while the beta and session addresses use
        // HTTPS.
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"ZORV_UPDATE_URL", fake_->http_origin() + "/launcher/latest.json"},
                 {"ZORV_DATA_ROOT", (tmp_ / "data").string()},
                 {"ZORV_TEST_CA_FILE", (tmp_ / "ca.pem").string()},
                 {"ZORV_TEST_BETA_URL", fake_->https_origin() + "/"},
                 {"ZORV_TEST_SESSION_JOIN_URL", fake_->https_origin() + "/session/minecraft/join"},
                 {"ZORV_TEST_MINECRAFT_SERVICES_URL", fake_->http_origin()}})
            env_.push_back(std::make_unique<ScopedEnv>(name, value));
        // A dropped connection says nothing about the token, unlike a refusal, so the check
        // carries on with the saved one.
        fake_->add_fault(fakes::FaultRule::on("/minecraft/profile").closing_before_answer());

        accounts::Account steve;
        steve.name = "Steve";
        steve.uuid = std::string(uuid);
        steve.access_token = std::string(token);
        steve.refresh_token = "refresh";
        steve.kind = accounts::AccountKind::microsoft;
        {
            // The block ends this guard before the config is locked. current_name must match the
            // account's name, as it picks the account the beta step uses.
            auto store = core_.accounts.lock();
            store->accounts.push_back(steve);
            store->current_name = "Steve";
        }
        // Makes the check ask the beta source as well as the stable feed.
        core_.config.lock()->launcherChannel = "beta";
        httplib::Client client("127.0.0.1", fake_->http_port());
        // The manifest gives this digest in upper case at its top level and in lower case in the
        // address and installerObject. The offer is still accepted, so the case of the digits must
        // not matter.
        sha_ = std::string(64, 'c');
        const json manifest = {{"latestVersion", "2.2.0"},
                               {"required", false},
                               {"downloadUrl", fake_->https_origin() + "/v1/beta/launcher/installers/sha256/" + sha_ + ".AppImage"},
                               {"sha256", std::string(64, 'C')},
                               {"size", 3000},
                               {"installerObject", {{"sha256", sha_}, {"size", 3000}}}};
        // The fake gets the same name, uuid and token as the saved account, so that it recognises
        // the launcher's sign-in.
        const json settings = {{"accounts", {{{"name", "Steve"}, {"uuid", uuid}, {"accessToken", token}}}},
                               {"launcherManifest", manifest}};
        ASSERT_TRUE(client.Post("/_control/beta", settings.dump(), "application/json"));
    }

    // Declared first and so destroyed last: the folder outlives the overrides, host and core that
    // use paths in it.
    testing::TempDir tmp_;
    std::unique_ptr<fakes::FakeServices> fake_;
    // Held by pointer so that the vector can grow without moving an override.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    testing::TestHost host_;
    Core core_{{}, {}};
    std::string sha_;
};

TEST_F(BetaUpdateCheck, OffersTheBetaManifestForTheSignedInAccountAndRefusesAnOfflineOne) {
    const auto found = check_for_update(host_, core_);
    ASSERT_TRUE(found.has_value()) << found.error().code << " " << found.error().detail.value_or("");
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->latestVersion, "2.2.0");
    EXPECT_EQ((*found)->channel, "beta");
    EXPECT_EQ((*found)->installerSize, 3000u);
    EXPECT_EQ((*found)->accountKey, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    EXPECT_EQ(update_info_json(**found)["installer"], nullptr) << "the beta installer's address is derived, never sent";
    ASSERT_NE(core_.update.lock()->found, nullptr);
    EXPECT_FALSE(core_.busy.is_set(BusyFlag::login)) << "the beta step gives the login flag back";
    const auto asked = fake_->requests_to("/v1/beta/launcher/linux-x64/manifest");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().scheme, "https");
    EXPECT_TRUE(asked.front().header("authorization").value_or("").starts_with("Bearer "));

    // A sign-in running elsewhere holds the login flag: the check waits, then asks once it is free.
    core_.busy.set(BusyFlag::login);
    auto waiting = std::async(std::launch::async, [this] { return check_for_update(host_, core_); });
    // An EXPECT, not an ASSERT: leaving the test here would destroy the future, whose destructor
    // waits for the check while the flag is still set.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait on a check that is itself waiting for
    // this flag.
    core_.busy.clear(BusyFlag::login);
    ASSERT_TRUE(waiting.get().has_value());
    // One request from the first check and one from this one.
    EXPECT_EQ(fake_->requests_to("/v1/beta/launcher/linux-x64/manifest").size(), 2u);

    {
        // The guard ends with the block, before the next check reads the account.
        auto store = core_.accounts.lock();
        store->accounts.front().kind = accounts::AccountKind::offline;
    }
    const auto denied = check_for_update(host_, core_);
    ASSERT_FALSE(denied.has_value());
    // An offline account has no right to the beta, and with no newer stable offer that error
    // becomes the result of the whole check.
    EXPECT_EQ(denied.error().code, "update.betaDenied");
    // The failed check also drops the offer kept by the successful ones before it.
    EXPECT_EQ(core_.update.lock()->found, nullptr);
    EXPECT_FALSE(core_.busy.is_set(BusyFlag::login));
}

}  // namespace
}  // namespace zorv::support
