// The account pictures: which pictures are skins, the head cut from a skin, and the cache files.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>

#include "png_fixtures.hpp"
#include "skins/skins.hpp"
#include "testing/testing.hpp"

namespace zorv::skins {
namespace {

using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

using fixtures::pixel;
using fixtures::Rgba;

// Pixels go in row by row, four bytes each in the order r, g, b, a. This is the layout set_pixel
// and the fixtures' pixel index into, so a 64 × 64 picture holds 16384 bytes.
Picture filled(std::uint32_t width, std::uint32_t height, Rgba colour) {
    Picture picture{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        picture.rgba.insert(picture.rgba.end(), {colour.r, colour.g, colour.b, colour.a});
    return picture;
}

// The row is widened to size_t before it is multiplied. For example, (8, 8) in a picture 64 wide
// starts at byte (8 * 64 + 8) * 4 = 2080. x and y must lie inside the picture, since the vector is
// indexed directly.
void set_pixel(Picture& picture, std::uint32_t x, std::uint32_t y, Rgba colour) {
    std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    p[0] = colour.r, p[1] = colour.g, p[2] = colour.b, p[3] = colour.a;
}

// A PNG in any of libpng's formats, made by libpng itself rather than by the code under test.
std::string png_bytes(std::uint32_t width, std::uint32_t height, png_uint_32 format,
                      const std::vector<std::uint8_t>& pixels) {
    // libpng wants this struct zeroed before use and refuses it unless version is set.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    // The first call passes no buffer and only reports the size needed; the second writes into a
    // string of that size. A row stride of 0 means the rows are packed without gaps. The checks
    // are EXPECT because ASSERT can't be used in a function that returns a value.
    EXPECT_NE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr), 0);
    std::string out(size, '\0');
    EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr), 0);
    // The second call sets size to the bytes really written, so the string ends exactly where the
    // PNG does.
    out.resize(size);
    return out;
}

std::string skin_png(std::uint32_t height = 64, Rgba colour = {10, 20, 30, 255}) {
    return png_bytes(64, height, PNG_FORMAT_RGBA, filled(64, height, colour).rgba);
}

TEST(SkinPicture, AcceptsOnlyPngsOfSkinSize) {
    // Half the file keeps a valid header but loses the end of the picture data, so reading the
    // size alone can't catch it.
    std::string cut = skin_png();
    cut.resize(cut.size() / 2);
    std::string bad_data = skin_png();
    bad_data[bad_data.size() - 20] ^= 0x55;  // inside the picture data, after a valid header
    // A header that claims a picture far too big to decode, and nothing after it.
    std::string huge_header = png_bytes(64, 64, PNG_FORMAT_RGBA, filled(64, 64, {}).rgba).substr(0, 33);
    // The width is big-endian at bytes 16 to 19, after the 8-byte signature and the length and
    // type of IHDR. The 33 bytes kept are that signature and the 25-byte IHDR chunk.
    huge_header[16] = 0x00, huge_header[17] = 0x01, huge_header[18] = 0x00, huge_header[19] = 0x00;  // width 65536
    const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";
    struct Row {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Row rows[] = {
        {"64 x 64", skin_png(64), true},
        {"64 x 32", skin_png(32), true},
        {"128 x 128", png_bytes(128, 128, PNG_FORMAT_RGBA, filled(128, 128, {}).rgba), false},
        {"64 x 48", skin_png(48), false},
        {"32 x 64", png_bytes(32, 64, PNG_FORMAT_RGBA, filled(32, 64, {}).rgba), false},
        {"a JPEG", jpeg, false},
        {"cut off", cut, false},
        {"damaged picture data", bad_data, false},
        {"huge header alone", huge_header, false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each refusal must give the same error, whether the size, the format or the data is at
        // fault.
        const auto checked = check_skin_picture(row.bytes);
        if (row.accepted) {
            ASSERT_TRUE(checked.has_value());
            EXPECT_EQ(checked->width, 64u);
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), app_error("login.invalidSkin"));
        }
    }
}

