#include "scene/backdrop.hpp"

#include <algorithm>
#include <vector>

#include "config/roots.hpp"

namespace zorv::scene {

std::optional<std::filesystem::path> find_backdrop() {
    std::error_code error;
    std::filesystem::directory_iterator entries(config::data_root() / "backdrop", error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> photos;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) break;
        if (entry->path().stem() == "photo") photos.push_back(entry->path());
    }
    if (photos.empty()) return std::nullopt;
    return *std::ranges::min_element(photos);
}

}  // namespace zorv::scene
