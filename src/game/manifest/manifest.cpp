/*
 * Reads, checks, writes and inspects game manifests. JSON text goes through ManifestReader, which
 * checks types and fills a Manifest as the events arrive; manifest_from_json then returns either
 * that Manifest or one error text. What the values mean is tested separately by validate_manifest,
 * which covers addresses, hashes, paths and duplicates, so a parsed manifest is not yet a
 * validated one. The installed copy is the same data written by manifest_to_json and read again by
 * load_installed_manifest. The remaining functions answer questions about folders, file verdicts
 * and download URLs.
 */
#include "game/manifest/manifest.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "game/common/text_rules.hpp"
#include "game/manifest/managed_paths.hpp"
#include "net/net.hpp"
#include "text/ascii.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

#include <array>
#include <unordered_set>

namespace zorv::game {
namespace {

// A receipt is the manifest as fetched, written compactly; this leaves room for re-encoding.
constexpr std::uint64_t max_receipt_bytes = 4 * max_manifest_bytes;

// Fills a Manifest straight from the reader's events, without a document in between. Only the
// first problem in the order the fields are listed (version, platform, channel, baseUrl,
// bootstrap, managedExternalDependencies, files by index; in an entry its fields in their order)
// is kept, wherever it stands in the text; unknown keys and whatever they hold are passed over.
class ManifestReader final : public text::JsonEvents {
public:
    // Filled even after a problem was reported, so its contents count only when problem() is
    // empty.
    Manifest manifest;
    bool is_object = false;

    [[nodiscard]] std::optional<std::string> problem() const {
        if (!problem_) return std::nullopt;
        return problem_->text;
    }

    void null() override { value(Value::null); }
    // Events with a usable payload store it in a member first and then call value with the kind,
    // so a handler must read the member that matches the kind it was given.
    void boolean(bool flag) override {
        boolean_ = flag;
        value(Value::boolean);
    }
    void signed_integer(std::int64_t number) override {
        // "-0" is the only size written with a minus sign.
        if (number == 0) {
            unsigned_ = 0;
            value(Value::size);
        } else {
            value(Value::other);
        }
    }
    void unsigned_integer(std::uint64_t number) override {
        unsigned_ = number;
        value(Value::size);
    }
    void floating(double) override { value(Value::other); }
    void string(std::string& text) override {
        // Borrowed for the length of this event; the handlers move the text out through it.
        string_ = &text;
        value(Value::text);
    }
    void key(std::string& name) override { key_ = std::move(name); }

    // Pushes exactly one place on every path, since end_container pops one for each closing event.
    // An object in an unexpected spot is first handled as a value of the wrong kind and then
    // entered as skipped, where nothing inside it is stored or reported.
    void start_object() override {
        const Place place = current();
        if (place == Place::document) {
            is_object = true;
            places_.push_back(Place::root);
        } else if (place == Place::root && key_ == "bootstrap") {
            // Emplaced as soon as the object opens, so bootstrap_value can dereference it and
            // fields absent from the text keep their defaults.
            manifest.bootstrap.emplace();
            places_.push_back(Place::bootstrap);
        } else if (place == Place::files) {
            manifest.files.emplace_back();
            places_.push_back(Place::file);
        } else {
            value(Value::container);
            places_.push_back(Place::skipped);
        }
    }
    void end_object() override { end_container(); }

    void start_array() override {
        const Place place = current();
        if (place == Place::root && key_ == "files") {
            places_.push_back(Place::files);
            return;
        }
        // A top-level array is entered as skipped without a report; is_object stays false and
        // manifest_from_json turns that into the error.
        if (place != Place::document) value(Value::container);
        places_.push_back(Place::skipped);
    }
    void end_array() override { end_container(); }

private:
    enum class Place { document, root, bootstrap, files, file, skipped };
    enum class Value { null, boolean, size, text, other, container };

    // Where a problem stands in the order of the fields; the smallest is reported.
    struct Problem {
        // Compared from left to right: the root field, then the index in files, then the field in
        // the entry, with 0 for the entry as a whole. A bad files[2].size gives {6, 2, 4} and
        // comes before any problem in files[3]; bootstrap.sha256 gives {4, 1, 1} and comes before
        // both.
        std::array<std::size_t, 3> rank;
        std::string text;
    };

    static constexpr std::string_view whole_number = "expected a whole number from 0 to 18446744073709551615";
    static constexpr std::array<std::string_view, 4> root_texts = {"version", "platform", "channel", "baseUrl"};
    static constexpr std::array<std::string_view, 3> bootstrap_fields = {"url", "sha256", "size"};
    static constexpr std::array<std::string_view, 6> file_fields = {"path", "url", "sha256", "size", "extractTo",
                                                                    "executable"};
    // The root texts take ranks 0 to 3, which makes these three 4, 5 and 6.
    static constexpr std::size_t bootstrap_rank = root_texts.size();
    static constexpr std::size_t managed_rank = bootstrap_rank + 1;
    static constexpr std::size_t files_rank = managed_rank + 1;

