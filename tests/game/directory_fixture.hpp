#pragma once

// Folder trees for the game folder change tests: a small game root, and a snapshot that tells
// whether a tree is the same as before (contents, link texts, modification times of files).

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/testing.hpp"

namespace zorv::testing {

struct TreeEntry {
    char kind;         // 'd' folder, 'f' file, 'l' link
    std::string data;  // a file's bytes, a link's text
    long long mtime_ns = 0;  // files only
    bool operator==(const TreeEntry&) const = default;
};

using TreeSnapshot = std::map<std::string, TreeEntry>;

inline TreeSnapshot snapshot_tree(const std::filesystem::path& root) {
    TreeSnapshot out;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        if (it->is_symlink()) {
            out[name] = {'l', std::filesystem::read_symlink(it->path()).string()};
        } else if (it->is_directory()) {
            out[name] = {'d', ""};
        } else {
            out[name] = {'f', read_file(it->path()),
                         static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
        }
    }
    return out;
}

// A game root with a receipt, nested folders, an executable, a relative link to a file and a link
// to a folder outside it. Files get old, distinct modification times.
inline void make_game_root(const std::filesystem::path& root) {
    write_file(root / ".launcher/installed-manifest.json", R"({"version":"1"})");
    write_file(root / "game/saves/world/level.dat", std::string(3000, 'w'));
    write_file(root / "game/options.txt", "fov:90\n");
    write_file(root / "java/bin/java", "#!/bin/sh\n");
    std::filesystem::permissions(root / "java/bin/java", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "game/empty");
    std::filesystem::create_symlink("../options.txt", root / "game/saves/options-link");
    std::filesystem::create_symlink("/usr/share", root / "game/shared-link");
    long long second = 1'500'000'000;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        if (it->is_regular_file() && !it->is_symlink()) {
            const struct timespec times[2] = {{second, 0}, {second, 123'456'789}};
            ::utimensat(AT_FDCWD, it->path().c_str(), times, 0);
            second += 1000;
        }
    }
}

}  // namespace zorv::testing
