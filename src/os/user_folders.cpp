#include "os/user_folders.hpp"

#include <glib.h>

#include <optional>
#include <system_error>

namespace zorv::os {
namespace {

std::optional<std::filesystem::path> existing_folder(const char* path) {
    if (path == nullptr || *path == '\0') return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return std::nullopt;
    return std::filesystem::path(path);
}

}  // namespace

std::filesystem::path save_dialog_folder() {
    // GLib reads user-dirs.dirs, which the desktop keeps in the user's language ("Dokumente").
    for (const GUserDirectory directory : {G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD})
        if (auto folder = existing_folder(g_get_user_special_dir(directory))) return *folder;
    return g_get_home_dir();
}

}  // namespace zorv::os
