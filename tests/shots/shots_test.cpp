// Screenshots: the listing, the path check, whole pictures, thumbnails and the trash.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <vector>

#include "shots/list.hpp"
#include "shots/shots.hpp"
#include "shots/thumbnail.hpp"
#include "shots/trash.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

namespace zorv::shots {
namespace {

namespace fs = std::filesystem;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// Sets both the access and the modification time of a file, so that a test decides its age instead
// of the clock. AT_SYMLINK_NOFOLLOW makes the call act on a link itself and not on its target. The
// ASSERT needs a void function, and on failure it leaves just this helper: the calling test goes
// on with the file's old time.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanos = 0) {
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A uniform picture of the given kind.
std::string png_of(std::uint32_t width, std::uint32_t height, unsigned channels = 3, unsigned depth = 8,
                   std::uint8_t value = 200) {
    Pixels pixels{width, height, channels, depth, {}};
    // The value fills bytes, not samples: at 16 bits a value of 0x9A gives samples of 0x9A9A. The
    // cast comes first so that the product is worked out in size_t and not in 32 bits. Depths
    // under 8 would make depth / 8 zero and the buffer empty, so callers pass 8 or 16.
    pixels.data.assign(static_cast<std::size_t>(width) * height * channels * (depth / 8), value);
    auto bytes = encode_png(pixels);
    // An ASSERT cannot be used in a function that returns a value, so a failed encoding is
    // recorded here and the caller gets an empty string.
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

// Width, height, bit depth and colour type from the PNG's header.
std::tuple<std::uint32_t, std::uint32_t, int, int> png_header(const std::string& png) {
    // The bytes go through uint8_t before they are widened: char may be signed, and a byte such as
    // the 0x80 in 1920 (0x00000780) would then spread its sign bit over the upper bytes.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    // The last byte read below is at index 25, so 26 bytes are the least that will do. Anything
    // shorter or without the PNG mark answers zeros, which match no size a test expects.
    if (png.size() < 26 || png.compare(1, 3, "PNG") != 0) return {0, 0, 0, 0};
    // Eight bytes of signature, four of chunk length and four of chunk type come before IHDR's
    // data, so the width starts at 16 and the height at 20, with depth and colour type in the two
    // bytes after them.
    return {be32(16), be32(20), std::uint8_t(png[24]), std::uint8_t(png[25])};
}

// GoogleTest builds this anew for each test, so no test sees another's pictures, cache or trash.
// The order of the members matters: the paths and environment values below are made from folder_,
// which must therefore be declared first.
class Shots : public ::testing::Test {
protected:
    TempDir folder_;
    fs::path root_ = folder_ / "root";
    // Neither this folder nor game_ is made here. They appear with the first file a test writes
    // into them, so a test that writes none runs against folders that do not exist.
    fs::path own_ = root_ / "game" / "zorv" / "screenshots";
    fs::path game_ = root_ / "game" / "screenshots";
    // Puts the thumbnail cache under the temporary folder, at data/cache/thumbs, where tests look
    // into it and plant files.
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    // The home trash is found through this variable, so deleted pictures land in xdg/Trash under
    // the temporary folder and not in the trash of whoever runs the tests.
    ScopedEnv data_home_{"XDG_DATA_HOME", (folder_ / "xdg").string()};
    ScopedEnv tz_{"TZ", "UTC"};
};

TEST_F(Shots, ListingKeepsTheSixHundredNewestWithTiesInFolderOrder) {
    for (int i = 0; i < 700; ++i) {
        // Odd numbers go to one folder and even ones to the other, so neighbours in time lie in
        // different folders and the right order comes out only if the two are merged by time. The
        // lambda pads the number to three digits: 7 gives s007.png.
        const fs::path file = (i % 2 ? own_ : game_) / [&] { char n[16]; std::snprintf(n, sizeof n, "s%03d.png", i); return std::string(n); }();
        write_file(file, "x");
        set_mtime(file, 1'700'000'000 + i);
    }
    // A tie to the millisecond: the client's own folder comes first.
    write_file(game_ / "tie-game.png", "x");
    write_file(own_ / "tie-own.png", "x");
    // The nanoseconds are 0.1 ms and 0.9 ms, so both files come to 1'800'000'000'000 in whole
    // milliseconds. They are also later than the 700 others, which puts them at indexes 0 and 1.
    set_mtime(game_ / "tie-game.png", 1'800'000'000, 100'000);
    set_mtime(own_ / "tie-own.png", 1'800'000'000, 900'000);
    const auto shots = list_shots(root_);
    ASSERT_EQ(shots.size(), 600u);
    EXPECT_EQ(shots[0].name, "tie-own.png");
    EXPECT_EQ(shots[1].name, "tie-game.png");
    EXPECT_EQ(shots[2].name, "s699.png");
    EXPECT_EQ(shots[2].taken_at, 1'700'000'699'000u);
    // Of 702 files the two ties take the first two places, leaving 598 for the numbered ones: s699
    // down to s102, since 699 - 597 = 102. The 102 oldest are dropped.
    EXPECT_EQ(shots.back().name, "s102.png");
    EXPECT_EQ(shots[0].path, (own_ / "tie-own.png").string());
    EXPECT_EQ(shots[0].bytes, 1u);
}

TEST_F(Shots, ListingTakesOnlyPictureFilesAndTheSinceBoundaryToTheNanosecond) {
    // Endings count in either case, and only the last one does, so shot.png.txt is out. The name
    // ".png" is a dot file without an extension, while "..jpg" has the extension ".jpg";
    // std::filesystem splits them the same way.
    for (const char* name : {"shot.PNG", "b.jpeg", "c.JpG", "shot.gif", "shot.png.txt", "real.png", ".png", "..jpg", "d.jpeg2"})
        write_file(own_ / name, "x");
    // A picture's name is not enough: a folder called x.png is left out, and so are links, whether
    // they lead to a real picture or nowhere.
    fs::create_directories(own_ / "x.png");
    fs::create_symlink(own_ / "real.png", own_ / "a.png");
    fs::create_symlink(folder_ / "nowhere.png", own_ / "dangling.png");
    std::vector<std::string> names;
    for (const Shot& shot : list_shots(root_)) names.push_back(shot.name);
    // The files were written moments apart, so their order by time is not fixed. Sorting leaves
    // the set of names as the thing compared.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"..jpg", "b.jpeg", "c.JpG", "real.png", "shot.PNG"}));

    // The extra 500 ns are lost in a taken_at of whole milliseconds, so the boundary checks below
    // pass only when the file's full time is compared.
    set_mtime(own_ / "real.png", 1'700'000'000, 500);
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(500));
    auto named = [](const std::vector<Shot>& shots, std::string_view name) {
        return std::ranges::any_of(shots, [&](const Shot& shot) { return shot.name == name; });
    };
    // The boundary belongs to the range: a file changed exactly at the given time is listed, and
    // one nanosecond later it is not.
    EXPECT_TRUE(named(list_shots(root_, at), "real.png"));
    EXPECT_FALSE(named(list_shots(root_, at + std::chrono::nanoseconds(1)), "real.png"));
}

TEST_F(Shots, AnEmptyListIsAnEmptyArray) {
    // Nothing has been written under root_, so both screenshot folders are missing. That is an
    // empty list and not an error.
    EXPECT_EQ(serialize_shots(list_shots(root_)), "[]");
    EXPECT_EQ(serialize_shots({Shot{"/a/b.png", "b.png", 5, 7}}),
              R"([{"path":"/a/b.png","name":"b.png","takenAt":5,"bytes":7}])");
}

TEST_F(Shots, PathsResolveOnlyToPicturesDirectlyInAScreenshotFolder) {
    write_file(game_ / "a.png", "png");
    write_file(root_ / "game" / "b.png", "png");
    write_file(own_ / "sub" / "c.png", "png");
    write_file(own_ / "notes.txt", "txt");
    write_file(folder_ / "outside.png", "png");
    fs::create_symlink(folder_ / "outside.png", own_ / "link.png");
    // The system walks through "zorv" before it goes up again with "..", so this path works
    // because the writes into own_ created that folder. The answer is the canonical path, without
    // the detour.
    const auto resolved = resolve_shot(root_, (root_ / "game" / "zorv" / ".." / "screenshots" / "a.png").string());
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, fs::canonical(game_ / "a.png"));
    // One case for each reason to refuse: a folder above the screenshots, a folder below them, a
    // file that is no picture, a link that leads outside, a missing file and an empty path. They
    // share one code, so the caller cannot tell them apart.
    for (const fs::path& refused : {root_ / "game" / "b.png", own_ / "sub" / "c.png", own_ / "notes.txt",
                                    own_ / "link.png", own_ / "missing.png", fs::path("")}) {
        SCOPED_TRACE(refused);
        const auto answer = resolve_shot(root_, refused.string());
        // Must be an ASSERT, since reading error() from a result that holds a value is not
        // allowed.
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code, "shot.gone");
    }
}

TEST_F(Shots, WholePicturesStopAtTwentyFourMebibytes) {
    auto sized = [&](const char* name, std::uint64_t size) {
        write_file(own_ / name, "");
        // Growing an empty file fills it with zeros without writing them, so most file systems
        // store next to nothing for these 24 MiB.
        fs::resize_file(own_ / name, size);
        return read_picture(own_ / name);
    };
    // 24 × 1024 × 1024 = 25'165'824 is the last size accepted; the next case is one byte more. The
    // content is all zeros, so the type image/jpeg can come only from the file's name.
    const auto exact = sized("exact.jpg", 25'165'824);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->bytes.size(), 25'165'824u);
    EXPECT_EQ(exact->content_type, "image/jpeg");
    const auto over = sized("over.png", 25'165'825);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().code, "shot.tooLarge");
    EXPECT_FALSE(over.error().detail);
    write_file(own_ / "tiny.png", "abc");
    // The three bytes 61 62 63 make exactly one base64 group, YWJj, so no padding shows.
    EXPECT_EQ(picture_data_url(own_ / "tiny.png").value(), "data:image/png;base64,YWJj");
    EXPECT_EQ(picture_mime("x.WEBP"), "image/webp");
    // A name without an ending counts as PNG.
    EXPECT_EQ(picture_mime("photo"), "image/png");
}

