/*
 * Turns the picture embedded in a song's tags into a small JPEG and keeps the result on disk.
 * make_music_cover resolves the track and derives a cache key from the file's state; on a miss,
 * build_cover reads the tag pictures, chooses one, decodes it by its content, scales it and
 * encodes it. A song without a usable picture is recorded as an empty cache file, so later calls
 * with the same key need not open its tags. The decoders and the encoder report failures as text,
 * which build_cover reduces to "no cover".
 */
#include "music/covers.hpp"

#include <stdio.h>
#include <sys/stat.h>

#include <jpeglib.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>

#include "base/try.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "music/library.hpp"
#include "text/hash.hpp"
#include "text/utf8.hpp"

namespace zorv::music {
namespace {

constexpr std::uint32_t cover_edge = 256;
constexpr int front_cover = 3;

std::atomic<std::uint64_t> reads{0};

// The size is passed along because picture data contains zero bytes, which would end a string
// built from the pointer alone.
std::string bytes_of(const TagLib::ByteVector& vector) { return std::string(vector.data(), vector.size()); }

void add_id3v2_pictures(TagLib::ID3v2::Tag* tag, std::vector<EmbeddedPicture>& out) {
    if (tag == nullptr) return;
    // The cast drops frames filed under APIC that TagLib does not hold as attached pictures.
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            out.push_back({static_cast<int>(picture->type()), bytes_of(picture->picture())});
}

// APE binary items "Cover Art (…)": a file name, a NUL, then the picture.
void add_ape_pictures(TagLib::APE::Tag* tag, std::vector<EmbeddedPicture>& out) {
    if (tag == nullptr) return;
    for (const auto& [key, item] : tag->itemListMap()) {
        if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART")) continue;
        const std::string data = bytes_of(item.binaryData());
        const auto nul = data.find('\0');
        // Without a NUL there is no telling where the file name ends, so the item is skipped.
        // "a.jpg", NUL, picture bytes gives just the picture bytes.
        if (nul == std::string::npos) continue;
        out.push_back({key.upper() == "COVER ART (FRONT)" ? front_cover : 0, data.substr(nul + 1)});
    }
}

void add_xiph_pictures(TagLib::Ogg::XiphComment* tag, std::vector<EmbeddedPicture>& out) {
    if (tag == nullptr) return;
    for (const TagLib::FLAC::Picture* picture : tag->pictureList())
        out.push_back({static_cast<int>(picture->type()), bytes_of(picture->data())});
    // The older COVERART field holds base64 text with no picture type, hence type 0. These come
    // after the typed pictures, so build_cover takes one only when nothing precedes it and no
    // front cover exists.
    const auto fields = tag->fieldListMap();
    if (const auto legacy = fields.find("COVERART"); legacy != fields.end())
        for (const TagLib::String& text : legacy->second)
            out.push_back({0, bytes_of(TagLib::ByteVector::fromBase64(text.data(TagLib::String::Latin1)))});
}

// manager has to stay the first member: libjpeg hands back a pointer to it, and on_jpeg_error
// casts that pointer to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library. The
// message is formatted first, then control jumps to the setjmp of the function that started the
// work.
void on_jpeg_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
    // Dividing the budget by the height avoids a three-way product that could overflow. For 4000 ×
    // 3000 at 3 bytes it compares 12000 with the budget divided by 3000; the height test before it
    // rules out division by zero.
    return width > 0 && height > 0 && width * bytes_per_pixel <= shots::max_pixel_buffer_bytes / height;
}

std::expected<shots::Pixels, std::string> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    // Declared before setjmp, so a jump back does not leave the scope of an object that has a
    // destructor.
    shots::Pixels pixels;
    // setjmp returns 0 on the first pass; a libjpeg error in any call below comes back here with a
    // nonzero value.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::unexpected(std::string(errors.message));
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!fits_budget(info.image_width, info.image_height, 3)) {
        jpeg_destroy_decompress(&info);
        return std::unexpected(std::string("the picture is too large to decode"));
    }
    info.out_color_space = JCS_RGB;
    // A big picture is decoded at the smallest of 1/2, 1/4, 1/8 that still covers the cover.
    const shots::Size target = cover_size(info.image_width, info.image_height);
    info.scale_num = 1;
    // Tried from the strongest reduction down. 3000 × 2000 has a 256 × 171 target and 1/8 gives
    // 375 × 250, so 8 is taken; 1000 × 1000 gives 125 and 250 at 1/8 and 1/4, both short of 256,
    // so 2 is taken.
    for (unsigned denom : {8u, 4u, 2u, 1u}) {
        if (info.image_width / denom >= target.width && info.image_height / denom >= target.height) {
            info.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&info);
    // The output sizes are known only once decompression has started and already include the
    // reduction, so the buffer must be sized from them and not from image_width and image_height.
    pixels.width = info.output_width;
    pixels.height = info.output_height;
    pixels.channels = static_cast<unsigned>(info.output_components);
    pixels.depth = 8;
    const std::size_t row = static_cast<std::size_t>(pixels.width) * pixels.channels;
    pixels.data.resize(row * pixels.height);
    // jpeg_read_scanlines advances output_scanline itself, which makes it both the loop counter
    // and the row index.
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = pixels.data.data() + info.output_scanline * row;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

std::expected<shots::Pixels, std::string> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data, bytes.size(), &width, &height)) return std::unexpected(std::string("not a WebP picture"));
    // Checked before the buffer is allocated, since the header alone can claim huge dimensions.
    // Four bytes per pixel, as the output is RGBA.
    if (!fits_budget(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 4))
        return std::unexpected(std::string("the picture is too large to decode"));
    shots::Pixels pixels{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4, 8, {}};
    pixels.data.resize(static_cast<std::size_t>(width) * height * 4);
    if (!WebPDecodeRGBAInto(data, bytes.size(), pixels.data.data(), pixels.data.size(), width * 4))
        return std::unexpected(std::string("the WebP picture does not decode"));
    return pixels;
}

