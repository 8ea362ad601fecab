// The music library: names, content checks, the track records and their durations, the path
// check, and the favourites shared with the game in Data.json.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "music/favorites.hpp"
#include "music/files.hpp"
#include "music/library.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::music {
namespace {

namespace fs = std::filesystem;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// A mono 8-bit PCM WAV of the given length.
std::string wav(unsigned rate, unsigned samples) {
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // Silence in unsigned 8-bit PCM is the midpoint, 0x80. At one byte per sample the data size
    // equals the sample count and the byte rate equals the sample rate, so 12000 samples at 8000 a
    // second last 1.5 seconds. The RIFF size is 36 plus the data because it leaves out its own
    // first 8 bytes.
    std::string data(samples, '\x80');
    return "RIFF" + le32(36 + samples) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate) +
           le16(1) + le16(8) + "data" + le32(samples) + data;
}

// Sets the access and modification times to the same whole second, so the order of a listing
// doesn't hang on how fast a test writes its files. It must stay void for ASSERT_EQ to compile,
// and a failure here ends only this helper, not the test that called it.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// `count` musical notes, 4 bytes each.
std::string notes(std::size_t count) {
    // Each note is one character but four bytes, so notes(63) is already 252 bytes while far below
    // 120 characters. That lets a test reach the byte limit without touching the character limit.
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "\xF0\x9F\x8E\xB5";
    return out;
}

// `count` stars, 3 bytes each.
std::string stars(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "\xE2\x98\x85";
    return out;
}

// Two limits meet here: 120 characters, and 251 bytes, which leaves 4 of a 255-byte file name for
// the dot and extension. 62 notes are 248 bytes and a 63rd would make 252. Trimming has to follow
// the cut: 118 letters plus ". b" are 121 characters, the cut to 120 leaves ". " at the end, and
// only then do the dot and space go, leaving the 118 letters.
TEST(MusicNames, SanitizedNames) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a<b>c", "a_b_c"},         {"  song. . ", "song"},      {"...", std::nullopt}, {"_._", std::nullopt},
        {"nul", "_nul"},            {"Com1.x", "_Com1.x"},       {"COM10", "COM10"},    {"con.live", "_con.live"},
        {"a\x01" "b\x7f", "ab"},    {"x:y|z?*\"\\/", "x_y_z_____"}, {"\xE6\xAD\x8C", "\xE6\xAD\x8C"},
        {std::string(125, 'a') + "." + std::string(10, 'b'), std::string(120, 'a')},
        {std::string(118, 'a') + ". b", std::string(118, 'a')},
        // 120 emoji are 480 bytes: cut to the 62 whole ones (248 bytes) that leave room for ".mp3".
        {notes(120), notes(62)},
        {"a " + notes(70), "a " + notes(62)},
        {notes(62) + " \xE6\xAD\x8C", notes(62)},  // a space left at the cut goes too
        // Only "." and " " go from the end: other white space left there stays.
        {"song\xE3\x80\x80.", "song\xE3\x80\x80"},
        // A device name's "_" comes first, then the cut, so the name still fits.
        {"con. " + stars(113), "_con. " + stars(81)},
        {"nul.x" + stars(113), "_nul.x" + stars(81)},
        {"COM1." + stars(113), "_COM1." + stars(81)},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(sanitize_name(input), expected);
    }
}