TEST(Thumbnails, SizesFitThreeHundredSixtyWide) {
    // The numbers follow from rounding down twice: 1080 × 360 / 1920 = 202.5 gives 202 rows, and
    // 202 rows at the source's ratio are 359.1 wide, so 359. Small pictures are enlarged to the
    // same width. Height has no limit here, as 10'800 shows, but never falls under 1: 5000 × 1
    // stays one row high.
    const std::vector<std::pair<Size, Size>> cases = {
        {{1920, 1080}, {359, 202}}, {{1280, 720}, {359, 202}}, {{800, 600}, {360, 270}},
        {{1000, 1000}, {360, 360}}, {{100, 3000}, {360, 10'800}}, {{1, 1}, {360, 360}}, {{5000, 1}, {360, 1}}};
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(std::to_string(source.width) + "x" + std::to_string(source.height));
        EXPECT_EQ(thumbnail_size(source.width, source.height), expected);
    }
}

TEST(Thumbnails, BoxScalingAveragesCoveredPixels) {
    // Two columns, black and white: halved into one grey pixel; doubled keeps both ends.
    Pixels stripes{2, 1, 1, 8, {0, 255}};
    // The mean of 0 and 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(box_scale(stripes, 1, 1).data, (std::vector<std::uint8_t>{128}));
    EXPECT_EQ(box_scale(stripes, 4, 1).data, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // Each of the three output pixels covers two thirds of a source pixel. The middle one takes a
    // third from the black and a third from the white, so it is their even mix, 128; the outer two
    // lie wholly inside one colour.
    EXPECT_EQ(box_scale(stripes, 3, 1).data, (std::vector<std::uint8_t>{0, 128, 255}));
}

// Every sample different and the same in every run.
Pixels noisy(std::uint32_t width, std::uint32_t height, unsigned channels, unsigned depth) {
    Pixels pixels{width, height, channels, depth, {}};
    pixels.data.resize(static_cast<std::size_t>(width) * height * channels * (depth / 8));
    // The shape goes into the seed so that pictures of different shape also differ in content. A
    // xorshift generator that starts at zero stays there; for the sizes used here the constant's
    // top bit survives the XOR, so the state is never zero.
    std::uint32_t state = 2463534242u ^ (width * 7919u + height * 104729u + channels * 31u + depth);
    for (std::uint8_t& byte : pixels.data) {
        // One xorshift step for each byte, of which the top eight bits are kept. The pinned hashes
        // below rest on these shifts and on the seed, so changing either changes the pictures and
        // with them every expected hash.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

// The thumbnails of noisy pictures, pinned by the SHA-256 of their PNG bytes as the scaler of the
// whole decoded picture made them: a scaler fed row by row must give the same bytes.
TEST(Thumbnails, KeepTheirBytesWhateverTheirShape) {
    // The shapes cover shrinking and enlarging, 1 to 4 channels, both depths, and sides just off
    // the 360 width, such as 359 and 361, where a covered box is barely more or less than one
    // pixel.
    struct Row {
        std::uint32_t width, height;
        unsigned channels, depth;
        std::string_view sha256;
    } rows[] = {
        {1280, 720, 4, 8, "e5e631ed576e9e11c84b2423daca60d1e5f3a16e303a443f844ad79de89ea649"},
        {7, 5, 1, 8, "5585f4bd30842c582e352e239caabe33755fea40ac885c5150dfdc2ae57a5fcd"},
        {1, 1, 4, 16, "d0d2492e9374151547dea454bec699d56c3c85c5b7fc034b6957787997954be7"},
        {100, 300, 2, 8, "64b7f255115d6fb69fda24a31f552b1c123e79ed32966863848154dfd8c5d9e4"},
        {361, 17, 3, 16, "2ba34ec353ac2bdfb78865af6876492804b6dd198defc01d9e65601f10c462b8"},
        {5000, 3, 1, 16, "7626b919430cb5457995668b00290cb6eb68cf3f7c631d0a94dcf7b6e5d87add"},
        {3, 700, 3, 8, "27ca0945ceff8e244704454ff56b0145ac8ef981c014cfb05d1ed9205505a0eb"},
        {720, 719, 2, 16, "408c2166f271c4ee63d327bed72a3d5837b248165659c35e91cbe51afd3ff739"},
        {359, 1000, 4, 8, "3311284a5488ff4f26c235839ac928fa527c5fd227d2f535c852221c5471bcf6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " c" + std::to_string(row.channels) +
                     " d" + std::to_string(row.depth));
        const auto png = encode_png(noisy(row.width, row.height, row.channels, row.depth));
        ASSERT_TRUE(png.has_value());
        // PNG loses nothing, so the decoded picture equals the noisy one. Scaling the decoded copy
        // takes the decoder into the test as well.
        const auto decoded = decode_png(*png);
        ASSERT_TRUE(decoded.has_value());
        const Size size = thumbnail_size(row.width, row.height);
        const auto whole = encode_png(box_scale(*decoded, static_cast<std::uint32_t>(size.width),
                                                static_cast<std::uint32_t>(size.height)));
        ASSERT_TRUE(whole.has_value());
        // The hash is taken over the PNG file and not over its pixels, so it also depends on how
        // the encoder filters and compresses. A changed compression setting breaks these values
        // even when the pixels are the same.
        EXPECT_EQ(text::sha256_hex(*whole), row.sha256);
        const auto streamed = png_thumbnail(*png);
        ASSERT_TRUE(streamed.has_value()) << streamed.error();
        EXPECT_EQ(text::sha256_hex(*streamed), row.sha256);
    }
}

// The same pixels written as one picture and as its seven interlaced passes.
std::string adam7_png_of(const Pixels& pixels) {
    // The whole picture is handed over once for each pass, row by row from the top, and the writer
    // picks from every row the pixels that belong to the current pass. Rows lie back to back in
    // the buffer, so row y starts at y × row_bytes.
    PngRowWriter writer;
    EXPECT_TRUE(writer.start(pixels.width, pixels.height, pixels.channels, pixels.depth, PngRowWriter::Interlace::adam7));
    const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * pixels.channels * (pixels.depth / 8);
    for (int pass = 0; pass < writer.passes(); ++pass)
        for (std::uint32_t y = 0; y < pixels.height; ++y) EXPECT_TRUE(writer.write_row(pixels.data.data() + y * row_bytes));
    return writer.finish().value_or("");
}

// Streamed thumbnails give the whole-picture scaler's bytes; an interlaced picture, read pass by
// pass, may differ from them only by rounding.
TEST(Thumbnails, StreamedThumbnailsMatchTheWholePictureScaler) {
    // The smallest shapes matter most for interlacing: a 1 × 1 picture has its single pixel in the
    // first pass and leaves the other six empty.
    struct Row {
        std::uint32_t width, height;
        unsigned channels, depth;
    } rows[] = {{1, 1, 1, 8}, {2, 3, 4, 8}, {7, 5, 3, 16}, {9, 13, 2, 8}, {100, 300, 4, 8}, {361, 17, 1, 16},
                {800, 600, 3, 8}, {5000, 3, 2, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " c" + std::to_string(row.channels) +
                     " d" + std::to_string(row.depth));
        const Pixels pixels = noisy(row.width, row.height, row.channels, row.depth);
        const std::string plain = encode_png(pixels).value();
        const std::string interlaced = adam7_png_of(pixels);
        // Checks the interlaced file itself before it is used, so that a later difference is the
        // scaler's and not the writer's.
        EXPECT_EQ(decode_png(interlaced)->data, pixels.data) << "every pass's pixels in their place";

        const Size size = thumbnail_size(row.width, row.height);
        const Pixels whole = box_scale(pixels, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height));
        // The plain file must give the same PNG bytes, not just near values.
        EXPECT_EQ(png_thumbnail(plain), encode_png(whole));
        const auto streamed = png_thumbnail(interlaced);
        ASSERT_TRUE(streamed.has_value()) << streamed.error();
        const auto decoded = decode_png(*streamed);
        ASSERT_TRUE(decoded.has_value());
        // The loop below indexes both buffers by the size of one, so they must be equally long
        // before it runs.
        ASSERT_EQ(decoded->data.size(), whole.data.size());
        int worst = 0;
        for (std::size_t i = 0; i < whole.data.size(); i += row.depth / 8) {
            // Samples of 16 bits are stored high byte first and are joined before comparing. Byte
            // by byte, the neighbours 0x00FF and 0x0100 would look 255 apart, though they differ
            // by 1.
            const int a = row.depth == 16 ? (decoded->data[i] << 8) | decoded->data[i + 1] : decoded->data[i];
            const int b = row.depth == 16 ? (whole.data[i] << 8) | whole.data[i + 1] : whole.data[i];
            worst = std::max(worst, std::abs(a - b));
        }
        EXPECT_LE(worst, 1);
    }
}

// The size of the process's address space now, in bytes.
std::uint64_t address_space_bytes() {
    // The first number in statm is the total size of the program in pages. This counts mapped
    // address space, as RLIMIT_AS does, so the two can be added up.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// In a child: the thumbnail made while the address space may grow by no more than `room`, and
// what it should be.
bool thumbnail_fits(const fs::path& root, const std::string& path, std::uint64_t room) {
    // Only the soft limit is lowered, to what is mapped now plus the room. Allocations past it
    // fail from then on, and nothing lifts the limit again, so this belongs in a child that is
    // about to exit.
    const rlimit limit{address_space_bytes() + room, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    const auto thumbnail = make_shot_thumbnail(root, path);
    if (!thumbnail) return false;
    const auto decoded = decode_png(thumbnail->bytes);
    // 2048 × 360 / 16384 is exactly 45, so the width stays 360. The source is 77 throughout, alpha
    // included, and a mean of equal values is that value.
    const bool right = decoded && decoded->width == 360 && decoded->height == 45 &&
                       std::ranges::all_of(decoded->data, [](std::uint8_t v) { return v == 77; });
    // The parent's death test matches this text on the child's standard error, in addition to the
    // exit code.
    std::fprintf(stderr, "%s\n", right ? "thumbnail made" : "wrong thumbnail");
    return right;
}

// A picture of 16384 × 2048 RGBA needs 128 MiB decoded, yet its file is small; its thumbnail is
// made in a child that may not grow its address space by half of that.
TEST_F(Shots, AHugePictureIsScaledWithoutEverBeingWhole) {
    constexpr std::uint32_t width = 16384, height = 2048;
    {
        // The block ends the life of the writer, the row and the file's bytes before the child is
        // started. One row is written 2048 times, so the test never holds the decoded picture
        // either.
        PngRowWriter writer;
        ASSERT_TRUE(writer.start(width, height, 4, 8));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4, 77);
        for (std::uint32_t y = 0; y < height; ++y) ASSERT_TRUE(writer.write_row(row.data()));
        const auto bytes = writer.finish();
        ASSERT_TRUE(bytes.has_value());
        ASSERT_LT(bytes->size(), 1u << 20);
        write_file(own_ / "huge.png", *bytes);
    }
    const std::string path = (own_ / "huge.png").string();
    // _Exit ends the child without running destructors, so it does not remove the temporary folder
    // it shares with the parent. The room is 64 MiB, half of the 16384 × 2048 × 4 bytes of the
    // decoded picture.
    EXPECT_EXIT(std::_Exit(thumbnail_fits(root_, path, 64u << 20) ? 0 : 1), ::testing::ExitedWithCode(0), "thumbnail made");
}

TEST_F(Shots, PngThumbnailsAreScaledCachedAndRebuiltWhenTheFileChanges) {
    write_file(own_ / "big.png", png_of(1920, 1080));
    const auto first = make_shot_thumbnail(root_, (own_ / "big.png").string());
    ASSERT_TRUE(first.has_value()) << first.error().code;
    EXPECT_EQ(first->content_type, "image/png");
    // Colour type 2 is RGB without alpha: the thumbnail keeps the three channels and eight bits of
    // its source.
    EXPECT_EQ(png_header(first->bytes), std::make_tuple(359u, 202u, 8, 2));
    const auto decoded = decode_png(first->bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(std::ranges::all_of(decoded->data, [](std::uint8_t v) { return v == 200; }));

    std::vector<fs::path> cached;
    for (const auto& entry : fs::directory_iterator(folder_ / "data" / "cache" / "thumbs")) cached.push_back(entry.path());
    // Exactly one file also means that no half-written helper file is left beside the thumbnail.
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].filename().string().size(), 36u);
    struct stat info {};
    ASSERT_EQ(::stat((own_ / "big.png").c_str(), &info), 0);
    // The cache name is the first 32 hex digits of the SHA-256 of "path|time in ms|size", plus
    // ".png", 36 characters in all. The path is the canonical one, so different spellings of a
    // path share an entry.
    const std::string key_text = fs::canonical(own_ / "big.png").string() + "|" +
                                 std::to_string(info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1'000'000) + "|" +
                                 std::to_string(info.st_size);
    EXPECT_EQ(cached[0].filename(), text::sha256_hex(key_text).substr(0, 32) + ".png");

    // A hit answers what the cache holds without decoding the screenshot.
    write_file(cached[0], "cached bytes");
    EXPECT_EQ(make_shot_thumbnail(root_, (own_ / "big.png").string())->bytes, "cached bytes");
    // The content stays the same and just the time moves, yet that makes another key. The planted
    // text is then no longer found, and a real thumbnail is made.
    set_mtime(own_ / "big.png", 1'600'000'000);
    EXPECT_EQ(png_header(make_shot_thumbnail(root_, (own_ / "big.png").string())->bytes), std::make_tuple(359u, 202u, 8, 2));
}

TEST_F(Shots, SixteenBitGreyAlphaStaysSixteenBitGreyAlpha) {
    write_file(own_ / "ga16.png", png_of(720, 40, 2, 16, 0x9A));
    const auto thumb = make_shot_thumbnail(root_, (own_ / "ga16.png").string());
    ASSERT_TRUE(thumb.has_value());
    // 720 × 40 halves evenly to 360 × 20. Colour type 4 is grey with alpha, so neither depth nor
    // channels are converted on the way.
    EXPECT_EQ(png_header(thumb->bytes), std::make_tuple(360u, 20u, 16, 4));
    const auto decoded = decode_png(thumb->bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(std::ranges::all_of(decoded->data, [](std::uint8_t v) { return v == 0x9A; }));
}

TEST_F(Shots, JpegsComeWholeAndBrokenOrEndlessPngsAreUnreadable) {
    // The content is not a JPEG at all, and it still comes back unchanged: such files are passed
    // on without being decoded, and nothing is cached for them.
    write_file(own_ / "a.JPG", "jpeg bytes");
    const auto jpeg = make_shot_thumbnail(root_, (own_ / "a.JPG").string());
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->content_type, "image/jpeg");
    EXPECT_EQ(jpeg->bytes, "jpeg bytes");
    EXPECT_FALSE(fs::exists(folder_ / "data" / "cache" / "thumbs"));

    write_file(own_ / "x.png", "just some text");
    // 1 × 100,000 pixels would make a thumbnail of 360 × 36,000,000.
    write_file(own_ / "thin.png", png_of(1, 100'000, 1));
    for (const char* name : {"x.png", "thin.png"}) {
        SCOPED_TRACE(name);
        const auto answer = make_shot_thumbnail(root_, (own_ / name).string());
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code, "shot.unreadable");
        EXPECT_TRUE(answer.error().detail.has_value());
    }
    // A failed thumbnail leaves no trace in the cache, not even the folder.
    EXPECT_FALSE(fs::exists(folder_ / "data" / "cache" / "thumbs"));
}

TEST_F(Shots, ManyThumbnailRequestsAtOnceAllAnswer) {
    // Different names give different cache keys, so the requests do not wait for one shared
    // result. The cache folder does not exist yet, so they also meet in creating it.
    for (int i = 0; i < 16; ++i) write_file(own_ / ("p" + std::to_string(i) + ".png"), png_of(640, 360));
    std::vector<std::future<Result<Picture>>> answers;
    for (int i = 0; i < 16; ++i)
        answers.push_back(std::async(std::launch::async, [&, i] {
            // The index is captured by value because the loop changes it while the tasks run; the
            // rest is captured by reference and outlives them, as the futures are waited for
            // below.
            return make_shot_thumbnail(root_, (own_ / ("p" + std::to_string(i) + ".png")).string());
        }));
    for (auto& answer : answers) EXPECT_EQ(png_header(answer.get().value().bytes), std::make_tuple(359u, 202u, 8, 2));
}

TEST(Trash, CandidateNamesAndPathEscaping) {
    // Number 0 leaves the name alone. Others go before the last dot, so archive.tar.gz becomes
    // archive.tar.1.gz, or at the end when there is no dot. In ".hidden" the last dot is the first
    // character, which gives ".1.hidden".
    const std::vector<std::tuple<std::string, unsigned, std::string>> names = {
        {"a.png", 0, "a.png"}, {"a.png", 1, "a.1.png"}, {"2024-05-01_18.30.12.png", 2, "2024-05-01_18.30.12.2.png"},
        {"archive.tar.gz", 1, "archive.tar.1.gz"}, {"README", 1, "README.1"}, {".hidden", 1, ".1.hidden"}};
    for (const auto& [name, n, expected] : names) EXPECT_EQ(trash_candidate(name, n), expected);
    // Slashes stay as separators, while a space and a plus are escaped. The next line shows that
    // escaping works on UTF-8 bytes with upper-case digits, and that - _ . ~ pass through.
    EXPECT_EQ(trash_path_escape("/home/user/My Shots/a+b.png"), "/home/user/My%20Shots/a%2Bb.png");
    EXPECT_EQ(trash_path_escape("/\xC3\xA9-_.~"), "/%C3%A9-_.~");
}

TEST_F(Shots, TrashingTwoFilesOfOneNameKeepsBothWithTheirInfo) {
    const fs::path trash = folder_ / "xdg" / "Trash";
    write_file(folder_ / "x y.png", "first");
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(move_to_trash(folder_ / "x y.png"));
    EXPECT_FALSE(fs::exists(folder_ / "x y.png"));
    EXPECT_EQ(read_file(trash / "files" / "x y.png"), "first");
    const std::string info = read_file(trash / "info" / "x y.png.trashinfo");
    const std::string expected_start = "[Trash Info]\nPath=" + trash_path_escape((folder_ / "x y.png").string()) + "\nDeletionDate=";
    EXPECT_TRUE(info.starts_with(expected_start)) << info;
    EXPECT_TRUE(info.ends_with("\n"));
    // The date takes 19 characters, as in 2025-01-02T03:04:05, and the line break one more.
    EXPECT_EQ(info.size(), expected_start.size() + 20);
    // With an empty path, "[Trash Info]\n" is 13 characters, "Path=\n" 6 and "DeletionDate=" 13,
    // so the date starts at 32. Dates in this form sort as text in order of time, so a plain
    // comparison works.
    EXPECT_LE(info.substr(expected_start.size(), 19), trash_info("", before + std::chrono::seconds(2)).substr(32, 19));

    write_file(folder_ / "x y.png", "second");
    ASSERT_TRUE(move_to_trash(folder_ / "x y.png"));
    EXPECT_EQ(read_file(trash / "files" / "x y.1.png"), "second");
    EXPECT_TRUE(fs::exists(trash / "info" / "x y.1.png.trashinfo"));
}

// A screenshot whose name is as long as the file system allows still goes to the trash: its trash
// name is cut so that its info file's name fits too, and its info keeps the whole old path.
TEST_F(Shots, AFileOfTheLongestNameGoesToTheTrash) {
    const fs::path trash = folder_ / "xdg" / "Trash";
    std::string stem;
    // 62 × 4 = 248 bytes, plus "abc" and ".png", make the 255 a single file name may have.
    // Characters of three bytes make a cut in the middle of one likely if bytes were counted
    // blindly.
    for (int i = 0; i < 62; ++i) stem += "\xE2\x9C\xA8\x21";  // a sparkle and "!", 4 bytes
    stem += "abc";
    const std::string name = stem + ".png";  // 255 bytes
    ASSERT_EQ(name.size(), 255u);
    // Both rounds use the same name, so the second must find a free name while its stem is already
    // cut, with the number taking room as well.
    for (const char* body : {"first", "second"}) {
        write_file(folder_ / name, body);
        ASSERT_TRUE(move_to_trash(folder_ / name)) << body;
        EXPECT_FALSE(fs::exists(folder_ / name));
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(trash / "files")) {
        const std::string trashed = entry.path().filename().string();
        files.push_back(read_file(entry.path()));
        EXPECT_TRUE(trashed.ends_with(".png"));
        // ".trashinfo" is 10 bytes, which leaves at most 245 for the name in the trash.
        EXPECT_LE(trashed.size() + std::string_view(".trashinfo").size(), 255u);
        EXPECT_TRUE(read_file(trash / "info" / (trashed + ".trashinfo")).find(trash_path_escape((folder_ / name).string())) !=
                    std::string::npos);
    }
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"first", "second"}));
    // The cut never splits a character.
    EXPECT_EQ(trash_candidate("\xE2\x9C\xA8" + std::string(250, 'x') + ".png", 0).size(), 3 + 238 + 4u);
    // The full name would be 244 + 3 + 2 + 4 = 253 bytes. The limit of 245 less ".1.png" leaves
    // 239 for the stem, so the sparkle falls away whole. In the line above, 245 - 4 - 3 leaves 238
    // of the 250 x.
    EXPECT_EQ(trash_candidate(std::string(244, 'x') + "\xE2\x9C\xA8.png", 1), std::string(239, 'x') + ".1.png");
}

TEST(Trash, InfoLinesAreExact) {
    // Changing TZ does not by itself make the C library take the new zone, so a tzset() follows
    // each change in this test.
    ScopedEnv tz("TZ", "UTC");
    ::tzset();
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'735'787'045));  // 2025-01-02 03:04:05
    EXPECT_EQ(trash_info("/tmp/x y.png", when), "[Trash Info]\nPath=/tmp/x%20y.png\nDeletionDate=2025-01-02T03:04:05\n");
    ScopedEnv tokyo("TZ", "Asia/Tokyo");
    ::tzset();
    // Without the zone's file the C library falls back to UTC and the nine hours would be missing,
    // so the check is left out on such systems.
    if (fs::exists("/usr/share/zoneinfo/Asia/Tokyo")) {
        EXPECT_EQ(trash_info("/a", when), "[Trash Info]\nPath=/a\nDeletionDate=2025-01-02T12:04:05\n");
    }
    // Brings the C library back to UTC, so that tests run later in this process do not start with
    // Tokyo's time.
    ScopedEnv back("TZ", "UTC");
    ::tzset();
}

TEST_F(Shots, AnOrphanFileInTheTrashIsNeverReplaced) {
    const fs::path trash = folder_ / "xdg" / "Trash";
    // The file has no info beside it, so a search for a free name that looked at the info folder
    // alone would take "a.png" and overwrite it.
    write_file(trash / "files" / "a.png", "left by other software");
    write_file(folder_ / "a.png", "mine");
    ASSERT_TRUE(move_to_trash(folder_ / "a.png"));
    EXPECT_EQ(read_file(trash / "files" / "a.png"), "left by other software");
    // The attempt at the taken name must leave no info behind, or the foreign file would seem to
    // come from the path of this picture.
    EXPECT_FALSE(fs::exists(trash / "info" / "a.png.trashinfo"));
    EXPECT_EQ(read_file(trash / "files" / "a.1.png"), "mine");
    EXPECT_TRUE(fs::exists(trash / "info" / "a.1.png.trashinfo"));
}

// A trash whose info folder the user cannot write refuses the move, and the picture stays where it
// was. Tests run as root, which mode bits do not stop, so a child drops to an ordinary user first.
TEST_F(Shots, ATrashWithAReadOnlyInfoFolderRefusesAndKeepsThePicture) {
    const fs::path trash = folder_ / "xdg" / "Trash";
    const fs::path picture = folder_ / "shots" / "a.png";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    write_file(picture, "mine");
    // The child runs as another user and must be able to pass through the temporary folder to
    // reach what lies inside.
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(trash / "info", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    constexpr uid_t nobody = 65534;
    if (::geteuid() == 0) {
        // The user gets everything the move needs except the info folder: taking a file out of a
        // folder needs write access to that folder, and files must take it in. So a refusal can
        // come from the info folder alone.
        for (const fs::path& owned : {folder_ / "shots", picture, trash / "files"}) ASSERT_EQ(::chown(owned.c_str(), nobody, nobody), 0);
        for (const fs::path& owned : {folder_ / "xdg", trash}) ASSERT_EQ(::chown(owned.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((trash / "info").c_str(), 0, 0), 0);
        // In this style the child is started by running the test program again, and not by
        // carrying on from a bare fork of a process that may have threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The group is changed before the user, since after giving up root the group could no
        // longer be set. The exit codes tell the outcomes apart: 3 if the user could not be
        // changed, 1 if the picture was moved and 0 if the move was refused.
        EXPECT_EXIT(
            {
                if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(3);
                std::_Exit(move_to_trash(picture) ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        EXPECT_FALSE(move_to_trash(picture));
    }
    EXPECT_EQ(read_file(picture), "mine");
    // A refusal leaves nothing half done: no copy of the picture and no info file for it.
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::is_empty(trash / "info"));
}

// Another user's file is its owner's to delete: the trash refuses it and it stays.
TEST_F(Shots, AnotherUsersFileStaysOutOfTheTrash) {
    const fs::path trash = folder_ / "xdg" / "Trash";
    write_file(folder_ / "theirs.png", "another user's");
    if (::lchown((folder_ / "theirs.png").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    // The test gets here only with the right to change owners, in practice as root, whom file
    // permissions would not stop. The refusal therefore has to come from looking at the file's
    // owner.
    EXPECT_FALSE(move_to_trash(folder_ / "theirs.png"));
    EXPECT_EQ(read_file(folder_ / "theirs.png"), "another user's");
    EXPECT_FALSE(fs::exists(trash / "files" / "theirs.png"));
    EXPECT_FALSE(fs::exists(trash / "info" / "theirs.png.trashinfo"));
}

TEST_F(Shots, TrashFallsBackToHomeAndMovesAcrossFileSystems) {
    // A relative path in this variable counts as unset, and so does one of blanks below. Both fall
    // back to .local/share under HOME.
    ScopedEnv relative("XDG_DATA_HOME", "relative/path");
    ScopedEnv home("HOME", (folder_ / "home").string());
    EXPECT_EQ(home_trash(), folder_ / "home" / ".local" / "share" / "Trash");
    ScopedEnv blank("XDG_DATA_HOME", "   ");
    EXPECT_EQ(home_trash(), folder_ / "home" / ".local" / "share" / "Trash");

    struct statvfs shm {}, here {};
    struct stat shm_dev {}, here_dev {};
    // A rename does not work between file systems, so this case needs two different devices. Equal
    // device numbers would test the plain rename once more, hence the skip.
    if (::stat("/dev/shm", &shm_dev) != 0 || ::stat(folder_.path().c_str(), &here_dev) != 0 ||
        shm_dev.st_dev == here_dev.st_dev || ::statvfs("/dev/shm", &shm) != 0 || ::statvfs(folder_.path().c_str(), &here) != 0)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The process id keeps test runs at the same time apart, since /dev/shm is shared by the whole
    // machine.
    const fs::path source = fs::path("/dev/shm") / ("zorv-trash-" + std::to_string(::getpid()) + ".png");
    write_file(source, "from tmpfs");
    const bool moved = move_to_trash(source);
    std::error_code ignored;
    // Cleans up before the ASSERT, which would otherwise leave the file in /dev/shm when the move
    // failed. The error code overload keeps a failed removal from throwing.
    fs::remove(source, ignored);
    ASSERT_TRUE(moved);
    EXPECT_EQ(read_file(home_trash() / "files" / source.filename()), "from tmpfs");
    EXPECT_TRUE(fs::exists(home_trash() / "info" / (source.filename().string() + ".trashinfo")));
}

TEST_F(Shots, FolderRevealAndDeleteCommands) {
    zorv::testing::TestHost host;
    // No screenshot folder exists yet: opening creates it first, so that the desktop is given a
    // path it can show.
    ASSERT_TRUE(open_shot_folder(host, root_).has_value());
    EXPECT_TRUE(fs::is_directory(own_));
    EXPECT_EQ(host.opened().back(), own_.string());
    write_file(own_ / "a.png", "x");
    const auto gone = delete_shot(root_, (own_ / "b.png").string());
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().code, "shot.gone");
    ASSERT_TRUE(delete_shot(root_, (own_ / "a.png").string()).has_value());
    EXPECT_FALSE(fs::exists(own_ / "a.png"));
    // Deleting is a move to the trash, so the content can still be read there.
    EXPECT_EQ(read_file(folder_ / "xdg" / "Trash" / "files" / "a.png"), "x");
}

}  // namespace
}  // namespace zorv::shots
