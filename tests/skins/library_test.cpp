// The skins library: which files decode, ids from pixels, arm models, the index file, and the
// library's changes and view on a data root of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/core.hpp"
#include "png_fixtures.hpp"
#include "skins/library.hpp"
#include "testing/testing.hpp"

namespace zorv::skins {
namespace {

using namespace fixtures;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

void set_pixel(std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y, Rgba colour) {
    // The row length of 64 is fixed, so this fits skin pictures alone: (47, 63) is byte (63 × 64 +
    // 47) × 4 = 16316. Nothing is checked, and a place outside the buffer would write past its
    // end.
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 64 + x) * 4];
    p[0] = colour.r, p[1] = colour.g, p[2] = colour.b, p[3] = colour.a;
}

// A picture whose every pixel tells its place, so a wrong row order shows.
std::vector<std::uint8_t> patterned(std::uint32_t height) {
    std::vector<std::uint8_t> out;
    // The largest values are 63 × 4 = 252, so nothing wraps in a byte for up to 64 rows, and no
    // two pixels share both red and green.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            out.insert(out.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 7, 255});
    return out;
}

std::string skin_with(Rgba colour, std::uint32_t height = 64) { return rgba_png(height, filled_pixels(64, height, colour)); }

TEST(SkinDecoding, EveryPngKindDecodesToItsPixelsAndAnythingElseIsRefused) {
    // Palette of two colours, the second half transparent through tRNS; 8 bits per index.
    std::vector<std::uint8_t> indexes(64 * 64, 0);
    // Index 64 × 32 is the start of row 32, so the upper half has palette entry 0 and the lower
    // half entry 1. The first and last pixels checked below therefore show both alpha values, 255
    // and 128.
    std::fill(indexes.begin() + 64 * 32, indexes.end(), 1);
    const std::string palette = write_png({.colour = PNG_COLOR_TYPE_PALETTE, .palette = {{10, 20, 30}, {40, 50, 60}},
                                           .transparency = {255, 128}, .pixels = indexes});
    // 2-bit grey: level 2 of 3 is 170.
    const std::string grey2 = write_png({.colour = PNG_COLOR_TYPE_GRAY, .depth = 2,
                                         .pixels = std::vector<std::uint8_t>(16 * 64, 0b10101010)});
    // 16-bit RGBA: each channel keeps its high byte (0x12ff → 0x12), no gamma applied.
    std::vector<std::uint8_t> wide;
    // The bytes are pairs with the high one first: 0x12ff, 0x8001, 0x00ff and 0xffff. Scaling with
    // rounding would turn 0x12ff into 0x13, so the expected 0x12 shows that the low byte is simply
    // dropped.
    for (int i = 0; i < 64 * 64; ++i) wide.insert(wide.end(), {0x12, 0xff, 0x80, 0x01, 0x00, 0xff, 0xff, 0xff});
    const std::string deep = write_png({.depth = 16, .pixels = wide});
    const std::string interlaced = write_png({.interlaced = true, .pixels = patterned(64)});
    const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";
    const std::string small = skin_with({1, 2, 3, 255});
    // A PNG chunk adds 12 bytes around its data: length, type and checksum, four each. Taking them
    // off the padding makes the file exactly as large as allowed, and 11 instead of 12 makes it
    // one byte larger.
    const std::string exactly_limit = with_padding_chunk(small, max_skin_bytes - small.size() - 12);
    const std::string over_limit = with_padding_chunk(small, max_skin_bytes - small.size() - 11);
    ASSERT_EQ(exactly_limit.size(), max_skin_bytes);

    struct Row {
        const char* name;
        std::string bytes;
        std::optional<std::pair<Rgba, Rgba>> pixels;  // at (0, 0) and (63, 63); none: "skin.invalid"
    };
    const Row rows[] = {
        {"palette with tRNS", palette, std::pair{Rgba{10, 20, 30, 255}, Rgba{40, 50, 60, 128}}},
        {"2-bit grey", grey2, std::pair{Rgba{170, 170, 170, 255}, Rgba{170, 170, 170, 255}}},
        {"16-bit", deep, std::pair{Rgba{0x12, 0x80, 0x00, 0xff}, Rgba{0x12, 0x80, 0x00, 0xff}}},
        {"interlaced", interlaced, std::pair{Rgba{0, 0, 7, 255}, Rgba{252, 252, 7, 255}}},
        {"64 x 32", skin_with({9, 9, 9, 255}, 32), std::pair{Rgba{9, 9, 9, 255}, Rgba{9, 9, 9, 255}}},
        {"exactly 1 MiB", exactly_limit, std::pair{Rgba{1, 2, 3, 255}, Rgba{1, 2, 3, 255}}},
        {"1 MiB + 1", over_limit, std::nullopt},
        {"a JPEG", jpeg, std::nullopt},
        {"64 x 48", skin_with({1, 1, 1, 255}, 48), std::nullopt},
        {"128 x 128", write_png({.width = 128, .height = 128, .pixels = filled_pixels(128, 128, {})}), std::nullopt},
        {"cut short", small.substr(0, small.size() - 20), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = decode_skin_picture(row.bytes);
        if (!row.pixels) {
            ASSERT_FALSE(decoded.has_value());
            // The reason for the refusal is not told apart: too large, the wrong size, cut short
            // and no PNG at all give the same error.
            EXPECT_EQ(decoded.error(), app_error("skin.invalid"));
            continue;
        }
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(pixel(*decoded, 0, 0), row.pixels->first);
        // The last row comes from the decoded height, so the 64 x 32 picture is read at row 31 and
        // not past its end.
        EXPECT_EQ(pixel(*decoded, 63, decoded->height - 1), row.pixels->second);
    }
    // Every pixel of the interlaced picture lands in its place.
    EXPECT_EQ(decode_skin_picture(interlaced)->rgba, patterned(64));
    // The account pictures' check has no size cap.
    EXPECT_TRUE(check_skin_picture(over_limit).has_value());
}

TEST(SkinId, SamePixelsGiveTheSameIdWhateverTheEncoding) {
    std::vector<std::uint8_t> base = filled_pixels(64, 64, {200, 10, 10, 255});
    // The base has one fully clear pixel. The variants below differ from it either in what cannot
    // be seen, the colour of that pixel, or in the smallest visible step.
    set_pixel(base, 0, 0, {0, 0, 0, 0});
    std::vector<std::uint8_t> hidden_colour = base;
    set_pixel(hidden_colour, 0, 0, {99, 98, 97, 0});
    std::vector<std::uint8_t> visible_change = base;
    set_pixel(visible_change, 5, 5, {200, 10, 11, 255});
    std::vector<std::uint8_t> alpha_change = base;
    // An alpha of 1 instead of 0 can hardly be seen, but the pixel is no longer fully clear, so it
    // counts as a change.
    set_pixel(alpha_change, 0, 0, {0, 0, 0, 1});
    std::vector<std::uint8_t> palette_indexes(64 * 64, 0);
    // The one pixel with index 1 is (0, 0). Its palette colour is 5, 5, 5 with alpha 0, so this
    // file too differs from the base in a hidden colour and still must give the same id.
    palette_indexes[0] = 1;
    const std::string as_palette = write_png({.colour = PNG_COLOR_TYPE_PALETTE, .palette = {{200, 10, 10}, {5, 5, 5}},
                                              .transparency = {255, 0}, .pixels = palette_indexes});
    const std::string as_interlaced = write_png({.interlaced = true, .pixels = base});

    const auto id_of = [](const std::string& bytes) { return skin_id(*decode_skin_picture(bytes)); };
    const std::string id = id_of(rgba_png(64, base));
    EXPECT_EQ(id.size(), 20u);
    EXPECT_TRUE(is_skin_id(id));
    EXPECT_EQ(id_of(rgba_png(64, hidden_colour)), id) << "colour under alpha 0";
    EXPECT_EQ(id_of(as_palette), id) << "palette encoding";
    EXPECT_EQ(id_of(as_interlaced), id) << "interlaced encoding";
    EXPECT_NE(id_of(rgba_png(64, visible_change)), id);
    EXPECT_NE(id_of(rgba_png(64, alpha_change)), id);
    // The size is part of the id: the top half alone is another picture.
    EXPECT_NE(id_of(rgba_png(32, std::vector<std::uint8_t>(base.begin(), base.begin() + 64 * 32 * 4))), id);
}

TEST(ArmModel, TheFourStripsDecide) {
    const Rgba skin = {150, 110, 90, 255};
    struct Strip {
        std::uint32_t x, y, w, h;
    };
    // These are the places a wide arm fills and a slim arm leaves unused, two for each arm. The
    // last two begin at rows 48 and 52, which a picture 32 rows high does not have.
    constexpr Strip strips[] = {{50, 16, 2, 4}, {54, 20, 2, 12}, {42, 48, 2, 4}, {46, 52, 2, 12}};
    const auto paint = [&](std::vector<std::uint8_t>& pixels, int which, Rgba colour) {
        const Strip& s = strips[which];
        for (std::uint32_t y = s.y; y < s.y + s.h; ++y)
            for (std::uint32_t x = s.x; x < s.x + s.w; ++x) set_pixel(pixels, x, y, colour);
    };
    // The rows spell out the rule: one pixel in the strips that is not fully opaque means slim,
    // and so do strips that are black throughout or white throughout. A mix of the two, or one
    // pixel off, means classic.
    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool slim;
    };
    const Row rows[] = {
        {"opaque skin colour", [](auto&) {}, false},
        {"one clear pixel in the last strip", [&](auto& p) { set_pixel(p, 47, 63, {0, 0, 0, 0}); }, true},
        {"one half-clear pixel", [&](auto& p) { set_pixel(p, 50, 16, {150, 110, 90, 254}); }, true},
        {"all four strips black", [&](auto& p) { for (int i = 0; i < 4; ++i) paint(p, i, {0, 0, 0, 255}); }, true},
        {"all four strips white", [&](auto& p) { for (int i = 0; i < 4; ++i) paint(p, i, {255, 255, 255, 255}); }, true},
        {"three black, one white",
         [&](auto& p) {
             // Each strip is of one colour, but not the same one, so a check of the strips one at
             // a time would wrongly call this slim.
             for (int i = 0; i < 3; ++i) paint(p, i, {0, 0, 0, 255});
             paint(p, 3, {255, 255, 255, 255});
         },
         false},
        {"black but one pixel", [&](auto& p) {
             for (int i = 0; i < 4; ++i) paint(p, i, {0, 0, 0, 255});
             // (55, 31) is the last pixel of the second strip, 54 + 2 - 1 and 20 + 12 - 1. A red
             // of 1 is enough to break the black, so there is no tolerance.
             set_pixel(p, 55, 31, {1, 0, 0, 255});
         }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> pixels = filled_pixels(64, 64, skin);
        row.change(pixels);
        // The pixels pass through a PNG file and the decoder first, so the arms are judged on what
        // a real upload would give.
        EXPECT_EQ(detect_slim_arms(*decode_skin_picture(rgba_png(64, pixels))), row.slim);
    }
    // The old layout has no left limbs to tell by: always classic.
    EXPECT_FALSE(detect_slim_arms(*decode_skin_picture(skin_with({0, 0, 0, 0}, 32))));
}

TEST(SkinNames, AreCleanedOfControlsTrimmedAndCut) {
    // The length counts characters and not bytes: 31 x and one é are kept, though they take 33
    // bytes. Controls go wherever they stand, U+0085 and 0x7F included, and the wide space U+3000
    // is trimmed like a plain one. A broken byte is replaced, not dropped. The literal is split
    // after \x01 because the b behind it would be read as part of the hex number.
    const std::pair<std::string, std::string> rows[] = {
        {"  My Skin  ", "My Skin"},
        {"a\x01" "b\x7f" "c\u0085d", "abcd"},
        {" \t\x02 ", ""},
        {std::string(33, 'n'), std::string(32, 'n')},
        {"\u3000全角\u3000", "全角"},
        {std::string(31, 'x') + "éé", std::string(31, 'x') + "é"},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    for (const auto& [given, cleaned] : rows) EXPECT_EQ(clean_skin_name(given), cleaned) << given;
}

// Ids are 20 lower-case hex digits. These two have the right form without belonging to any picture
// here.
constexpr const char* id_a = "0123456789abcdef0123";
constexpr const char* id_b = "aaaaaaaaaaaaaaaaaaaa";

TEST(SkinsIndex, IsReadStrictlyAndEntriesWithForeignIdsAreDropped) {
    const std::string entry_b = R"({"id":"aaaaaaaaaaaaaaaaaaaa","name":"B","slim":false,"armsChosen":true,"addedAt":7})";
    // No entries at all, nullopt, means that the text as a whole was refused. That differs from an
    // empty list, which is a valid index.
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::vector<Saved>> entries;
    };
    // Two kinds of trouble are treated differently. An id of the wrong form costs its own entry
    // and the rest is kept, while a wrong type, a missing key or a key given twice refuses the
    // whole text. Unknown keys such as "extra" are passed over, and a missing armsChosen reads as
    // false.
    const Row rows[] = {
        {"two entries, armsChosen optional",
         R"([{"id":"0123456789abcdef0123","name":"A","slim":true,"addedAt":5,"extra":[1]},)" + entry_b + "]",
         std::vector<Saved>{{id_a, "A", true, false, 5}, {id_b, "B", false, true, 7}}},
        {"empty list", " [ ] \n", std::vector<Saved>{}},
        {"a traversal id is dropped", R"([{"id":"../../outside","name":"x","slim":false,"addedAt":1},)" + entry_b + "]",
         std::vector<Saved>{{id_b, "B", false, true, 7}}},
        {"upper-case and short ids are dropped",
         R"([{"id":"0123456789ABCDEF0123","name":"x","slim":false,"addedAt":1},{"id":"abc","name":"x","slim":false,"addedAt":1}])",
         std::vector<Saved>{}},
        {"a key given twice", R"([{"id":"0123456789abcdef0123","name":"A","name":"B","slim":true,"addedAt":5}])", std::nullopt},
        {"no addedAt", R"([{"id":"0123456789abcdef0123","name":"A","slim":true}])", std::nullopt},
        {"negative addedAt", R"([{"id":"0123456789abcdef0123","name":"A","slim":true,"addedAt":-1}])", std::nullopt},
        {"fraction addedAt", R"([{"id":"0123456789abcdef0123","name":"A","slim":true,"addedAt":1.5}])", std::nullopt},
        {"slim as text", R"([{"id":"0123456789abcdef0123","name":"A","slim":"yes","addedAt":1}])", std::nullopt},
        {"armsChosen not boolean", R"([{"id":"0123456789abcdef0123","name":"A","slim":true,"armsChosen":1,"addedAt":1}])", std::nullopt},
        {"id a number", R"([{"id":5,"name":"A","slim":true,"addedAt":1}])", std::nullopt},
        {"an element not an object", R"([1])", std::nullopt},
        {"an object at the top", R"({"items":[]})", std::nullopt},
        {"text after the list", "[] x", std::nullopt},
        {"not JSON", "\x89PNG", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_skins_index(row.text), row.entries);
    }
}

TEST(SkinsIndex, IsWrittenPrettyWithTheKeysInOrder) {
    EXPECT_EQ(skins_index_text({}), "[]");
    // Pins the exact form: two spaces for each level, no line break at the end, letters outside
    // ASCII written as they are, and armsChosen written even when it is false.
    EXPECT_EQ(skins_index_text({{id_a, "Ä \"q\"", true, false, 12}}),
              "[\n  {\n    \"id\": \"0123456789abcdef0123\",\n    \"name\": \"Ä \\\"q\\\"\",\n    \"slim\": true,\n"
              "    \"armsChosen\": false,\n    \"addedAt\": 12\n  }\n]");
    const std::vector<Saved> entries{{id_a, "A", true, true, 1}, {id_b, "B", false, false, 2}};
    // What is written must pass the strict reader unchanged, or the library would refuse its own
    // index.
    EXPECT_EQ(parse_skins_index(skins_index_text(entries)), entries);
}

// Each test gets a data folder and a core of its own. The folder is declared first because
// data_root is made from its path, and the core starts with no accounts, so a test that needs one
// signs in by itself.
class Library : public ::testing::Test {
protected:
    TempDir root;
    ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
    std::shared_ptr<Core> core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});

    void sign_in_offline(const std::string& name, std::optional<std::string> picture) {
        // The store stays locked until the function returns, so the account and its choice as the
        // current one appear together.
        auto store = core->accounts.lock();
        store->accounts.push_back(accounts::Account{.name = name, .uuid = "0", .kind = accounts::AccountKind::offline});
        store->current_name = name;
        // This is the cached picture of the account, looked up by its name. Without it the account
        // is signed in but has no picture of its own.
        if (picture) write_file(root / "cache" / "skin" / (name + ".png"), *picture);
    }
    SkinState added(std::string_view name, const std::string& bytes, std::optional<bool> slim = std::nullopt) {
        auto state = add_skin(*core, name, bytes, slim);
        // A helper that returns a value cannot use ASSERT, so a refusal is reported here with its
        // code and an empty state is returned.
        EXPECT_TRUE(state.has_value()) << (state ? "" : state.error().code);
        return state ? *state : SkinState{};
    }
    // The number is spread over two colour bytes, so skins stay different beyond 255: 1000 is
    // 0x03E8, which gives red 232 and green 3. Different pixels mean different ids.
    static std::string nth_skin(int n) { return skin_with({static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 77, 255}); }
};

