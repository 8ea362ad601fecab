#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "shots/shots.hpp"
#include "shots/thumbnail.hpp"

namespace zorv::music {

// <cache>/music-covers: finished covers by song version; an empty file means "no cover".
[[nodiscard]] std::filesystem::path cover_cache_dir();

// A track's cover as a JPEG of at most 256 × 256, from the picture its tags carry (the front cover
// first), cached by the file's path, time and size. "music.gone", "io", "music.noCover".
[[nodiscard]] Result<shots::Picture> make_music_cover(const std::filesystem::path& game_root, std::string_view text);

// The pictures the file's tags carry, in tag order, each with its type (3: front cover).
struct EmbeddedPicture {
    int type = 0;
    std::string data;
};
[[nodiscard]] std::vector<EmbeddedPicture> embedded_pictures(const std::filesystem::path& path);

// A JPEG, PNG or WebP picture, told by its content. Pictures whose pixels would need more than the
// decode budget are refused from their header, before any pixel is read.
[[nodiscard]] std::expected<shots::Pixels, std::string> decode_cover_picture(std::string_view bytes);

// Fits w × h into 256 × 256 with the aspect kept, enlarging small pictures too.
[[nodiscard]] shots::Size cover_size(std::uint64_t width, std::uint64_t height);

// 8-bit RGB JPEG at quality 85 of any decoded picture (alpha is dropped).
[[nodiscard]] std::expected<std::string, std::string> encode_cover_jpeg(const shots::Pixels& pixels);

// How many times a song's tags were opened for its cover, for tests of the cache.
[[nodiscard]] std::uint64_t cover_reads();

}  // namespace zorv::music
