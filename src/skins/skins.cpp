/*
 * Checks skin pictures and stores them in per-account cache files, together with an enlarged
 * picture of the head. Both store functions lead to store_skin, which decodes the bytes, writes
 * them unchanged and hands the pixels to write_head_picture. There the face and the hat layer are
 * blended, scaled up and encoded as PNG. Account names become file names, so each cache path
 * passes through is_picture_name first.
 */
#include "skins/skins.hpp"

#include <png.h>

#include <cstring>
#include <memory>

#include "config/roots.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "skins/png.hpp"

namespace zorv::skins {
namespace {

constexpr std::uint32_t skin_width = 64;
constexpr std::uint32_t head_side = 128;
// Each of the 8 × 8 head pixels becomes a square of 128 / 8 = 16 pixels a side.
constexpr std::uint32_t head_scale = head_side / 8;
// A skin is a few kilobytes; a file far larger (or an endless one) is not read to its end.
constexpr std::uint64_t max_skin_file_bytes = 16 << 20;
constexpr std::size_t max_file_name_bytes = 255;

AppError invalid_skin() { return app_error("login.invalidSkin"); }

// Frees the simplified reader's state on every path out.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

std::optional<std::filesystem::path> cache_path(std::string_view folder, std::string_view account_name) {
    if (!is_picture_name(account_name)) return std::nullopt;
    return config::cache_dir() / folder / (std::string(account_name) + ".png");
}

Status write_picture(const std::filesystem::path& target, std::string_view bytes) {
    if (auto written = fs::write_file_atomic(target, bytes); !written)
        return fail(fs::store_error("io", target, written.error()));
    return {};
}

// Checks the bytes, then writes them unchanged and the head picture made from them.
Status store_skin(std::optional<std::filesystem::path> target, std::string_view account_name, std::string_view bytes) {
    // Checked before the target, so bad bytes are reported even for a name that cannot be a file.
    // With good bytes such a name stores nothing and still succeeds.
    auto picture = check_skin_picture(bytes);
    if (!picture) return fail(std::move(picture.error()));
    if (!target) return {};
    if (auto written = write_picture(*target, bytes); !written) return written;
    return write_head_picture(account_name, *picture);
}

}  // namespace

Result<Picture> check_skin_picture(std::string_view bytes) {
    auto picture = decode_skin_png(bytes);
    if (!picture) return fail(invalid_skin());
    return std::move(*picture);
}

bool is_picture_name(std::string_view account_name) {
    // The name must be a single path component, so it cannot lead out of its cache folder. The 4
    // is for ".png", which leaves at most 251 bytes for the name itself.
    return !account_name.empty() && account_name != "." && account_name != ".." &&
           account_name.find('/') == std::string_view::npos && account_name.find('\0') == std::string_view::npos &&
           account_name.size() + 4 <= max_file_name_bytes;
}

std::optional<std::filesystem::path> profile_skin_cache_path(std::string_view account_name) {
    return cache_path("profile-skin", account_name);
}

std::optional<std::filesystem::path> skin_cache_path(std::string_view account_name) {
    return cache_path("skin", account_name);
}

std::optional<std::filesystem::path> head_cache_path(std::string_view account_name) {
    return cache_path("head", account_name);
}

Status store_offline_skin(std::string_view account_name, const std::filesystem::path& file) {
    // Only a regular file is read: a pipe or a device would never end.
    std::error_code error;
    // This overload reports through error instead of throwing; a missing file has another type
    // than regular and so ends as an invalid skin.
    if (std::filesystem::status(file, error).type() != std::filesystem::file_type::regular) return fail(invalid_skin());
    const auto bytes = fs::read_file_limited(file, max_skin_file_bytes);
    if (!bytes) return fail(invalid_skin());
    return store_skin(skin_cache_path(account_name), account_name, *bytes);
}

Status store_profile_skin(std::string_view account_name, std::string_view bytes) {
    return store_skin(profile_skin_cache_path(account_name), account_name, bytes);
}

// Reads the face at columns 8 to 15 and the hat at 40 to 47, both in rows 8 to 15, without
// checking the size; write_head_picture does that first.
Picture head_picture(const Picture& skin) {
    const auto pixel_at = [&](std::uint32_t x, std::uint32_t y) {
        return &skin.rgba[(static_cast<std::size_t>(y) * skin.width + x) * 4];
    };
    Picture head{head_side, head_side, std::vector<std::uint8_t>(std::size_t{head_side} * head_side * 4)};
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint8_t* face = pixel_at(8 + x, 8 + y);
            const std::uint8_t* hat = pixel_at(40 + x, 8 + y);
            std::uint8_t out[4];
            if (hat[3] == 0) {
                std::memcpy(out, face, 4);
            } else if (hat[3] == 255) {
                std::memcpy(out, hat, 4);
            } else {
                const float a = static_cast<float>(hat[3]) / 255.0f;
                const float b = static_cast<float>(face[3]) / 255.0f;
                // The hat laid over the face, with colours not premultiplied. The hat's alpha is
                // above 0 here, so alpha is too and the division below is sound. With a and b both
                // 0.5, alpha is 0.75; a face channel of 1 under a hat channel of 0 gives 0.25 /
                // 0.75, a third.
                const float alpha = a + b - a * b;
                for (int channel = 0; channel < 3; ++channel) {
                    const float under = static_cast<float>(face[channel]) / 255.0f;
                    const float over = static_cast<float>(hat[channel]) / 255.0f;
                    const float value = (under * b * (1.0f - a) + over * a) / alpha;
                    out[channel] = static_cast<std::uint8_t>(value * 255.0f);
                }
                out[3] = static_cast<std::uint8_t>(alpha * 255.0f);
            }
            for (std::uint32_t dy = 0; dy < head_scale; ++dy) {
                // Start of one output row of the square: for x = 1, y = 1 and dy = 0 it is (16 *
                // 128 + 16) * 4 = 8256.
                std::uint8_t* row = &head.rgba[((std::size_t{y} * head_scale + dy) * head_side + x * head_scale) * 4];
                for (std::uint32_t dx = 0; dx < head_scale; ++dx) std::memcpy(row + dx * 4, out, 4);
            }
        }
    }
    return head;
}

std::expected<std::string, std::string> encode_png(const Picture& picture) {
    PngImage png;
    png.image.width = picture.width;
    png.image.height = picture.height;
    png.image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first pass only measures, the second writes into a buffer of that size. The row stride
    // of 0 means rows packed without gaps.
    if (png_image_write_get_memory_size(png.image, size, 0, picture.rgba.data(), 0, nullptr) == 0)
        return std::unexpected(std::string(png.image.message));
    std::string out(size, '\0');
    if (png_image_write_to_memory(&png.image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr) == 0)
        return std::unexpected(std::string(png.image.message));
    out.resize(size);
    return out;
}

Status write_head_picture(std::string_view account_name, const Picture& skin) {
    const auto target = head_cache_path(account_name);
    if (!target) return {};
    // Guards the unchecked reads in head_picture: the hat reaches column 47 and row 15, and the
    // buffer must hold each pixel the size promises.
    if (skin.width != skin_width || skin.height < 16 || skin.rgba.size() != std::size_t{skin.width} * skin.height * 4)
        return fail(app_error_with_detail("io", "the skin picture has no head"));
    const auto encoded = encode_png(head_picture(skin));
    if (!encoded) return fail(app_error_with_detail("io", encoded.error()));
    return write_picture(*target, *encoded);
}

}  // namespace zorv::skins