TEST_F(Library, TheSamePixelsAddedAgainOnlyRenameTheirEntry) {
    std::vector<std::uint8_t> pixels = filled_pixels(64, 64, {1, 2, 3, 255});
    set_pixel(pixels, 0, 0, {0, 0, 0, 0});
    const std::string first = rgba_png(64, pixels);
    SkinState state = added("First", first);
    ASSERT_EQ(state.items.size(), 1u);
    const std::string id = state.items[0].id;
    EXPECT_EQ(read_file(skin_picture_path(id)), first) << "stored as it came";
    EXPECT_EQ(state.items[0].png, first);

    // Changes just the colour under a clear pixel: the file's bytes differ while the id stays,
    // which is the case where the picture on disk could be replaced by mistake.
    set_pixel(pixels, 0, 0, {50, 60, 70, 0});
    state = added("Second", rgba_png(64, pixels), true);
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items[0].name, "Second");
    EXPECT_FALSE(state.items[0].slim) << "a given arm model does not change an existing entry";
    EXPECT_EQ(read_file(skin_picture_path(id)), first) << "the picture is not rewritten";
    // This name is empty once cleaned. For an entry that exists the old name is then kept; for a
    // new one, as below, "Skin" is used.
    state = added(" \x01 ", first);
    EXPECT_EQ(state.items[0].name, "Second");

    state = added(" \x02 ", nth_skin(2), true);
    ASSERT_EQ(state.items.size(), 2u);
    EXPECT_EQ(state.items[0].name, "Skin") << "newest first, named Skin";
    EXPECT_TRUE(state.items[0].slim);
    // Giving the arm model with a new picture marks it as chosen by the user. The older entry, now
    // second, stays unmarked, although its second addition named a model too.
    EXPECT_TRUE(read_skins_index()[0].arms_chosen);
    EXPECT_FALSE(read_skins_index()[1].arms_chosen);
}