// A device name stays one however it is spaced before its first dot: any Unicode white space there
// goes before the name is compared.
TEST(MusicNames, DeviceNamesSpacedBeforeTheDot) {
    // White space is left out only for the comparison; the result still carries it, so "con .x"
    // gives "_con .x". In the last two rows the white space has a letter after it within the part
    // before the dot, so that part is no device name and comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"con .x", "_con .x"},
        {"AUX   .mp3", "_AUX   .mp3"},
        {"con\xE3\x80\x80.x", "_con\xE3\x80\x80.x"},          // ideographic space
        {"con\xC2\xA0.x", "_con\xC2\xA0.x"},                  // no-break space
        {"lpt9\xE2\x80\x83\xE2\x80\xAF.live", "_lpt9\xE2\x80\x83\xE2\x80\xAF.live"},  // em space, narrow no-break space
        {"prn \xE3\x80\x80 .x", "_prn \xE3\x80\x80 .x"},
        {"con\xE2\x80\x8B.x", "con\xE2\x80\x8B.x"},           // zero-width space is no white space
        {"co\xE3\x80\x80n.x", "co\xE3\x80\x80n.x"},           // white space inside the part is kept
        {"com1\xC2\xA0\xC2\xA0x.y", "com1\xC2\xA0\xC2\xA0x.y"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(sanitize_name(input), expected);
    }
}

TEST(MusicNames, ExtensionsAndSniffing) {
    EXPECT_EQ(split_audio_name("My Song.MP3"), (std::pair<std::string, std::string>{"My Song", "mp3"}));
    EXPECT_EQ(split_audio_name(".ogg"), (std::pair<std::string, std::string>{"", "ogg"}));
    EXPECT_EQ(split_audio_name("song"), std::nullopt);
    EXPECT_EQ(split_audio_name("song.flac"), std::nullopt);
    EXPECT_EQ(audio_ext("/m/a.wav"), "wav");
    EXPECT_EQ(audio_ext("/m/a.WAV"), std::nullopt);
    EXPECT_EQ(audio_ext("/m/.mp3"), std::nullopt);
    // An MP3 may start with an ID3 tag or with a frame, whose first 11 bits are ones: FF FB
    // passes, but DF has its third bit clear. A WAV needs RIFF at byte 0 and WAVE at byte 8, so
    // eleven bytes are too few. Heads with NULs are built with a length, or the string would end
    // at the first NUL.
    const std::vector<std::tuple<std::string, std::string, bool>> sniffs = {
        {"ID3", "mp3", true},           {std::string("\xFF\xFB\x90", 3), "mp3", true},
        {std::string("\xFF\xDF", 2), "mp3", false}, {std::string("RIFF\0\0\0\0WAVE", 12), "wav", true},
        {std::string("RIFF\0\0\0\0AVI ", 12), "wav", false}, {std::string("RIFF\0\0\0\0WAV", 11), "wav", false},
        {"OggS", "ogg", true},          {"Ogg", "ogg", false}, {"ID3", "flac", false}};
    for (const auto& [head, ext, expected] : sniffs) {
        SCOPED_TRACE(ext + ":" + head);
        EXPECT_EQ(sniff_audio(head, ext), expected);
    }
}

// Members are initialised in the order declared, so folder_ has to come before root_, and root_
// before music_. Only paths are made here: the music folder doesn't exist until a test or the
// library creates it, which lets tests check that a refused or cancelled add leaves no folder
// behind. XDG_DATA_HOME points into the temporary folder so that deleted songs land in a trash the
// test can read, not in the user's own.
class Music : public ::testing::Test {
protected:
    TempDir folder_;
    fs::path root_ = folder_ / "root";
    fs::path music_ = root_ / "game" / "zorv" / "music";
    ScopedEnv data_home_{"XDG_DATA_HOME", (folder_ / "xdg").string()};
};

TEST_F(Music, FreeNamesCountUpFromTwo) {
    write_file(music_ / "a.mp3", "x");
    write_file(music_ / "a (2).mp3", "x");
    EXPECT_EQ(unique_path(music_, "a", "mp3"), music_ / "a (3).mp3");
    EXPECT_EQ(unique_path(music_, "b", "ogg"), music_ / "b.ogg");
    // A numbered name of the longest stem is cut to fit the file system.
    write_file(music_ / (notes(62) + ".mp3"), "x");
    // Stem and number share the 251 bytes. 62 notes and " (2)" would be 252, so one note goes from
    // the stem, leaving 244 + 4 = 248 bytes before ".mp3".
    EXPECT_EQ(unique_path(music_, notes(62), "mp3"), music_ / (notes(61) + " (2).mp3"));
}

