#pragma once

// File stamps: what a file looked like when its content was last verified, so the launch-time
// sync can trust an unchanged file without reading it again. A missing or damaged stamp file only
// costs time; nothing here ever fails.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/manifest/manifest.hpp"

namespace zorv::game::stamps {

// What the file system says about one regular file. Times are nanoseconds since the epoch.
struct StampMeta {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::optional<std::uint64_t> created;  // none where the file system keeps no birth time
    bool operator==(const StampMeta&) const = default;
};

struct Stamp {
    std::string sha256;  // the manifest's, in lower case
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::optional<std::uint64_t> created;
    bool operator==(const Stamp&) const = default;
};

using StampMap = std::unordered_map<std::string, Stamp>;  // by manifest path, exactly as written

// The status of a path, following links; none unless it is a regular file with a time after the epoch.
[[nodiscard]] std::optional<StampMeta> stamp_of(const std::filesystem::path& path);

// Where stamps come from; tests stand in for file systems without birth times.
using StampMetaProvider = std::function<std::optional<StampMeta>(const std::filesystem::path&)>;

// The stamps of one game root, shared by every worker of one sync.
class FileStamps {
public:
    explicit FileStamps(StampMap stamps = {}, StampMetaProvider meta = stamp_of);
    FileStamps(const FileStamps&) = delete;
    FileStamps& operator=(const FileStamps&) = delete;

    [[nodiscard]] std::optional<StampMeta> meta_of(const std::filesystem::path& path) const;
    [[nodiscard]] std::optional<Stamp> find(std::string_view path) const;
    // Whether the path's stamp still describes the file: the same size and times, and the same hash
    // with letter case ignored. Copies nothing, so the unchanged files of a launch cost little.
    [[nodiscard]] bool vouches_for(std::string_view path, const StampMeta& meta, std::string_view sha256) const;
    // Inserts or replaces; marks the set changed only when the stamp differs.
    void put(std::string_view path, Stamp stamp);
    void forget(std::string_view path);
    // Whether anything changed since the last call; clears the mark.
    [[nodiscard]] bool take_changed();
    // Drops stamps of paths the files no longer name and gives a copy of the rest.
    [[nodiscard]] StampMap prune_to(std::span<const ManifestFile> files);

private:
    mutable std::shared_mutex mutex_;  // lookups share it; most launches only look
    StampMap stamps_;
    std::atomic<bool> changed_{false};
    StampMetaProvider meta_;
};

[[nodiscard]] std::filesystem::path file_stamps_path(const std::filesystem::path& game_root);
// Whatever the root's stamp file holds; empty when it is missing, damaged or of another version.
[[nodiscard]] std::optional<StampMap> parse_file_stamps(std::string_view bytes);
[[nodiscard]] std::string file_stamps_to_json(const StampMap& stamps);

[[nodiscard]] FileStamps read_file_stamps(const std::filesystem::path& game_root, StampMetaProvider meta = stamp_of);
// Writes only when the set changed since the last write, pruned to the files; failures are dropped.
void write_file_stamps(FileStamps& stamps, const std::filesystem::path& game_root, std::span<const ManifestFile> files);

// After a file was put in place: stamps it as it is now, or forgets it when it does not look right.
void record_stamp(FileStamps& stamps, const ManifestFile& file, const std::filesystem::path& absolute);
void put_stamp(FileStamps& stamps, const ManifestFile& file, const StampMeta& meta);
void forget_stamp(FileStamps& stamps, std::string_view path);

}  // namespace zorv::game::stamps
