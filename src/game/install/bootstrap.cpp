/*
 * Installs a whole package in two phases: archive entries are first extracted and verified in a
 * staging folder, and only then moved into the game root. Each entry is matched to a manifest file
 * by its managed key, and an unknown or repeated key fails the whole package. Until the moves
 * begin the root is only read, so a bad package is refused without having replaced a game file.
 * Verified staged files are picked up again by a later run with the same staging folder. Packages
 * and staging folders stay on disk until the cache is pruned.
 */
#include "game/install/bootstrap.hpp"

#include <cerrno>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "base/try.hpp"
#include "game/common/text_rules.hpp"
#include "game/files/download.hpp"
#include "game/install/zip_reader.hpp"
#include "game/manifest/managed_paths.hpp"
#include "text/ascii.hpp"

namespace zorv::game::bootstrap {
namespace {

constexpr std::size_t copy_buffer_size = 64 * 1024;

GameTaskStatus create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return task_fail(GameTaskError::io(error));
    return {};
}

// Appends to the whole file name and replaces no extension: a.jar becomes a.jar.extracting.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    return path.parent_path() / (path.filename().string() + std::string(suffix));
}

// Empty text passes too, so callers fix the length themselves.
bool is_lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<64 hex>.zip", "<64 hex>.zip.unpacked" or "<64 hex>.zip.<64 hex>.download": what a package leaves.
bool is_package_leftover(std::string_view name) {
    // 68 is 64 hash digits plus the 4 characters of ".zip"; the length test comes first so that
    // the substr calls stay in range.
    if (name.size() < 68 || !is_lower_hex(name.substr(0, 64)) || name.substr(64, 4) != ".zip") return false;
    const std::string_view rest = name.substr(68);
    if (rest.empty() || rest == ".unpacked") return true;
    // The rest must be exactly 74 characters: a dot, 64 digits and the 9 of ".download".
    return rest.size() == 1 + 64 + 9 && rest[0] == '.' && is_lower_hex(rest.substr(1, 64)) && rest.substr(65) == ".download";
}

GameTaskError invalid_zip(std::string_view what, std::string_view detail) {
    return GameTaskError::package_invalid(std::string(what) + std::string(detail));
}

}  // namespace

std::filesystem::path package_zip_path(const std::filesystem::path& game_root, std::string_view sha256) {
    // Lower case matters beyond looks: pruning recognises only lower-case hash names as package
    // leftovers.
    return game_root / ".launcher" / "bootstrap" / (text::ascii_lower(sha256) + ".zip");
}

std::filesystem::path package_staging_path(const std::filesystem::path& package) {
    return with_suffix(package, ".unpacked");
}

// Stops an entry as soon as it unpacks to more than the limit, whatever size it announced. Shorter
// content is not refused here; the caller's hash and size check catches it. A failed call may
// leave a partial file, which the next attempt truncates.
GameTaskStatus extract_entry(zip_file* entry, const std::filesystem::path& path, std::uint64_t limit) {
    // Never through a link someone left at the name.
    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!out.is_open()) return task_fail(GameTaskError::io(last_error()));
    auto buffer = std::make_unique<char[]>(copy_buffer_size);
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, buffer.get(), copy_buffer_size);
        if (got < 0) return task_fail(invalid_zip("Cannot read installation ZIP: ", detail::zip_entry_message(entry)));
        if (got == 0) break;
        // written never exceeds limit, so the subtraction cannot wrap. With a limit of 100 and 90
        // written, a read of 10 passes and one of 11 fails before anything of it is written.
        if (static_cast<std::uint64_t>(got) > limit - written)
            return task_fail(invalid_zip("ZIP entry exceeds manifest size: ", path.string()));
        if (auto done = write_all(out.get(), std::string_view(buffer.get(), static_cast<std::size_t>(got))); !done)
            return task_fail(GameTaskError::io(done.error()));
        written += static_cast<std::uint64_t>(got);
    }
    // Closed explicitly because a write error may surface only at close, where the destructor
    // could not report it.
    if (const auto closed = out.close()) return task_fail(GameTaskError::io(closed));
    return {};
}

