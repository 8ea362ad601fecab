// Config installation through the real command, against the fake web API and online service.

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "commands/commands.hpp"
#include "community/session_port.hpp"
#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "profiles/profiles.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

namespace zorv::profiles {
namespace {

using nlohmann::json;
using zorv::fakes::FaultRule;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;

constexpr std::string_view config_id = "c0ffee00-0000-4000-8000-000000000001";

// The text is 36 characters plus the terminator, which fills the buffer exactly. The number lands
// in the first group as eight hex digits: 1 gives 00000001-..., and 1001 gives 000003e9-....
std::string fresh_uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-1111-4222-8333-444455556666", n);
    return text;
}

// Runs the real install_config command against a fake server and a temporary game root. Tests
// check both the command's answer and the files it leaves under root. Members are built in
// declaration order: the folder gives root, and root gives the environment variable that points
// the command at it.
class InstallConfig : public ::testing::Test {
protected:
    // The order matters: the server must be running before its origin can be put in the
    // environment, and the session needs the server too. The dispatcher comes last because its
    // context takes the core and host.
    void SetUp() override {
        auto started = fakes::FakeServices::start(
            {.https = false, .ipv6 = false, .modules = community::testing::online_modules({"community"})});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        web_api.emplace("ZORV_WEB_API_URL", fake->http_origin() + "/api/v1");
        session.emplace(*fake, core);
        dispatcher.emplace(commands::command_table(), app::CommandContext{core, host});
    }
    // Each call uses new ids derived from the counter, so tests can predict them: the first
    // install gets file id fresh_uuid(1) and record id fresh_uuid(1001), the second fresh_uuid(2)
    // and fresh_uuid(1002).
    shell::Reply install(const std::string& kind, const std::string& id, const std::string& title, bool activate = true) {
        ++calls;
        return zorv::testing::invoke_command(*dispatcher, "install_config",
                                             {{"kind", kind}, {"id", id}, {"title", title}, {"activate", activate},
                                              {"fileId", fresh_uuid(calls)}, {"recordId", fresh_uuid(1000 + calls)}});
    }
    // Read from disk on each call, so it shows what the latest command wrote.
    json index() { return json::parse(read_file(index_path(root))); }
    // The error_code overloads make a missing folder count as 0 instead of throwing, which the
    // refusal test relies on when nothing was installed.
    std::size_t profile_files() {
        std::size_t count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(profile_dir(root), error), end; !error && it != end; it.increment(error)) ++count;
        return count;
    }
    // Switches the config body the fake serves. New bytes mean a new source hash, so the next
    // install of the same id is no longer a repeat.
    void set_variant(int variant) {
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(fake->http_origin() + "/_control/community/config-variant");
        request.body = net::json_body({{"variant", variant}});
        ASSERT_TRUE(net::http_client().send(request));
    }

    TempDir folder;
    std::filesystem::path root = folder / "root";
    ScopedEnv game_root_env{"ZORV_GAME_ROOT", root.string()};
    std::unique_ptr<fakes::FakeServices> fake;
    // Optional because the address is known only once the server has started.
    std::optional<ScopedEnv> web_api;
    std::shared_ptr<Core> core = std::make_shared<Core>(config::Config{}, community::testing::test_accounts());
    std::shared_ptr<zorv::testing::TestHost> host = std::make_shared<zorv::testing::TestHost>();
    std::optional<community::testing::OnlineSession> session;
    std::optional<app::Dispatcher> dispatcher;
    int calls = 0;
};

