// The profile folder, its index and the two profile commands through the real dispatcher.

#include <gtest/gtest.h>

#include <thread>

#include "app/dispatcher.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "profiles/profiles.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::profiles {
namespace {

using nlohmann::json;
using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::write_file;

constexpr std::string_view id_a = "11111111-2222-4333-8444-555555555555";
// Upper case on purpose: hex digits of either case must pass the id check.
constexpr std::string_view id_b = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";

// Writes profile files and the index straight to disk, so tests can set up states the code under
// test would not produce itself, such as broken JSON.
class Profiles : public ::testing::Test {
protected:
    void profile(const std::string& name, const std::string& body) { write_file(profile_dir(root) / name, body); }
    void index(const std::string& body) { write_file(index_path(root), body); }
    json listed() { return json(profiles_json(list_local_profiles(root))); }

    TempDir folder;
    std::filesystem::path root = folder / "root";
};

// A missing folder lists as empty rather than failing. Default.json needs no index entry: it gets
// the fixed id "default" and counts as active while the index names no other.
TEST_F(Profiles, EmptyOrMissingFolder) {
    EXPECT_EQ(listed(), json::array());
    profile("Default.json", R"({"Profile Data":{"Server":"mc.example"}})");
    EXPECT_EQ(listed(), json::parse(R"([{"id":"default","name":"Default","active":true,"default":true,"source":"local","server":"mc.example"}])"));
}

// Default.json comes first, the rest follow without regard to case. Files with broken JSON and
// links to files are listed; other extensions and directories are not. The two spellings of
// default.json need a file system that tells case apart.
TEST_F(Profiles, ListingRules) {
    profile("Default.json", "{}");
    profile("default.json", "{}");
    // Both ".json" endings are removed, giving the name "a". B.JSON is accepted as a profile but
    // keeps its ending, because removal looks for lower case.
    profile("a.json.json", R"({"Profile Data":{"Server":7}})");
    profile("B.JSON", "not json");
    profile("zeta.json", R"({"Profile Data":{"Server":"z"}})");
    profile("beta.json", "{}");
    profile("notes.txt", "{}");
    std::filesystem::create_directories(profile_dir(root) / "dir.json");
    // The index is keyed by file name, so the link does not take over the name or id of
    // zeta.json's entry.
    std::filesystem::create_symlink(profile_dir(root) / "zeta.json", profile_dir(root) / "link.json");
    // The beta entry has no name, so the list falls back to its file name.
    index(json{{"active", std::string(id_a)},
               {"profiles", {{"zeta.json", {{"id", id_a}, {"name", "Zeta Cloud"}, {"sourceId", "cfg-1"}}},
                             {"beta.json", {{"id", id_b}, {"sourceId", "private-backup:9"}}}}}}
              .dump());
    const json list = listed();
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "a", "B.JSON", "beta", "default", "link", "Zeta Cloud"}));
    EXPECT_EQ(list[0]["active"], false);  // the index names another profile
    // One item joins two sources: id, name and origin come from the index, the server from the
    // profile file itself.
    EXPECT_EQ(list[6], json::parse(std::string(R"({"id":")") + std::string(id_a) +
                                   R"(","name":"Zeta Cloud","active":true,"default":false,"source":"community","server":"z"})"));
    EXPECT_EQ(list[3]["source"], "backup");
    EXPECT_EQ(list[4]["id"], "");  // default.json in lower case is an ordinary file
    // A server that is not a string reads as empty.
    EXPECT_EQ(list[1]["server"], "");

    // An active id no profile has: none is active, not even Default.
    index(R"({"active":"99999999-2222-4333-8444-555555555555"})");
    for (const auto& item : listed()) EXPECT_EQ(item["active"], false);
}

TEST_F(Profiles, OversizedProfileLosesOnlyItsServer) {
    // The padding alone is as long as the limit, so the whole file is over it. The JSON is well
    // formed, so the empty server below comes from the size check and not from a parse error.
    profile("big.json", R"({"Profile Data":{"Server":"x"},"pad":")" + std::string(profile_read_limit, 'p') + "\"}");
    const json list = listed();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["server"], "");
    EXPECT_EQ(list[0]["name"], "big");
}

