#include "shots/list.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "shots/shots.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
namespace {

std::uint64_t modified_ms(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    const auto time = entry.last_write_time(error);
    if (error) return 0;
    const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::vector<Shot> list_shots(const std::filesystem::path& game_root, std::optional<std::uint64_t> since_ms) {
    std::vector<Shot> shots;
    for (const std::filesystem::path& folder : shot_folders(game_root)) {
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        if (error) continue;
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) break;
            const std::filesystem::directory_entry& entry = *it;
            std::error_code kind_error;
            if (!entry.is_regular_file(kind_error) || !is_shot_file(entry.path())) continue;
            const std::uint64_t taken = modified_ms(entry);
            if (since_ms && taken < *since_ms) continue;
            std::error_code size_error;
            const auto size = entry.file_size(size_error);
            shots.push_back(Shot{text::decode_utf8_lossy(entry.path().native()),
                                 text::decode_utf8_lossy(entry.path().filename().native()), taken,
                                 size_error ? 0 : static_cast<std::uint64_t>(size)});
        }
    }
    std::ranges::stable_sort(shots, std::ranges::greater{}, &Shot::taken_at);
    if (shots.size() > max_listed_shots) shots.resize(max_listed_shots);
    return shots;
}

nlohmann::ordered_json shot_json(const Shot& shot) {
    return {{"path", shot.path}, {"name", shot.name}, {"takenAt", shot.taken_at}, {"bytes", shot.bytes}};
}

}  // namespace zorv::shots
