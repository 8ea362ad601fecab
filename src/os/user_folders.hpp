#pragma once

// The folders the desktop names for the user's own files (XDG user directories).

#include <filesystem>

namespace zorv::os {

// Where a save dialog starts, so a saved file lands where the player looks for it rather than in
// the launcher's working folder: the documents folder the desktop names, else its downloads
// folder (each only when it is a folder), else the home folder.
[[nodiscard]] std::filesystem::path save_dialog_folder();

}  // namespace zorv::os