TEST(SkinPicture, ConvertsEveryFormatToRgba) {
    std::vector<std::uint8_t> gray(64 * 64, 0x80);
    std::vector<std::uint8_t> gray_alpha;
    for (int i = 0; i < 64 * 64; ++i) gray_alpha.insert(gray_alpha.end(), {0x40, 0x20});
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 64 * 64; ++i) rgb.insert(rgb.end(), {1, 2, 3});
    struct Row {
        const char* name;
        std::string bytes;
        Rgba expected;
    };
    // Grey must be copied to all three colour channels, and a missing alpha must become 255. In
    // the last row, premultiplying would turn red 200 at alpha 10 into about 7, so the exact 200
    // shows the colours are left alone.
    const Row rows[] = {
        {"grey", png_bytes(64, 64, PNG_FORMAT_GRAY, gray), {0x80, 0x80, 0x80, 255}},
        {"grey with alpha", png_bytes(64, 64, PNG_FORMAT_GA, gray_alpha), {0x40, 0x40, 0x40, 0x20}},
        {"RGB without alpha", png_bytes(64, 64, PNG_FORMAT_RGB, rgb), {1, 2, 3, 255}},
        {"RGBA, not premultiplied",
         png_bytes(64, 64, PNG_FORMAT_RGBA, filled(64, 64, {200, 100, 50, 10}).rgba),
         {200, 100, 50, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto checked = check_skin_picture(row.bytes);
        ASSERT_TRUE(checked.has_value());
        // This must hold before pixel is called: (63, 63) starts at byte 16380, the last four of
        // 16384.
        ASSERT_EQ(checked->rgba.size(), 64u * 64u * 4u);
        EXPECT_EQ(pixel(*checked, 0, 0), row.expected);
        EXPECT_EQ(pixel(*checked, 63, 63), row.expected);
    }
}

TEST(HeadPicture, LaysTheHatOverTheFaceAndScalesBySixteen) {
    const Rgba face = {0, 0, 255, 255};
    // The whole skin starts clear, so the hat square at (40, 8) hides nothing until a case sets a
    // pixel there.
    Picture skin = filled(64, 64, {0, 0, 0, 0});
    for (std::uint32_t y = 8; y < 16; ++y)
        for (std::uint32_t x = 8; x < 16; ++x) set_pixel(skin, x, y, face);
    // Hat pixels along the top row of the square, one per case; the rest of the hat is clear.
    struct Row {
        const char* name;
        Rgba hat;
        Rgba face;
        Rgba expected;
    };
    // The results follow source-over on colours that aren't premultiplied. With hat alpha a and
    // face alpha f, the alpha is a + f(1 - a), and each channel is (hat * a + face * f * (1 - a))
    // divided by that alpha. In the last row f is 0, so 255 * 0.2 / 0.2 gives back 255.
    const Row rows[] = {
        {"clear hat leaves the face", {255, 0, 0, 0}, face, face},
        {"opaque hat replaces it", {255, 0, 0, 255}, face, {255, 0, 0, 255}},
        {"opaque hat over a clear face", {9, 8, 7, 255}, {0, 0, 0, 0}, {9, 8, 7, 255}},
        // a = 51/255 = 0.2 over an opaque face: alpha 1, red 0.2 and blue 0.8 of 255.
        {"a fifth over opaque", {255, 0, 0, 51}, face, {51, 0, 204, 255}},
        // Channels are cut toward zero: 0.2 of 100 is 20 and 0.8 of 101 is 80.8.
        {"cut toward zero", {100, 0, 0, 51}, {0, 0, 101, 255}, {20, 0, 80, 255}},
        // a = 0.2 over a clear face: alpha 0.2, the hat's colour unchanged.
        {"a fifth over clear", {255, 0, 0, 51}, {0, 0, 0, 0}, {255, 0, 0, 51}},
    };
    // Case i uses column i of both 8-pixel squares, the face from x = 8 and the hat from x = 40.
    // The table must stay under eight rows, or the plain corner checked at the end would be
    // overwritten or the squares overrun.
    for (std::uint32_t i = 0; i < std::size(rows); ++i) {
        set_pixel(skin, 8 + i, 8, rows[i].face);
        set_pixel(skin, 40 + i, 8, rows[i].hat);
    }
    for (const int height : {64, 32}) {
        SCOPED_TRACE(height);
        Picture sized = skin;
        sized.height = static_cast<std::uint32_t>(height);
        // Rows are stored top down, so shrinking to 32 rows keeps the first 8192 bytes. Face and
        // hat both lie in rows 8 to 15, so both heights must give the same head.
        sized.rgba.resize(64u * static_cast<std::uint32_t>(height) * 4u);
        const Picture head = head_picture(sized);
        ASSERT_EQ(head.width, 128u);
        ASSERT_EQ(head.height, 128u);
        for (std::uint32_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].name);
            // Every pixel of the 16 × 16 block is the one result.
            EXPECT_EQ(pixel(head, i * 16, 0), rows[i].expected);
            // This is the corner opposite the one above. Case 3, for example, covers x from 48 to
            // 63.
            EXPECT_EQ(pixel(head, i * 16 + 15, 15), rows[i].expected);
        }
        EXPECT_EQ(pixel(head, 127, 127), face) << "the face alone where the hat is clear";
    }
}

class PictureCache : public ::testing::Test {
protected:
    // root must be declared before data_root, whose initialiser reads its path. Members are
    // destroyed in reverse order, so the variable's guard goes before the folder.
    TempDir root;
    ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
};