GameTaskStatus install_full_package(const std::filesystem::path& game_root, const std::filesystem::path& package,
                                   const std::filesystem::path& staging, std::span<const ManifestFile> files,
                                   const TargetCheck& check, const Progress& progress, const std::atomic<bool>& stop) {
    ZORV_TRY_VOID(create_folders(staging));

    std::vector<std::string> keys;  // in manifest order
    std::unordered_map<std::string, const ManifestFile*> by_key;
    keys.reserve(files.size());
    by_key.reserve(files.size());
    for (const auto& file : files) {
        // Manifest paths and ZIP names go through the same key function, so different spellings of
        // one path meet in by_key.
        std::string key = ZORV_TRY(managed_paths::managed_key(game_root, file.path));
        by_key[key] = &file;
        keys.push_back(std::move(key));
    }

    auto opened = detail::open_zip(package);
    if (!opened) {
        // A system error is reported as an I/O failure; anything else means that the package
        // itself is bad.
        if (opened.error().io) return task_fail(GameTaskError::io(opened.error().io));
        return task_fail(invalid_zip("Invalid installation ZIP: ", opened.error().message));
    }
    zip_t* archive = opened->get();
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries < 0) return task_fail(invalid_zip("Invalid installation ZIP: ", detail::zip_message(archive)));
    const auto total = static_cast<std::uint64_t>(entries);

    std::unordered_set<std::string> seen, in_place, staged;
    for (std::uint64_t index = 0; index < total; ++index) {
        if (stop.load()) return task_fail(GameTaskError::cancelled());
        if (progress) progress(index, total);
        zip_stat_t entry;
        zip_stat_init(&entry);
        if (zip_stat_index(archive, index, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_NAME))
            return task_fail(invalid_zip("Invalid installation ZIP: ", detail::zip_message(archive)));
        const std::string name = entry.name;

        // Names are judged before folder entries are skipped, so no name goes unchecked.
        auto key = managed_paths::managed_key(game_root, name);
        if (!key) return task_fail(invalid_zip("Unsafe path in installation ZIP: ", name));
        if (name.ends_with('/') || name.ends_with('\\')) continue;
        const auto found = by_key.find(*key);
        if (found == by_key.end()) return task_fail(invalid_zip("Unexpected installation ZIP entry: ", name));
        // Compares keys, not names, so two spellings of one path count as a duplicate.
        if (!seen.insert(*key).second) return task_fail(invalid_zip("Duplicate installation ZIP entry: ", name));
        const ManifestFile& file = *found->second;

        const auto target = ZORV_TRY(managed_paths::managed_path(game_root, file.path));
        const auto staged_path = ZORV_TRY(managed_paths::managed_path(staging, file.path));
        if (download::is_file_verified(target, file.sha256, file.size)) {
            in_place.insert(*key);
            continue;
        }
        // A file staged by an interrupted run is used again once it verifies, without unpacking it
        // a second time.
        if (download::is_file_verified(staged_path, file.sha256, file.size)) {
            staged.insert(*key);
            continue;
        }
        // An entry that announces another size cannot be the file; it is left to a single download.
        if (!(entry.valid & ZIP_STAT_SIZE) || entry.size != file.size) continue;

        ZORV_TRY_VOID(create_folders(staged_path.parent_path()));
        // Unpacked under a side name, so the staged name receives the content only after it has
        // verified.
        const std::filesystem::path extracting = with_suffix(staged_path, ".extracting");
        detail::ZipEntry content(zip_fopen_index(archive, index, 0));
        if (!content) return task_fail(invalid_zip("Cannot read installation ZIP: ", detail::zip_message(archive)));
        ZORV_TRY_VOID(extract_entry(content.get(), extracting, file.size));
        content.reset();
        if (download::is_file_verified(extracting, file.sha256, file.size)) {
            ZORV_TRY_VOID(download::replace_with_retry(extracting, staged_path));
            staged.insert(*key);
        } else {
            // Content that does not match is dropped without failing the package; the file then
            // counts as missing below unless the root has it intact.
            std::error_code ignored;
            std::filesystem::remove(extracting, ignored);
        }
    }

    std::uint64_t missing = 0;
    std::unordered_set<std::string_view> counted;
    for (const auto& key : keys) {
        // The counted set lets a key listed twice add only one to the total.
        if (in_place.contains(key) || staged.contains(key) || !counted.insert(key).second) continue;
        const ManifestFile& file = *by_key.at(key);
        const auto target = managed_paths::managed_path(game_root, file.path);
        // Files without a usable entry may still be intact in the root, and those are not missing.
        if (!target || !download::is_file_verified(*target, file.sha256, file.size)) ++missing;
    }
    // Exactly 32 missing files still pass, 33 do not. This stands before the first move, so a
    // refusal leaves the root as it was.
    if (missing > max_missing_files)
        return task_fail(GameTaskError::package_invalid(
            "Installation ZIP is missing " + std::to_string(missing) +
            " valid files; refusing to replace it with hundreds of individual requests"));

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (stop.load()) return task_fail(GameTaskError::cancelled());
        if (!staged.contains(keys[i])) continue;
        const auto target = ZORV_TRY(managed_paths::managed_path(game_root, files[i].path));
        // The caller's check runs right before each replacement, and its failure stops the
        // remaining moves; files already moved stay in the root.
        if (check) ZORV_TRY_VOID(check(target));
        const auto staged_path = ZORV_TRY(managed_paths::managed_path(staging, files[i].path));
        ZORV_TRY_VOID(download::replace_with_retry(staged_path, target));
    }
    if (progress) progress(total, total);
    return {};
}

void prune_package_cache(const std::filesystem::path& game_root) {
    const std::filesystem::path folder = game_root / ".launcher" / "bootstrap";
    struct stat status {};
    // lstat does not follow links, so a link in place of the folder ends the pruning here, as does
    // a missing folder.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    std::error_code error;
    // Names are collected first and removed afterwards, so the listing is not disturbed by its own
    // deletions. A listing error removes nothing.
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (is_package_leftover(it->path().filename().native())) leftovers.push_back(it->path());
    if (error) return;
    // remove_all takes a link itself away, never what it points to.
    for (const auto& leftover : leftovers) std::filesystem::remove_all(leftover, error);
}

}  // namespace zorv::game::bootstrap
