/*
 * Finds, checks and describes the songs in one flat folder. Text from outside is turned into a
 * file stem, a free path or a checked track path, while a listing walks the folder, builds a
 * record per audio file and sorts the records. Durations are slow to read, so they go through a
 * process-wide cache keyed by path and checked against size and modification time; its mutex lets
 * several listings run at once. Functions that may find nothing usable return an empty optional,
 * and resolving a track returns an error instead.
 */
#include "music/library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <system_error>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>

#include "fs/files.hpp"
#include "text/utf8.hpp"

namespace zorv::music {
namespace {

// Lower case, because both lookups compare exactly: split_audio_name lowers its input first,
// audio_ext doesn't.
constexpr std::string_view audio_extensions[] = {"mp3", "wav", "ogg"};

// Changes A to Z and leaves other bytes alone, so UTF-8 sequences stay whole and the locale plays
// no part.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// 12 s and 345,678,901 ns give 12,345 ms. A time before 1970 becomes 0, as the unsigned cast would
// wrap it to a huge number.
std::uint64_t millis_of(const struct stat& info) {
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

struct CachedDuration {
    std::uint64_t bytes;
    std::uint64_t modified;
    // Empty when the file gave no duration; that result is cached too, so such a file isn't parsed
    // again until it changes.
    std::optional<double> seconds;
};

struct DurationCache {
    std::mutex lock;
    std::map<std::filesystem::path, CachedDuration> entries;
};

// Built on the first call; C++ makes that initialisation safe across threads.
DurationCache& duration_cache() {
    static DurationCache cache;
    return cache;
}

// Atomic because read_duration runs without the cache's lock.
std::atomic<std::uint64_t> reads{0};

// A length of 0 or less counts as unknown; 183,500 ms gives 183.5.
std::optional<double> read_duration(const std::filesystem::path& path) {
    ++reads;
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Accurate);
    if (file.isNull() || !file.audioProperties()) return std::nullopt;
    const int ms = file.audioProperties()->lengthInMilliseconds();
    if (ms <= 0) return std::nullopt;
    return ms / 1000.0;
}

// A hit needs the same size and the same time. Two threads that miss together both read the file,
// and the later store wins with an equal key.
std::optional<double> cached_duration(const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t modified) {
    DurationCache& cache = duration_cache();
    {
        std::lock_guard lock(cache.lock);
        const auto found = cache.entries.find(path);
        if (found != cache.entries.end() && found->second.bytes == bytes && found->second.modified == modified)
            return found->second.seconds;
    }
    // Read outside the lock: other listings go on meanwhile.
    const auto seconds = read_duration(path);
    std::lock_guard lock(cache.lock);
    // Replaces the entry of an older version of the file.
    cache.entries[path] = CachedDuration{bytes, modified, seconds};
    return seconds;
}

}  // namespace

nlohmann::ordered_json track_json(const Track& track) {
    return {{"path", track.path},
            {"name", track.name},
            {"ext", track.ext},
            {"bytes", track.bytes},
            {"addedAt", track.added_at},
            {"seconds", track.seconds ? nlohmann::ordered_json(*track.seconds) : nlohmann::ordered_json(nullptr)},
            {"favorite", track.favorite}};
}

std::filesystem::path music_dir(const std::filesystem::path& game_root) { return game_root / "game" / "zorv" / "music"; }

// Splits at the last dot: "a.b.MP3" gives ("a.b", "mp3"). The stem comes back as it was, and is
// empty for ".mp3".
std::optional<std::pair<std::string, std::string>> split_audio_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string ext = ascii_lower(name.substr(dot + 1));
    if (std::ranges::find(audio_extensions, ext) == std::end(audio_extensions)) return std::nullopt;
    return std::pair{std::string(name.substr(0, dot)), ext};
}

std::optional<std::string> audio_ext(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    // Below two characters there is no extension or a lone dot. A file called just ".mp3" has none
    // either, by the rules of std::filesystem.
    if (extension.size() < 2 || !text::is_valid_utf8(extension)) return std::nullopt;
    const std::string_view bare = std::string_view(extension).substr(1);
    if (std::ranges::find(audio_extensions, bare) == std::end(audio_extensions)) return std::nullopt;
    return std::string(bare);
}

bool sniff_audio(std::string_view head, std::string_view ext) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    // An MP3 starts with an ID3 tag or straight with a frame, whose first eleven bits are set:
    // 0xFF, then at least 0xE0. The size tests come first because byte() doesn't check its index.
    if (ext == "mp3") return (head.size() >= 3 && head.starts_with("ID3")) || (head.size() >= 2 && byte(0) == 0xFF && byte(1) >= 0xE0);
    // Bytes 4 to 7 hold the RIFF chunk's size, so they are skipped.
    if (ext == "wav") return head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WAVE";
    if (ext == "ogg") return head.size() >= 4 && head.starts_with("OggS");
    return false;
}

