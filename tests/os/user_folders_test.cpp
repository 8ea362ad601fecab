#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/user_folders.hpp"
#include "testing/testing.hpp"

namespace zorv::os {
namespace {

using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

TEST(SaveDialogFolder, DocumentsElseDownloadsElseHome) {
    TempDir temp;
    const std::filesystem::path home = temp / "home";
    const std::filesystem::path config = temp / "config";
    std::filesystem::create_directories(home);
    ScopedEnv home_env("HOME", home.string());
    ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
    // GLib reads HOME and XDG_CONFIG_HOME once per process; CTest runs each case in its own.
    if (home != g_get_home_dir()) GTEST_SKIP() << "GLib already read another HOME: run this case on its own";

    struct Row {
        const char* name;
        std::string user_dirs;          // user-dirs.dirs; empty: none
        std::vector<std::string> made;  // the folders under the home that exist
        std::filesystem::path expected;
    };
    const std::filesystem::path elsewhere = temp / "Papiere";
    std::filesystem::create_directories(elsewhere);
    const Row rows[] = {
        {"the documents folder, whatever it is called",
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", {"Dokumente", "Downloads"},
         home / "Dokumente"},
        {"an absolute documents folder", "XDG_DOCUMENTS_DIR=\"" + elsewhere.string() + "\"\n", {}, elsewhere},
        {"the documents folder is missing: downloads",
         "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", {"Downloads"}, home / "Downloads"},
        {"neither exists: home", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\nXDG_DOWNLOAD_DIR=\"$HOME/Away\"\n", {}, home},
        {"the desktop names none: home", "", {}, home},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(config);
        for (const auto& entry : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(entry.path());
        if (!row.user_dirs.empty()) write_file(config / "user-dirs.dirs", row.user_dirs);
        for (const std::string& folder : row.made) std::filesystem::create_directories(home / folder);
        g_reload_user_special_dirs_cache();
        EXPECT_EQ(save_dialog_folder(), row.expected);
    }
}

}  // namespace
}  // namespace zorv::os
