// The launcher's own stores when their file is damaged or cannot be read: a change never writes
// over what it could not read, and a damaged file is kept aside before a fresh store starts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "capes/game_file.hpp"
#include "capes/view.hpp"
#include "commands/commands.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "fs/store.hpp"
#include "launch/session/history.hpp"
#include "music/favorites.hpp"
#include "profiles/profiles.hpp"
#include "skins/library.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::commands {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// What a change of a store answered: none when it succeeded, else its error code.
using Outcome = std::optional<std::string>;

Outcome outcome_of(const shell::Reply& reply) {
    if (reply.kind == shell::Reply::Kind::Value) return std::nullopt;
    return json::parse(reply.body, nullptr, false).value("code", reply.body);
}

std::string opaque_skin() {
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 90);
    for (std::size_t at = 3; at < pixels.size(); at += 4) pixels[at] = 255;
    return *skins::encode_png(skins::Picture{64, 64, std::move(pixels)});
}

// What is at a path, to tell it was left as it was.
std::string what_is_at(const stdfs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    if (S_ISDIR(info.st_mode)) return "folder holding " + std::to_string(std::distance(stdfs::directory_iterator(path), {}));
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISLNK(info.st_mode)) return "link to " + stdfs::read_symlink(path).string();
    return "file of " + std::to_string(info.st_size);
}

// What a player, a crash or another program may leave where a store or a shared file belongs.
enum class Put { damaged, too_large, folder, fifo, link_loop, link_to_nothing };

// Puts it there: `damaged` is the damaged file's bytes, `too_large` the (sparse) size of the one
// beyond the limit.
void put_at(const stdfs::path& path, Put put, const std::string& damaged, std::uintmax_t too_large) {
    stdfs::create_directories(path.parent_path());
    switch (put) {
        case Put::damaged: write_file(path, damaged); break;
        case Put::too_large:
            write_file(path, "x");
            stdfs::resize_file(path, too_large);
            break;
        case Put::folder: write_file(path / "kept", "player's"); break;
        case Put::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case Put::link_loop: stdfs::create_symlink(path.filename(), path); break;
        // A link to a drive that is not mounted.
        case Put::link_to_nothing: stdfs::create_symlink(path.parent_path().parent_path() / "unmounted" / path.filename(), path); break;
    }
}

std::vector<stdfs::path> kept_aside(const stdfs::path& path) {
    std::vector<stdfs::path> kept;
    std::error_code error;
    for (const auto& entry : stdfs::directory_iterator(path.parent_path(), error))
        if (entry.path().filename().string().starts_with(path.filename().string() + ".damaged-")) kept.push_back(entry.path());
    return kept;
}

class Stores : public ::testing::Test {
protected:
    void SetUp() override {
        fs::set_store_warning_sink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            warnings_.emplace_back(line);
        });
    }
    void TearDown() override { fs::set_store_warning_sink({}); }

    shell::Reply invoke(const std::string& name, json args) {
        return zorv::testing::invoke_command(dispatcher_, name, std::move(args));
    }
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

    TempDir folder_;
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    ScopedEnv game_root_{"ZORV_GAME_ROOT", (folder_ / "root").string()};
    std::shared_ptr<zorv::testing::TestHost> host_ = std::make_shared<zorv::testing::TestHost>();
    std::shared_ptr<Core> core_ = app::load_core();
    app::Dispatcher dispatcher_{command_table(), app::CommandContext{core_, host_}};
    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

