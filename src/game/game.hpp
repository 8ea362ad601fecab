#pragma once

// What other modules may call of the game installation.

#include "game/beta.hpp"            // BetaAccess
#include "game/bootstrap.hpp"       // the full installation package
#include "game/check.hpp"           // the stand-alone check of every file
#include "game/channel_jars.hpp"    // the channel-jar cache
#include "game/directory.hpp"       // the game folder change
#include "game/download.hpp"        // DownloadJob, game::download::download_file and its helpers
#include "game/errors.hpp"          // GameTaskError, FailureCode, failure_code
#include "game/file_state.hpp"      // FileState, FileIssue, FileVerdict
#include "game/folder_lock.hpp"     // lock_game_folder, canonical_game_root
#include "game/install_steps.hpp"   // unpacking, executable bits, obsolete files, the classpath
#include "game/managed_paths.hpp"   // game::managed_paths::managed_path and keys
#include "game/manifest.hpp"        // Manifest, fetch, validation, the installed receipt
#include "game/repair.hpp"          // the check and repair jobs, the game-file report
#include "game/reports.hpp"         // CheckReport, RepairResult and their JSON
#include "game/stamps.hpp"          // FileStamps
#include "game/sync.hpp"            // sync_game_files, SyncProgress, SyncOutcome
#include "game/sync_check.hpp"      // the launch-time check