// Other programs' keys, nested values and unknown fields in the index must survive a switch; the
// comparison is with the whole document, not just the key that changed.
TEST_F(Profiles, UseProfileChangesOnlyActive) {
    profile("Default.json", "{}");
    profile("a.json", "{}");
    const std::string before = R"({
  "active": "",
  "extra": {"keep": [1, 2.5, "x", null], "nested": {"z": true}},
  "profiles": {"a.json": {"id": ")" + std::string(id_a) + R"(", "importedStateHash": "", "name": "A", "sourceHash": "ff", "sourceId": "c1", "unknown": 3}},
  "version": 1,
  "zzz": "last"
})";
    index(before);
    ASSERT_TRUE(use_profile(root, id_a));
    json expected = json::parse(before);
    expected["active"] = id_a;
    EXPECT_EQ(json::parse(read_file(index_path(root))), expected);
    // Equality treats 1 and 1.0 as the same number, but their dumps differ, so this also catches a
    // changed number type.
    EXPECT_EQ(json::parse(read_file(index_path(root))).dump(), expected.dump());

    ASSERT_TRUE(use_profile(root, "default"));
    // Choosing the default profile removes the key instead of storing "default".
    expected.erase("active");
    EXPECT_EQ(json::parse(read_file(index_path(root))), expected);
}

TEST_F(Profiles, UseProfileRefusals) {
    // The entry's id matches the first id tried below, yet that one is still refused because it is
    // not a UUID. The other two are a well-formed id that no entry has, and an empty one.
    index(R"({"profiles":{"x.json":{"id":"not-a-uuid"}}})");
    const std::string before = read_file(index_path(root));
    for (const std::string& id : {std::string("not-a-uuid"), std::string(id_b), std::string()}) {
        const auto used = use_profile(root, id);
        ASSERT_FALSE(used) << id;
        EXPECT_EQ(used.error(), app_error("profile.gone"));
    }
    EXPECT_EQ(read_file(index_path(root)), before);

    // "default" without an index creates it.
    std::filesystem::remove(index_path(root));
    ASSERT_TRUE(use_profile(root, "default"));
    EXPECT_EQ(json::parse(read_file(index_path(root))), json({{"version", 1}}));

    // A damaged index is kept aside, never lost, and a new one started.
    for (const std::string& damaged : {std::string("{\"profiles\":"), std::string("[1]"), std::string(R"({"a":1,"a":2})")}) {
        index(damaged);
        ASSERT_TRUE(use_profile(root, "default")) << damaged;
        EXPECT_EQ(json::parse(read_file(index_path(root))), json({{"version", 1}}));
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(index_path(root).parent_path()))
            if (entry.path().filename().string().starts_with("profiles-index.json.damaged-")) kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << damaged;
        EXPECT_EQ(read_file(kept[0]), damaged);
        // Removed so that the next round again expects exactly one kept copy.
        std::filesystem::remove(kept[0]);
    }
    // One that cannot be read is left as it is.
    std::filesystem::remove(index_path(root));
    // A directory in the index's place makes reading fail, which is different from damage: the
    // error names the path, and nothing is moved aside or replaced.
    std::filesystem::create_directory(index_path(root));
    const auto refused = use_profile(root, "default");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), app_error_with_string("store.folder", index_path(root).string()));
    EXPECT_TRUE(std::filesystem::is_directory(index_path(root)));
}

