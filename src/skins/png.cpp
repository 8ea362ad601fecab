/*
 * Decodes a PNG held in memory into 8-bit RGBA rows. The signature is checked first, then the
 * header is read and its size judged before the pixel buffer is allocated, and last the pixels are
 * converted and read. A libpng error jumps back to the setjmp of the step that is running, so each
 * step sets its own and the objects with destructors live in the caller.
 */
#include "skins/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace zorv::skins {
namespace {

struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // at never passes size, so the subtraction cannot wrap, while adding count to at might
    // overflow. png_error does not return, so nothing is copied past the end.
    if (count > source->size - source->at) png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void on_warning(png_structp, png_const_charp) {}

// The two steps below hold nothing with a destructor, so libpng's longjmp on an error skips no
// C++ clean-up.
bool read_header(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

bool read_pixels(png_structp png, png_infop info, png_bytepp rows, png_size_t row_bytes) {
    // Set anew because the jump target from read_header died when that function returned.
    if (setjmp(png_jmpbuf(png))) return false;
    const png_byte colour = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Added only where neither an alpha channel nor a tRNS chunk supplies one, so each colour type
    // ends with four channels.
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // libpng writes whole rows through bare pointers, so a row other than 64 * 4 = 256 bytes must
    // be refused before reading.
    if (png_get_rowbytes(png, info) != row_bytes) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadState() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    ReadState(const ReadState&) = delete;
    ReadState& operator=(const ReadState&) = delete;
};

}  // namespace

bool is_skin_size(std::uint32_t width, std::uint32_t height) { return width == 64 && (height == 64 || height == 32); }

std::optional<Picture> decode_skin_png(std::string_view bytes) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
    ReadState state;
    if (!state.png || !state.info) return std::nullopt;
    Source source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    png_set_read_fn(state.png, &source, read_bytes);
    png_uint_32 width = 0, height = 0;
    if (!read_header(state.png, state.info, &width, &height) || !is_skin_size(width, height)) return std::nullopt;
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::vector<png_bytep> rows(height);
    // The rows point into picture.rgba, which must not be resized until the pixels are read.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = &picture.rgba[std::size_t{y} * width * 4];
    if (!read_pixels(state.png, state.info, rows.data(), std::size_t{width} * 4)) return std::nullopt;
    return picture;
}

}  // namespace zorv::skins
