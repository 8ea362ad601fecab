#include "program/start_cleanup.hpp"

#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "game/directory/directory.hpp"
#include "game/manifest/manifest.hpp"
#include "music/favorites.hpp"
#include "packs/packs.hpp"
#include "profiles/profiles.hpp"
#include "servers/store.hpp"

namespace zorv::program {

namespace {

// The data root holds only the launcher's own folders, none deeper than this below it
// (cache/<kind>/<file>).
constexpr unsigned data_root_levels = 2;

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