TEST_F(InstallConfig, LibraryConfigInstallsOnceAndAgainWhenChanged) {
    const json first = zorv::testing::answer_value(install("library", std::string(config_id), "Bed Wars"));
    EXPECT_EQ(first["name"], "Bed Wars");
    ASSERT_EQ(first["profiles"].size(), 1u);
    EXPECT_EQ(first["profiles"][0]["active"], true);
    EXPECT_EQ(first["profiles"][0]["source"], "community");

    // The file is named after the file id, while the index keys its entry by file name and stores
    // the record id inside it.
    const json file = json::parse(read_file(profile_dir(root) / (fresh_uuid(1) + ".json")));
    // A library config has its profile data reset: the served icon 7, server mc.x and type 1
    // become 3, empty and 0, and the extra key is dropped.
    EXPECT_EQ(file["Profile Data"], json({{"Icon", 3}, {"Server", ""}, {"Type", 0}}));
    EXPECT_EQ(file["Modules"]["Variant"], 0);
    const json entry = index()["profiles"][fresh_uuid(1) + ".json"];
    EXPECT_EQ(entry["id"], fresh_uuid(1001));
    EXPECT_EQ(entry["sourceId"], config_id);
    EXPECT_EQ(entry["importedStateHash"], "");
    const auto served = fake->requests_to("/api/v1/configs/" + std::string(config_id) + "/download");
    ASSERT_EQ(served.size(), 1u);
    // The hash covers the document as served, before the reset above. nlohmann::json sorts object
    // keys, so this compact dump gives the same text whatever order the keys are written in here.
    EXPECT_EQ(entry["sourceHash"], text::sha256_hex(json({{"Modules", {{"Sprint", {{"enabled", true}}}, {"Variant", 0}}},
                                                          {"Profile Data", {{"Extra", 1}, {"Icon", 7}, {"Server", "mc.x"}, {"Type", 1}}}})
                                                        .dump()));
    EXPECT_EQ(index()["active"], fresh_uuid(1001));

    // The same bytes again: no new file, the first entry active again.
    const json again = zorv::testing::answer_value(install("library", std::string(config_id), "Other title"));
    // The new title is ignored for a repeat; the stored name stays.
    EXPECT_EQ(again["name"], "Bed Wars");
    EXPECT_EQ(profile_files(), 1u);

    set_variant(1);
    const json changed = zorv::testing::answer_value(install("library", std::string(config_id), "bed wars"));
    // Names clash without regard to case, so "bed wars" collides with the existing "Bed Wars" and
    // gets a number while keeping its own spelling.
    EXPECT_EQ(changed["name"], "bed wars (2)");
    EXPECT_EQ(profile_files(), 2u);

    // activate false leaves the active entry.
    set_variant(2);
    const std::string active = index()["active"];
    ASSERT_EQ(install("library", std::string(config_id), "x", false).kind, shell::Reply::Kind::Value);
    EXPECT_EQ(index()["active"], active);
}

