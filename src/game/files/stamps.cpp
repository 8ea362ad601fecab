/*
 * Remembers size, times and SHA-256 of files already checked, so an unchanged file need not be
 * hashed again. read_file_stamps fills a FileStamps from JSON through StampReader; vouches_for
 * compares a stamp with a file's present metadata; put and forget update the map, and
 * write_file_stamps prunes it to the manifest and saves it if something changed. One mutex guards
 * the map, and changed_ carries the need to save. A stamp file that cannot be read or parsed is
 * treated as an empty one.
 */
#include "game/files/stamps.hpp"

#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "fs/files.hpp"
#include "game/common/text_rules.hpp"
#include "text/ascii.hpp"

namespace zorv::game::stamps {
namespace {

using nlohmann::json;

// About 200 bytes a stamp; far beyond any real installation.
constexpr std::uint64_t max_stamp_file_bytes = 256ull << 20;
// Written and expected alike: a file with another number is ignored as a whole.
constexpr std::uint64_t file_version = 1;

// Seconds and nanoseconds as one count; none before the epoch. The product wraps like the
// stored numbers do.
std::optional<std::uint64_t> nanoseconds(std::int64_t seconds, std::uint32_t nanos) {
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds) * 1'000'000'000ull + nanos;
}

// Reads the stamp file straight into the map: the file is read at every launch, and a whole JSON
// document built first would cost more than checking the unchanged files it describes. Strict like
// every other file of ours: a repeated key, a wrong type or a negative or fractional number fails it.
class StampReader {
public:
    StampMap stamps;

    // A parse that succeeds is not enough: this also needs the right version and a files object.
    [[nodiscard]] bool finished() const { return done_; }

    bool null() { return scalar(Scalar::Null); }
    bool boolean(bool) { return scalar(Scalar::Other); }
    bool number_integer(json::number_integer_t) { return scalar(Scalar::Other); }
    bool number_unsigned(json::number_unsigned_t value) {
        // Kept aside because scalar() is told only the type; it fetches the value from here when
        // the key calls for it.
        number_ = value;
        return scalar(Scalar::Unsigned);
    }
    bool number_float(json::number_float_t, const json::string_t&) { return scalar(Scalar::Other); }
    bool string(json::string_t& value) {
        text_ = std::move(value);
        return scalar(Scalar::Text);
    }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (frames_.empty()) return push(Kind::Root);
        Frame& top = frames_.back();
        switch (top.kind) {
            case Kind::Root:
                if (top.key == "files") return push(Kind::Files);
                return top.key != "version" && push(Kind::Skip);
            case Kind::Files:
                // Fresh for each file, so a member missing from this stamp cannot be filled by the
                // one before.
                entry_ = Stamp{};
                has_ = {};
                path_ = top.key;
                return push(Kind::Entry);
            // A known member must not be an object; an unknown one is walked through and ignored.
            case Kind::Entry: return !is_entry_key(top.key) && push(Kind::Skip);
            case Kind::Skip: return push(Kind::Skip);
        }
        return false;
    }

    bool start_array(std::size_t) {
        if (frames_.empty()) return false;
        const Frame& top = frames_.back();
        if (top.kind == Kind::Files || (top.kind == Kind::Root && (top.key == "files" || top.key == "version")) ||
            (top.kind == Kind::Entry && is_entry_key(top.key)))
            return false;
        // Arrays are accepted only under unknown keys, where Skip passes over their values.
        return push(Kind::Skip);
    }

    bool end_object() {
        const Kind kind = frames_.back().kind;
        frames_.pop_back();
        if (kind == Kind::Entry) {
            if (!has_.sha256 || !has_.size || !has_.modified) return false;
            // emplace refuses a path that is already there, and that false stops the parse.
            return stamps.emplace(std::move(path_), std::move(entry_)).second;
        }
        // Judged when the root closes, so version may stand before or after files.
        if (kind == Kind::Root) done_ = version_ == file_version && has_files_;
        if (kind == Kind::Files) has_files_ = true;
        return true;
    }

    bool end_array() {
        frames_.pop_back();
        return true;
    }