    std::vector<Place> places_;
    std::string key_;
    std::optional<Problem> problem_;
    bool boolean_ = false;
    std::uint64_t unsigned_ = 0;
    std::string* string_ = nullptr;

    [[nodiscard]] Place current() const { return places_.empty() ? Place::document : places_.back(); }

    void end_container() {
        places_.pop_back();
        // A container closes the value of the key it belonged to.
        key_.clear();
    }

    void report(std::array<std::size_t, 3> rank, std::string text) {
        // The strict comparison keeps the earlier report when two have equal rank.
        if (!problem_ || rank < problem_->rank) problem_ = Problem{rank, std::move(text)};
    }

    template <std::size_t N>
    static std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view name) {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == name) return i;
        return std::nullopt;
    }

    void value(Value kind) {
        switch (current()) {
        case Place::document: break;  // a document that is not an object; is_object stays false
        case Place::root: root_value(kind); break;
        case Place::bootstrap: bootstrap_value(kind); break;
        case Place::files: {
            // The blank entry added here keeps later indices true to the text: after a bare number
            // at files[0], the next object is still files[1].
            const std::size_t index = manifest.files.size();
            manifest.files.emplace_back();
            report({files_rank, index, 0}, "files[" + std::to_string(index) + "]: expected an object");
            break;
        }
        case Place::file: file_value(kind); break;
        case Place::skipped: break;
        }
    }

    void root_value(Value kind) {
        if (const auto field = index_of(root_texts, key_)) {
            // Must stay in the order of root_texts, whose index picks the slot.
            std::optional<std::string>* slots[] = {&manifest.version, &manifest.platform, &manifest.channel,
                                                   &manifest.base_url};
            if (kind == Value::text) *slots[*field] = std::move(*string_);
            else if (kind != Value::null) report({*field, 0, 0}, key_ + ": expected a string or null");
        } else if (key_ == "bootstrap") {
            if (kind != Value::null) report({bootstrap_rank, 0, 0}, "bootstrap: expected an object or null");
        } else if (key_ == "managedExternalDependencies") {
            if (kind == Value::boolean) manifest.managed_external_dependencies = boolean_;
            else report({managed_rank, 0, 0}, key_ + ": expected true or false");
        } else if (key_ == "files") {
            // Reached for whatever is not an array, null included, since start_array handles the
            // proper case itself.
            report({files_rank, 0, 0}, "files: expected an array");
        }
    }

    void bootstrap_value(Value kind) {
        const auto field = index_of(bootstrap_fields, key_);
        // Unknown keys end here, so the branches below deal only with the listed names; once size
        // is handled, a text can only be url or sha256.
        if (!field) return;
        Bootstrap& bootstrap = *manifest.bootstrap;
        const std::array<std::size_t, 3> rank{bootstrap_rank, 1, *field};
        if (key_ == "size") {
            if (kind == Value::size) bootstrap.size = unsigned_;
            else report(rank, "bootstrap.size: " + std::string(whole_number));
        } else if (kind == Value::text) {
            (key_ == "url" ? bootstrap.url : bootstrap.sha256) = std::move(*string_);
        } else {
            report(rank, "bootstrap." + key_ + ": expected a string");
        }
    }

    void file_value(Value kind) {
        const auto field = index_of(file_fields, key_);
        if (!field) return;
        // start_object appended the entry being read, so the last element is the open one and
        // files can't be empty.
        const std::size_t index = manifest.files.size() - 1;
        ManifestFile& file = manifest.files.back();
        const std::array<std::size_t, 3> rank{files_rank, index, *field + 1};
        const auto fail = [&](std::string_view problem) {
            report(rank, "files[" + std::to_string(index) + "]." + key_ + ": " + std::string(problem));
        };
        if (key_ == "size") {
            if (kind == Value::size) file.size = unsigned_;
            else fail(whole_number);
        } else if (key_ == "extractTo") {
            if (kind == Value::text) file.extract_to = std::move(*string_);
            else if (kind != Value::null) fail("expected a string or null");
        } else if (key_ == "executable") {
            if (kind == Value::boolean) file.executable = boolean_;
            else fail("expected true or false");
        } else if (kind == Value::text) {
            (key_ == "path" ? file.path : key_ == "url" ? file.url : file.sha256) = std::move(*string_);
        } else {
            fail("expected a string");
        }
    }
};

