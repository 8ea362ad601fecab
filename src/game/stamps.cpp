/*
 * Remembers the hash of each game file together with the size and times the file had then, so that
 * an unchanged file need not be hashed again. read_file_stamps loads the set from the game folder,
 * tasks look up, put and forget entries under the set's mutex, and write_file_stamps saves it if
 * something changed. The hash in a stamp comes from the manifest and the size and times from the
 * disk. Nothing here hashes a file, so a stamp may be put only for content already known to match.
 */
#include "game/stamps.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "fs/files.hpp"
#include "game/text_rules.hpp"
#include "text/json_reader.hpp"

namespace zorv::game::stamps {
namespace {

using nlohmann::json;

// About 200 bytes a stamp; far beyond any real installation.
constexpr std::uint64_t max_stamp_file_bytes = 256ull << 20;
// parse_file_stamps drops a file with any other number, so a change of the layout needs a new
// number here.
constexpr std::uint64_t file_version = 1;

// Seconds and nanoseconds as one count; none before the epoch. The product wraps like the
// stored numbers do.
std::optional<std::uint64_t> nanoseconds(std::int64_t seconds, std::uint32_t nanos) {
    // Cast to unsigned, a negative count would turn into a huge time far in the future.
    if (seconds < 0) return std::nullopt;
    // The cast comes before the product, so the arithmetic is unsigned and an overflow is defined.
    // For example, 2 seconds and 5 nanoseconds give 2'000'000'005.
    return static_cast<std::uint64_t>(seconds) * 1'000'000'000ull + nanos;
}

// The parser stores a non-negative integer as unsigned, so -1, 1.5 and "12" are refused just like
// a missing key.
std::optional<std::uint64_t> whole_number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

}  // namespace

// Asks statx because plain stat has no creation time on Linux. Links are followed, and anything
// but a regular file gives none.
std::optional<StampMeta> stamp_of(const std::filesystem::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        // ENOSYS means that statx itself is unavailable, and only then is stat worth trying. Other
        // errors, such as a missing file, end here.
        if (errno != ENOSYS) return std::nullopt;
        struct stat plain {};
        if (::stat(path.c_str(), &plain) != 0 || !S_ISREG(plain.st_mode)) return std::nullopt;
        const auto modified = nanoseconds(plain.st_mtim.tv_sec, static_cast<std::uint32_t>(plain.st_mtim.tv_nsec));
        if (!modified) return std::nullopt;
        return StampMeta{static_cast<std::uint64_t>(plain.st_size), *modified, std::nullopt};
    }
    if (!S_ISREG(status.stx_mode)) return std::nullopt;
    const auto modified = nanoseconds(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
    if (!modified) return std::nullopt;
    StampMeta meta{status.stx_size, *modified, std::nullopt};
    // The kernel sets this bit in the answer only if the file system supplied a creation time;
    // without the test, an unfilled field would pass for a real time.
    if (status.stx_mask & STATX_BTIME) meta.created = nanoseconds(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
    return meta;
}

// An empty provider falls back to stamp_of, so meta_ can be called without a test.
FileStamps::FileStamps(StampMap stamps, StampMetaProvider meta)
    : stamps_(std::move(stamps)), meta_(meta ? std::move(meta) : StampMetaProvider(stamp_of)) {}

std::optional<StampMeta> FileStamps::meta_of(const std::filesystem::path& path) const { return meta_(path); }

// Returns a copy, since a reference could be changed or erased by another thread once the lock is
// released.
std::optional<Stamp> FileStamps::find(std::string_view path) const {
    std::lock_guard lock(mutex_);
    const auto it = stamps_.find(std::string(path));
    if (it == stamps_.end()) return std::nullopt;
    return it->second;
}

void FileStamps::put(std::string_view path, Stamp stamp) {
    std::lock_guard lock(mutex_);
    // The stamp is copied here, not moved, because it is still needed below when the path already
    // has an entry.
    auto [it, inserted] = stamps_.try_emplace(std::string(path), stamp);
    if (!inserted) {
        // Putting an equal stamp leaves changed_ alone, which spares rewriting the file after a
        // run that found nothing new.
        if (it->second == stamp) return;
        it->second = std::move(stamp);
    }
    changed_ = true;
}

void FileStamps::forget(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (stamps_.erase(std::string(path)) > 0) changed_ = true;
}

// Reads and clears the flag in one step, so a change made by another thread at that moment is
// either reported now or stays set for the next call.
bool FileStamps::take_changed() { return changed_.exchange(false); }

// Drops entries for paths the manifest no longer names and returns a copy, so the caller can write
// it out without holding the lock. Pruning does not set changed_.
StampMap FileStamps::prune_to(std::span<const ManifestFile> files) {
    // The keys are views into the paths of files, which must stay alive and unchanged during the
    // call.
    std::unordered_map<std::string_view, bool> named;
    named.reserve(files.size());
    for (const auto& file : files) named.emplace(file.path, true);
    std::lock_guard lock(mutex_);
    std::erase_if(stamps_, [&](const auto& entry) { return !named.contains(entry.first); });
    return stamps_;
}

std::filesystem::path file_stamps_path(const std::filesystem::path& game_root) {
    return game_root / ".launcher" / "file-stamps.json";
}

// All or nothing: one malformed entry rejects the whole file, and read_file_stamps then starts
// with an empty set.
std::optional<StampMap> parse_file_stamps(std::string_view bytes) {
    auto parsed = text::parse_json_strict(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& document = *parsed;
    const auto version = whole_number(document, "version");
    if (!version || *version != file_version) return std::nullopt;
    const auto files = document.find("files");
    if (files == document.end() || !files->is_object()) return std::nullopt;

    StampMap stamps;
    stamps.reserve(files->size());
    for (const auto& [path, entry] : files->items()) {
        if (!entry.is_object()) return std::nullopt;
        const auto sha256 = entry.find("sha256");
        const auto size = whole_number(entry, "size");
        const auto modified = whole_number(entry, "modified");
        if (sha256 == entry.end() || !sha256->is_string() || !size || !modified) return std::nullopt;
        Stamp stamp{sha256->get<std::string>(), *size, *modified, std::nullopt};
        // A missing "created" and a null one both mean that no creation time is known; any other
        // value must be an unsigned number.
        if (const auto created = entry.find("created"); created != entry.end() && !created->is_null()) {
            if (!created->is_number_unsigned()) return std::nullopt;
            stamp.created = created->get<std::uint64_t>();
        }
        stamps.emplace(path, std::move(stamp));
    }
    return stamps;
}

std::string file_stamps_to_json(const StampMap& stamps) {
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto& [path, stamp] : stamps) {
        nlohmann::ordered_json entry = {{"sha256", stamp.sha256}, {"size", stamp.size}, {"modified", stamp.modified}};
        if (stamp.created) entry["created"] = *stamp.created;
        files[path] = std::move(entry);
    }
    const nlohmann::ordered_json document = {{"version", file_version}, {"files", std::move(files)}};
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

FileStamps read_file_stamps(const std::filesystem::path& game_root, StampMetaProvider meta) {
    auto bytes = fs::read_file_limited(file_stamps_path(game_root), max_stamp_file_bytes);
    std::optional<StampMap> stamps = bytes ? parse_file_stamps(*bytes) : std::nullopt;
    return FileStamps(stamps ? std::move(*stamps) : StampMap{}, std::move(meta));
}

void write_file_stamps(FileStamps& stamps, const std::filesystem::path& game_root,
                       std::span<const ManifestFile> files) {
    // The flag is taken before the stamps are copied. A put that comes after the copy sets it
    // again, and the next call saves that stamp.
    if (!stamps.take_changed()) return;
    const std::string text = file_stamps_to_json(stamps.prune_to(files));
    // A stamp file that cannot be written only means hashing again next time.
    (void)fs::write_file_atomic(file_stamps_path(game_root), text);
}

// For a file whose content has just been verified. If the manifest says 1000 bytes and the disk
// shows 998, or the file cannot be read, the old stamp is removed, as it no longer describes the
// file.
void record_stamp(FileStamps& stamps, const ManifestFile& file, const std::filesystem::path& absolute) {
    const auto meta = stamps.meta_of(absolute);
    if (meta && meta->size == file.size)
        put_stamp(stamps, file, *meta);
    else
        forget_stamp(stamps, file.path);
}

void put_stamp(FileStamps& stamps, const ManifestFile& file, const StampMeta& meta) {
    // Lower case makes "AB12" and "ab12" the same stamp, so a manifest that only changes the case
    // of its hashes causes no rewrite.
    stamps.put(file.path, Stamp{detail::ascii_lower(file.sha256), meta.size, meta.modified, meta.created});
}

void forget_stamp(FileStamps& stamps, std::string_view path) { stamps.forget(path); }

}  // namespace zorv::game::stamps