TEST_F(PictureCache, OfflineSkinIsStoredUnchangedWithItsHead) {
    const std::string bytes = skin_png(32, {1, 2, 3, 255});
    write_file(root / "picked.png", bytes);
    ASSERT_TRUE(store_offline_skin("Steve", root / "picked.png").has_value());
    // The skin must be kept byte for byte, not decoded and encoded again.
    EXPECT_EQ(read_file(root / "cache" / "skin" / "Steve.png"), bytes);
    const auto head = check_skin_picture(read_file(root / "cache" / "head" / "Steve.png"));
    EXPECT_FALSE(head.has_value()) << "the head is 128 square, no skin";

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string head_bytes = read_file(root / "cache" / "head" / "Steve.png");
    // check_skin_picture can't open a 128-pixel head, so libpng reads it directly. This call
    // parses the header only, which is enough for size and format; as the read is never finished,
    // png_image_free must release its state.
    ASSERT_NE(png_image_begin_read_from_memory(&image, head_bytes.data(), head_bytes.size()), 0);
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 128u);
    EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    png_image_free(&image);

    // Profile skins arrive as bytes rather than a path and have their own folder, but their heads
    // share the head folder with offline ones.
    const std::string profile = skin_png(64, {4, 5, 6, 255});
    ASSERT_TRUE(store_profile_skin("Alex", profile).has_value());
    EXPECT_EQ(read_file(root / "cache" / "profile-skin" / "Alex.png"), profile);
    EXPECT_TRUE(std::filesystem::exists(root / "cache" / "head" / "Alex.png"));
}

TEST_F(PictureCache, UnusableFilesAreRefusedAndWriteNothing) {
    write_file(root / "large.png", png_bytes(128, 128, PNG_FORMAT_RGBA, filled(128, 128, {}).rgba));
    std::filesystem::create_directories(root / "folder.png");
    // A pipe with no writer blocks a plain open for reading, so a store that opened it that way
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
    for (const char* name : {"missing.png", "large.png", "folder.png", "pipe.png"}) {
        SCOPED_TRACE(name);
        const auto stored = store_offline_skin("Steve", root / name);
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error(), app_error("login.invalidSkin"));
    }
    // The picture must be checked before any folder is made, as even an empty cache folder fails
    // this.
    EXPECT_FALSE(std::filesystem::exists(root / "cache"));
}

TEST_F(PictureCache, WriteFailuresAreIoWithTheSystemText) {
    // A regular file at the head folder's path makes the head impossible to write, while the
    // skin's folder is unaffected.
    write_file(root / "cache" / "head", "a file where the folder should be");
    write_file(root / "picked.png", skin_png());
    const auto stored = store_offline_skin("Steve", root / "picked.png");
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().code, "io");
    EXPECT_TRUE(stored.error().detail.has_value());
    // This pins the order: the skin is written first and isn't removed when the head fails.
    EXPECT_TRUE(std::filesystem::exists(root / "cache" / "skin" / "Steve.png")) << "the skin written stays";
}

// Names reach the caches from the account file and the profile service: only a plain file name
// picks a file, and any other name leaves the disk alone.
TEST_F(PictureCache, OnlyPlainNamesBecomeFileNames) {
    struct Row {
        std::string name;
        bool plain;
    };
    // With ".png" added, 251 characters make 255, the usual limit for a file name, and 252 go over
    // it. The last name is given its length of 5, as otherwise it would end at the NUL and become
    // the plain name "nul".
    const Row rows[] = {
        {"Steve", true},
        {"a b.c-d", true},
        {std::string(251, 'x'), true},
        {std::string(252, 'x'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../../escape", false},
        {"a/b", false},
        {"/abs", false},
        {std::string("nul\0x", 5), false},
    };
    write_file(root / "picked.png", skin_png());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_picture_name(row.name), row.plain);
        EXPECT_EQ(head_cache_path(row.name).has_value(), row.plain);
        EXPECT_EQ(skin_cache_path(row.name).has_value(), row.plain);
        EXPECT_EQ(profile_skin_cache_path(row.name).has_value(), row.plain);
        // A refused name counts as success with nothing stored, not as an error. Plain names are
        // not stored here, because they would create the cache folder that must be absent below.
        if (!row.plain) {
            EXPECT_TRUE(store_offline_skin(row.name, root / "picked.png").has_value());
        }
    }
    EXPECT_EQ(head_cache_path("Steve"), root / "cache" / "head" / "Steve.png");
    EXPECT_EQ(skin_cache_path("Steve"), root / "cache" / "skin" / "Steve.png");
    EXPECT_EQ(profile_skin_cache_path("Steve"), root / "cache" / "profile-skin" / "Steve.png");
    EXPECT_FALSE(std::filesystem::exists(root / "cache")) << "a refused name writes nothing";
    EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "escape.png"));
}

}  // namespace
}  // namespace zorv::skins
