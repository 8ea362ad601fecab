/*
 * Turns manifest paths into locations under the game root by working on the text alone, without
 * looking at the disk or resolving links. managed_components does the checking and normalising;
 * managed_path and managed_key each build on its result, so they accept and refuse the same paths.
 * managed_targets applies managed_path to a whole list.
 */
#include "game/manifest/managed_paths.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "game/common/path_key.hpp"
#include "text/utf8.hpp"

namespace zorv::game::managed_paths {
namespace {

constexpr std::string_view managed_first_components[] = {"minecraft", "libraries", "natives", "assets", "java"};

GameTaskError refusal(std::string_view message, std::string_view manifest_path) {
    return GameTaskError::manifest_invalid(std::string(message) + ": " + std::string(manifest_path));
}

// The normalised components of an allowed manifest path.
GameTaskResult<std::vector<std::string>> managed_components(std::string_view manifest_path) {
    // Trimming serves only this emptiness test; the path itself keeps its spaces, so " java/x"
    // later fails on its first component.
    if (text::trim_whitespace(manifest_path).empty())
        return task_fail(refusal("Manifest contains an empty path", manifest_path));
    std::string slashed(manifest_path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // A colon is refused anywhere in the path, not just in a drive prefix such as C:.
    if (slashed.starts_with('/') || slashed.find(':') != std::string::npos)
        return task_fail(refusal("Manifest path escapes the game root", manifest_path));

    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= slashed.size()) {
        const std::size_t end = std::min(slashed.find('/', start), slashed.size());
        const std::string_view piece = std::string_view(slashed).substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // A ".." takes back the component before it, so minecraft/../java/x becomes java/x,
            // while java/../../x has nothing left to take back and is refused.
            if (components.empty()) return task_fail(refusal("Manifest path escapes the game root", manifest_path));
            components.pop_back();
            continue;
        }
        components.emplace_back(piece);
    }
    if (components.empty()) return task_fail(refusal("Manifest path escapes the game root", manifest_path));

    // Judged after normalising, so java/../saves counts as saves and is refused. Names are
    // compared with case: Java is not java. A managed folder itself, with nothing below it, also
    // passes.
    const bool external = components.size() >= 3 && components[0] == "game" && components[1] == "zorv" &&
                          components[2] == "external";
    const bool managed = std::find(std::begin(managed_first_components), std::end(managed_first_components),
                                   components[0]) != std::end(managed_first_components);
    if (!external && !managed)
        return task_fail(refusal("Manifest cannot update personal game data", manifest_path));
    return components;
}

}  // namespace

GameTaskResult<std::filesystem::path> managed_path(const std::filesystem::path& game_root,
                                                   std::string_view manifest_path) {
    const auto components = ZORV_TRY(managed_components(manifest_path));
    std::filesystem::path location = game_root;
    for (const auto& component : components) location /= component;
    return location;
}

GameTaskResult<std::string> managed_key(const std::filesystem::path&, std::string_view manifest_path) {
    // The location is the root plus these components, so they are exactly what the root leaves.
    const auto components = ZORV_TRY(managed_components(manifest_path));
    std::string key;
    for (const auto& component : components) {
        if (!key.empty()) key += '/';
        key += component;
    }
    // Folding happens after the checks, which compare case as written; java\Bin//A.jar gives
    // java/bin/a.jar.
    key = fold_case(key);
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

// Entry i belongs to files[i]. A refusal drops the targets gathered so far, so the caller gets all
// places or none.
GameTaskResult<std::vector<std::filesystem::path>> managed_targets(const std::filesystem::path& game_root,
                                                                   std::span<const ManifestFile> files) {
    std::vector<std::filesystem::path> targets;
    targets.reserve(files.size());
    for (const auto& file : files) targets.push_back(ZORV_TRY(managed_path(game_root, file.path)));
    return targets;
}

// The same for a list of pointers, which are followed without a null test.
GameTaskResult<std::vector<std::filesystem::path>> managed_targets(const std::filesystem::path& game_root,
                                                                   std::span<const ManifestFile* const> files) {
    std::vector<std::filesystem::path> targets;
    targets.reserve(files.size());
    for (const ManifestFile* file : files) targets.push_back(ZORV_TRY(managed_path(game_root, file->path)));
    return targets;
}

}  // namespace zorv::game::managed_paths
