#pragma once

// PNG files of every kind, written by libpng's own low-level writer rather than by the code under
// test, and small picture helpers.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "skins/skins.hpp"

namespace zorv::skins::fixtures {

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct PngSpec {
    std::uint32_t width = 64;
    std::uint32_t height = 64;
    int colour = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette{};
    std::vector<png_byte> transparency{};  // palette alphas
    std::vector<std::uint8_t> pixels{};   // rows packed as the colour type and depth store them
};

inline void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

inline std::string write_png(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colour,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    const std::size_t row = spec.pixels.size() / spec.height;
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<png_bytep>(&spec.pixels[y * row]));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The colour at (x, y) of a decoded picture.
inline Rgba pixel(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// An 8-bit RGBA picture's bytes.
inline std::vector<std::uint8_t> filled_pixels(std::uint32_t width, std::uint32_t height, Rgba colour) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), {colour.r, colour.g, colour.b, colour.a});
    return out;
}

inline std::string rgba_png(std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    return write_png(PngSpec{.width = 64, .height = height, .pixels = pixels});
}

// The bytes with an ancillary chunk of that many data bytes put before IEND (its CRC right).
inline std::string with_padding_chunk(std::string png, std::size_t data_bytes) {
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((data_bytes >> shift) & 0xff));
    std::string body = "zpAd" + std::string(data_bytes, 'x');
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : body) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    chunk += body;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((crc >> shift) & 0xff));
    png.insert(png.size() - 12, chunk);  // IEND is the last 12 bytes
    return png;
}

}  // namespace zorv::skins::fixtures
