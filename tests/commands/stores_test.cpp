// The launcher's own stores when their file is damaged or cannot be read: a change never writes
// over what it could not read, and a damaged file is kept aside before a fresh store starts.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <mutex>

#include "accounts/accounts.hpp"
#include "app/dispatcher.hpp"
#include "app/placement.hpp"
#include "app/startup.hpp"
#include "capes/game_file.hpp"
#include "capes/view.hpp"
#include "commands/commands.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "fs/store.hpp"
#include "launch/session/history.hpp"
#include "launch_log/launch_log.hpp"
#include "music/favorites.hpp"
#include "profiles/profiles.hpp"
#include "skins/library.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "testing/tmpfs_mount.hpp"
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

// What a change of a store answered: none when it succeeded, else its error code; a refusal for
// what is in the store's place with the file it names ("store.folder /…/Config.json").
using Outcome = std::optional<std::string>;

Outcome outcome_of(const shell::Reply& reply) {
    if (reply.kind == shell::Reply::Kind::Value) return std::nullopt;
    const json error = json::parse(reply.body, nullptr, false);
    const std::string code = error.value("code", reply.body);
    if (code.starts_with("store.") && error.contains("detail") && error["detail"].is_string())
        return code + " " + error["detail"].get<std::string>();
    return code;
}

// What a store that is refused for what is in its place answers: the cause, and what to give back
// or remove.
std::string refused(std::string_view cause, const stdfs::path& named) {
    return "store." + std::string(cause) + " " + named.string();
}

// A program's socket, left at the path.
void put_socket(const stdfs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof(address.sun_path));
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(socket);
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
    if (S_ISSOCK(info.st_mode)) return "socket";
    if (S_ISLNK(info.st_mode)) return "link to " + stdfs::read_symlink(path).string();
    return "file of " + std::to_string(info.st_size);
}

// What a player, a crash or another program may leave where a store or a shared file belongs.
enum class Put { damaged, too_large, folder, fifo, socket, link_loop, link_to_nothing, link_to_folder };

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
        case Put::socket: put_socket(path); break;
        case Put::link_loop: stdfs::create_symlink(path.filename(), path); break;
        // A link to a drive that is not mounted.
        case Put::link_to_nothing: stdfs::create_symlink(path.parent_path().parent_path() / "unmounted" / path.filename(), path); break;
        case Put::link_to_folder:
            write_file(path.parent_path() / "a-folder" / "kept", "player's");
            stdfs::create_symlink("a-folder", path);
            break;
    }
}

// What is at the path and, through a link, at its end: kind, owner and bytes, to tell that
// nothing changed.
std::string everything_at(const stdfs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    if (S_ISLNK(info.st_mode)) {
        const stdfs::path named = stdfs::read_symlink(path);
        return "link to " + named.string() + " (" + everything_at(named.is_absolute() ? named : path.parent_path() / named) + ")";
    }
    const std::string owner = " of uid " + std::to_string(info.st_uid);
    if (S_ISREG(info.st_mode)) return "file" + owner + " holding " + read_file(path);
    return what_is_at(path) + owner;
}

