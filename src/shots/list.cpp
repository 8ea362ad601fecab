#include "shots/list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "shots/shots.hpp"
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

}  // namespace

std::vector<Shot> list_shots(const std::filesystem::path& game_root,
                             std::optional<std::chrono::system_clock::time_point> since) {
    std::optional<Nanos> since_ns;
    if (since) since_ns = std::chrono::duration_cast<Nanos>(since->time_since_epoch());
    std::vector<Shot> shots;
    for (const std::filesystem::path& folder : shot_folders(game_root)) {
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        if (error) continue;
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) break;
            const std::filesystem::path& path = it->path();
            struct stat info {};
            // A link is never listed, whatever it points to.
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !is_shot_file(path)) continue;
            const Nanos modified = modified_since_epoch(info);
            if (since_ns && modified < *since_ns) continue;
            shots.push_back(Shot{text::decode_utf8_lossy(path.native()), text::decode_utf8_lossy(path.filename().native()),
                                 static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(modified).count()),
                                 static_cast<std::uint64_t>(info.st_size)});
        }
    }
    std::ranges::stable_sort(shots, std::ranges::greater{}, &Shot::taken_at);
    if (shots.size() > max_listed_shots) shots.resize(max_listed_shots);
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