// Views remember what each picture's arms are, by file: a picture changed by hand is looked at
// again, whatever the view before it saw.
TEST_F(Library, APictureChangedByHandIsLookedAtAgain) {
    const std::string classic = skin_with({150, 110, 90, 255});
    std::vector<std::uint8_t> pixels = filled_pixels(64, 64, {150, 110, 90, 255});
    set_pixel(pixels, 47, 63, {0, 0, 0, 0});
    const std::string slim = rgba_png(64, pixels);
    SkinState state = added("Mine", classic);
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_FALSE(state.items[0].slim);
    // Nothing changed on disk since the last view, so a remembered answer and a fresh look must
    // agree.
    EXPECT_FALSE(skin_library_view(*core).items[0].slim) << "the same file again";

    const std::filesystem::path path = skin_picture_path(state.items[0].id);
    const auto was = std::filesystem::last_write_time(path);
    write_file(path, slim);
    // Two writes close together can get the same time from the file system. Moving the time on by
    // a second makes the change visible to a check by time.
    std::filesystem::last_write_time(path, was + std::chrono::seconds(1));  // clocks tick coarsely
    EXPECT_TRUE(skin_library_view(*core).items[0].slim);
    write_file(path, "no picture at all");
    // The file no longer decodes, so there are no arms to look at and the model kept in the index,
    // classic, is shown.
    EXPECT_FALSE(skin_library_view(*core).items[0].slim) << "no skin: the stored model";
}