    bool key(json::string_t& name) {
        Frame& top = frames_.back();
        // The files object's keys are checked for repeats as the stamps go into the map, a stamp's
        // own keys by a bit each.
        if (top.kind == Kind::Entry && is_entry_key(name)) {
            // The four names give bits 0 to 3: sha256 0, size 1, modified 2, created 3. A second
            // "size" finds the value 2 already set in entry_keys and fails. The shortcut on the
            // letters holds only for names that is_entry_key lets through, so a new name needs a
            // new bit.
            const unsigned bit = 1u << (name[0] == 's' ? (name[1] == 'h' ? 0 : 1) : name[0] == 'm' ? 2 : 3);
            if (top.entry_keys & bit) return false;
            top.entry_keys |= bit;
        } else if (top.kind != Kind::Files && !top.keys.insert(name).second) {
            return false;
        }
        top.key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

private:
    enum class Kind { Root, Files, Entry, Skip };
    enum class Scalar { Null, Unsigned, Text, Other };
    // One open object or array. The back of frames_ is the innermost, and its kind and key say
    // what the next value means.
    struct Frame {
        Kind kind;
        std::string key;  // the member whose value comes next
        std::unordered_set<std::string> keys;
        unsigned entry_keys = 0;
    };

    static bool is_entry_key(std::string_view key) {
        return key == "sha256" || key == "size" || key == "modified" || key == "created";
    }

    bool push(Kind kind) {
        // Bounds the memory that nesting can take; a deeper document fails, even under unknown
        // keys.
        if (frames_.size() >= max_depth) return false;
        frames_.push_back(Frame{kind, {}, {}, 0});
        return true;
    }

    bool scalar(Scalar type) {
        if (frames_.empty()) return false;
        const Frame& top = frames_.back();
        switch (top.kind) {
            case Kind::Root:
                if (top.key == "files") return false;
                if (top.key == "version") {
                    if (type != Scalar::Unsigned) return false;
                    version_ = number_;
                }
                return true;
            // Each member of files has to be an object, so a bare value fails.
            case Kind::Files: return false;
            case Kind::Entry:
                if (top.key == "sha256") {
                    if (type != Scalar::Text) return false;
                    entry_.sha256 = std::move(text_);
                    has_.sha256 = true;
                } else if (top.key == "size" || top.key == "modified") {
                    if (type != Scalar::Unsigned) return false;
                    (top.key == "size" ? entry_.size : entry_.modified) = number_;
                    (top.key == "size" ? has_.size : has_.modified) = true;
                } else if (top.key == "created") {
                    // A null means the same as no member: created stays empty, as for a file
                    // system without creation times.
                    if (type != Scalar::Unsigned && type != Scalar::Null) return false;
                    if (type == Scalar::Unsigned) entry_.created = number_;
                }
                return true;
            case Kind::Skip: return true;
        }
        return false;
    }

    static constexpr std::size_t max_depth = 64;
    std::vector<Frame> frames_;
    std::uint64_t number_ = 0;
    std::string text_;
    std::uint64_t version_ = 0;
    bool has_files_ = false;
    bool done_ = false;
    Stamp entry_;
    std::string path_;
    // Tells a missing member from one whose value is zero or empty.
    struct {
        bool sha256 = false, size = false, modified = false;
    } has_;
};

}  // namespace

std::optional<StampMeta> stamp_of(const std::filesystem::path& path) {
    struct statx status {};
    // statx is used for the creation time, which stat does not give.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        // Only a system without statx goes on to plain stat; other failures mean no metadata.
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
    // The file system may not supply a creation time; the mask tells whether the field was filled
    // in.
    if (status.stx_mask & STATX_BTIME) meta.created = nanoseconds(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
    return meta;
}

// An empty provider is replaced by stamp_of, so meta_ can be called without a test.
FileStamps::FileStamps(StampMap stamps, StampMetaProvider meta)
    : stamps_(std::move(stamps)), meta_(meta ? std::move(meta) : StampMetaProvider(stamp_of)) {}

std::optional<StampMeta> FileStamps::meta_of(const std::filesystem::path& path) const { return meta_(path); }

std::optional<Stamp> FileStamps::find(std::string_view path) const {
    std::shared_lock lock(mutex_);
    const auto it = stamps_.find(std::string(path));
    if (it == stamps_.end()) return std::nullopt;
    // A copy is returned, so the result outlasts the lock.
    return it->second;
}

bool FileStamps::vouches_for(std::string_view path, const StampMeta& meta, std::string_view sha256) const {
    std::shared_lock lock(mutex_);
    const auto it = stamps_.find(std::string(path));
    if (it == stamps_.end()) return false;
    const Stamp& stamp = it->second;
    // Everything must match, and two absent creation times count as equal. A stamp with a creation
    // time does not fit metadata without one.
    return stamp.size == meta.size && stamp.modified == meta.modified && stamp.created == meta.created &&
           text::equal_ignoring_ascii_case(stamp.sha256, sha256);
}

void FileStamps::put(std::string_view path, Stamp stamp) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = stamps_.try_emplace(std::string(path), stamp);
    if (!inserted) {
        // An identical stamp leaves changed_ alone, which spares writing the file again.
        if (it->second == stamp) return;
        it->second = std::move(stamp);
    }
    changed_ = true;
}

