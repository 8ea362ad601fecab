#include "game/manifest/manifest.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "game/common/text_rules.hpp"
#include "game/manifest/managed_paths.hpp"
#include "net/net.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

#include <unordered_set>

namespace zorv::game {
namespace {

using nlohmann::json;

// A receipt is the manifest as fetched, written compactly; this leaves room for re-encoding.
constexpr std::uint64_t max_receipt_bytes = 4 * max_manifest_bytes;

// Reads typed fields out of one JSON object; the first problem is kept with where it was.
class FieldReader {
public:
    FieldReader(const json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    void text(const char* key, std::string& out) {
        const json* value = find(key);
        if (!value) return;
        if (!value->is_string()) return fail(key, "expected a string");
        out = value->get<std::string>();
    }

    void nullable_text(const char* key, std::optional<std::string>& out) {
        const json* value = find(key);
        if (!value || value->is_null()) return;
        if (!value->is_string()) return fail(key, "expected a string or null");
        out = value->get<std::string>();
    }

    void flag(const char* key, bool& out) {
        const json* value = find(key);
        if (!value) return;
        if (!value->is_boolean()) return fail(key, "expected true or false");
        out = value->get<bool>();
    }

    void size(const char* key, std::uint64_t& out) {
        const json* value = find(key);
        if (!value) return;
        if (value->is_number_unsigned()) {
            out = value->get<std::uint64_t>();
        } else if (value->is_number_integer() && value->get<std::int64_t>() == 0) {
            out = 0;  // "-0"
        } else {
            fail(key, "expected a whole number from 0 to 18446744073709551615");
        }
    }

    const json* find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    void fail(const char* key, const char* problem) {
        if (error_.empty()) error_ = where_ + key + ": " + problem;
    }

private:
    const json& object_;
    std::string where_;
    std::string& error_;
};

std::optional<Bootstrap> read_bootstrap(const json& value, std::string& error) {
    if (!value.is_object()) {
        error = "bootstrap: expected an object or null";
        return std::nullopt;
    }
    Bootstrap bootstrap;
    FieldReader fields(value, "bootstrap.", error);
    fields.text("url", bootstrap.url);
    fields.text("sha256", bootstrap.sha256);
    fields.size("size", bootstrap.size);
    return bootstrap;
}

ManifestFile read_file(const json& value, std::size_t index, std::string& error) {
    ManifestFile file;
    const std::string where = "files[" + std::to_string(index) + "]";
    if (!value.is_object()) {
        error = where + ": expected an object";
        return file;
    }
    FieldReader fields(value, where + ".", error);
    fields.text("path", file.path);
    fields.text("url", file.url);
    fields.text("sha256", file.sha256);
    fields.size("size", file.size);
    fields.nullable_text("extractTo", file.extract_to);
    fields.flag("executable", file.executable);
    return file;
}

bool is_regular_file_followed(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

std::expected<Manifest, std::string> manifest_from_json(std::string_view bytes) {
    auto document = text::parse_json_strict(bytes);
    if (!document) return std::unexpected(document.error().description);
    if (!document->is_object()) return std::unexpected("expected an object");

    Manifest manifest;
    std::string error;
    FieldReader fields(*document, "", error);
    fields.nullable_text("version", manifest.version);
    fields.nullable_text("platform", manifest.platform);
    fields.nullable_text("channel", manifest.channel);
    fields.nullable_text("baseUrl", manifest.base_url);
    if (const json* bootstrap = fields.find("bootstrap"); bootstrap && !bootstrap->is_null() && error.empty())
        manifest.bootstrap = read_bootstrap(*bootstrap, error);
    fields.flag("managedExternalDependencies", manifest.managed_external_dependencies);
    if (const json* files = fields.find("files"); files && error.empty()) {
        if (!files->is_array()) {
            error = "files: expected an array";
        } else {
            manifest.files.reserve(files->size());
            for (std::size_t i = 0; i < files->size() && error.empty(); ++i)
                manifest.files.push_back(read_file((*files)[i], i, error));
        }
    }
    if (!error.empty()) return std::unexpected(std::move(error));
    return manifest;
}

std::string manifest_to_json(const Manifest& manifest) {
    using ordered = nlohmann::ordered_json;
    auto nullable = [](const std::optional<std::string>& value) { return value ? ordered(*value) : ordered(nullptr); };
    ordered out = ordered::object();
    out["version"] = nullable(manifest.version);
    if (manifest.platform) out["platform"] = *manifest.platform;
    out["channel"] = nullable(manifest.channel);
    out["baseUrl"] = nullable(manifest.base_url);
    if (manifest.bootstrap) {
        ordered bootstrap = ordered::object();
        bootstrap["url"] = manifest.bootstrap->url;
        bootstrap["sha256"] = manifest.bootstrap->sha256;
        bootstrap["size"] = manifest.bootstrap->size;
        out["bootstrap"] = std::move(bootstrap);
    }
    out["managedExternalDependencies"] = manifest.managed_external_dependencies;
    ordered files = ordered::array();
    for (const auto& file : manifest.files) {
        ordered entry = ordered::object();
        entry["path"] = file.path;
        entry["url"] = file.url;
        entry["sha256"] = file.sha256;
        entry["size"] = file.size;
        if (file.extract_to) entry["extractTo"] = *file.extract_to;
        if (file.executable) entry["executable"] = true;
        files.push_back(std::move(entry));
    }
    out["files"] = std::move(files);
    return out.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

std::filesystem::path installed_manifest_path(const std::filesystem::path& game_root) {
    return game_root / ".launcher" / "installed-manifest.json";
}

std::optional<Manifest> load_installed_manifest(const std::filesystem::path& game_root) {
    auto bytes = fs::read_file_limited(installed_manifest_path(game_root), max_receipt_bytes);
    if (!bytes) return std::nullopt;
    auto manifest = manifest_from_json(*bytes);
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

bool has_installed_game(const std::filesystem::path& folder) {
    return is_regular_file_followed(installed_manifest_path(folder)) ||
           is_regular_file_followed(folder / "minecraft" / "ZorvClient_special.jar");
}

std::expected<bool, std::error_code> folder_is_empty(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) return true;
        std::error_code status_error;
        const auto status = std::filesystem::status(folder, status_error);
        if (!status_error && std::filesystem::is_directory(status)) return std::unexpected(error);
        if (!status_error) return false;
        return std::unexpected(error);
    }
    return entries == std::filesystem::directory_iterator();
}

std::uint64_t count_not_intact(std::span<const FileVerdict> verdicts) {
    return static_cast<std::uint64_t>(
        std::count_if(verdicts.begin(), verdicts.end(), [](const FileVerdict& verdict) { return !verdict.intact; }));
}

std::vector<FileIssue> files_to_fetch(std::span<const FileIssue> issues) {
    std::vector<FileIssue> out;
    for (const auto& issue : issues)
        if (issue.state == FileState::Missing || issue.state == FileState::ContentMismatch) out.push_back(issue);
    return out;
}

}  // namespace zorv::game

namespace zorv::game::sync {

GameTaskResult<std::string> resolve_file_url(std::string_view url, const Manifest& manifest) {
    if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
    if (manifest.base_url && !text::trim_whitespace(*manifest.base_url).empty()) {
        std::string_view base = *manifest.base_url;
        while (base.ends_with('/')) base.remove_suffix(1);
        while (url.starts_with('/')) url.remove_prefix(1);
        return std::string(base) + "/" + std::string(url);
    }
    return task_fail(GameTaskError::manifest_invalid("Relative file url requires manifest baseUrl: " + std::string(url)));
}

GameTaskStatus check_manifest_platform(const Manifest& manifest) {
    if (!manifest.platform || *manifest.platform == manifest_platform) return {};
    return task_fail(GameTaskError::platform_mismatch("Game package platform mismatch: " + *manifest.platform));
}

GameTaskStatus check_download_metadata(std::string_view url, std::string_view sha256, std::string_view name) {
    if (!text::trim_whitespace(url).empty() && detail::is_sha256_hex(sha256)) return {};
    return task_fail(GameTaskError::manifest_invalid("Invalid download metadata: " + std::string(name)));
}

namespace {

GameTaskStatus check_file_address(std::string_view url, std::string_view sha256, std::string_view name,
                                  const Manifest& manifest) {
    ZORV_TRY_VOID(check_download_metadata(url, sha256, name));
    const std::string resolved = ZORV_TRY(resolve_file_url(url, manifest));
    if (auto parsed = net::parse_allowed_url(resolved); !parsed)
        return task_fail(GameTaskError::manifest_invalid(std::move(parsed.error())));
    return {};
}

}  // namespace

GameTaskStatus validate_manifest(const std::filesystem::path& game_root, const Manifest& manifest) {
    if (manifest.files.empty())
        return task_fail(GameTaskError::manifest_invalid("Game manifest is empty; refusing to launch an unverified runtime"));
    std::unordered_set<std::string> seen;
    seen.reserve(manifest.files.size());
    for (const auto& file : manifest.files) {
        ZORV_TRY_VOID(check_file_address(file.url, file.sha256, file.path, manifest));
        const auto location = ZORV_TRY(managed_paths::managed_path(game_root, file.path));
        if (!seen.insert(path_key(location)).second)
            return task_fail(GameTaskError::manifest_invalid("Duplicate manifest path: " + file.path));
        if (file.extract_to && !text::trim_whitespace(*file.extract_to).empty())
            ZORV_TRY_VOID(managed_paths::managed_path(game_root, *file.extract_to));
    }
    if (manifest.bootstrap)
        ZORV_TRY_VOID(check_file_address(manifest.bootstrap->url, manifest.bootstrap->sha256, "bootstrap", manifest));
    return {};
}

GameTaskStatus write_installed_manifest(const std::filesystem::path& game_root, const Manifest& manifest) {
    const std::string bytes = manifest_to_json(manifest);
    if (auto written = fs::write_file_atomic(installed_manifest_path(game_root), bytes); !written)
        return task_fail(GameTaskError::io(written.error()));
    return {};
}

bool is_content_hashed_jar(const ManifestFile& file) {
    return detail::ascii_lower(file.path).ends_with(".jar") && detail::is_sha256_hex(file.sha256);
}

}  // namespace zorv::game::sync