TEST_F(Library, SixtyEntriesAreFullButAMissingPictureHoldsNoPlace) {
    for (int i = 0; i < 60; ++i) (void)added("s" + std::to_string(i), nth_skin(i));
    SkinState state = skin_library_view(*core);
    EXPECT_EQ(state.items.size(), 60u);
    EXPECT_TRUE(state.full);
    // 1000 is outside the 60 numbers used above, so this is a new picture and needs a place.
    const auto refused = add_skin(*core, "new", nth_skin(1000), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), app_error("skin.full"));
    // The refusal comes without a picture file left behind, which no entry would ever point to.
    EXPECT_FALSE(std::filesystem::exists(skin_picture_path(skin_id(*decode_skin_picture(nth_skin(1000))))));
    // The first skin added is the oldest and stands last, as new ones go to the front. Renaming
    // leaves it there.
    state = added("renamed", nth_skin(0));
    EXPECT_EQ(state.items.back().name, "renamed") << "a picture already there is still renamed";

    // A picture deleted behind the library's back: the entry is not shown, and the next addition
    // takes its place instead of failing.
    std::filesystem::remove(skin_picture_path(state.items[10].id));
    state = skin_library_view(*core);
    EXPECT_EQ(state.items.size(), 59u);
    EXPECT_FALSE(state.full);
    state = added("new", nth_skin(1000));
    EXPECT_EQ(state.items.size(), 60u);
    // Still 60 and not 61: the entry without a picture was dropped from the index when the new one
    // came in.
    EXPECT_EQ(read_skins_index().size(), 60u);
    EXPECT_EQ(state.items[0].name, "new");
}

