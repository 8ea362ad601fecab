#include "shots/list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "shots/shots.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
namespace {

using Nanos = std::chrono::nanoseconds;

// The file's modification time since the epoch at full precision (none before the epoch).
Nanos modified_since_epoch(const struct stat& info) {
    const auto& time = info.st_mtim;
    if (time.tv_sec < 0 || time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000) return Nanos(0);
    return std::chrono::seconds(time.tv_sec) + Nanos(time.tv_nsec);
}

// The name test of is_shot_file on a bare file name, without making a path of every entry.
bool is_shot_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;  // ".png" alone has no extension
    if (name.size() - dot - 1 > 4) return false;
    const std::string extension = text::ascii_lower(name.substr(dot + 1));
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

}  // namespace

std::vector<Shot> list_shots(const std::filesystem::path& game_root,
                             std::optional<std::chrono::system_clock::time_point> since) {
    std::optional<Nanos> since_ns;
    if (since) since_ns = std::chrono::duration_cast<Nanos>(since->time_since_epoch());
    // The window's thread waits for this: names are checked before any status query, each query is
    // relative to its open folder, and text is made only for the pictures that are kept.
    struct Found {
        Nanos modified;
        std::uint64_t bytes;
        std::uint32_t folder;
        std::uint32_t name_at;  // in `names`, NUL-terminated
    };
    const auto folders = shot_folders(game_root);
    std::vector<Found> found;
    found.reserve(1024);
    std::string names;  // every kept name in one buffer: thousands of small strings cost more than the listing
    names.reserve(64 * 1024);
    for (std::size_t f = 0; f < folders.size(); ++f) {
        DIR* listing = ::opendir(folders[f].c_str());
        if (listing == nullptr) continue;
        const int descriptor = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            if (!is_shot_name(name)) continue;
            struct stat info {};
            // A link is never listed, whatever it points to.
            if (::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
            const Nanos modified = modified_since_epoch(info);
            if (since_ns && modified < *since_ns) continue;
            found.push_back(Found{modified, static_cast<std::uint64_t>(info.st_size), static_cast<std::uint32_t>(f),
                                  static_cast<std::uint32_t>(names.size())});
            names.append(name);
            names.push_back('\0');
        }
        ::closedir(listing);
    }
    // Newest first; equal times keep the folders' order and each folder's listing order.
    std::ranges::stable_sort(found, std::ranges::greater{}, &Found::modified);
    if (found.size() > max_listed_shots) found.resize(max_listed_shots);
    std::vector<Shot> shots;
    shots.reserve(found.size());
    for (const Found& item : found) {
        const std::string_view name(names.data() + item.name_at);
        const std::filesystem::path path = folders[item.folder] / name;
        shots.push_back(Shot{text::decode_utf8_lossy(path.native()), text::decode_utf8_lossy(name),
                             static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(item.modified).count()),
                             item.bytes});
    }
    return shots;
}

nlohmann::ordered_json shot_json(const Shot& shot) {
    return {{"path", shot.path}, {"name", shot.name}, {"takenAt", shot.taken_at}, {"bytes", shot.bytes}};
}

nlohmann::ordered_json shots_json(const std::vector<Shot>& shots) {
    auto list = nlohmann::ordered_json::array();
    for (const Shot& shot : shots) list.push_back(shot_json(shot));
    return list;
}

std::string serialize_shots(const std::vector<Shot>& shots) { return shots_json(shots).dump(); }

}  // namespace zorv::shots