TEST_F(Stores, AFileThatCannotBeReadIsNeverWrittenOverAndADamagedOneIsKeptAside) {
    const stdfs::path root = folder_ / "root";
    const accounts::Account account{.name = "Alex", .uuid = "0b5e1b8e3f7a4c1e9d556a3e4f1c2b7d",
                                    .kind = accounts::AccountKind::microsoft};
    capes::CapesView view;
    view.mode = capes::ViewMode::library;

    struct Store {
        const char* name;
        stdfs::path path;
        std::string damaged;                    // reads, but the store can't use it
        std::function<Outcome()> change;
        std::optional<std::string> refusal;     // the change's error for a file it can't read; none: silent
        std::function<bool(const std::string&)> is_fresh;  // the new file after a damaged one
    };
    const auto is_json_object = [](const std::string& text) {
        const auto value = text::parse_json_strict(text);
        return value && value->is_object();
    };
    const Store stores[] = {
        {"settings", config::config_file_path(), "{\"memoryGb\": 3,",
         [&] { return outcome_of(invoke("save_config", {{"config", config::Config::defaults().to_json()}})); },
         "config.saveFailed", [](const std::string& text) { return config::parse_config(text).has_value(); }},
        {"skins index", skins::skins_index_path(), R"([{"id": 1}])",
         [&] {
             return outcome_of(invoke("skin_add", {{"name", "One"}, {"pngBase64", text::base64_encode(opaque_skin())},
                                                   {"slim", nullptr}}));
         },
         "skin.saveFailed", [](const std::string& text) { return skins::parse_skins_index(text).has_value(); }},
        {"favourites", music::data_json_path(root), "[\"Favorite Musics\"]",
         [&] { return outcome_of(invoke("music_favorite", {{"name", "song"}, {"on", true}})); }, "music.saveFailed",
         is_json_object},
        {"profiles index", profiles::index_path(root), "\"profiles\"",
         [&] { return outcome_of(invoke("use_profile", {{"id", "default"}})); }, "profile.writeFailed", is_json_object},
        {"capes cache", capes::capes_view_cache_path(capes::account_cape_uuid(account)), "{\"mode\": 7}",
         [&] {
             capes::store_capes_view(*core_, account, view);
             return Outcome();
         },
         std::nullopt, [](const std::string& text) { return capes::read_capes_view(text).has_value(); }},
        {"play history", launch::history::play_history_path(), "{\"endedAt\":1,\"seconds\":40}\n\xFF\n",
         [&] {
             const auto added = launch::history::append_played(2, 35, {}, false);
             return added ? Outcome() : Outcome(added.error().message());
         },
         "", [](const std::string& text) { return text::is_valid_utf8(text) && text.ends_with("\n"); }},
    };

    const std::pair<Put, const char*> cases[] = {{Put::damaged, "damaged"},
                                                 {Put::too_large, "too large"},
                                                 {Put::folder, "a folder"},
                                                 {Put::fifo, "a FIFO"},
                                                 {Put::link_loop, "a link to itself"},
                                                 {Put::link_to_nothing, "a link to a drive not mounted"}};

    for (const Store& store : stores) {
        for (const auto& [put, what] : cases) {
            SCOPED_TRACE(std::string(store.name) + ", " + what);
            std::error_code ignored;
            stdfs::remove_all(store.path.parent_path(), ignored);
            // Sparse, and beyond every store's limit.
            put_at(store.path, put, store.damaged, std::uintmax_t{65} << 20);
            const std::string before = what_is_at(store.path);
            const std::size_t warned = warnings().size();

            const Outcome outcome = store.change();

            if (put == Put::damaged) {
                EXPECT_EQ(outcome, std::nullopt);
                const auto kept = kept_aside(store.path);
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_EQ(read_file(kept[0]), store.damaged);
                EXPECT_TRUE(store.is_fresh(read_file(store.path))) << read_file(store.path);
                ASSERT_EQ(warnings().size(), warned + 1);
                EXPECT_NE(warnings().back().find(kept[0].filename().string()), std::string::npos) << warnings().back();
                continue;
            }
            if (store.refusal && store.refusal->empty()) {
                EXPECT_NE(outcome, std::nullopt);
            } else {
                EXPECT_EQ(outcome, store.refusal);
            }
            EXPECT_EQ(what_is_at(store.path), before);
            EXPECT_TRUE(kept_aside(store.path).empty());
            EXPECT_EQ(warnings().size(), warned);
        }
    }
}

// The files the game reads too are never set aside: what the launcher can't read or use there is
// refused and left as it is, a player's link to a drive that is not mounted included.
TEST_F(Stores, FilesSharedWithTheGameAreRefusedAndLeftAsTheyAre) {
    const stdfs::path root = folder_ / "root";
    // A list the game wrote: "servers", one server, and what the game keeps beside it.
    using namespace std::string_literals;
    const std::string list = "\x0A\0\0"s + "\x09\0\x07servers\x0A\0\0\0\x01"s +  // root, "servers": 1 Compound
                             "\x08\0\x02ip\0\x09"s + "a.example"s + "\0"s +      // "ip", end of the server
                             "\0"s;                                              // end of the root
    struct Shared {
        const char* name;
        stdfs::path path;
        std::vector<std::pair<const char*, std::string>> damaged;  // none: any bytes are this file's form
        std::function<Outcome()> change;
        std::string refusal;
    };
    const Shared files[] = {
        {"servers.dat", root / "game" / "servers.dat",
         {{"gzip", std::string("\x1F\x8B\x08\0", 4)},
          {"text after the list", list + std::string(4100, 't')},
          {"zeros after the list", list + std::string(64 * 1024, '\0')}},
         [&] { return outcome_of(invoke("server_add", {{"name", "A"}, {"address", "a.example.test"}})); },
         "server.saveFailed"},
        {"options.txt", root / "game" / "options.txt", {},
         [&] { return outcome_of(invoke("pack_use", {{"pack", nullptr}})); }, "packs.saveFailed"},
        {"cape selections", root / "game" / "zorv" / "cape-selections.properties", {},
         [&] {
             const auto written = capes::write_cape_selection(root, "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d", "official");
             return written ? Outcome() : Outcome("refused");
         },
         "refused"},
    };
    for (const Shared& file : files) {
        std::vector<std::tuple<Put, std::string, std::string>> cases;  // what, its name, damaged bytes
        for (const auto& [what, bytes] : file.damaged) cases.emplace_back(Put::damaged, what, bytes);
        cases.emplace_back(Put::too_large, "too large", "");
        cases.emplace_back(Put::folder, "a folder", "");
        cases.emplace_back(Put::fifo, "a FIFO", "");
        cases.emplace_back(Put::link_loop, "a link to itself", "");
        cases.emplace_back(Put::link_to_nothing, "a link to a drive not mounted", "");
        for (const auto& [put, what, bytes] : cases) {
            SCOPED_TRACE(std::string(file.name) + ", " + what);
            std::error_code ignored;
            stdfs::remove_all(file.path, ignored);
            put_at(file.path, put, bytes, std::uintmax_t{300} << 20);
            const std::string before = what_is_at(file.path);
            EXPECT_EQ(file.change(), file.refusal);
            EXPECT_EQ(what_is_at(file.path), before);
            if (put == Put::damaged) {
                EXPECT_EQ(read_file(file.path), bytes);
            }
            EXPECT_TRUE(kept_aside(file.path).empty());
        }
    }
    // The game reads a list with bytes after it, and so does the launcher; only a rewrite is refused.
    stdfs::remove(root / "game" / "servers.dat");
    write_file(root / "game" / "servers.dat", list + "tail");
    const json listed = json::parse(invoke("server_list", json::object()).body);
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["address"], "a.example");
}

}  // namespace
}  // namespace zorv::commands