// Names far beyond what a file system takes: a song added and renamed under 120 emoji.
TEST_F(Music, NamesOfManyEmojiFitTheFileSystem) {
    const auto added = add_song(root_, notes(120) + ".mp3", "ID3 one");
    ASSERT_TRUE(added.has_value()) << added.error().detail.value_or("");
    EXPECT_EQ(added->name, notes(62));
    const auto second = add_song(root_, notes(120) + ".mp3", "ID3 two");
    ASSERT_TRUE(second.has_value()) << second.error().detail.value_or("");
    EXPECT_EQ(second->name, notes(61) + " (2)");
    ASSERT_TRUE(set_favorite(root_, second->name, true).has_value());
    // The mark is stored by name, so the rename has to carry it to the name as cut, "x" and 62
    // notes (249 bytes), not to the longer one asked for.
    const auto renamed = rename_song(root_, second->path, "x" + notes(119));
    ASSERT_TRUE(renamed.has_value()) << renamed.error().detail.value_or("");
    EXPECT_EQ(renamed->name, "x" + notes(62));
    EXPECT_TRUE(renamed->favorite);
    EXPECT_TRUE(delete_song(root_, renamed->path).has_value());
    EXPECT_EQ(list_tracks(root_, {}).size(), 1u);
}

// A name that starts with a device name gets its "_" and still fits the file system.
TEST_F(Music, RenamesToDeviceNamesOfManyEmojiFitTheFileSystem) {
    write_file(music_ / "a.mp3", "ID3");
    std::string path = (music_ / "a.mp3").string();
    // Each 5 bytes, so that the first 251 bytes of the name end at a character's end.
    for (const std::string device : {"con. ", "nul.x", "COM1."}) {
        SCOPED_TRACE(device);
        // The "_" has to be counted before the cut. Cutting first would keep 5 + 82 × 3 = 251
        // bytes; the "_" would then make 252, and ".mp3" 256, one more than the 255 checked below.
        const auto renamed = rename_song(root_, path, device + stars(113));
        ASSERT_TRUE(renamed.has_value()) << renamed.error().code << " " << renamed.error().detail.value_or("");
        EXPECT_TRUE(renamed->name.starts_with("_" + device)) << renamed->name;
        EXPECT_LE(fs::path(renamed->path).filename().string().size(), 255u);
        EXPECT_TRUE(fs::exists(renamed->path));
        path = renamed->path;
    }
}

