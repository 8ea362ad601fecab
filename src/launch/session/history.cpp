/*
 * Keeps the history of played games as one JSON object per line and sums it up for display.
 * append_played adds a line and, once the file has grown long enough, rewrites it with the newest
 * lines; play_history reads the file and leaves the arithmetic to summarize_play_history, which
 * touches neither disk nor clock. Writer and reader share one format: whatever played_line writes,
 * parse_played has to accept, because a line it turns down silently drops out of the totals.
 */
#include "launch/session/history.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "config/roots.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::launch::history {
namespace {

// A file far beyond what 1,200 lines can hold is not read whole.
constexpr std::uint64_t max_file_bytes = 64ull << 20;

struct Played {
    std::uint64_t ended_at = 0;
    std::uint64_t seconds = 0;
    std::vector<Stay> servers;
};

// Nothing is converted: a negative number, a fraction such as 1.0 or a number in quotes counts as
// missing, just like an absent key.
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

// A line counts whole or not at all: one malformed stay discards the game's time as well. Absent
// "servers" or "crashed" members are accepted, but if present they must have the right type.
std::optional<Played> parse_played(std::string_view line) {
    const auto parsed = text::parse_json_strict(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& object = *parsed;
    Played played;
    const auto ended_at = unsigned_member(object, "endedAt");
    const auto seconds = unsigned_member(object, "seconds");
    if (!ended_at || !seconds) return std::nullopt;
    played.ended_at = *ended_at;
    played.seconds = *seconds;
    if (const auto servers = object.find("servers"); servers != object.end()) {
        if (!servers->is_array()) return std::nullopt;
        for (const nlohmann::json& stay : *servers) {
            if (!stay.is_object()) return std::nullopt;
            const auto address = stay.find("address");
            const auto stay_seconds = unsigned_member(stay, "seconds");
            if (address == stay.end() || !address->is_string() || !stay_seconds) return std::nullopt;
            played.servers.push_back(Stay{address->get<std::string>(), *stay_seconds});
        }
    }
    if (const auto crashed = object.find("crashed"); crashed != object.end() && !crashed->is_boolean())
        return std::nullopt;
    return played;
}

// The file's lines, split at "\n", each without a trailing "\r".
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the given text, which must outlive them. "a\n\nb\n" gives "a", an empty
    // line and "b"; the final newline adds no further line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A damaged line isn't blank, so append_played counts and keeps it like any other, although the
// summary skips it.
bool blank(std::string_view line) { return text::trim_whitespace(text::decode_utf8_lossy(line)).empty(); }

std::uint64_t wall_clock_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A clock set before 1970 gives a negative count, which would turn into a huge unsigned time.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::filesystem::path play_history_path() { return config::data_root() / "history" / "played.jsonl"; }

std::string played_line(std::uint64_t ended_at, std::uint64_t seconds, std::span<const Stay> stays, bool crashed) {
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    // Each inner list is a pair starting with a string, so the JSON library builds an object from
    // them rather than a nested array.
    for (const Stay& stay : stays) servers.push_back({{"address", stay.address}, {"seconds", stay.seconds}});
    const nlohmann::ordered_json line{
        {"endedAt", ended_at}, {"seconds", seconds}, {"servers", std::move(servers)}, {"crashed", crashed}};
    // Addresses come from the game's output, already valid UTF-8; replace rather than throw anyway.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// An error means the game was not recorded. A failure to shorten the file afterwards is reported
// inside Appended instead, because by then the line is stored and adding it again would count the
// game twice.
std::expected<Appended, NotAdded> append_played(std::uint64_t ended_at, std::uint64_t seconds,
                                                       std::span<const Stay> stays, bool crashed) {
    std::string line = played_line(ended_at, seconds, stays, crashed) + "\n";
    const std::filesystem::path path = play_history_path();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(NotAdded{error});
    // A history that can't be read, or is another user's, is left as it is; one that is no text is
    // kept aside.
    fs::StoreFile read = fs::read_store_file(path, max_file_bytes);
    if (auto replaceable = fs::check_replaceable(read); !replaceable) return std::unexpected(NotAdded{replaceable.error()});
    if (read.usable() && !text::is_valid_utf8(read.text)) {
        if (auto kept = fs::set_aside_damaged(path); !kept) return std::unexpected(NotAdded{kept.error()});
        // Forgetting the damaged text keeps it out of the line count and the rewrite below.
        read = fs::StoreFile{};
    }
    // A line cut short by a crash ends where this one starts.
    if (read.usable() && !read.text.empty() && read.text.back() != '\n') line.insert(line.begin(), '\n');
    // Whole or not at all: a disk that fills midway takes nothing of the line.
    if (auto added = fs::append_whole(path, line); !added)
        return std::unexpected(NotAdded{added.error().error, added.error().part_left});

    // The new content is assembled from the text read before the append, without reading the file
    // again. The views in kept point into this string, so it has to live until the rewritten text
    // is built.
    const std::string whole = read.text + line;
    std::vector<std::string_view> kept;
    for (std::string_view each : lines_of(whole))
        if (!blank(each)) kept.push_back(each);
    // kept_lines must not be greater than cut_at, or the subtraction below wraps. The further
    // apart the two are, the less often the file is rewritten.
    if (kept.size() < cut_at) return Appended{};
    std::string rewritten;
    for (std::size_t i = kept.size() - kept_lines; i < kept.size(); ++i) {
        rewritten.append(kept[i]);
        rewritten += '\n';
    }
    // The game is in the file whatever the cut gives; a failed cut is tried again at the next game.
    if (auto cut = fs::write_file_atomic(path, rewritten); !cut) return Appended{cut.error()};
    return Appended{};
}

nlohmann::ordered_json summarize_play_history(std::string_view file_text, std::uint64_t now_ms) {
    struct Group {
        std::uint64_t seconds = 0;
        std::uint32_t games = 0;
        std::uint64_t last_played = 0;
    };
    std::uint64_t total = 0;
    std::uint64_t week = 0;
    std::uint32_t games = 0;
    std::map<std::string, Group> groups;  // byte order of the addresses
    std::optional<std::pair<std::uint64_t, std::string>> last_server;
    for (std::string_view line : lines_of(file_text)) {
        const auto played = parse_played(line);
        if (!played) continue;
        total += played->seconds;
        // A game that seems to end in the future, after the clock was set back, counts toward the
        // week. Testing that first also protects the unsigned subtraction: now 1,000 and an end at
        // 4,000 would wrap to a huge age.
        if (now_ms <= played->ended_at || now_ms - played->ended_at <= week_ms) week += played->seconds;
        ++games;
        for (const Stay& stay : played->servers) {
            Group& group = groups[stay.address];
            group.seconds += stay.seconds;
            ++group.games;
            group.last_played = std::max(group.last_played, played->ended_at);
        }
        // The last stay of the game that ended latest is used, and between equal end times the
        // later line wins. Games without a server don't clear an earlier answer.
        if (!played->servers.empty() && (!last_server || played->ended_at >= last_server->first))
            last_server = {played->ended_at, played->servers.back().address};
    }
    // A map can't be reordered by value, so its entries are copied out. With a at 50 seconds, b at
    // 50 and c at 90, the result is c, a, b.
    std::vector<std::pair<std::string, Group>> sorted(groups.begin(), groups.end());
    // The map gave byte order already; a stable sort by seconds keeps it among equals.
    std::ranges::stable_sort(sorted, std::ranges::greater{}, [](const auto& entry) { return entry.second.seconds; });
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    for (const auto& [address, group] : sorted)
        servers.push_back(
            {{"address", address}, {"seconds", group.seconds}, {"games", group.games}, {"lastPlayed", group.last_played}});
    // The keys are the same for an empty history: the numbers are 0, the server list is empty and
    // lastServer is null.
    return {{"totalSeconds", total},
            {"weekSeconds", week},
            {"games", games},
            {"servers", std::move(servers)},
            {"lastServer", last_server ? nlohmann::ordered_json(last_server->second) : nlohmann::ordered_json(nullptr)}};
}

nlohmann::ordered_json play_history() {
    const std::uint64_t now = wall_clock_ms();
    const auto bytes = fs::read_file_limited(play_history_path(), max_file_bytes);
    // A failed read and text that isn't valid UTF-8 both show as an empty history. Unlike
    // append_played, this leaves the file where it is.
    const std::string text = bytes && text::is_valid_utf8(*bytes) ? *bytes : std::string();
    return summarize_play_history(text, now);
}

}  // namespace zorv::launch::history
