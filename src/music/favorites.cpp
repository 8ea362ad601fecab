#include "music/favorites.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "fs/files.hpp"
#include "text/json_reader.hpp"

namespace zorv::music {
namespace {

constexpr std::uint64_t max_data_json_bytes = 16 * 1024 * 1024;
constexpr const char* favorites_key = "Favorite Musics";

// Every read-change-write of the file, one at a time.
std::mutex& data_json_lock() {
    static std::mutex lock;
    return lock;
}

enum class FileState { missing, damaged, read };

struct DataFile {
    FileState state = FileState::missing;
    nlohmann::json document = nlohmann::json::object();
    std::string error;
};

DataFile read_data_file(const std::filesystem::path& path) {
    DataFile file;
    auto text = fs::read_file_limited(path, max_data_json_bytes);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory) return file;
        file.state = FileState::damaged;
        file.error = text.error().message();
        return file;
    }
    auto document = text::parse_json_strict(*text);
    if (!document || !document->is_object()) {
        file.state = FileState::damaged;
        file.error = "Data.json is not a JSON object";
        return file;
    }
    file.state = FileState::read;
    file.document = std::move(*document);
    return file;
}

std::vector<std::string> favorites_of(const nlohmann::json& document) {
    std::vector<std::string> names;
    const auto found = document.find(favorites_key);
    if (found == document.end() || !found->is_array()) return names;
    for (const auto& element : *found) {
        if (!element.is_object()) continue;
        const auto name = element.find("Favorite");
        if (name == element.end() || !name->is_string()) continue;
        const std::string& text = name->get_ref<const std::string&>();
        if (std::ranges::find(names, text) == names.end()) names.push_back(text);
    }
    return names;
}

}  // namespace

std::filesystem::path data_json_path(const std::filesystem::path& game_root) {
    return game_root / "game" / "zorv" / "cache" / "music" / "Data.json";
}

std::vector<std::string> load_favorites(const std::filesystem::path& game_root) {
    const DataFile file = read_data_file(data_json_path(game_root));
    return file.state == FileState::read ? favorites_of(file.document) : std::vector<std::string>{};
}

std::set<std::string> favorite_set(const std::filesystem::path& game_root) {
    const auto names = load_favorites(game_root);
    return {names.begin(), names.end()};
}

namespace {

// Writes the names into the file read before, keeping its other keys.
Status save_names(const std::filesystem::path& path, DataFile& file, const std::vector<std::string>& names) {
    if (file.state == FileState::damaged) return fail(app_error_with_detail("music.saveFailed", file.error));
    auto list = nlohmann::json::array();
    for (const std::string& each : names) list.push_back({{"Favorite", each}});
    file.document[favorites_key] = std::move(list);
    std::string text;
    try {
        text = file.document.dump(2, ' ', false);
    } catch (const nlohmann::json::exception& error) {
        return fail(app_error_with_detail("music.saveFailed", error.what()));
    }
    if (auto written = fs::write_file_atomic(path, text); !written)
        return fail(app_error_with_detail("music.saveFailed", written.error().message()));
    return {};
}

}  // namespace

Status set_favorite(const std::filesystem::path& game_root, const std::string& name, bool on) {
    std::lock_guard lock(data_json_lock());
    const std::filesystem::path path = data_json_path(game_root);
    DataFile file = read_data_file(path);
    std::vector<std::string> names = favorites_of(file.document);
    const bool marked = std::ranges::find(names, name) != names.end();
    if (marked == on) return {};
    if (on) names.push_back(name);
    else std::erase(names, name);
    return save_names(path, file, names);
}

Status rename_favorite(const std::filesystem::path& game_root, const std::string& from, const std::string& to) {
    std::lock_guard lock(data_json_lock());
    const std::filesystem::path path = data_json_path(game_root);
    DataFile file = read_data_file(path);
    std::vector<std::string> names = favorites_of(file.document);
    const auto found = std::ranges::find(names, from);
    if (found == names.end()) return {};
    *found = to;
    const auto [first, last] = std::ranges::unique(names);
    names.erase(first, last);
    return save_names(path, file, names);
}

}  // namespace zorv::music