// Each decoded sample as 8 bits, and the first three channels (grey repeated) as RGB.
std::vector<std::uint8_t> to_rgb8(const shots::Pixels& p) {
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    std::vector<std::uint8_t> rgb(count * 3);
    const std::size_t step = p.depth / 8;
    for (std::size_t i = 0; i < count; ++i) {
        // Samples of 16 bits take two bytes, so step is 2 and the index lands on the high byte:
        // pixel 5, channel 1 of a 16-bit RGBA picture is read at (5 * 4 + 1) * 2 = 42.
        const auto sample = [&](unsigned k) { return p.data[(i * p.channels + k) * step]; };  // high byte first
        // One or two channels mean grey, or grey with alpha; channel 0 then fills all three
        // colours.
        const bool grey = p.channels < 3;
        for (unsigned k = 0; k < 3; ++k) rgb[i * 3 + k] = sample(grey ? 0 : k);
    }
    return rgb;
}

std::uint64_t millis_of(const struct stat& info) {
    // A time before 1970 becomes 0, because the cast to unsigned would wrap it to a huge number.
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// The cover's JPEG, or none when the file has no usable picture.
std::optional<std::string> build_cover(const std::filesystem::path& song) {
    const auto pictures = embedded_pictures(song);
    if (pictures.empty()) return std::nullopt;
    const auto front = std::ranges::find(pictures, front_cover, &EmbeddedPicture::type);
    // Without a front cover the first picture found is used. Only the chosen picture is tried: if
    // it does not decode, the song counts as having no cover.
    const EmbeddedPicture& chosen = front != pictures.end() ? *front : pictures.front();
    auto decoded = decode_cover_picture(chosen.data);
    if (!decoded) return std::nullopt;
    const shots::Size size = cover_size(decoded->width, decoded->height);
    const shots::Pixels scaled =
        box_scale(*decoded, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height));
    auto jpeg = encode_cover_jpeg(scaled);
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
}

}  // namespace

std::filesystem::path cover_cache_dir() { return config::cache_dir() / "music-covers"; }

