/*
 * Gives each test running fake services, a small generated release and an access that talks to
 * them. The setup order matters: the fakes must be up before a control request can reach them, the
 * release must exist on disk before the service is pointed at it, and the access comes last
 * because it needs the account and the fake's origin. Tests then compare what arrives through the
 * access with the parsed manifest and the object files on disk.
 */
#pragma once

// A fresh fake beta service and session service per test, serving the tiny generated release as
// the beta one, and a signed-in account the fake admits.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/accounts.hpp"
#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"
#include "game/beta/beta.hpp"
#include "game/fake_fixture.hpp"
#include "game/manifest/manifest.hpp"
#include "net/net.hpp"
#include "testing/testing.hpp"

namespace zorv::game {

// The monotonic clock a test moves by hand.
class TestClock {
public:
    // The returned function holds a pointer to this clock, so the clock must outlive whatever
    // holds the function. In the fixture below the clock is declared before the access and is
    // therefore destroyed after it.
    [[nodiscard]] MonotonicClock function() {
        return [this] {
            std::lock_guard lock(mutex_);
            return at_;
        };
    }
    void advance(std::chrono::milliseconds duration) {
        std::lock_guard lock(mutex_);
        at_ += duration;
    }

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point at_ = std::chrono::steady_clock::now();
};

class BetaTest : public FakeServicesTest {
protected:
    static constexpr std::string_view manifest_path = "/v1/beta/linux-x64/manifest";
    static constexpr std::string_view access_token = "mc-access-token-5f0c9e1a";

    void SetUp() override {
        fakes::FakeOptions options;
        options.ipv6 = false;
        // An ASSERT only leaves the function it stands in. The wrapper makes SetUp stop too,
        // instead of going on without a running fake.
        ASSERT_NO_FATAL_FAILURE(start_fakes(options));

        account.name = "Steve";
        account.uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";  // the launcher sends it compacted
        account.access_token = std::string(access_token);
        account.kind = accounts::AccountKind::microsoft;
        // The extra pair of braces makes "accounts" an array with one object in it. The bearer
        // lifetime of 600000 ms is ten minutes.
        configure({{"accounts", {{{"name", account.name}, {"uuid", account.uuid}, {"accessToken", access_token}}}},
                   {"bearerTtlMs", 600000}});

        fakes::ReleaseOptions release;
        release.channel = "beta-runtime";
        auto generated = fakes::generate_release(folder / "release", release);
        ASSERT_TRUE(generated) << generated.error();
        ASSERT_EQ(control("POST", "/_control/beta/release", {{"dir", (folder / "release").string()}}).status, 200);
        auto parsed = manifest_from_json(testing::read_file(folder / "release" / "manifest.json"));
        ASSERT_TRUE(parsed) << parsed.error();
        release_manifest = std::move(*parsed);

        access = make_access();
        ASSERT_TRUE(access);
    }

    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // null is returned; SetUp then stops on the null. A test may call this again for a second
    // access on the same account and clock.
    [[nodiscard]] std::shared_ptr<BetaAccess> make_access() {
        auto made = beta::beta_http_client(account, fake->http_origin() + "/",
                                           fake->http_origin() + "/session/minecraft/join", {clock.function()});
        EXPECT_TRUE(made) << fmt_game_task_error(made.error());
        return made ? std::move(*made) : nullptr;
    }

    void configure(const nlohmann::json& settings) { ASSERT_EQ(control("POST", "/_control/beta", settings).status, 200); }

    // {"challengesIssued","grantsIssued","joins","tickets","bearers","manifestSha256"}
    [[nodiscard]] nlohmann::json service_state() { return nlohmann::json::parse(control("GET", "/_control/beta").body); }

    [[nodiscard]] std::string address(std::string_view path) const { return fake->http_origin() + std::string(path); }

    // The reference points into release_manifest and holds only while that is not replaced.
    [[nodiscard]] const ManifestFile& release_file(std::string_view path) const {
        for (const auto& entry : release_manifest.files)
            if (entry.path == path) return entry;
        throw std::runtime_error("no such file in the tiny release: " + std::string(path));
    }
    // The first two digits of the hash name a folder: a hash starting with "ab12" is served under
    // "ab/ab12...".
    [[nodiscard]] std::string file_path(std::string_view path) const {
        const std::string& sha = release_file(path).sha256;
        return "/v1/beta/files/game/objects/sha256/" + sha.substr(0, 2) + "/" + sha;
    }
    // Reads the object straight from the release folder, so the expected bytes do not pass through
    // the service.
    [[nodiscard]] std::string content(std::string_view path) const {
        const std::string& sha = release_file(path).sha256;
        return testing::read_file(folder / "release" / "objects" / sha.substr(0, 2) / sha);
    }

    // The beta manifest, read through the access into memory.
    GameTaskResult<beta::BetaBody> get_manifest(BetaAccess& through) {
        return beta::beta_get_body(through, address(manifest_path), max_manifest_bytes);
    }

    [[nodiscard]] std::size_t requests_to(std::string_view path) const { return fake->requests_to(path).size(); }

    accounts::Account account;
    Manifest release_manifest;  // as generated, before the service moves its addresses
    TestClock clock;
    std::shared_ptr<BetaAccess> access;
};

}  // namespace zorv::game