std::optional<std::string> sanitize_name(std::string_view raw) {
    const std::string valid = text::decode_utf8_lossy(raw);
    std::string kept;
    for (std::size_t at = 0; at < valid.size();) {
        // next_scalar moves `at` past one character, so from..at are its bytes and are copied
        // unchanged.
        const std::size_t from = at;
        const char32_t c = text::next_scalar(valid, at);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        if (c < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) kept += '_';
        else kept.append(valid, from, at - from);
    }
    const auto drop_trailing_dots_and_spaces = [](std::string& name) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    };
    // Trimmed at both ends first, so nothing the cut or the trailing dots leave can start with white space.
    std::string name(text::take_scalars(text::trim_whitespace(kept), 120));
    drop_trailing_dots_and_spaces(name);
    if (name.find_first_not_of("_.") == std::string::npos) return std::nullopt;
    // The name starts with no white space, so this only takes it off the end of the part.
    const std::string device = ascii_lower(text::trim_whitespace(std::string_view(name).substr(0, name.find('.'))));
    const bool numbered = device.size() == 4 && (device.starts_with("com") || device.starts_with("lpt")) &&
                          device[3] >= '0' && device[3] <= '9';
    // Windows reserves these names whatever follows the first dot: "con.live" becomes "_con.live".
    if (device == "con" || device == "prn" || device == "aux" || device == "nul" || numbered) name.insert(0, "_");
    // 120 characters may be more bytes than a file name holds: cut last, once the name is final.
    if (name.size() > max_track_name_bytes) {
        name = std::string(text::take_bytes(name, max_track_name_bytes));
        // The cut can leave a dot or space at the end again.
        drop_trailing_dots_and_spaces(name);
    }
    return name;
}

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view stem, std::string_view ext) {
    for (std::uint64_t n = 1;; ++n) {
        // The number travels with the extension, apart from the stem, so shortening takes from the
        // stem: "song" is tried as "song.mp3", then "song (2).mp3".
        const std::string name = fs::fit_file_name(
            stem, (n == 1 ? "." : " (" + std::to_string(n) + ").") + std::string(ext));
        struct stat info {};
        if (::stat((folder / name).c_str(), &info) != 0) return folder / name;
    }
}

std::optional<Track> read_track(const std::filesystem::path& path, const std::set<std::string>& favorites) {
    const auto ext = audio_ext(path);
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is a track, while a folder named
    // "x.mp3" is not.
    if (!ext || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    Track track;
    track.path = text::decode_utf8_lossy(path.native());
    track.name = text::decode_utf8_lossy(path.stem().native());
    track.ext = *ext;
    track.bytes = static_cast<std::uint64_t>(info.st_size);
    track.added_at = millis_of(info);
    track.favorite = favorites.contains(track.name);
    // Size and time come from the stat above, so a changed file misses the cache. The key is the
    // real path, not its lossy text.
    track.seconds = cached_duration(path, track.bytes, track.added_at);
    return track;
}

Result<std::filesystem::path> resolve_track(const std::filesystem::path& game_root, std::string_view text) {
    // A NUL would end the path early once it is passed to the system as a C string.
    if (text.empty() || text.find('\0') != std::string_view::npos) return fail(app_error("music.gone"));
    std::error_code error;
    const auto track = std::filesystem::canonical(std::filesystem::path(text), error);
    if (error) return fail(app_error("music.gone"));
    // Both sides are made canonical, so links and ".." are resolved before the parents are
    // compared. The parent must be equal, which refuses subfolders too.
    const auto folder = std::filesystem::canonical(music_dir(game_root), error);
    if (error || track.parent_path() != folder || !audio_ext(track) || !std::filesystem::is_regular_file(track, error))
        return fail(app_error("music.gone"));
    return track;
}

std::vector<Track> list_tracks(const std::filesystem::path& game_root, const std::set<std::string>& favorites) {
    std::vector<Track> tracks;
    const std::filesystem::path folder = music_dir(game_root);
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return tracks;
    // An error midway ends the walk and keeps the tracks found so far.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (auto track = read_track(folder / it->path().filename(), favorites)) tracks.push_back(std::move(*track));
    }
    // Names decide only between files of the same millisecond, and compare byte by byte.
    std::ranges::stable_sort(tracks, [](const Track& a, const Track& b) {
        if (a.added_at != b.added_at) return a.added_at > b.added_at;
        return a.name < b.name;
    });
    return tracks;
}

std::uint64_t duration_reads() { return reads.load(); }

}  // namespace zorv::music