void FileStamps::forget(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (stamps_.erase(std::string(path)) > 0) changed_ = true;
}

// Reads and clears in one step, so a change made by another thread in between is not lost.
bool FileStamps::take_changed() { return changed_.exchange(false); }

StampMap FileStamps::prune_to(std::span<const ManifestFile> files) {
    std::unordered_map<std::string_view, bool> named;
    named.reserve(files.size());
    for (const auto& file : files) named.emplace(file.path, true);
    std::lock_guard lock(mutex_);
    // Dropping entries does not set changed_: pruning alone gives no reason to write.
    std::erase_if(stamps_, [&](const auto& entry) { return !named.contains(entry.first); });
    return stamps_;
}

std::filesystem::path file_stamps_path(const std::filesystem::path& game_root) {
    return game_root / ".launcher" / "file-stamps.json";
}

std::optional<StampMap> parse_file_stamps(std::string_view bytes) {
    // nlohmann would step over a byte order mark; a stamp file never starts with one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    StampReader reader;
    bool complete = false;
    try {
        // Strict, so anything but white space after the closing brace fails the parse.
        complete = json::sax_parse(bytes, &reader, json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
    } catch (const std::exception&) {  // only memory exhaustion gets here
        return std::nullopt;
    }
    if (!complete || !reader.finished()) return std::nullopt;
    return std::move(reader.stamps);
}

std::string file_stamps_to_json(const StampMap& stamps) {
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto& [path, stamp] : stamps) {
        nlohmann::ordered_json entry = {{"sha256", stamp.sha256}, {"size", stamp.size}, {"modified", stamp.modified}};
        if (stamp.created) entry["created"] = *stamp.created;
        files[path] = std::move(entry);
    }
    const nlohmann::ordered_json document = {{"version", file_version}, {"files", std::move(files)}};
    // Compact output. With replace, bytes that are not valid UTF-8 become a replacement character;
    // the default would throw.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

FileStamps read_file_stamps(const std::filesystem::path& game_root, StampMetaProvider meta) {
    auto bytes = fs::read_file_limited(file_stamps_path(game_root), max_stamp_file_bytes);
    std::optional<StampMap> stamps = bytes ? parse_file_stamps(*bytes) : std::nullopt;
    return FileStamps(stamps ? std::move(*stamps) : StampMap{}, std::move(meta));
}

void write_file_stamps(FileStamps& stamps, const std::filesystem::path& game_root,
                       std::span<const ManifestFile> files) {
    // The flag is cleared before the map is copied: a stamp put after the copy sets it again and
    // goes out with the next write. The other way round, that change could be lost.
    if (!stamps.take_changed()) return;
    const std::string text = file_stamps_to_json(stamps.prune_to(files));
    // A stamp file that cannot be written only means hashing again next time.
    (void)fs::write_file_atomic(file_stamps_path(game_root), text);
}

void record_stamp(FileStamps& stamps, const ManifestFile& file, const std::filesystem::path& absolute) {
    // Nothing is hashed here: the caller must already know the content is right. A size that
    // differs from the manifest's removes the old stamp too.
    const auto meta = stamps.meta_of(absolute);
    if (meta && meta->size == file.size)
        put_stamp(stamps, file, *meta);
    else
        forget_stamp(stamps, file.path);
}

void put_stamp(FileStamps& stamps, const ManifestFile& file, const StampMeta& meta) {
    stamps.put(file.path, Stamp{text::ascii_lower(file.sha256), meta.size, meta.modified, meta.created});
}

void forget_stamp(FileStamps& stamps, std::string_view path) { stamps.forget(path); }

}  // namespace zorv::game::stamps