// The temporary files a write left in the folder.
std::vector<std::string> temporaries_in(const stdfs::path& folder) {
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : stdfs::directory_iterator(folder, error))
        if (fs::is_atomic_temporary_name(entry.path().filename().string())) left.push_back(entry.path().filename());
    return left;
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

    // The eleven files the launcher writes or shares with the game, each with a change that writes it.
    struct Store {
        const char* name;
        stdfs::path path;
        std::function<Outcome(int)> change;  // the n-th change: writes the file where nothing is in its way
        // What it answers where it can't; none: it fails silently; "refused": a function called
        // directly, whose caller tells the log.
        std::optional<std::string> refusal;
    };
    std::vector<Store> stores_written(const accounts::Account& account, app::WindowPlacement& placement) {
        const stdfs::path root = folder_ / "root";
        return {
            {"settings", config::config_file_path(),
             [this](int) { return outcome_of(invoke("save_config", {{"config", config::Config::defaults().to_json()}})); },
             "config.saveFailed"},
            {"skins index", skins::skins_index_path(),
             [this](int n) {
                 return outcome_of(invoke("skin_add", {{"name", "Skin " + std::to_string(n)},
                                                       {"pngBase64", text::base64_encode(opaque_skin())}, {"slim", nullptr}}));
             },
             "skin.saveFailed"},
            {"favourites", music::data_json_path(root),
             [this](int n) { return outcome_of(invoke("music_favorite", {{"name", "song " + std::to_string(n)}, {"on", true}})); },
             "music.saveFailed"},
            {"profiles index", profiles::index_path(root),
             [this](int) { return outcome_of(invoke("use_profile", {{"id", "default"}})); }, "profile.writeFailed"},
            {"capes cache", capes::capes_view_cache_path(capes::account_cape_uuid(account)),
             [this, account](int n) {
                 capes::CapesView view;
                 view.mode = n % 2 == 0 ? capes::ViewMode::library : capes::ViewMode::unbound;
                 capes::store_capes_view(*core_, account, view);
                 return Outcome();
             },
             std::nullopt},
            {"play history", launch::history::play_history_path(),
             [](int n) {
                 const auto added = launch::history::append_played(static_cast<std::uint64_t>(n + 1), 35, {}, false);
                 return added ? Outcome() : Outcome("refused");
             },
             "refused"},
            {"servers.dat", root / "game" / "servers.dat",
             [this](int n) {
                 return outcome_of(invoke("server_add", {{"name", "A"}, {"address", "s" + std::to_string(n) + ".example.test"}}));
             },
             "server.saveFailed"},
            {"options.txt", root / "game" / "options.txt",
             [this](int) { return outcome_of(invoke("pack_use", {{"pack", nullptr}})); }, "packs.saveFailed"},
            {"cape selections", capes::cape_selections_path(root),
             [this](int) { return wear_cape("none"); }, "cape.saveFailed"},
            {"accounts", accounts::account_file_path(),
             [this](int n) { return outcome_of(invoke("add_offline_account", {{"name", "Player" + std::to_string(n)}})); },
             "account.storageFailure"},
            {"window placement", app::window_placement_path(),
             [&placement](int n) {
                 *placement.lock_placement() = app::Placement{n, n, 1200, 800, false};
                 placement.save_window_placement();
                 return Outcome();
             },
             std::nullopt},
        };
    }

    // The cape choice of an offline account, written to the game's file.
    Outcome wear_cape(const std::string& key) {
        {
            auto store = core_->accounts.lock();
            if (!store->current()) {
                store->accounts.push_back(accounts::Account{.name = "Steve", .uuid = "0"});
                store->current_name = "Steve";
            }
        }
        return outcome_of(invoke("wear_cape", {{"key", key}}));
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
    app::WindowPlacement placement(app::window_placement_path());

    struct Store {
        const char* name;
        stdfs::path path;
        std::string damaged;                    // reads, but the store can't use it
        std::function<Outcome()> change;
        // The change's error for a file it can't read; none: silent; empty: any, from a function
        // called directly, whose caller tells the log.
        std::optional<std::string> refusal;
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
             return added ? Outcome() : Outcome(added.error().error.message());
         },
         "", [](const std::string& text) { return text::is_valid_utf8(text) && text.ends_with("\n"); }},
        {"window placement", app::window_placement_path(), R"({"x":10,"y":20,"width":1200.0})",
         [&] {
             *placement.lock_placement() = app::Placement{40, 30, 1300, 800, false};
             placement.save_window_placement();
             return Outcome();
         },
         std::nullopt, [](const std::string& text) { return app::parse_placement(text).has_value(); }},
    };

    const std::pair<Put, const char*> cases[] = {{Put::damaged, "damaged"},
                                                 {Put::too_large, "too large"},
                                                 {Put::folder, "a folder"},
                                                 {Put::fifo, "a FIFO"},
                                                 {Put::socket, "a socket"},
                                                 {Put::link_loop, "a link to itself"},
                                                 {Put::link_to_nothing, "a link to a drive not mounted"},
                                                 {Put::link_to_folder, "a link to a folder"}};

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
            // What the player can set right is named, with the file: the refusal's cause, and the
            // file to give back or remove, the folder a link ends at included.
            std::optional<std::pair<std::string, stdfs::path>> cause;
            if (put == Put::folder) cause = {"folder", store.path};
            if (put == Put::link_to_folder) cause = {"folder", store.path.parent_path() / "a-folder"};
            if (put == Put::fifo || put == Put::socket) cause = {"notRegularFile", store.path};
            if (store.refusal && store.refusal->empty()) {
                EXPECT_NE(outcome, std::nullopt);
            } else if (cause && store.refusal) {
                EXPECT_EQ(outcome, refused(cause->first, cause->second));
            } else {
                EXPECT_EQ(outcome, store.refusal);
            }
            EXPECT_EQ(what_is_at(store.path), before);
            EXPECT_TRUE(kept_aside(store.path).empty());
            if (cause && store.refusal != "") {
                ASSERT_EQ(warnings().size(), warned + 1);
                EXPECT_NE(warnings().back().find(cause->second.string()), std::string::npos) << warnings().back();
            } else {
                EXPECT_EQ(warnings().size(), warned);
            }
        }
    }
}

