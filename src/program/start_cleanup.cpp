#include "program/start_cleanup.hpp"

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

}  // namespace

std::size_t remove_interrupted_saves(const std::filesystem::path& game_root,
                                     std::chrono::system_clock::time_point before) {
    std::size_t removed = fs::remove_stale_temporary_files_below(config::data_root(), before, data_root_levels);
    // In the game folder only where the launcher writes, beside the player's and the game's files.
    const std::filesystem::path folders[] = {
        servers::servers_dat_path(game_root).parent_path(),        // and options.txt
        profiles::index_path(game_root).parent_path(),             // and the cape selections
        profiles::profile_dir(game_root),
        music::data_json_path(game_root).parent_path(),
        game::installed_manifest_path(game_root).parent_path(),    // and the file stamps
    };
    for (const std::filesystem::path& folder : folders) removed += fs::remove_stale_temporary_files(folder, before);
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