TEST_F(Library, ChangesAtTheSameTimeAllLand) {
    std::vector<std::thread> threads;
    // Each addition reads the index, changes it and writes it back. If two of them overlapped, the
    // later write would lose the entry of the earlier one and fewer than 8 would remain.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { (void)add_skin(*core, "t" + std::to_string(i), nth_skin(i), std::nullopt); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(read_skins_index().size(), 8u);
}

TEST_F(Library, UpdateAndRemove) {
    const std::string id = added("A", nth_skin(1)).items[0].id;
    (void)added("B", nth_skin(2));
    // B was added later and stands first, so A is at index 1 here and below. Setting the model
    // through an update counts as the user's choice.
    SkinState state = *update_skin(*core, id, std::string("  Renamed "), true);
    EXPECT_EQ(state.items[1].name, "Renamed");
    EXPECT_TRUE(state.items[1].slim);
    EXPECT_TRUE(read_skins_index()[1].arms_chosen);
    state = *update_skin(*core, id, std::string("   "), std::nullopt);
    EXPECT_EQ(state.items[1].name, "Renamed") << "an empty name changes nothing";
    // The id has the right form but belongs to no entry, which is reported as gone.
    EXPECT_EQ(update_skin(*core, id_b, std::string("x"), std::nullopt).error(), app_error("skin.gone"));

    // An id held twice goes twice; its picture goes with it.
    std::vector<Saved> entries = read_skins_index();
    // The library does not write an id twice by itself, so the doubled entry is put into the index
    // by hand.
    entries.push_back(entries[1]);
    ASSERT_TRUE(write_skins_index(entries).has_value());
    state = *remove_skin(*core, id);
    EXPECT_EQ(state.items.size(), 1u);
    EXPECT_EQ(read_skins_index().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(skin_picture_path(id)));
    // Removing is not repeatable: the second time there is nothing left and the caller is told so.
    EXPECT_EQ(remove_skin(*core, id).error(), app_error("skin.gone"));
}

