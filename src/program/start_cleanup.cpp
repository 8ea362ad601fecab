#include "program/start_cleanup.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/accounts.hpp"
#include "app/placement.hpp"
#include "capes/game_file.hpp"
#include "capes/view.hpp"
#include "config/config.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "game/directory/directory.hpp"
#include "game/files/stamps.hpp"
#include "game/manifest/manifest.hpp"
#include "launch/session/history.hpp"
#include "music/favorites.hpp"
#include "packs/packs.hpp"
#include "profiles/profiles.hpp"
#include "servers/store.hpp"
#include "skins/library.hpp"

namespace zorv::program {

namespace {

// The data root holds only the launcher's own folders, none deeper than this below it
// (cache/<kind>/<file>).
constexpr unsigned data_root_levels = 2;

// The files the launcher saves that a player may have made links of (or whose folder may be one):
// its stores, and the links among the capes caches and the profiles.
std::vector<std::filesystem::path> linkable_files(const std::filesystem::path& game_root) {
    std::vector<std::filesystem::path> files = {
        config::config_file_path(),
        accounts::account_file_path(),
        app::window_placement_path(),
        launch::history::play_history_path(),
        skins::skins_index_path(),
        servers::servers_dat_path(game_root),
        servers::servers_dat_path(game_root).parent_path() / "options.txt",
        profiles::index_path(game_root),
        capes::cape_selections_path(game_root),
        music::data_json_path(game_root),
        game::installed_manifest_path(game_root),
        game::stamps::file_stamps_path(game_root),
    };
    for (const std::filesystem::path& folder :
         {capes::capes_view_cache_path("").parent_path(), profiles::profile_dir(game_root)}) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        for (const auto end = std::filesystem::directory_iterator(); !error && entries != end; entries.increment(error))
            if (std::error_code kind_error; entries->is_symlink(kind_error)) files.push_back(entries->path());
    }
    return files;
}

bool ends_with_extension(std::string_view name, std::string_view extension) {
    return name.size() > extension.size() && name.ends_with(extension);
}

// The names of a path's file and of its siblings'.
std::function<bool(std::string_view)> one_of(std::vector<std::filesystem::path> files) {
    return [names = std::move(files)](std::string_view name) {
        return std::ranges::any_of(names, [name](const std::filesystem::path& file) { return file.filename().native() == name; });
    };
}

std::function<bool(std::string_view)> with_extension(std::string_view extension) {
    return [extension](std::string_view name) { return ends_with_extension(name, extension); };
}

// The folders where the launcher writes beside files not its own, each with the names of the
// files it writes there. Those of the data root count when a player's link leads elsewhere: the
// sweep of the data root does not follow links.
std::vector<std::pair<std::filesystem::path, std::function<bool(std::string_view)>>> own_names(
    const std::filesystem::path& game_root) {
    const std::filesystem::path cache = config::cache_dir();
    const std::filesystem::path game_cache = servers::servers_dat_path(game_root).parent_path() / "zorv" / "cache";
    return {
        {servers::servers_dat_path(game_root).parent_path(),
         one_of({servers::servers_dat_path(game_root), servers::servers_dat_path(game_root).parent_path() / "options.txt"})},
        {profiles::index_path(game_root).parent_path(),
         one_of({profiles::index_path(game_root), capes::cape_selections_path(game_root)})},
        {profiles::profile_dir(game_root), with_extension(".json")},
        {music::data_json_path(game_root).parent_path(), one_of({music::data_json_path(game_root)})},
        {game::installed_manifest_path(game_root).parent_path(),
         one_of({game::installed_manifest_path(game_root), game::stamps::file_stamps_path(game_root)})},
        // The account's pictures, copied for the game at each launch.
        {game_cache / "head", with_extension(".png")},
        {game_cache / "skin", with_extension(".png")},
        {config::config_dir(), one_of({config::config_file_path(), accounts::account_file_path(), app::window_placement_path()})},
        {launch::history::play_history_path().parent_path(), one_of({launch::history::play_history_path()})},
        {skins::skins_index_path().parent_path(),
         [](std::string_view name) {
             return name == skins::skins_index_path().filename().native() ||
                    (ends_with_extension(name, ".png") && skins::is_skin_id(name.substr(0, name.size() - 4)));
         }},
        {cache / "head", with_extension(".png")},
        {cache / "skin", with_extension(".png")},
        {cache / "thumbs", with_extension(".png")},
        {cache / "cape", [](std::string_view name) { return ends_with_extension(name, ".json") || ends_with_extension(name, ".png"); }},
        {cache / "scene", [](std::string_view name) { return ends_with_extension(name, ".json") || ends_with_extension(name, ".img"); }},
        {cache / "music-covers", with_extension(".jpg")},
        {config::data_root() / "backdrop", [](std::string_view name) { return name.starts_with("photo."); }},
    };
}

}  // namespace

std::size_t remove_interrupted_saves(const std::filesystem::path& game_root,
                                     std::chrono::system_clock::time_point before) {
    // The data root holds the launcher's files alone: whatever name a temporary file there has, it
    // is of one of them.
    std::size_t removed = fs::remove_stale_temporary_files_below(config::data_root(), before, data_root_levels);
    // Elsewhere (the game folder, a folder a player's link leads to) only beside the files the
    // launcher writes there, among the player's and the game's own.
    for (const auto& [folder, is_own_name] : own_names(game_root))
        removed += fs::remove_stale_temporary_files_named(folder, before, is_own_name);
    // A save through a player's link is made beside the file the link ends at: there only that
    // file's own temporary files are the launcher's.
    for (const std::filesystem::path& file : linkable_files(game_root))
        removed += fs::remove_stale_temporary_files_of(file, before);
    return removed;
}

void start_cleanup(const std::shared_ptr<Core>& core, std::chrono::system_clock::time_point started) {
    // Nothing depends on it: a refused start (the runner stopping) just leaves the files for next time.
    static_cast<void>(core->jobs.start_unflagged([core, started](Job&) {
        const std::filesystem::path root = game_root(*core);
        remove_interrupted_saves(root, started);
        packs::remove_stale_part_files(root / "game", started);
        game::directory::clear_unfinished_copies();
    }));
}

}  // namespace zorv::program