TEST_F(Music, ListingSortsNewestFirstThenByNameAndKeepsDurations) {
    write_file(music_ / "a.wav", wav(8000, 12000));
    write_file(music_ / "B.wav", wav(8000, 4000));
    write_file(music_ / "new.mp3", "ID3 but no audio");
    write_file(music_ / "Hand.MP3", "ID3");
    write_file(music_ / "notes.txt", "x");
    fs::create_directories(music_ / "sub.ogg");
    // Equal times on a.wav and B.wav leave their order to the names, compared by byte: "B" (0x42)
    // comes before "a" (0x61), though the alphabet says otherwise.
    set_mtime(music_ / "a.wav", 1'700'000'000);
    set_mtime(music_ / "B.wav", 1'700'000'000);
    set_mtime(music_ / "new.mp3", 1'800'000'000);
    const auto tracks = list_tracks(root_, {"a"});
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(track_json(tracks[0]).dump(),
              R"({"path":")" + (music_ / "new.mp3").string() +
                  R"(","name":"new","ext":"mp3","bytes":16,"addedAt":1800000000000,"seconds":null,"favorite":false})");
    EXPECT_EQ(tracks[1].name, "B");
    EXPECT_EQ(tracks[2].name, "a");
    EXPECT_TRUE(tracks[2].favorite);
    ASSERT_TRUE(tracks[2].seconds.has_value());
    EXPECT_NEAR(*tracks[2].seconds, 1.5, 0.01);

    // Unchanged files are not read again, a failed read included; a changed one is.
    const auto before = duration_reads();
    (void)list_tracks(root_, {});
    // The counter is compared with its earlier value, not with a fixed number, because the listing
    // above has already raised it. Moving the time of new.mp3 on by one second, its contents
    // untouched, is enough to have that one file read again.
    EXPECT_EQ(duration_reads(), before);
    set_mtime(music_ / "new.mp3", 1'800'000'001);
    (void)list_tracks(root_, {});
    EXPECT_EQ(duration_reads(), before + 1);
    EXPECT_TRUE(list_tracks(folder_ / "nowhere", {}).empty());
}

TEST_F(Music, PathsResolveOnlyToSongsDirectlyInTheFolder) {
    write_file(music_ / "a.mp3", "ID3");
    write_file(music_ / "sub" / "b.mp3", "ID3");
    write_file(music_ / "Hand.MP3", "ID3");
    write_file(folder_ / "outside.mp3", "ID3");
    // The link's own name and place are right and only its target lies outside the folder, so a
    // check of the path as written would not be enough.
    fs::create_symlink(folder_ / "outside.mp3", music_ / "link.mp3");
    EXPECT_EQ(resolve_track(root_, (music_ / ".." / "music" / "a.mp3").string()).value(), fs::canonical(music_ / "a.mp3"));
    for (const fs::path& refused : {music_ / "sub" / "b.mp3", music_ / "Hand.MP3", music_ / "link.mp3", music_ / "gone.mp3"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(resolve_track(root_, refused.string()).error().code, "music.gone");
    }
    // The link is listed, but nothing can be done with it.
    EXPECT_EQ(song_bytes(root_, (music_ / "link.mp3").string()).error().code, "music.gone");
    EXPECT_EQ(song_bytes(root_, (music_ / "a.mp3").string()).value(), "ID3");
}

TEST_F(Music, SongsAreServedUpToThreeHundredMebibytes) {
    // resize_file sets the length without writing the bytes, which read as zeros, so files this
    // big are quick to make. The limit itself is still served and one byte more is refused.
    // Contents aren't checked here: zeros are no WAV, yet they are returned.
    write_file(music_ / "exact.wav", "");
    fs::resize_file(music_ / "exact.wav", max_song_bytes);
    EXPECT_EQ(song_bytes(root_, (music_ / "exact.wav").string()).value().size(), max_song_bytes);
    write_file(music_ / "over.wav", "");
    fs::resize_file(music_ / "over.wav", max_song_bytes + 1);
    EXPECT_EQ(song_bytes(root_, (music_ / "over.wav").string()).error().code, "music.tooLarge");
}

TEST_F(Music, FavouritesKeepTheGamesKeysAndWriteOnlyChanges) {
    const fs::path data = data_json_path(root_);
    write_file(data, R"({"volume":3,"Favorite Musics":[{"Favorite":"a"},"plain",{"Other":1},{"Favorite":"a"}],"Zed":{"y":1,"b":2}})");
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{"a"});
    ASSERT_TRUE(set_favorite(root_, "a", true).has_value());
    EXPECT_EQ(read_file(data).substr(0, 9), R"({"volume")");  // untouched: already marked
    ASSERT_TRUE(set_favorite(root_, "歌", true).has_value());
    // A real change rewrites the file with keys sorted at every level and two spaces of indent.
    // The game's Zed and volume keep their values, but the list is built anew from the names read,
    // so "plain", the other object and the second "a" are gone.
    EXPECT_EQ(read_file(data), "{\n  \"Favorite Musics\": [\n    {\n      \"Favorite\": \"a\"\n    },\n    {\n"
                               "      \"Favorite\": \"歌\"\n    }\n  ],\n  \"Zed\": {\n    \"b\": 2,\n    \"y\": 1\n  },\n"
                               "  \"volume\": 3\n}");
    ASSERT_TRUE(set_favorite(root_, "a", false).has_value());
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{"歌"});
}

// A damaged file is kept aside and a new one started; one that can't be read is never replaced.
TEST_F(Music, ADamagedDataFileIsKeptAsideAndOneThatCannotBeReadIsLeft) {
    const fs::path data = data_json_path(root_);
    write_file(data, R"({"volume":3, broken)");
    // Reading a damaged file gives an empty list and moves nothing. Unmarking a name that isn't in
    // that list is no change, so it doesn't write either; the first real change is what sets the
    // damaged file aside.
    EXPECT_TRUE(load_favorites(root_).empty());
    EXPECT_TRUE(set_favorite(root_, "x", false).has_value());  // nothing to change: nothing moves
    EXPECT_EQ(std::distance(fs::directory_iterator(data.parent_path()), {}), 1);
    ASSERT_TRUE(set_favorite(root_, "x", true).has_value());
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{"x"});
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(data.parent_path()))
        if (entry.path() != data) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("Data.json.damaged-"));
    EXPECT_EQ(read_file(kept[0]), R"({"volume":3, broken)");

    // Not UTF-8: kept whole rather than rewritten with its bytes replaced.
    fs::remove(kept[0]);
    // The bad byte sits in a key the favourites don't use, yet the whole file counts as damaged,
    // so the new list holds "y" alone.
    write_file(data, "{\"Favorite Musics\":[],\"t\":\"\xFF\"}");
    ASSERT_TRUE(set_favorite(root_, "y", true).has_value());
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{"y"});

    fs::remove_all(data.parent_path());
    write_file(data / "inside", "a folder in its place");
    const auto refused = set_favorite(root_, "x", true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), app_error_with_string("store.folder", data.string()));
    EXPECT_EQ(read_file(data / "inside"), "a folder in its place");
}

