#pragma once

// The game manifest: what the launcher manages in a game root for one release channel, its
// fetch and validation, and the receipt of the last complete install.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/beta/beta.hpp"
#include "game/common/errors.hpp"
#include "game/common/file_state.hpp"

namespace zorv::game {

// The full installation package, a ZIP of every file.
struct Bootstrap {
    std::string url;     // absolute, or relative to the manifest's baseUrl
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const Bootstrap&) const = default;
};

struct ManifestFile {
    std::string path;  // under the game root, "/" (or "\") separated
    std::string url;   // absolute, or relative to the manifest's baseUrl
    std::string sha256;
    std::uint64_t size = 0;
    std::optional<std::string> extract_to;  // a ZIP unpacked into this folder when not blank
    bool executable = false;
    bool operator==(const ManifestFile&) const = default;

    // An extract_to that is not blank: the file is a ZIP to unpack there.
    [[nodiscard]] bool has_unpack_folder() const;
};

struct Manifest {
    std::optional<std::string> version;
    std::optional<std::string> platform;
    std::optional<std::string> channel;
    std::optional<std::string> base_url;
    std::optional<Bootstrap> bootstrap;
    bool managed_external_dependencies = false;
    std::vector<ManifestFile> files;
    bool operator==(const Manifest&) const = default;
};

struct FetchedManifest {
    Manifest manifest;
    std::string manifest_sha256;        // of the exact body bytes that were read
    std::optional<std::string> source;  // host asked, before any redirect
};

inline constexpr std::string_view manifest_platform = "linux-x64";
inline constexpr std::string_view beta_manifest_channel = "beta-runtime";
inline constexpr std::uint64_t max_manifest_bytes = std::uint64_t{16} << 20;

// Reads a manifest document: every key optional, unknown keys ignored, a repeated key, a wrong
// type, a null where none is allowed or a number that is not a whole number from 0 to 2^64-1
// makes it invalid. The error is the reader's message.
[[nodiscard]] std::expected<Manifest, std::string> manifest_from_json(std::string_view bytes);
// The receipt's form: compact, keys in their declared order, absent optional keys as the file
// format wants them.
[[nodiscard]] std::string manifest_to_json(const Manifest& manifest);

[[nodiscard]] std::filesystem::path installed_manifest_path(const std::filesystem::path& game_root);
// The receipt, or none when it is missing, unreadable or damaged. Never fails, never logs.
[[nodiscard]] std::optional<Manifest> load_installed_manifest(const std::filesystem::path& game_root);

// Whether the folder holds a game: a receipt, or the client's own jar.
[[nodiscard]] bool has_installed_game(const std::filesystem::path& folder);
// A folder that does not exist counts as empty; a path to a file does not.
[[nodiscard]] std::expected<bool, std::error_code> folder_is_empty(const std::filesystem::path& folder);

[[nodiscard]] std::uint64_t count_not_intact(std::span<const FileVerdict> verdicts);
// The issues a download can fix (missing, content_mismatch), in issue order.
[[nodiscard]] std::vector<FileIssue> files_to_fetch(std::span<const FileIssue> issues);

}  // namespace zorv::game

namespace zorv::game::sync {

// Stable channel without an access, the beta channel with one. Checks neither platform nor files.
// A set cancel flag stops the request within moments and gives Cancelled.
[[nodiscard]] GameTaskResult<FetchedManifest> fetch_manifest(BetaAccess* access,
                                                             const std::atomic<bool>* cancel = nullptr);
// The stable manifest's address with the launcher's query (ZORV_GAME_MANIFEST_URL or built in).
[[nodiscard]] std::string stable_manifest_address();
// The beta manifest's checks on an answer body read with at most max_manifest_bytes + 1 bytes.
[[nodiscard]] GameTaskResult<FetchedManifest> read_beta_manifest(std::string_view body,
                                                                 std::optional<std::string> source);

[[nodiscard]] GameTaskStatus check_manifest_platform(const Manifest& manifest);
// The first reason the manifest must not be installed into the game root, if any.
[[nodiscard]] GameTaskStatus validate_manifest(const std::filesystem::path& game_root, const Manifest& manifest);
// An address as written in a manifest, made absolute against its baseUrl.
[[nodiscard]] GameTaskResult<std::string> resolve_file_url(std::string_view url, const Manifest& manifest);

[[nodiscard]] GameTaskStatus check_download_metadata(std::string_view url, std::string_view sha256,
                                                     std::string_view name);

// Replaces the receipt whole.
[[nodiscard]] GameTaskStatus write_installed_manifest(const std::filesystem::path& game_root,
                                                      const Manifest& manifest);

// A jar named by its content: the channel-jar cache may keep a copy of it.
[[nodiscard]] bool is_content_hashed_jar(const ManifestFile& file);

}  // namespace zorv::game::sync
