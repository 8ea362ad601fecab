#include "shots/thumbnail.hpp"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>

#include "base/try.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "shots/shots.hpp"
#include "text/hash.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
namespace {

constexpr std::uint64_t thumbnail_width = 360;

// libpng reports through longjmp; its message is kept for the error's text.
struct PngErrors {
    std::jmp_buf jump;
    std::string message;
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    errors->message = message ? message : "invalid PNG data";
    std::longjmp(errors->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct MemoryReader {
    std::string_view bytes;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->bytes.size() < length) png_error(png, "unexpected end of PNG data");
    std::copy_n(reader->bytes.data(), length, out);
    reader->bytes.remove_prefix(length);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Decodes from whichever source `attach` sets up; the picture's buffer is checked against the
// budget from its header, before any pixel is read.
template <typename Attach>
std::expected<Pixels, std::string> decode_with(Attach attach) {
    PngErrors errors;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    Pixels pixels;
    std::vector<png_bytep> rows;
    if (setjmp(errors.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected(errors.message);
    }
    if (!info) png_error(png, "out of memory");
    attach(png);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pixels.width = png_get_image_width(png, info);
    pixels.height = png_get_image_height(png, info);
    pixels.channels = png_get_channels(png, info);
    pixels.depth = png_get_bit_depth(png, info);
    const std::uint64_t row_bytes = png_get_rowbytes(png, info);
    if (pixels.width == 0 || pixels.height == 0 || row_bytes == 0 ||
        row_bytes > max_pixel_buffer_bytes / pixels.height)
        png_error(png, "the picture is too large to decode");
    pixels.data.resize(row_bytes * pixels.height);
    rows.resize(pixels.height);
    for (std::uint32_t y = 0; y < pixels.height; ++y) rows[y] = pixels.data.data() + y * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// Source intervals and their weights for one axis, target cell i covering [i·s, (i+1)·s).
struct Span {
    std::uint32_t first;
    std::vector<float> weights;
};

std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> result(target);
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double from = i * scale;
        const double to = std::min<double>(source, (i + 1) * scale);
        const auto first = static_cast<std::uint32_t>(from);
        const auto last = std::min<std::uint32_t>(source - 1, static_cast<std::uint32_t>(std::ceil(to)) - 1);
        Span& span = result[i];
        span.first = first;
        double total = 0;
        for (std::uint32_t j = first; j <= std::max(first, last); ++j) {
            const double overlap = std::min<double>(j + 1, to) - std::max<double>(j, from);
            span.weights.push_back(static_cast<float>(std::max(0.0, overlap)));
            total += std::max(0.0, overlap);
        }
        if (total <= 0) span.weights.assign(1, 1.0f);
        else for (float& w : span.weights) w = static_cast<float>(w / total);
    }
    return result;
}

float sample(const Pixels& p, std::size_t index) {
    if (p.depth == 16) return static_cast<float>((p.data[index * 2] << 8) | p.data[index * 2 + 1]);
    return p.data[index];
}

void store(Pixels& p, std::size_t index, float value) {
    const float top = p.depth == 16 ? 65535.0f : 255.0f;
    const auto v = static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, top));
    if (p.depth == 16) {
        p.data[index * 2] = static_cast<std::uint8_t>(v >> 8);
        p.data[index * 2 + 1] = static_cast<std::uint8_t>(v & 0xff);
    } else {
        p.data[index] = static_cast<std::uint8_t>(v);
    }
}

// Full-size decodes at once, about one per core, so many requests never hold many pictures.
std::counting_semaphore<256>& decode_slots() {
    static std::counting_semaphore<256> slots(
        static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u)));
    return slots;
}

std::uint64_t modified_ms(const std::filesystem::path& path, std::uint64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ~std::uint64_t{0};
    size = static_cast<std::uint64_t>(info.st_size);
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

}  // namespace

Size thumbnail_size(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t box_height = std::max<std::uint64_t>(1, height * thumbnail_width / std::max<std::uint64_t>(width, 1));
    const double factor = std::min(static_cast<double>(thumbnail_width) / static_cast<double>(std::max<std::uint64_t>(width, 1)),
                                   static_cast<double>(box_height) / static_cast<double>(std::max<std::uint64_t>(height, 1)));
    return {std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(width) * factor))),
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(height) * factor)))};
}

std::expected<Pixels, std::string> decode_png(std::string_view bytes) {
    MemoryReader reader{bytes};
    return decode_with([&](png_structp png) { png_set_read_fn(png, &reader, read_from_memory); });
}