// Only names a track can have are marked; any marked name can be unmarked.
TEST_F(Music, FavouriteNamesAreThoseATrackCanHave) {
    const std::string longest(max_track_name_bytes, 'a');
    ASSERT_TRUE(set_favorite(root_, longest, true).has_value());
    struct Row {
        const char* what;
        std::string name;
    };
    // The last name is given with its length because a string made from the bare literal would
    // stop at the NUL and be plain "a", which is a good name.
    const Row refused[] = {{"one byte too long", longest + "a"},
                           {"ten mebibytes", std::string(10 << 20, 'b')},
                           {"a NUL", std::string("a\0b", 3)}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        const auto marked = set_favorite(root_, row.name, true);
        ASSERT_FALSE(marked.has_value());
        EXPECT_EQ(marked.error().code, "music.badName");
    }
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{longest});
    // One stored by an earlier version can still go.
    write_file(data_json_path(root_), std::string("{\"Favorite Musics\":[{\"Favorite\":\"a\\u0000b\"}]}"));
    ASSERT_TRUE(set_favorite(root_, std::string("a\0b", 3), false).has_value());
    EXPECT_TRUE(load_favorites(root_).empty());
}

// Changes handed to the pool are made in the order asked, whatever the pool's threads do.
TEST_F(Music, ChangesOnThePoolAreMadeInTheOrderAsked) {
    zorv::testing::TestHost host;
    // The callbacks use mutex and done by reference, so the test has to wait for all 41 of them
    // before these go. Even numbers mark "song" and odd ones unmark it; if 38 ran after 39, the
    // song would still be marked at the end.
    std::mutex mutex;
    std::vector<int> done;
    for (int i = 0; i < 40; ++i)
        set_favorite_later(host, root_, "song", i % 2 == 0, [&, i](Status outcome) {
            EXPECT_TRUE(outcome.has_value());
            std::lock_guard lock(mutex);
            done.push_back(i);
        });
    set_favorite_later(host, root_, "last", true, [&](Status) {
        std::lock_guard lock(mutex);
        done.push_back(40);
    });
    ASSERT_TRUE(zorv::testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return done.size() == 41;
    }));
    std::vector<int> order(41);
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(done, order);
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{"last"});  // the 40th change unmarked "song"
}

