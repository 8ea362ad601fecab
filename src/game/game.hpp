#pragma once

// What other modules may call of the game installation.

#include "game/beta.hpp"            // BetaAccess
#include "game/download.hpp"        // DownloadJob, game::download::download_file and its helpers
#include "game/errors.hpp"          // GameTaskError, FailureCode, failure_code
#include "game/file_state.hpp"      // FileState, FileIssue, FileVerdict
#include "game/managed_paths.hpp"   // game::managed_paths::managed_path and keys
#include "game/manifest.hpp"        // Manifest, fetch, validation, the installed receipt
