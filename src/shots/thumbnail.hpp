#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorv::shots {

// Decoded pixels: 1 to 4 channels (grey, grey and alpha, RGB, RGBA) of 8 or 16 bits, rows packed,
// 16-bit samples big-endian as in the file.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 0;
    unsigned depth = 8;
    std::vector<std::uint8_t> data;
};

// Neither a decoded picture nor a thumbnail may need more than this.
inline constexpr std::uint64_t max_pixel_buffer_bytes = 536'870'912;

struct Size {
    std::uint64_t width;
    std::uint64_t height;
    bool operator==(const Size&) const = default;
};

// The thumbnail of a w × h picture: fit into 360 × max(1, ⌊h·360/w⌋), aspect kept.
[[nodiscard]] Size thumbnail_size(std::uint64_t width, std::uint64_t height);

// PNG in and out; the error's text is the decoder's or encoder's.
[[nodiscard]] std::expected<Pixels, std::string> decode_png_file(const std::string& path);
[[nodiscard]] std::expected<Pixels, std::string> decode_png(std::string_view bytes);
[[nodiscard]] std::expected<std::string, std::string> encode_png(const Pixels& pixels);

// Box sampling: each target pixel averages the source pixels its cell covers.
[[nodiscard]] Pixels box_scale(const Pixels& source, std::uint32_t width, std::uint32_t height);

}  // namespace zorv::shots