TEST_F(Music, ChangesAtTheSameTimeAllSurvive) {
    std::vector<std::jthread> threads;
    // Each change reads the whole file and writes it back, so without a lock around both steps two
    // threads could start from the same list and one would lose its name. The threads' names never
    // meet: thread 3 uses 300 to 309, and 4 × 10 gives the 40 expected.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) ASSERT_TRUE(set_favorite(root_, std::to_string(t * 100 + i), true).has_value());
        });
    // Destroying a jthread joins it, so this line waits for the threads before the count is taken.
    threads.clear();
    EXPECT_EQ(load_favorites(root_).size(), 40u);
}

TEST_F(Music, DeletingMovesToTheTrashAndUnmarks) {
    write_file(music_ / "a.mp3", "ID3");
    ASSERT_TRUE(set_favorite(root_, "a", true).has_value());
    ASSERT_TRUE(delete_song(root_, (music_ / "a.mp3").string()).has_value());
    EXPECT_FALSE(fs::exists(music_ / "a.mp3"));
    EXPECT_EQ(read_file(folder_ / "xdg" / "Trash" / "files" / "a.mp3"), "ID3");
    EXPECT_TRUE(load_favorites(root_).empty());
    EXPECT_EQ(delete_song(root_, (music_ / "a.mp3").string()).error().code, "music.gone");
}

TEST_F(Music, AddingChecksInOrderAndNeverReplacesASong) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string code;
    };
    // "....mp3" splits into the stem "..." and mp3; its bytes pass as MP3, so it fails on the name
    // alone, of which nothing is left once the dots go. The last row is the other way round: a
    // usable name, but ID3 bytes under .wav.
    const std::vector<Case> refused = {{"song", "ID3", "music.notAudio"},
                                       {"song.flac", "ID3", "music.notAudio"},
                                       {"song.mp3", "RIFF", "music.notAudio"},
                                       {"....mp3", "ID3", "music.badName"},
                                       {"%E6%AD%8C.wav", "ID3", "music.notAudio"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(add_song(root_, c.name, c.bytes).error().code, c.code);
    }
    EXPECT_FALSE(fs::exists(music_));

    const auto added = add_song(root_, "My Song.MP3", "ID3 first");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->path, (music_ / "My Song.mp3").string());
    // Songs of one name added at the same time all keep their own file.
    std::vector<std::jthread> threads;
    // Eight threads race for a name that is already taken. The bytes of each song differ, so a
    // lost or overwritten file would show in the set of contents: 1 + 8 = 9.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { ASSERT_TRUE(add_song(root_, "My Song.mp3", "ID3 " + std::to_string(i)).has_value()); });
    threads.clear();
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(music_)) contents.insert(read_file(entry.path()));
    EXPECT_EQ(contents.size(), 9u);
    EXPECT_TRUE(contents.contains("ID3 first"));
    EXPECT_EQ(list_tracks(root_, {}).size(), 9u);
}

TEST_F(Music, RenamingRefusesTakenNamesAndMovesTheMark) {
    write_file(music_ / "a.mp3", "ID3 a");
    write_file(music_ / "b.mp3", "ID3 b");
    ASSERT_TRUE(set_favorite(root_, "a", true).has_value());
    // A name taken by another song is refused, not numbered as it would be for an added song.
    // Giving a song the name it already has is no clash.
    EXPECT_EQ(rename_song(root_, (music_ / "a.mp3").string(), "b").error().code, "music.exists");
    EXPECT_EQ(read_file(music_ / "b.mp3"), "ID3 b");
    EXPECT_EQ(rename_song(root_, (music_ / "a.mp3").string(), " ... ").error().code, "music.badName");
    EXPECT_EQ(rename_song(root_, (music_ / "a.mp3").string(), "a").value().path, (music_ / "a.mp3").string());
    const auto renamed = rename_song(root_, (music_ / "a.mp3").string(), "c:d");
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->name, "c_d");
    EXPECT_TRUE(renamed->favorite);
    EXPECT_EQ(read_file(music_ / "c_d.mp3"), "ID3 a");
    EXPECT_EQ(load_favorites(root_), std::vector<std::string>{"c_d"});
}

