// Covers from the pictures songs carry: the choice of picture, the size, the JPEG, the cache, and
// pictures too large to decode. Songs get their pictures here through TagLib's own writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "music/covers.hpp"
#include "music/library.hpp"
#include "shots/thumbnail.hpp"
#include "testing/testing.hpp"

namespace zorv::music {
namespace {

namespace fs = std::filesystem;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

using Type = TagLib::ID3v2::AttachedPictureFrame::Type;

shots::Pixels solid(std::uint32_t width, std::uint32_t height, unsigned channels, std::uint8_t value) {
    return {width, height, channels, 8, std::vector<std::uint8_t>(std::size_t{width} * height * channels, value)};
}

std::string png(std::uint32_t width, std::uint32_t height, unsigned channels = 3) {
    return shots::encode_png(solid(width, height, channels, 200)).value();
}

std::string jpeg(std::uint32_t width, std::uint32_t height) { return encode_cover_jpeg(solid(width, height, 3, 90)).value(); }

// The length is passed explicitly because picture bytes contain zero bytes, which would cut short
// a text read up to its first zero.
TagLib::ByteVector vector_of(const std::string& bytes) { return TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())); }

// The frame is made with new and never deleted here: the tag it is added to takes ownership and
// frees it. The MIME type says PNG even for the JPEGs some tests pass in, so a cover must come out
// although the label and the bytes disagree.
TagLib::ID3v2::AttachedPictureFrame* apic(Type type, const std::string& picture) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(type);
    frame->setMimeType("image/png");
    frame->setPicture(vector_of(picture));
    return frame;
}

fs::path fixture(std::string_view name) { return zorv::testing::source_dir() / "tests" / "fixtures" / "music" / name; }

TEST(MusicCoverSize, FitsInto256WithTheAspectKept) {
    // The longer side becomes 256, whether that shrinks or enlarges, and the other follows in
    // proportion: 1000 × 3000 gives 1000 * 256 / 3000 = 85.3, so 85. For 1 × 1000 the same sum
    // gives 0.256, yet the expected width is 1, since no side may fall to zero.
    const std::vector<std::pair<shots::Size, shots::Size>> cases = {
        {{100, 50}, {256, 128}}, {{1000, 3000}, {85, 256}}, {{256, 256}, {256, 256}},
        {{1, 1000}, {1, 256}},   {{3000, 1}, {256, 1}},     {{7, 7}, {256, 256}}};
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(std::to_string(from.width) + "x" + std::to_string(from.height));
        EXPECT_EQ(cover_size(from.width, from.height), to);
    }
}

TEST(MusicCoverPictures, PicturesBeyondTheBudgetAreRefusedFromTheirHeader) {
    // A small JPEG whose frame header claims 60000 × 60000 pixels.
    std::string big = jpeg(16, 16);
    // FF C0 opens a baseline JPEG's frame header, and the search starts at 2 to pass the
    // start-of-image marker. Two length bytes and one precision byte follow it, so the height lies
    // at +5 and +6 and the width at +7 and +8, high byte first: EA 60 is 60000.
    const auto frame = big.find("\xFF\xC0", 2);
    ASSERT_NE(frame, std::string::npos);
    big[frame + 5] = static_cast<char>(0xEA);
    big[frame + 6] = 0x60;
    big[frame + 7] = static_cast<char>(0xEA);
    big[frame + 8] = 0x60;
    const auto refused = decode_cover_picture(big);
    ASSERT_FALSE(refused.has_value());
    // The text is checked as well, because the altered file could also fail as a broken JPEG, and
    // that would prove nothing about the size limit.
    EXPECT_NE(refused.error().find("too large"), std::string::npos);
    EXPECT_FALSE(decode_cover_picture("GIF89a").has_value());
    // Decoding keeps the alpha channel; it is the finished cover that has three channels.
    const auto rgba = decode_cover_picture(png(4, 2, 4)).value();
    EXPECT_EQ(rgba.channels, 4u);
}

class MusicCovers : public ::testing::Test {
protected:
    // copy_file fails when the target exists, so a test can use each name only once.
    fs::path song(std::string_view name, std::string_view from) {
        fs::create_directories(music_);
        fs::copy_file(fixture(from), music_ / name);
        return music_ / name;
    }
    Result<shots::Picture> cover(const fs::path& path) { return make_music_cover(root_, path.string()); }
    // With an error code, iterating a folder that does not exist gives no entries instead of
    // throwing, so a cache not yet created counts as empty. The order of the files is unspecified.
    std::vector<fs::path> cached() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data_ / "cache" / "music-covers", error))
            files.push_back(entry.path());
        return files;
    }

    TempDir folder_;
    // Members are built in the order of their declaration: folder_ has to come before the paths
    // made from it, and data_ before data_root_, which reads it.
    fs::path root_ = folder_ / "root";
    fs::path music_ = root_ / "game" / "zorv" / "music";
    fs::path data_ = folder_ / "data";
    ScopedEnv data_root_{"ZORV_DATA_ROOT", data_.string()};
};