// What takes a store's place while the launcher runs (a FIFO, a socket, another user's file
// whatever its mode, a folder, or a link to one of these) is looked at by the next change, which
// writes nothing, also for the stores that read their file only at start-up. The refusal names the
// file, the cause and the way out, and the log says it once.
TEST_F(Stores, WhatTakesAStoresPlaceAfterStartUpIsNeverReplaced) {
    const stdfs::path root = folder_ / "root";
    const accounts::Account account{.name = "Alex", .uuid = "0b5e1b8e3f7a4c1e9d556a3e4f1c2b7d",
                                    .kind = accounts::AccountKind::microsoft};
    app::WindowPlacement placement(app::window_placement_path());
    const stdfs::path screenshot = root / "game" / "screenshots" / "shot.png";
    write_file(screenshot, opaque_skin());

    std::vector<Store> stores = stores_written(account, placement);
    stores.push_back({"backdrop", folder_ / "data" / "backdrop" / "photo.png",
                      [&](int) { return outcome_of(invoke("backdrop_set", {{"path", screenshot.string()}})); },
                      "shot.unreadable"});
    stores.push_back({"launch log", folder_ / "data" / "logs" / "launch.log",
                      [&](int n) {
                          launch_log::begin_launch_session(*core_);
                          launch_log::log_info(*host_, *core_, "game " + std::to_string(n));
                          return Outcome();
                      },
                      std::nullopt});

    enum class Swap { fifo, socket, others_file, folder };
    struct Hazard {
        Swap swap;
        bool linked;          // a link to it takes the store's place
        const char* what;
        const char* cause;    // what the refusal says it is
    };
    const Hazard hazards[] = {{Swap::fifo, false, "a FIFO", "notRegularFile"},
                              {Swap::socket, false, "a socket", "notRegularFile"},
                              {Swap::others_file, false, "another user's file", "anotherUser"},
                              {Swap::folder, false, "a folder", "folder"},
                              {Swap::fifo, true, "a link to a FIFO", "notRegularFile"},
                              {Swap::socket, true, "a link to a socket", "notRegularFile"},
                              {Swap::others_file, true, "a link to another user's file", "anotherUser"},
                              {Swap::folder, true, "a link to a folder", "folder"}};
    // Puts it at `at`; for another user's file, the store's own bytes, so that only the owner differs.
    const auto put = [](const stdfs::path& at, Swap swap, const std::string& bytes) {
        stdfs::create_directories(at.parent_path());
        switch (swap) {
            case Swap::fifo: return ::mkfifo(at.c_str(), 0666) == 0;
            case Swap::socket: put_socket(at); return !::testing::Test::HasFatalFailure();
            case Swap::folder: write_file(at / "kept", "player's"); return true;
            case Swap::others_file: break;
        }
        write_file(at, bytes);
        // Its mode lets anyone write it: the owner decides.
        return ::chmod(at.c_str(), 0666) == 0 && ::chown(at.c_str(), 65534, 65534) == 0;
    };

    int n = 0;
    for (const Store& store : stores) {
        for (const Hazard& hazard : hazards) {
            SCOPED_TRACE(std::string(store.name) + ", " + hazard.what);
            std::error_code ignored;
            stdfs::remove_all(store.path, ignored);
            stdfs::remove_all(folder_ / "outside", ignored);
            // The launcher started and wrote the file; then something took its place.
            ASSERT_EQ(store.change(n++), std::nullopt);
            const std::string bytes = read_file(store.path);
            stdfs::remove(store.path);
            const stdfs::path end = hazard.linked ? folder_ / "outside" / store.path.filename() : store.path;
            if (!put(end, hazard.swap, bytes)) {
                std::cout << "[ SKIPPED  ] only root can give a file to another user\n";
                continue;
            }
            if (hazard.linked) stdfs::create_symlink(end, store.path);
            const std::string before = everything_at(store.path);
            const std::size_t warned = warnings().size();

            // The refusal names the cause and the file to give back or remove: the one the link ends at.
            const Outcome outcome = store.change(n++);
            if (store.refusal == "refused") {
                EXPECT_EQ(outcome, store.refusal);
            } else if (store.refusal) {
                EXPECT_EQ(outcome, refused(hazard.cause, end));
            } else {
                EXPECT_EQ(outcome, std::nullopt);
            }
            // The log says it once, with the file.
            if (store.refusal != "refused") {
                ASSERT_EQ(warnings().size(), warned + 1);
                EXPECT_NE(warnings().back().find(end.string()), std::string::npos) << warnings().back();
            }

            EXPECT_EQ(everything_at(store.path), before);
            EXPECT_EQ(temporaries_in(store.path.parent_path()), std::vector<std::string>{});
            EXPECT_EQ(temporaries_in(end.parent_path()), std::vector<std::string>{});
            EXPECT_TRUE(kept_aside(end).empty());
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
         [&] { return wear_cape("none"); }, "cape.saveFailed"},
    };
    for (const Shared& file : files) {
        std::vector<std::tuple<Put, std::string, std::string>> cases;  // what, its name, damaged bytes
        for (const auto& [what, bytes] : file.damaged) cases.emplace_back(Put::damaged, what, bytes);
        cases.emplace_back(Put::too_large, "too large", "");
        cases.emplace_back(Put::folder, "a folder", "");
        cases.emplace_back(Put::fifo, "a FIFO", "");
        cases.emplace_back(Put::socket, "a socket", "");
        cases.emplace_back(Put::link_loop, "a link to itself", "");
        cases.emplace_back(Put::link_to_nothing, "a link to a drive not mounted", "");
        cases.emplace_back(Put::link_to_folder, "a link to a folder", "");
        for (const auto& [put, what, bytes] : cases) {
            SCOPED_TRACE(std::string(file.name) + ", " + what);
            std::error_code ignored;
            stdfs::remove_all(file.path, ignored);
            put_at(file.path, put, bytes, std::uintmax_t{300} << 20);
            const std::string before = what_is_at(file.path);
            const std::size_t warned = warnings().size();
            // What the player can set right is named with the file, and told in the log once.
            std::optional<std::pair<std::string, stdfs::path>> cause;
            if (put == Put::folder) cause = {"folder", file.path};
            if (put == Put::link_to_folder) cause = {"folder", file.path.parent_path() / "a-folder"};
            if (put == Put::fifo || put == Put::socket) cause = {"notRegularFile", file.path};
            EXPECT_EQ(file.change(), cause ? refused(cause->first, cause->second) : file.refusal);
            EXPECT_EQ(warnings().size(), warned + (cause ? 1 : 0));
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

// Players link these files to share them between game folders or keep them on another drive: a
// change through the link goes to the file the link ends at, from that file's own folder, and the
// link stays. Where that folder takes no new file, the change is refused and both stay.
TEST_F(Stores, AChangeThroughALinkGoesToTheFileItEndsAtAndTheLinkStays) {
    zorv::testing::TmpfsMount other_drive(folder_ / "other-drive", "16m");
    const accounts::Account account{.name = "Alex", .uuid = "0b5e1b8e3f7a4c1e9d556a3e4f1c2b7d",
                                    .kind = accounts::AccountKind::microsoft};
    app::WindowPlacement placement(app::window_placement_path());

    const std::vector<Store> files = stores_written(account, placement);

    // Where the link's chain ends, and the links from the store's path to it, made in order.
    struct Chain {
        stdfs::path end;
        std::vector<std::pair<stdfs::path, stdfs::path>> links;  // where, its text
    };
    struct Form {
        const char* name;
        std::function<Chain(const stdfs::path& path)> chain;
    };
    const stdfs::path shared = folder_ / "shared";
    const Form forms[] = {
        {"a link beside it",
         [](const stdfs::path& path) {
             const stdfs::path end = path.parent_path() / (path.filename().string() + ".real");
             return Chain{end, {{path, end.filename()}}};
         }},
        {"an absolute link", [&](const stdfs::path& path) { return Chain{shared / path.filename(), {{path, shared / path.filename()}}}; }},
        {"a relative link",
         [&](const stdfs::path& path) {
             return Chain{shared / path.filename(), {{path, stdfs::relative(shared, path.parent_path()) / path.filename()}}};
         }},
        {"a link to a link",
         [&](const stdfs::path& path) {
             const stdfs::path hop = folder_ / "hop" / path.filename();
             return Chain{shared / path.filename(), {{hop, stdfs::path("../shared") / path.filename()}, {path, hop}}};
         }},
        {"a link to another file system",
         [&](const stdfs::path& path) {
             return Chain{other_drive.path() / path.filename(), {{path, other_drive.path() / path.filename()}}};
         }},
    };
    // Temporary files a write left behind, beside the link or beside the file.
    const auto temporaries = [](const stdfs::path& folder) {
        std::vector<std::string> left;
        std::error_code error;
        for (const auto& entry : stdfs::directory_iterator(folder, error))
            if (fs::is_atomic_temporary_name(entry.path().filename().string())) left.push_back(entry.path().filename());
        return left;
    };
    const auto inode_of = [](const stdfs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    // The store writes its file where it belongs, then the file moves to the chain's end.
    int n = 0;
    const auto lay = [&](const Store& file, const Chain& chain) {
        std::error_code ignored;
        stdfs::remove(file.path, ignored);
        ASSERT_EQ(file.change(n++), std::nullopt);
        ASSERT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(file.path)));
        stdfs::create_directories(chain.end.parent_path());
        stdfs::copy_file(file.path, chain.end, stdfs::copy_options::overwrite_existing);
        stdfs::remove(file.path);
        for (const auto& [at, text] : chain.links) {
            stdfs::create_directories(at.parent_path());
            stdfs::remove(at, ignored);
            stdfs::create_symlink(text, at);
        }
    };
    const auto clear = [](const Chain& chain) {
        std::error_code ignored;
        for (const auto& [at, text] : chain.links) stdfs::remove(at, ignored);
        stdfs::remove(chain.end, ignored);
    };

    for (const Store& file : files) {
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(file.name) + ", " + form.name);
            const Chain chain = form.chain(file.path);
            if (chain.end.string().starts_with(other_drive.path().string()) && !other_drive.mounted()) {
                std::cout << "[ SKIPPED  ] " << other_drive.refusal() << "\n";
                continue;
            }
            lay(file, chain);
            const std::string link = what_is_at(file.path);
            const std::string before = read_file(chain.end);
            const auto inode = inode_of(chain.end);

            EXPECT_EQ(file.change(n++), std::nullopt);

            EXPECT_EQ(what_is_at(file.path), link);
            EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(chain.end)));
            EXPECT_TRUE(inode_of(chain.end) != inode || read_file(chain.end) != before) << "the file the link ends at changed";
            EXPECT_EQ(temporaries(file.path.parent_path()), std::vector<std::string>{});
            EXPECT_EQ(temporaries(chain.end.parent_path()), std::vector<std::string>{});
            EXPECT_TRUE(kept_aside(chain.end).empty());
            EXPECT_TRUE(kept_aside(file.path).empty());
            clear(chain);
        }
    }

    // The file on a drive that takes no new file: refused, and the link and the file stay.
    if (!other_drive.mounted()) {
        std::cout << "[ SKIPPED  ] " << other_drive.refusal() << "\n";
        return;
    }
    for (const Store& file : files) {
        SCOPED_TRACE(std::string(file.name) + ", a link to a read-only drive");
        const Chain chain = forms[4].chain(file.path);
        lay(file, chain);
        const std::string link = what_is_at(file.path);
        const std::string before = read_file(chain.end);
        ASSERT_TRUE(other_drive.set_read_only(true));

        EXPECT_EQ(file.change(n++), file.refusal);

        ASSERT_TRUE(other_drive.set_read_only(false));
        EXPECT_EQ(what_is_at(file.path), link);
        EXPECT_EQ(read_file(chain.end), before);
        EXPECT_EQ(temporaries(file.path.parent_path()), std::vector<std::string>{});
        clear(chain);
    }
}

}  // namespace
}  // namespace zorv::commands
