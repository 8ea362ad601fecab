/*
 * Keeps the favourite song names as a list under one key of a JSON file and leaves the document's
 * other keys as they were read. A change reads the whole document, edits the list in memory and
 * writes the whole document back, with one process-wide lock held from read to write. Queued
 * changes take the same path: they wait in a shared queue that a single pool body empties in
 * order, calling each change's callback with its outcome.
 */
#include "music/favorites.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "fs/files.hpp"
#include "fs/store.hpp"
#include "core/host.hpp"
#include "music/library.hpp"
#include "text/utf8.hpp"
#include "text/json_reader.hpp"

namespace zorv::music {
namespace {

constexpr std::uint64_t max_data_json_bytes = 16 * 1024 * 1024;
constexpr const char* favorites_key = "Favorite Musics";

// Every read-change-write of the file, one at a time.
std::mutex& data_json_lock() {
    // A function-local static is built on first use, and C++ makes that first use thread-safe.
    static std::mutex lock;
    return lock;
}

// Pairs the state found on reading, which the later write needs, with the parsed document. The
// document stays an empty object when nothing could be parsed, so callers can look up and set keys
// without a check.
struct DataFile {
    fs::StoreFile file;
    nlohmann::json document = nlohmann::json::object();
};

DataFile read_data_file(const std::filesystem::path& path) {
    DataFile data{fs::read_store_file(path, max_data_json_bytes)};
    if (!data.file.usable()) return data;
    // Not UTF-8 is damage too: a rewrite would replace the bytes it could not read.
    auto document = text::is_valid_utf8(data.file.text) ? text::parse_json_strict(data.file.text)
                                                        : std::unexpected(text::JsonError{});
    // Valid JSON such as [1, 2] counts as damaged too: save_names sets a string key, which
    // nlohmann::json refuses on an array by throwing.
    if (!document || !document->is_object()) {
        data.file.state = fs::StoreFile::State::damaged;
        return data;
    }
    data.document = std::move(*document);
    return data;
}

// Skips elements of the wrong shape and keeps the first of equal names: [{"Favorite":"a"}, 5,
// {"Favorite":"a"}, {"Favorite":"b"}] gives a, b. save_names rebuilds the list from this result,
// so what is skipped here is not written back.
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

// Takes no lock, so the result is a snapshot that a change made meanwhile may already have
// overtaken.
std::vector<std::string> load_favorites(const std::filesystem::path& game_root) {
    return favorites_of(read_data_file(data_json_path(game_root)).document);
}

std::set<std::string> favorite_set(const std::filesystem::path& game_root) {
    const auto names = load_favorites(game_root);
    return {names.begin(), names.end()};
}

namespace {

AppError saving_failed(const std::filesystem::path& path, const std::error_code& error) {
    if (auto refused = fs::store_refusal(path, error)) return std::move(*refused);
    return app_error_with_detail("music.saveFailed", error.message());
}

// Writes the names into the file read before, keeping its other keys.
Status save_names(const std::filesystem::path& path, DataFile& data, const std::vector<std::string>& names) {
    if (auto replaceable = fs::check_replaceable(data.file); !replaceable)
        return fail(saving_failed(path, replaceable.error()));
    auto list = nlohmann::json::array();
    // The inner braces hold a string and a value, so each element becomes an object {"Favorite":
    // name}, the shape favorites_of looks for.
    for (const std::string& each : names) list.push_back({{"Favorite", each}});
    data.document[favorites_key] = std::move(list);
    std::string text;
    try {
        // The text is built in full before the file is touched. dump throws on a string that is
        // not UTF-8, so such a name ends as "music.saveFailed" with the old file intact.
        text = data.document.dump(2, ' ', false);
    } catch (const nlohmann::json::exception& error) {
        return fail(app_error_with_detail("music.saveFailed", error.what()));
    }
    if (auto written = fs::replace_store_file(path, data.file, text); !written)
        return fail(saving_failed(path, written.error()));
    return {};
}

}  // namespace

Status set_favorite(const std::filesystem::path& game_root, const std::string& name, bool on) {
    // Unmarking takes any name, so one stored before this rule can still go.
    if (on && (name.find('\0') != std::string::npos || name.size() > max_track_name_bytes))
        return fail(app_error("music.badName"));
    // Held until the write is done: two changes reading the same list would otherwise each write
    // their own version, and the later one would drop the earlier.
    std::lock_guard lock(data_json_lock());
    const std::filesystem::path path = data_json_path(game_root);
    DataFile data = read_data_file(path);
    std::vector<std::string> names = favorites_of(data.document);
    const bool marked = std::ranges::find(names, name) != names.end();
    // Unmarking a name in a damaged file also ends here, since its list reads as empty, and the
    // file is left alone.
    if (marked == on) return {};
    if (on) names.push_back(name);
    else std::erase(names, name);
    return save_names(path, data, names);
}

Status rename_favorite(const std::filesystem::path& game_root, const std::string& from, const std::string& to) {
    std::lock_guard lock(data_json_lock());
    const std::filesystem::path path = data_json_path(game_root);
    DataFile data = read_data_file(path);
    std::vector<std::string> names = favorites_of(data.document);
    const auto found = std::ranges::find(names, from);
    if (found == names.end()) return {};
    *found = to;
    // Only neighbours are compared: renaming a to b turns [a, b] into [b], but [a, c, b] into [b,
    // c, b]. favorites_of drops that second b at the next reading.
    const auto [first, last] = std::ranges::unique(names);
    names.erase(first, last);
    return save_names(path, data, names);
}

namespace {

struct FavoriteChange {
    std::filesystem::path game_root;
    std::string name;
    bool on = false;
    std::function<void(Status)> done;
};

// The changes asked for and not yet made; one pool body at a time works through them in order.
struct FavoriteQueue {
    // Guards both fields below and is released before any file work, so a thread that queues a
    // change does not wait for the disk.
    std::mutex mutex;
    std::deque<FavoriteChange> waiting;
    bool draining = false;
};

FavoriteQueue& favorite_queue() {
    static FavoriteQueue queue;
    return queue;
}

void drain_favorite_changes() {
    FavoriteQueue& queue = favorite_queue();
    for (;;) {
        FavoriteChange next;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.waiting.empty()) {
                // Cleared under the same lock that found the queue empty. With a gap between the
                // two, a change queued there would see a body still draining and be left waiting.
                queue.draining = false;
                return;
            }
            next = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        // Runs without the queue's lock, so the callback may queue another change, which this loop
        // then picks up.
        next.done(set_favorite(next.game_root, next.name, next.on));
    }
}

// The pool would not run the body (the program is closing): every change still waiting fails.
void fail_favorite_changes(const std::string& failure) {
    FavoriteQueue& queue = favorite_queue();
    std::deque<FavoriteChange> failed;
    {
        std::lock_guard lock(queue.mutex);
        // Taking the whole queue and clearing the flag in one step lets the next request start a
        // new body, and the callbacks below run unlocked.
        failed.swap(queue.waiting);
        queue.draining = false;
    }
    for (FavoriteChange& change : failed) change.done(fail(app_error_from_shell("unknown", failure)));
}

}  // namespace

void set_favorite_later(Host& host, std::filesystem::path game_root, std::string name, bool on,
                        std::function<void(Status outcome)> done) {
    FavoriteQueue& queue = favorite_queue();
    {
        std::lock_guard lock(queue.mutex);
        queue.waiting.push_back(FavoriteChange{std::move(game_root), std::move(name), on, std::move(done)});
        // The body already asked for will reach this change as well, so a burst of requests spawns
        // one body.
        if (queue.draining) return;
        queue.draining = true;
    }
    host.spawn_blocking(drain_favorite_changes, [](std::optional<std::string> failure) {
        if (failure) fail_favorite_changes(*failure);
    });
}

}  // namespace zorv::music
