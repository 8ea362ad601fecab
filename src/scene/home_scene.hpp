#pragma once

// The community site's home scene: a photo for the home page with the figure's spot, action,
// caption and end, fetched from the web API, checked, kept in <cache>/scene and answered with the
// photo as a data URL. Network, site and disk failures never reach the page: the cached scene is
// the answer, which may be none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv::scene {

struct SceneInfo {
    std::string id;
    std::uint64_t revision = 1;
    std::optional<std::uint64_t> ends_at;  // milliseconds since 1970 UTC; none: no end
    double foot_x = 0.625;
    double foot_y = 0.78;
    std::optional<std::string> action;
    std::optional<std::string> caption;
    std::string photo_type = "image/jpeg";
    std::optional<std::string> photo;  // the data URL, in replies only
    bool operator==(const SceneInfo&) const = default;
};

inline constexpr std::size_t scene_feed_limit = 65536;
inline constexpr std::size_t scene_photo_limit = std::size_t{4} << 20;
// A photo larger than this (either side, or in pixels) is refused before it is cached, so the
// page never decodes a picture that would take hundreds of megabytes.
inline constexpr std::uint32_t scene_photo_max_side = 8192;
inline constexpr std::uint64_t scene_photo_max_pixels = 8192ULL * 5000ULL;

// The reply: the scene with its photo, or null.
[[nodiscard]] nlohmann::ordered_json load_home_scene(bool refresh);

[[nodiscard]] std::optional<SceneInfo> read_cached_scene();
[[nodiscard]] bool scene_is_current(std::optional<std::uint64_t> ends_at);
[[nodiscard]] std::filesystem::path scene_cache_dir();
[[nodiscard]] std::filesystem::path scene_json_path();
[[nodiscard]] std::filesystem::path scene_photo_path(const SceneInfo& scene);
void clear_scene_cache();
[[nodiscard]] std::optional<SceneInfo> attach_scene_photo(SceneInfo scene);

// The feed's "endsAt": a non-negative integer (milliseconds) or a date-time text; anything else
// is no end.
[[nodiscard]] std::optional<std::uint64_t> scene_end_time(const nlohmann::json& value);
// The "scene" object of the feed normalised, or none when it is not a usable scene.
[[nodiscard]] std::optional<SceneInfo> scene_from_feed(const nlohmann::json& feed);
// The cache file's JSON and the reply (with "photo" when the scene has one).
[[nodiscard]] nlohmann::ordered_json scene_to_json(const SceneInfo& scene);
[[nodiscard]] std::optional<SceneInfo> scene_from_cache_json(const nlohmann::json& value);

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
// The size a PNG, JPEG or WebP file announces in its header, or none when it is none of them.
[[nodiscard]] std::optional<PictureSize> picture_size(std::string_view bytes);

}  // namespace zorv::scene