TEST_F(MusicCovers, TheFrontCoverIsChosenScaledAndCached) {
    const fs::path mp3 = song("covers.mp3", "tiny.mp3");
    {
        TagLib::MPEG::File file(mp3.c_str());
        // The back cover is added first and has far more pixels, so neither position nor size can
        // favour the front cover. The back would give 85 × 256, the front gives 256 × 128.
        file.ID3v2Tag(true)->addFrame(apic(Type::BackCover, jpeg(1000, 3000)));
        file.ID3v2Tag(true)->addFrame(apic(Type::FrontCover, png(100, 50)));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    const auto made = cover(mp3);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->content_type, "image/jpeg");
    const auto decoded = decode_cover_picture(made->bytes).value();
    EXPECT_EQ(shots::Size(decoded.width, decoded.height), (shots::Size{256, 128}));
    EXPECT_EQ(decoded.channels, 3u);

    // The cache answers without opening the song; a new time is a new version.
    ASSERT_EQ(cached().size(), 1u);
    EXPECT_EQ(cached()[0].filename().string().size(), 32u + 4u);
    EXPECT_EQ(read_file(cached()[0]), made->bytes);
    // The counter is compared before and after, as equal bytes alone would not show that the song
    // stayed unopened. The path takes a detour through the parent folder, so a different spelling
    // of the same file must reach the same cache entry.
    const auto reads = cover_reads();
    EXPECT_EQ(cover(music_ / ".." / "music" / "covers.mp3").value().bytes, made->bytes);
    EXPECT_EQ(cover_reads(), reads);
    // utimensat takes the access time first and the modification time second. The song's bytes do
    // not change, so the extra read and the second cache file come from the times alone, and the
    // older entry stays beside the new one.
    const timespec later[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, mp3.c_str(), later, 0), 0);
    ASSERT_TRUE(cover(mp3).has_value());
    EXPECT_EQ(cover_reads(), reads + 1);
    EXPECT_EQ(cached().size(), 2u);
}

TEST_F(MusicCovers, AnyPictureServesWhenNoneIsTheFront) {
    const fs::path mp3 = song("back.mp3", "tiny.mp3");
    {
        TagLib::MPEG::File file(mp3.c_str());
        file.ID3v2Tag(true)->addFrame(apic(Type::BackCover, jpeg(1000, 3000)));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    const auto decoded = decode_cover_picture(cover(mp3).value().bytes).value();
    EXPECT_EQ(shots::Size(decoded.width, decoded.height), (shots::Size{85, 256}));
}

TEST_F(MusicCovers, OggAndWavPicturesGiveCoversToo) {
    const fs::path ogg = song("tiny.ogg", "tiny.ogg");
    {
        TagLib::Ogg::Vorbis::File file(ogg.c_str());
        // As with the ID3v2 frames, the tag takes ownership of the picture in addPicture.
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        picture->setData(vector_of(png(64, 64, 4)));  // with transparency
        file.tag()->addPicture(picture);
        ASSERT_TRUE(file.save());
    }
    const fs::path wav = song("tiny.wav", "tiny.wav");
    {
        TagLib::RIFF::WAV::File file(wav.c_str());
        // A one-channel picture covers the grey case; 30 × 60 grows to 128 × 256.
        file.ID3v2Tag()->addFrame(apic(Type::FrontCover, png(30, 60, 1)));
        ASSERT_TRUE(file.save());
    }
    const auto from_ogg = decode_cover_picture(cover(ogg).value().bytes).value();
    EXPECT_EQ(shots::Size(from_ogg.width, from_ogg.height), (shots::Size{256, 256}));
    // The picture had four channels, but JPEG has no alpha, so the cover must come back with
    // three.
    EXPECT_EQ(from_ogg.channels, 3u);
    const auto from_wav = decode_cover_picture(cover(wav).value().bytes).value();
    EXPECT_EQ(shots::Size(from_wav.width, from_wav.height), (shots::Size{128, 256}));
}

TEST_F(MusicCovers, SongsWithoutAUsablePictureAnswerNoCoverOnce) {
    const fs::path plain = song("plain.mp3", "tiny.mp3");
    const fs::path huge = song("huge.mp3", "tiny.mp3");
    {
        // Only the high bytes are replaced here. The low bytes keep the 0x10 of the original 16,
        // so each side claims 0xEA10 = 59920 pixels, still far beyond the budget.
        std::string big = jpeg(16, 16);
        const auto frame = big.find("\xFF\xC0", 2);
        big[frame + 5] = static_cast<char>(0xEA);
        big[frame + 7] = static_cast<char>(0xEA);
        TagLib::MPEG::File file(huge.c_str());
        file.ID3v2Tag(true)->addFrame(apic(Type::FrontCover, big));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    for (const fs::path& path : {plain, huge}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cover(path).error().code, "music.noCover");
    }
    ASSERT_EQ(cached().size(), 2u);
    // An empty cache file records that a song has no usable cover. That is how the repeated call
    // below gives the same answer without reading the song again.
    for (const fs::path& file : cached()) EXPECT_EQ(fs::file_size(file), 0u);
    const auto reads = cover_reads();
    EXPECT_EQ(cover(plain).error().code, "music.noCover");
    EXPECT_EQ(cover_reads(), reads);

    EXPECT_EQ(cover(music_ / "gone.mp3").error().code, "music.gone");
    // This is a copy of a real song that exists and can be read, so only its place outside the
    // music folder can cause the refusal. Neither refusal adds a cache entry, which the last count
    // checks.
    write_file(folder_ / "outside.mp3", read_file(plain));
    EXPECT_EQ(cover(folder_ / "outside.mp3").error().code, "music.gone");
    EXPECT_EQ(cached().size(), 2u);
}

}  // namespace
}  // namespace zorv::music