TEST_F(Library, AHandEditedIndexNeverReachesOutsideTheSkinsFolder) {
    // A picture that would be reached if the id "../outside" were joined to the skins folder. It
    // is a valid skin, so nothing but the id can be the reason for leaving it out.
    write_file(root / "outside.png", nth_skin(3));
    write_file(skins_index_path(), R"([{"id":"../outside","name":"x","slim":false,"addedAt":1}])");
    EXPECT_TRUE(skin_library_view(*core).items.empty());
    // Calls that are given the id directly answer as they would for an unknown one, so the form of
    // the id is checked there too and not just when the index is read.
    EXPECT_EQ(remove_skin(*core, "../outside").error(), app_error("skin.gone"));
    EXPECT_EQ(library_skin("../outside").error(), app_error("skin.gone"));
    EXPECT_TRUE(std::filesystem::exists(root / "outside.png"));
}

TEST_F(Library, TheViewTellsTheOwnPictureAndWhatIsWorn) {
    SkinState state = skin_library_view(*core);
    EXPECT_FALSE(state.own || state.worn || state.account || state.own_slim);
    // The keys are present even without values: null for what is missing, false for the flags.
    EXPECT_EQ(state.to_json_text(), R"({"items":[],"worn":null,"own":null,"ownSlim":false,"account":null,"full":false})");

    std::vector<std::uint8_t> slim_pixels = filled_pixels(64, 64, {4, 4, 4, 255});
    // (50, 16) is the first pixel of the first arm strip, so clearing it makes the own picture
    // slim.
    set_pixel(slim_pixels, 50, 16, {0, 0, 0, 0});
    const std::string own = rgba_png(64, slim_pixels);
    sign_in_offline("Alex", own);
    (void)added("other", nth_skin(5));
    state = skin_library_view(*core);
    EXPECT_EQ(state.account, accounts::AccountKind::offline);
    EXPECT_EQ(state.own, own);
    EXPECT_TRUE(state.own_slim);
    // The library holds a different picture, and the own one is not in it, so no entry counts as
    // worn yet.
    EXPECT_FALSE(state.worn);

    // Keeping the own picture adds it under the account's name, and it is then the worn one.
    state = *keep_own_skin(*core);
    ASSERT_EQ(state.items.size(), 2u);
    EXPECT_EQ(state.items[0].name, "Alex");
    // Worn is found by comparing pictures: the new entry has the id of the account's picture.
    EXPECT_EQ(state.worn, state.items[0].id);
    const auto json = nlohmann::ordered_json::parse(state.to_json_text());
    EXPECT_EQ(json["account"], "OFFLINE");
    EXPECT_EQ(json["items"][0].begin().key(), "id");

    // The reply's text is the record as a JSON writer would write it: names escaped, pictures as
    // data URLs, keys in order.
    (void)added("Q \"uote\" \\ \u00e9", nth_skin(6));
    state = skin_library_view(*core);
    // The ordered type keeps keys in the order they are put in, so the assignments below must
    // follow the order of the reply. With a sorting type the texts would differ although the
    // values are equal.
    nlohmann::ordered_json expected = {{"items", nlohmann::ordered_json::array()}};
    for (const SkinItem& item : state.items)
        expected["items"].push_back({{"id", item.id}, {"name", item.name}, {"slim", item.slim},
                                     {"addedAt", item.added_at}, {"image", png_data_url(item.png)}});
    expected["worn"] = *state.worn;
    expected["own"] = png_data_url(*state.own);
    expected["ownSlim"] = true;
    expected["account"] = "OFFLINE";
    expected["full"] = false;
    EXPECT_EQ(state.items[0].name, "Q \"uote\" \\ \u00e9");
    // Compares the text and not the parsed values, so spacing, escapes and the order of keys are
    // all held to what the JSON library writes.
    EXPECT_EQ(state.to_json_text(), expected.dump());

    // A cached picture that is no skin shows as none.
    write_file(root / "cache" / "skin" / "Alex.png", "not a picture");
    state = skin_library_view(*core);
    // A picture that does not decode is treated as absent, while the account itself is still
    // shown.
    EXPECT_FALSE(state.own || state.worn);
    EXPECT_EQ(state.account, accounts::AccountKind::offline);
    std::filesystem::remove(root / "cache" / "skin" / "Alex.png");
    // With an account but no picture there is nothing to keep, which has its own code, apart from
    // having no account at all.
    EXPECT_EQ(keep_own_skin(*core).error(), app_error("skin.noOwn"));
}

TEST_F(Library, KeepOwnNeedsAnAccount) {
    EXPECT_EQ(keep_own_skin(*core).error(), app_error("launch.noAccount"));
}

TEST_F(Library, AWriteFailureIsSaveFailedAndChangesNothing) {
    // A plain file in the folder's place makes creating the folder fail. Unlike mode bits, this
    // also stops root.
    write_file(root / "skins", "a file where the folder should be");
    const auto refused = add_skin(*core, "x", nth_skin(1), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "skin.saveFailed");
    // The detail carries the cause, so that a failed save can be told from a refusal such as a
    // full library, which has none.
    EXPECT_TRUE(refused.error().detail.has_value());
}

}  // namespace
}  // namespace zorv::skins