TEST_F(Music, PickedFilesAreCopiedUnderNamesOfTheirOwnAndTheRestCounted) {
    zorv::testing::TestHost host;
    // No answer has been queued for the dialog yet. The outer value says the call worked, and the
    // empty optional inside it says nothing was picked.
    EXPECT_EQ(pick_songs(host, root_, "Add songs").value(), std::nullopt);  // cancelled
    EXPECT_FALSE(fs::exists(music_));
    EXPECT_EQ(host.file_dialogs_shown().back(),
              (std::pair<std::string, std::vector<std::string>>{"MP3, WAV, OGG", {"mp3", "wav", "ogg"}}));
    EXPECT_EQ(host.dialog_titles(), std::vector<std::string>{"Add songs"});

    const fs::path chosen = folder_ / "chosen";
    write_file(chosen / "ok.OGG", "OggS first");
    write_file(chosen / "sub" / "ok.ogg", "OggS second");
    write_file(chosen / "empty.wav", "");
    write_file(chosen / "a.flac", "fLaC");
    write_file(chosen / "text.mp3", "just words");
    write_file(chosen / "big.wav", "");
    fs::resize_file(chosen / "big.wav", max_song_bytes + 1);
    // It needs a real WAV head before it is stretched: a file of zeros would be skipped for its
    // contents and say nothing about the size limit.
    write_file(chosen / "exact.wav", wav(8000, 8));
    fs::resize_file(chosen / "exact.wav", max_song_bytes);
    fs::create_directories(chosen / "folder.mp3");
    write_file(music_ / "ok.ogg", "OggS already here");
    // Marked before any such file exists. Marks go by name, so the copy that ends up as "ok (2)"
    // is a favourite from the start.
    ASSERT_TRUE(set_favorite(root_, "ok (2)", true).has_value());
    host.answer_files_dialog(std::vector<std::string>{
        (chosen / "ok.OGG").string(), (chosen / "empty.wav").string(), (chosen / "a.flac").string(),
        (chosen / "text.mp3").string(), (chosen / "sub" / "ok.ogg").string(), (chosen / "big.wav").string(),
        (chosen / "folder.mp3").string(), (chosen / "missing.mp3").string(), (chosen / "exact.wav").string()});
    const auto picked = pick_songs(host, root_, "").value();
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->skipped, 6u);
    ASSERT_EQ(picked->tracks.size(), 3u);
    EXPECT_EQ(picked->tracks[0].path, (music_ / "ok (2).ogg").string());
    EXPECT_TRUE(picked->tracks[0].favorite);
    EXPECT_EQ(picked->tracks[1].path, (music_ / "ok (3).ogg").string());
    EXPECT_EQ(picked->tracks[2].bytes, max_song_bytes);
    EXPECT_EQ(read_file(music_ / "ok.ogg"), "OggS already here");
    EXPECT_EQ(read_file(music_ / "ok (2).ogg"), "OggS first");
    EXPECT_EQ(read_file(music_ / "ok (3).ogg"), "OggS second");
    EXPECT_EQ(picked_json(*picked)["skipped"], 6);
    // Nothing half-made is left in the folder.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(music_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".zorv-add-")) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4u);
}

TEST_F(Music, OverlappingPicksOfOneNameKeepEverySong) {
    write_file(folder_ / "chosen" / "same.mp3", "ID3 same");
    zorv::testing::TestHost host;
    // The six answers are queued before the first thread starts, one for each call, so no pick
    // finds the queue empty and counts as cancelled.
    for (int i = 0; i < 6; ++i) host.answer_files_dialog(std::vector<std::string>{(folder_ / "chosen" / "same.mp3").string()});
    std::vector<std::jthread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] { ASSERT_EQ(pick_songs(host, root_, "").value()->tracks.size(), 1u); });
    threads.clear();
    EXPECT_EQ(list_tracks(root_, {}).size(), 6u);
}

}  // namespace
}  // namespace zorv::music
