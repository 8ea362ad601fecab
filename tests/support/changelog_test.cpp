/*
 * Runs the changelog feed reader against a local fake HTTP service and checks both the parsed
 * entries and the error codes. Each fixture test starts its own fake and joins a path to its plain
 * HTTP origin. Fault rules added to that fake change what later requests receive, and its request
 * log shows how often the reader tried. The address test needs no server, just one environment
 * variable.
 */
#include <gtest/gtest.h>

#include "fakes/fake_services.hpp"
#include "net/net.hpp"
#include "support/changelog.hpp"
#include "testing/testing.hpp"

namespace zorv::support {
namespace {

using zorv::testing::ScopedEnv;

class Changelog : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {"changelog"}});
        ASSERT_TRUE(started.has_value()) << started.error();
        // A failed start returns from SetUp above, and googletest then skips the test body, so
        // fetch does not dereference an empty fake_.
        fake_ = std::move(*started);
    }
    Result<std::vector<ChangelogEntry>> fetch(const std::string& path) {
        return fetch_changelog(net::http_client(), fake_->http_origin() + path);
    }
    std::unique_ptr<fakes::FakeServices> fake_;
};

TEST_F(Changelog, KeepsWellFormedEntriesInTheFeedsOrder) {
    struct Row {
        const char* path;
        std::vector<ChangelogEntry> entries;
    };
    // An empty list counts as success with no entries, not as a failure.
    const Row rows[] = {
        {"/changelog-next.json", {{"add", "Faster start"}, {"remove", "Old menu"}, {"fix", "Crash on exit"}}},
        {"/changelog/odd-types.json",
         {{"fix", "a"}, {"fix", "b"}, {"fix", "c"}, {"fix", "d"}, {"fix", "e"}, {"remove", "f"}, {"add", "g"}}},
        {"/changelog/empty.json", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto entries = fetch(row.path);
        ASSERT_TRUE(entries.has_value()) << entries.error().code;
        EXPECT_EQ(*entries, row.entries);
    }
    EXPECT_EQ(changelog_json({{"add", "A"}}).dump(), R"([{"type":"add","text":"A"}])");
}

TEST_F(Changelog, FailsForAnotherDocumentOrAnUnreachableFeed) {
    struct Row {
        const char* path;
        std::optional<std::string> detail;
    };
    const Row rows[] = {
        {"/changelog/root-array.json", std::nullopt},
        {"/changelog/object-list.json", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto entries = fetch(row.path);
        ASSERT_FALSE(entries.has_value());
        EXPECT_EQ(entries.error().code, "changelog.failed");
        EXPECT_EQ(entries.error().detail, row.detail);
    }
    // Status 200 makes the body alone the cause of failure. A retry would get the normal feed, as
    // the rule covers one request.
    fake_->add_fault(fakes::FaultRule::on("/changelog-next.json").only(1).with_status(200, testing::nested_arrays(1'500'000)));
    const auto nested = fetch("/changelog-next.json");
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error(), app_error("changelog.failed"));

    fake_->add_fault(fakes::FaultRule::on("/changelog-next.json").with_status(503));
    const auto down = fetch("/changelog-next.json");
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(down.error().code, "changelog.failed");
    EXPECT_TRUE(down.error().detail.has_value());
    // One request for the nested body plus three attempts against the lasting 503 make 4.
    EXPECT_EQ(fake_->requests_to("/changelog-next.json").size(), 4u);
}

TEST_F(Changelog, RetriesAPassingFailure) {
    // Two 503 answers, then the real feed on the third attempt.
    fake_->add_fault(fakes::FaultRule::on("/changelog-next.json").only(2).with_status(503));
    const auto entries = fetch("/changelog-next.json");
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 3u);
    EXPECT_EQ(fake_->requests_to("/changelog-next.json").size(), 3u);
}

TEST(ChangelogAddress, BlankOverrideMeansTheBuiltInFeed) {
    {
        ScopedEnv blank("ZORV_CHANGELOG_URL", " \t ");
        EXPECT_EQ(changelog_url(), "https://files.zorvclient.net/changelog-next.json");
    }
    // Spaces around a set address are trimmed.
    ScopedEnv set("ZORV_CHANGELOG_URL", " http://127.0.0.1:9/c.json ");
    EXPECT_EQ(changelog_url(), "http://127.0.0.1:9/c.json");
}

}  // namespace
}  // namespace zorv::support