std::vector<EmbeddedPicture> embedded_pictures(const std::filesystem::path& path) {
    // Counted before the file is opened, so files TagLib cannot read count as well.
    ++reads;
    std::vector<EmbeddedPicture> pictures;
    // false skips the audio properties, which are not needed here.
    TagLib::FileRef file(path.c_str(), false);
    if (file.isNull()) return pictures;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
        add_id3v2_pictures(mpeg->ID3v2Tag(), pictures);
        add_ape_pictures(mpeg->APETag(), pictures);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.file())) {
        add_id3v2_pictures(wav->ID3v2Tag(), pictures);
    } else {
        // For a main tag of another kind the cast gives null, which add_xiph_pictures takes as no
        // pictures.
        add_xiph_pictures(dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag()), pictures);
    }
    return pictures;
}

std::expected<shots::Pixels, std::string> decode_cover_picture(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF")) return decode_jpeg(bytes);
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return shots::decode_png(bytes);
    // RIFF also starts WAV files, so the form name at offset 8 decides. The size test keeps substr
    // from throwing on short input.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return decode_webp(bytes);
    return std::unexpected(std::string("not a JPEG, PNG or WebP picture"));
}

shots::Size cover_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return {1, 1};
    // The smaller factor makes both sides fit: 1000 × 500 gives 0.256 and 0.512, so 0.256 is used
    // and the cover is 256 × 128.
    const double factor = std::min(static_cast<double>(cover_edge) / width, static_cast<double>(cover_edge) / height);
    const auto edge = [&](std::uint64_t side) {
        // Keeps very narrow pictures at least one pixel wide: 10000 × 10 would round its short
        // side, 0.256, to 0.
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(side * factor)));
    };
    return {edge(width), edge(height)};
}

std::expected<std::string, std::string> encode_cover_jpeg(const shots::Pixels& pixels) {
    if (pixels.width == 0 || pixels.height == 0 || pixels.channels == 0 || pixels.channels > 4)
        return std::unexpected(std::string("nothing to encode"));
    const std::vector<std::uint8_t> rgb = to_rgb8(pixels);
    jpeg_compress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return std::unexpected(std::string(errors.message));
    }
    jpeg_create_compress(&info);
    // With buffer still null, libjpeg allocates the output itself and leaves it to the caller to
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = pixels.width;
    info.image_height = pixels.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so they come after it; they also reset the
    // quantisation tables, so the quality is set after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t row = static_cast<std::size_t>(pixels.width) * 3;
    while (info.next_scanline < info.image_height) {
        // The cast is there because libjpeg's row type is not const; the compressor only reads the
        // row.
        JSAMPROW line = const_cast<JSAMPROW>(rgb.data() + info.next_scanline * row);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // buffer and size hold the finished picture only after jpeg_finish_compress, and it is copied
    // before the free below.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

Result<shots::Picture> make_music_cover(const std::filesystem::path& game_root, std::string_view text) {
    const auto song = ZORV_TRY(resolve_track(game_root, text));
    struct stat info {};
    if (::stat(song.c_str(), &info) != 0)
        return fail(app_error_from_io("io", std::error_code(errno, std::generic_category())));
    // A changed modification time or size gives a new key, so an edited song gets a fresh cover
    // and the entry under the old key is no longer looked up. 32 hex digits keep 128 bits of the
    // hash.
    const std::string key = text::sha256_hex(text::decode_utf8_lossy(song.native()) + "|" +
                                             std::to_string(millis_of(info)) + "|" + std::to_string(info.st_size))
                                .substr(0, 32);
    const std::filesystem::path cached = cover_cache_dir() / (key + ".jpg");
    // Any failure to read the entry counts as a miss and leads to a rebuild.
    if (auto bytes = fs::read_file_limited(cached, shots::max_picture_bytes)) {
        if (bytes->empty()) return fail(app_error("music.noCover"));
        return shots::Picture{std::move(*bytes), "image/jpeg"};
    }
    const auto cover = build_cover(song);
    (void)fs::write_file_atomic(cached, cover.value_or(""));
    // Returned only after the write, so that the lack of a cover is recorded too. A failed write
    // is ignored: the next call just builds the cover again.
    if (!cover) return fail(app_error("music.noCover"));
    return shots::Picture{*cover, "image/jpeg"};
}

std::uint64_t cover_reads() { return reads.load(); }

}  // namespace zorv::music