// Half the threads switch the active profile while the other half add entries. Both rewrite the
// whole index, so a read and write that is not covered by the lock could drop another thread's
// entry.
TEST_F(Profiles, ConcurrentChangesOfTheIndexAreNotLost) {
    index(json{{"profiles", {{"a.json", {{"id", id_a}}}}}}.dump());
    constexpr int writers = 8, rounds = 20;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                if (w % 2 == 0) {
                    // Called without holding the lock here, so use_profile has to guard its own
                    // read and write.
                    EXPECT_TRUE(use_profile(root, r % 2 == 0 ? std::string(id_a) : std::string("default")));
                } else {
                    // Another writer of the index (an install): adds its own entry under the lock.
                    const auto held = lock_index(root);
                    json current = read_index(root);
                    // Writer and round make each key unique, so a lower count means a lost entry
                    // and not an overwritten one.
                    current["profiles"]["w" + std::to_string(w) + "-" + std::to_string(r) + ".json"] = {{"id", "x"}};
                    EXPECT_TRUE(write_index(root, current));
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The starting entry plus 4 adding threads times 20 rounds gives 81.
    EXPECT_EQ(index_profiles(read_index(root)).size(), 1u + (writers / 2) * rounds);
    // Finished writes must not leave their temporary files behind.
    for (const auto& entry : std::filesystem::directory_iterator(zorv_dir(root)))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

// Covers the small text checks the index code rests on, with inputs just off the accepted form.
TEST(ProfileText, UuidAndFieldChecks) {
    EXPECT_TRUE(is_uuid_text(id_a));
    EXPECT_TRUE(is_uuid_text(id_b));
    EXPECT_FALSE(is_uuid_text(std::string(id_a).substr(1)));
    EXPECT_FALSE(is_uuid_text(std::string(id_a) + "0"));
    EXPECT_FALSE(is_uuid_text("11111111-2222-4333-8444-55555555555\xC3\xA9"));  // 37 bytes
    // 36 bytes long, so the length check passes and the characters themselves must cause the
    // refusal.
    EXPECT_FALSE(is_uuid_text("1111111\xC3\xA9-2222-4333-8444-55555555555"));
    EXPECT_EQ(json_str_field(json{{"k", "v"}}, "k"), "v");
    EXPECT_EQ(json_str_field(json{{"k", 1}}, "k"), "");
    // A value that is not an object gives an empty string rather than an exception.
    EXPECT_EQ(json_str_field(json::array({"k"}), "k"), "");
    EXPECT_EQ(source_kind(""), "local");
    // The prefix is enough even with nothing after it; without its colon, the text counts as an
    // ordinary community id.
    EXPECT_EQ(source_kind("private-backup:"), "backup");
    EXPECT_EQ(source_kind("private-backu"), "community");
}

// Adds the dispatcher to the folder helpers. The environment variable names the base class's root,
// which is already built by then, so the commands and the helpers work on the same files.
class ProfileCommands : public Profiles {
protected:
    void SetUp() override {
        core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
        dispatcher.emplace(commands::command_table(), app::CommandContext{core, host});
    }
    shell::Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher, name, std::move(args));
    }

    zorv::testing::ScopedEnv game_root_env{"ZORV_GAME_ROOT", root.string()};
    std::shared_ptr<Core> core;
    std::shared_ptr<zorv::testing::TestHost> host = std::make_shared<zorv::testing::TestHost>();
    std::optional<app::Dispatcher> dispatcher;
};

TEST_F(ProfileCommands, ListAndSwitchThroughTheCommands) {
    profile("Default.json", "{}");
    profile("a.json", "{}");
    index(json{{"profiles", {{"a.json", {{"id", id_a}, {"name", "A"}}}}}}.dump());
    const json list = zorv::testing::answer_value(invoke("local_profiles"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["active"], true);

    const json switched = zorv::testing::answer_value(invoke("use_profile", {{"id", id_a}}));
    // The command answers with the refreshed list, so a caller needs no second request to show the
    // switch.
    EXPECT_EQ(switched[0]["active"], false);
    EXPECT_EQ(switched[1]["active"], true);

    EXPECT_EQ(zorv::testing::answer_error(invoke("use_profile", {{"id", id_b}}))["code"], "profile.gone");

    core->busy.set(BusyFlag::session);
    // Taken before the refused call to prove that a running session blocks the write itself and
    // not just the answer.
    const std::string before = read_file(index_path(root));
    EXPECT_EQ(zorv::testing::answer_error(invoke("use_profile", {{"id", "default"}}))["code"], "launch.alreadyRunning");
    EXPECT_EQ(read_file(index_path(root)), before);
    // Listing has no guard.
    EXPECT_EQ(zorv::testing::answer_value(invoke("local_profiles")).size(), 2u);
}

}  // namespace
}  // namespace zorv::profiles