// Covers refusals before any request, bad or oversized answers, a server error and a running
// session. The folder is checked once at the end, so a file left by any of these cases would show.
TEST_F(InstallConfig, RefusalsLeaveTheFolderUntouched) {
    const struct {
        std::string kind;
        std::string id;
        std::string code;
        // Whether the id gets as far as a request: "a/b" is refused locally, while "short-id" is
        // sent and refused afterwards.
        bool requested;
    } cases[] = {
        {"Library", std::string(config_id), "profile.invalid", false},
        {"favorite", "not-a-uuid", "community.failed", false},
        {"backup", "x/y", "community.failed", false},
        {"library", "a/b", "community.failed", false},
        {"library", "short-id", "profile.invalid", true},
    };
    for (const auto& c : cases) {
        // Clears the recorded requests, so the check below sees this case alone.
        fake->reset();
        EXPECT_EQ(zorv::testing::answer_error(install(c.kind, c.id, "t"))["code"], c.code) << c.kind << " " << c.id;
        EXPECT_EQ(!fake->requests().empty(), c.requested) << c.id;
    }
    // Valid JSON that is not an object, text that is not JSON, and an object with a repeated key,
    // which a plain parse would accept.
    for (const std::string& body : {std::string("[1]"), std::string("not json"), std::string(R"({"a":1,"a":2})")}) {
        fake->clear_faults();
        fake->add_fault(FaultRule::on("/api/v1/configs/" + std::string(config_id) + "/download").with_status(200, body));
        EXPECT_EQ(zorv::testing::answer_error(install("library", std::string(config_id), "t"))["code"], "profile.invalid");
    }
    fake->clear_faults();
    // The wrapper around the padding is 8 bytes, so the body is 307,193 + 8 = 307,201 bytes, one
    // over 307,200. It is valid JSON, so size alone causes the refusal.
    fake->add_fault(FaultRule::on("/api/v1/configs/" + std::string(config_id) + "/download")
                        .with_status(200, "{\"a\":\"" + std::string(307'200 - 7, 'x') + "\"}"));
    EXPECT_EQ(zorv::testing::answer_error(install("library", std::string(config_id), "t")),
              json({{"code", "community.unavailable"}, {"detail", "answer over its limit"}}));
    // The message in the server's error body becomes the detail of the answer.
    fake->clear_faults();
    fake->add_fault(FaultRule::on("/api/v1/configs/" + std::string(config_id) + "/download")
                        .with_status(503, R"({"message":"down"})"));
    EXPECT_EQ(zorv::testing::answer_error(install("library", std::string(config_id), "t")),
              json({{"code", "community.failed"}, {"detail", "down"}}));

    // With the faults gone, the busy flag is what stops this install.
    fake->clear_faults();
    core->busy.set(BusyFlag::session);
    EXPECT_EQ(zorv::testing::answer_error(install("library", std::string(config_id), "t"))["code"], "launch.alreadyRunning");
    core->busy.clear(BusyFlag::session);
    EXPECT_EQ(profile_files(), 0u);
    EXPECT_FALSE(std::filesystem::exists(index_path(root)));
}

// Unlike a library config, a backup keeps its icon and server. The title here holds nothing but
// spaces and a control character, so the name falls back to "Zorv".
TEST_F(InstallConfig, BackupKeepsItsCheckedProfileData) {
    const json installed = zorv::testing::answer_value(install("backup", std::string(config_id), "  \x01 "));
    EXPECT_EQ(installed["name"], "Zorv");
    EXPECT_EQ(installed["profiles"][0]["source"], "backup");
    EXPECT_EQ(installed["profiles"][0]["server"], "backup.example");
    const json file = json::parse(read_file(profile_dir(root) / (fresh_uuid(1) + ".json")));
    EXPECT_EQ(file["Profile Data"], json({{"Icon", 64}, {"Server", "backup.example"}, {"Type", 0}}));
    // The prefix keeps a backup apart from a library config with the same id, and it is what
    // source_kind reads to report "backup".
    EXPECT_EQ(index()["profiles"][fresh_uuid(1) + ".json"]["sourceId"], "private-backup:" + std::string(config_id));
    const auto sent = fake->requests_to("/v1/community/backups/" + std::string(config_id) + "/download");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].header("authorization")->starts_with("Bearer "));

    const json favorite = zorv::testing::answer_value(install("favorite", std::string(config_id), "Fav"));
    EXPECT_EQ(favorite["name"], "Fav");
}

// Titles are cleaned first, then checked against the names in the index. Control characters are
// removed without leaving a space, and an empty result becomes "Zorv", which is taken here and so
// gets "(2)". "default" is numbered although no entry has it, so that name is reserved. 73 letters
// are cut to 72.
TEST(DisplayName, Table) {
    const json entries = {{"a.json", {{"name", "Bed Wars"}}}, {"b.json", {{"name", "Zorv"}}}};
    const struct {
        std::string title;
        std::string name;
    } cases[] = {
        {"Bed Wars", "Bed Wars (2)"},
        {"BED WARS", "BED WARS (2)"},
        {"  default  ", "default (2)"},
        {" \t\x01 ", "Zorv (2)"},
        {std::string(73, 'n'), std::string(72, 'n')},
        {"Sky\nWars", "SkyWars"},
    };
    for (const auto& c : cases) EXPECT_EQ(unique_display_name(c.title, entries), c.name) << c.title;
}

}  // namespace
}  // namespace zorv::profiles