std::expected<Pixels, std::string> decode_png_file(const std::string& path) {
    auto opened = fs::open_regular_file(path);
    if (!opened) return std::unexpected(opened.error().message());
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(opened->get(), "rb"));
    if (!file) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    (void)opened->release();
    return decode_with([&](png_structp png) { png_init_io(png, file.get()); });
}

std::expected<std::string, std::string> encode_png(const Pixels& pixels) {
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    std::string out;
    std::vector<png_bytep> rows;
    if (setjmp(errors.jump)) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(errors.message);
    }
    if (!info) png_error(png, "out of memory");
    static constexpr int colour_of[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                        PNG_COLOR_TYPE_RGB_ALPHA};
    if (pixels.channels < 1 || pixels.channels > 4) png_error(png, "unsupported channel count");
    png_set_write_fn(png, &out, append_to_string, flush_nothing);
    png_set_IHDR(png, info, pixels.width, pixels.height, static_cast<int>(pixels.depth), colour_of[pixels.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * pixels.channels * (pixels.depth / 8);
    rows.resize(pixels.height);
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        rows[y] = const_cast<png_bytep>(pixels.data.data() + y * row_bytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Pixels box_scale(const Pixels& source, std::uint32_t width, std::uint32_t height) {
    const unsigned c = source.channels;
    const auto across = spans(source.width, width);
    const auto down = spans(source.height, height);
    // Across first, into floats of the target's width and the source's height.
    std::vector<float> middle(static_cast<std::size_t>(width) * source.height * c);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * source.width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Span& span = across[x];
            for (unsigned k = 0; k < c; ++k) {
                float sum = 0;
                for (std::size_t j = 0; j < span.weights.size(); ++j)
                    sum += span.weights[j] * sample(source, (row + span.first + j) * c + k);
                middle[(static_cast<std::size_t>(y) * width + x) * c + k] = sum;
            }
        }
    }
    Pixels target{width, height, c, source.depth, {}};
    target.data.resize(static_cast<std::size_t>(width) * height * c * (source.depth / 8));
    std::vector<float> line(static_cast<std::size_t>(width) * c);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Span& span = down[y];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t j = 0; j < span.weights.size(); ++j) {
            const float* from = middle.data() + (span.first + j) * static_cast<std::size_t>(width) * c;
            for (std::size_t i = 0; i < line.size(); ++i) line[i] += span.weights[j] * from[i];
        }
        for (std::size_t i = 0; i < line.size(); ++i) store(target, static_cast<std::size_t>(y) * width * c + i, line[i]);
    }
    return target;
}

Result<Picture> make_shot_thumbnail(const std::filesystem::path& game_root, std::string_view text) {
    const auto picture = ZORV_TRY(resolve_shot(game_root, text));
    if (picture_mime(picture) != "image/png") return read_picture(picture);
    std::uint64_t size = 0;
    const std::uint64_t modified = modified_ms(picture, size);
    if (modified == ~std::uint64_t{0}) return fail(app_error("shot.gone"));
    const std::string key = text::sha256_hex(text::decode_utf8_lossy(picture.native()) + "|" + std::to_string(modified) +
                                             "|" + std::to_string(size))
                                .substr(0, 32);
    const std::filesystem::path cached = config::cache_dir() / "thumbs" / (key + ".png");
    if (auto bytes = fs::read_file_limited(cached, max_pixel_buffer_bytes)) return Picture{std::move(*bytes), "image/png"};

    decode_slots().acquire();
    struct Release {
        ~Release() { decode_slots().release(); }
    } release;
    auto decoded = decode_png_file(picture.native());
    if (!decoded) return fail(app_error_with_detail("shot.unreadable", decoded.error()));
    const Size scaled = thumbnail_size(decoded->width, decoded->height);
    // A very thin picture would grow without bound.
    const std::uint64_t bytes_per_pixel = decoded->channels * (decoded->depth / 8);
    if (scaled.width * bytes_per_pixel > max_pixel_buffer_bytes / scaled.height)
        return fail(app_error_with_detail("shot.unreadable", "the thumbnail would be too large"));
    const Pixels small = box_scale(*decoded, static_cast<std::uint32_t>(scaled.width), static_cast<std::uint32_t>(scaled.height));
    decoded->data = {};
    auto encoded = encode_png(small);
    if (!encoded) return fail(app_error_with_detail("shot.unreadable", encoded.error()));
    (void)fs::write_file_atomic(cached, *encoded);
    return Picture{std::move(*encoded), "image/png"};
}

}  // namespace zorv::shots
