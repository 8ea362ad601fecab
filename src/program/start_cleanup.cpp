#include "program/start_cleanup.hpp"

#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "game/directory/directory.hpp"
#include "game/manifest/manifest.hpp"
#include "packs/packs.hpp"

namespace zorv::program {

void start_cleanup(const std::shared_ptr<Core>& core, std::chrono::system_clock::time_point started) {
    // Nothing depends on it: a refused start (the runner stopping) just leaves the files for next time.
    static_cast<void>(core->jobs.start_unflagged([core, started](Job&) {
        fs::remove_stale_temporary_files(config::config_dir(), started);
        fs::remove_stale_temporary_files(game::installed_manifest_path(game_root(*core)).parent_path(), started);
        fs::remove_stale_temporary_files(config::data_root() / "game-locks", started);  // records of copies
        pack_preview::remove_stale_part_files(game_root(*core) / "game", started);
        game::directory::clear_unfinished_copies();
    }));
}

}  // namespace zorv::program
