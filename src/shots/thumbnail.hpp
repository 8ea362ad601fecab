#pragma once

#include <cstdint>
#include <expected>
#include <memory>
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

// A PNG's thumbnail as PNG bytes, made as the rows are decoded: only a row of the picture and a
// bounded window of the thumbnail are held at once, whatever the picture's size. An interlaced
// picture is read again for each window.
[[nodiscard]] std::expected<std::string, std::string> png_thumbnail_file(const std::string& path);
[[nodiscard]] std::expected<std::string, std::string> png_thumbnail(std::string_view bytes);

// A PNG written one row at a time (top to bottom; for Adam7, the whole picture once per pass), so
// a large picture never has to be held whole.
class PngRowWriter {
public:
    enum class Interlace { none, adam7 };

    PngRowWriter();
    ~PngRowWriter();
    PngRowWriter(PngRowWriter&&) noexcept;
    PngRowWriter& operator=(PngRowWriter&&) noexcept;

    [[nodiscard]] std::expected<void, std::string> start(std::uint32_t width, std::uint32_t height, unsigned channels,
                                                         unsigned depth, Interlace interlace = Interlace::none);
    // How often every row must be given: 7 for Adam7, else 1.
    [[nodiscard]] int passes() const { return passes_; }
    [[nodiscard]] std::expected<void, std::string> write_row(const std::uint8_t* row);
    [[nodiscard]] std::expected<std::string, std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
    int passes_ = 1;
};

}  // namespace zorv::shots