// An error such as denied access counts as no file, while a link to a regular file counts as one.
bool is_regular_file_followed(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

bool ManifestFile::has_unpack_folder() const { return extract_to && !text::trim_whitespace(*extract_to).empty(); }

// Errors have a fixed order: broken JSON, then a document that is not an object, then the field
// problem of lowest rank. Absent fields are not an error here; they keep their defaults.
std::expected<Manifest, std::string> manifest_from_json(std::string_view bytes) {
    ManifestReader reader;
    if (auto error = text::read_json_strict(bytes, reader)) return std::unexpected(std::move(error->description));
    if (!reader.is_object) return std::unexpected("expected an object");
    if (auto problem = reader.problem()) return std::unexpected(std::move(*problem));
    return std::move(reader.manifest);
}

// Absent version, channel and baseUrl are written as null, while an absent platform or extractTo
// and a false executable are left out; the reader accepts both forms. The ordered type keeps the
// keys in the sequence of these statements.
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
    // Invalid UTF-8 is replaced instead of making dump throw; -1 puts everything on one line
    // without indentation.
    return out.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

std::filesystem::path installed_manifest_path(const std::filesystem::path& game_root) {
    return game_root / ".launcher" / "installed-manifest.json";
}

// A receipt that is absent, unreadable, too large or malformed gives the same empty result. Only
// the structure is checked here, not what validate_manifest tests.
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

// A folder that doesn't exist counts as empty, and a path that is something other than a folder
// counts as not empty. A folder that exists but can't be listed gives the error, so callers can't
// mistake it for an empty one.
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

// Keeps the order of issues. Those in other states are dropped, so the result can be empty
// although issues is not.
std::vector<FileIssue> files_to_fetch(std::span<const FileIssue> issues) {
    std::vector<FileIssue> out;
    for (const auto& issue : issues)
        if (issue.state == FileState::Missing || issue.state == FileState::ContentMismatch) out.push_back(issue);
    return out;
}

}  // namespace zorv::game

namespace zorv::game::sync {

// Full http and https addresses pass through unchanged, even with a baseUrl present. Otherwise the
// two halves are joined with exactly one slash: base "pkg//" and url "/a.jar" give "pkg/a.jar".
// Without a usable baseUrl a relative url is an error.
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

// A manifest without a platform is accepted; a given one must match exactly, case included.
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
    // The rules for allowed addresses are applied to the resolved form, since a relative url says
    // nothing about its host.
    const std::string resolved = ZORV_TRY(resolve_file_url(url, manifest));
    if (auto parsed = net::parse_allowed_url(resolved); !parsed)
        return task_fail(GameTaskError::manifest_invalid(std::move(parsed.error())));
    return {};
}

}  // namespace

// Writes nothing to disk and returns the first failure, going through files in order and taking
// bootstrap last.
GameTaskStatus validate_manifest(const std::filesystem::path& game_root, const Manifest& manifest) {
    if (manifest.files.empty())
        return task_fail(GameTaskError::manifest_invalid("Game manifest is empty; refusing to launch an unverified runtime"));
    std::unordered_set<std::string> seen;
    seen.reserve(manifest.files.size());
    for (const auto& file : manifest.files) {
        ZORV_TRY_VOID(check_file_address(file.url, file.sha256, file.path, manifest));
        const auto location = ZORV_TRY(managed_paths::managed_path(game_root, file.path));
        // Compares locations after normalising, so java/a.jar and java/./a.jar count as duplicates
        // although their texts differ.
        if (!seen.insert(path_key(location)).second)
            return task_fail(GameTaskError::manifest_invalid("Duplicate manifest path: " + file.path));
        // A blank extractTo means no unpacking and isn't checked; otherwise only the refusal
        // matters and the resulting path is discarded.
        if (file.has_unpack_folder())
            ZORV_TRY_VOID(managed_paths::managed_path(game_root, *file.extract_to));
    }
    if (manifest.bootstrap)
        ZORV_TRY_VOID(check_file_address(manifest.bootstrap->url, manifest.bootstrap->sha256, "bootstrap", manifest));
    return {};
}

// The text is complete before the file is touched, and the atomic write keeps
// load_installed_manifest from seeing a half-written receipt.
GameTaskStatus write_installed_manifest(const std::filesystem::path& game_root, const Manifest& manifest) {
    const std::string bytes = manifest_to_json(manifest);
    if (auto written = fs::write_file_atomic(installed_manifest_path(game_root), bytes); !written)
        return task_fail(GameTaskError::io(written.error()));
    return {};
}

// The ending is matched without regard to case, so Client.JAR counts; a jar whose hash is
// malformed does not.
bool is_content_hashed_jar(const ManifestFile& file) {
    return text::ascii_lower(file.path).ends_with(".jar") && detail::is_sha256_hex(file.sha256);
}

}  // namespace zorv::game::sync
