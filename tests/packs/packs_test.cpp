#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/file_descriptor.hpp"
#include "packs/packs.hpp"
#include "packs/zip_fixture.hpp"
#include "testing/testing.hpp"

namespace zorv::packs {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::Entries;
using testing::zip_bytes;
namespace fs = std::filesystem;

std::string mcmeta(std::string_view pack_member) { return R"({"pack":)" + std::string(pack_member) + "}"; }

const PackEntry* find(const std::vector<PackEntry>& list, std::string_view id) {
    const auto at = std::ranges::find(list, id, &PackEntry::id);
    return at == list.end() ? nullptr : &*at;
}

std::vector<std::string> ids(const std::vector<PackEntry>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry.id);
    return out;
}

// Scenario fixture: ZIP and folder packs, junk, and an options.txt that enables a.zip then b.zip.
class PackFolder : public ::testing::Test {
protected:
    TempDir dir;
    fs::path game = dir / "game";
    fs::path packs = game / "resourcepacks";

    void zip(const std::string& name, const Entries& entries, bool deflate = false) {
        write_file(packs / name, zip_bytes(entries, deflate));
    }
};

TEST_F(PackFolder, ListsPacksWithTheirPlacesDescriptionsIconsAndSizes) {
    write_file(game / "options.txt", "fov:0.0\nresourcePacks:[\"a.zip\",\"b.zip\",\"gone.zip\"]\nresourcePacks:[\"c.zip\"]\n");
    zip("a.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":1,"description":"A"})")}, {"pack.png", "PNG"}});
    zip("b.zip", {{"pack.mcmeta", "\xEF\xBB\xBF" + mcmeta(R"({"pack_format":3,"description":{"text":"Hi ","color":"gold","extra":[{"text":"there","color":"aqua"}]}})")}});
    zip("C.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":-1,"description":{"text":"x","color":"GOLD"}})")}});
    zip("Pack.ZIP", {{"pack.mcmeta", mcmeta(R"({"pack_format":1.5,"description":["a",1,true,null]})")}});
    zip("d.zip", {{"pack.mcmeta", "not json"}, {"pack.png", std::string(max_icon_bytes + 1, 'p')}});
    // A description nested as deep as the file's limit allows reads as no description.
    zip("e.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":1,"description":)" + zorv::testing::nested_arrays(100'000) + "}")}});
    zip("deep.zip", {{"inner/pack.mcmeta", mcmeta("{}")}});
    zip("note.zip.txt", {{"pack.mcmeta", mcmeta("{}")}});
    write_file(packs / "fake.zip", "not a zip at all");
    write_file(packs / "long.zip", zip_bytes({{"pack.mcmeta", mcmeta(R"({"pack_format":"1","description":")" +
                                                                       std::string(500, 'x') + "\"}")}}));
    write_file(packs / "folder.zip" / "pack.mcmeta", mcmeta(R"({"pack_format":1})"));
    write_file(packs / "folder.zip" / "assets" / "a.png", std::string(100, 'a'));
    write_file(packs / "folder.zip" / "assets" / "b.json", std::string(23, 'b'));
    fs::create_directories(packs / "no-meta");

    const auto list = list_packs(game);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"b.zip", "a.zip", "C.zip", "d.zip", "e.zip", "folder.zip", "long.zip", "Pack.ZIP"}));
    const PackEntry* b = find(list, "b.zip");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->enabled, 1u);  // counted from the end of the whole list, "gone.zip" included
    EXPECT_EQ(b->description, "\u00A76Hi \u00A7bthere");
    EXPECT_EQ(b->format, 3u);
    EXPECT_EQ(b->icon, std::nullopt);
    EXPECT_EQ(b->bytes, fs::file_size(packs / "b.zip"));
    const PackEntry* a = find(list, "a.zip");
    EXPECT_EQ(a->enabled, 2u);
    EXPECT_EQ(a->icon, "data:image/png;base64,UE5H");
    EXPECT_EQ(find(list, "C.zip")->description, "x");
    EXPECT_EQ(find(list, "C.zip")->format, std::nullopt);
    EXPECT_EQ(find(list, "C.zip")->enabled, std::nullopt);  // the second resourcePacks: line is never read
    EXPECT_EQ(find(list, "Pack.ZIP")->description, "a1true");
    EXPECT_EQ(find(list, "Pack.ZIP")->format, std::nullopt);
    EXPECT_EQ(find(list, "d.zip")->description, "");
    EXPECT_EQ(find(list, "d.zip")->icon, std::nullopt);  // one byte over the icon limit
    EXPECT_EQ(find(list, "e.zip")->description, "");
    EXPECT_EQ(find(list, "e.zip")->format, std::nullopt);
    EXPECT_EQ(find(list, "long.zip")->description, std::string(400, 'x'));
    EXPECT_EQ(find(list, "long.zip")->format, std::nullopt);
    EXPECT_TRUE(find(list, "folder.zip")->folder);
    EXPECT_EQ(find(list, "folder.zip")->bytes, 123u + mcmeta(R"({"pack_format":1})").size());
    EXPECT_EQ(to_json(*b).dump(),
              R"({"id":"b.zip","description":"§6Hi §bthere","format":3,"icon":null,"folder":false,"bytes":)" +
                  std::to_string(b->bytes) + R"(,"enabled":1})");
}

TEST_F(PackFolder, DamagedOversizedAndEscapingPacksNeverReachThePage) {
    const std::string limit_meta = mcmeta("{}") + std::string(max_mcmeta_bytes - mcmeta("{}").size(), ' ');
    zip("at-limit.zip", {{"pack.mcmeta", limit_meta}});
    zip("over-limit.zip", {{"pack.mcmeta", limit_meta + " "}});
    // A stored entry with one byte changed: its checksum fails.
    std::string damaged = zip_bytes({{"pack.mcmeta", mcmeta(R"({"description":"intact"})")}});
    damaged[damaged.find("intact")] = 'I';
    write_file(packs / "crc.zip", damaged);
    // An entry whose directory claims 16 bytes but inflates to 300 KiB.
    std::string bomb = zip_bytes({{"pack.mcmeta", mcmeta("{}") + std::string(300000, ' ')}}, true);
    const auto central = bomb.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::string small("\x10\x00\x00\x00", 4);
    bomb.replace(central + 24, 4, small);
    bomb.replace(22, 4, small);
    write_file(packs / "bomb.zip", bomb);
    // A folder pack whose files are links out of the pack.
    write_file(dir / "secret.png", "SECRET");
    write_file(dir / "secret.mcmeta", mcmeta(R"({"description":"outside"})"));
    fs::create_directories(packs / "linked");
    fs::create_symlink(dir / "secret.mcmeta", packs / "linked" / "pack.mcmeta");
    write_file(packs / "escape" / "pack.mcmeta", mcmeta(R"({"description":"inside"})"));
    fs::create_symlink("../../../secret.png", packs / "escape" / "pack.png");
    write_file(packs / "inner" / "pack.mcmeta", mcmeta("{}"));
    write_file(packs / "inner" / "icons" / "p.png", "IN");
    fs::create_symlink("icons/p.png", packs / "inner" / "pack.png");

    const auto list = list_packs(game);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"at-limit.zip", "escape", "inner"}));
    EXPECT_EQ(find(list, "escape")->icon, std::nullopt);
    EXPECT_EQ(find(list, "inner")->icon, png_data_url("IN"));  // a link that stays inside is followed
}

TEST_F(PackFolder, CountsOnlyTheFirst500EntriesAndWalksAtMost50000) {
    for (int n = 0; n < 600; ++n) write_file(packs / ("p" + std::to_string(n)) / "pack.mcmeta", "{}");
    EXPECT_EQ(list_packs(game).size(), 500u);  // entries after the 500th are never looked at
    fs::remove_all(packs);
    write_file(packs / "big" / "pack.mcmeta", "{}");
    for (int n = 0; n < 50001; ++n) write_file(packs / "big" / "f" / std::to_string(n), "x");
    const auto list = list_packs(game);
    ASSERT_EQ(list.size(), 1u);
    // 50,000 entries counted: the folder "f" and 49,999 of the 50,002 files below the pack.
    EXPECT_GE(list[0].bytes, 49998u);
    EXPECT_LE(list[0].bytes, 49999u + 2u);
}

TEST(PackText, TextComponentsAndOptionsLines) {
    const struct {
        const char* json;
        const char* text;
    } components[] = {
        {"null", ""}, {"true", "true"}, {"12", "12"}, {"\"plain\"", "plain"}, {"[\"a\",[\"b\"]]", "ab"},
        {R"({"text":"x","color":"dark_gray"})", "\u00A78x"}, {R"({"text":"x","color":"Gold"})", "x"},
        {R"({"text":5,"extra":"no","bold":true})", ""}, {R"({"color":"white","extra":[{"text":"y"}]})", "\u00A7fy"},
    };
    for (const auto& row : components)
        EXPECT_EQ(text_component_to_legacy(nlohmann::json::parse(row.json)), row.text) << row.json;

    const struct {
        std::string bytes;
        std::vector<std::string> lines;
        bool crlf;
    } texts[] = {
        {"", {}, true},
        {"\n", {""}, false},
        {"a", {"a"}, false},
        {"a\nb", {"a", "b"}, false},
        {"a\r\nb\n", {"a", "b"}, true},
        {"a\n\nb\r", {"a", "", "b"}, false},
        {"\r", {}, false},
    };
    for (const auto& row : texts) {
        const auto read = read_options_lines(row.bytes);
        EXPECT_EQ(read.lines, row.lines) << row.bytes;
        EXPECT_EQ(read.crlf, row.crlf) << row.bytes;
    }
    EXPECT_EQ(strip_utf8_bom("\xEF\xBB\xBFx"), "x");
    EXPECT_EQ(strip_utf8_bom("\xEF\xBB"), "\xEF\xBB");
    EXPECT_EQ(json_string_list({}), "[]");
    EXPECT_EQ(json_string_list({"a\"\\/\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80", std::string("\t\x01", 2)}),
              R"(["a\"\\/)" "\x7F" R"(","\u00e9","\ud83d\ude00","\t\u0001"])");
}

TEST_F(PackFolder, UsingAPackRewritesOnlyItsTwoLines) {
    zip("x.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":1})")}});
    zip("three.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":3})")}});
    zip("float.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":1.0})")}});
    zip("\xC3\xA9\xF0\x9F\x98\x80.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":1})")}});
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no options.txt
        std::optional<std::string> pack;
        std::string after;
    } rows[] = {
        {"LF, both keys", "fov:1\nresourcePacks:[\"a.zip\",\"b.zip\"]\nlang:en\nincompatibleResourcePacks:[\"b.zip\"]\n", "x.zip",
         "fov:1\nresourcePacks:[\"x.zip\"]\nlang:en\nincompatibleResourcePacks:[]\n"},
        {"format 3", "a\n", "three.zip", "a\nresourcePacks:[\"three.zip\"]\nincompatibleResourcePacks:[\"three.zip\"]\n"},
        {"format 1.0", "a\n", "float.zip", "a\nresourcePacks:[\"float.zip\"]\nincompatibleResourcePacks:[\"float.zip\"]\n"},
        {"no pack", "resourcePacks:[\"x.zip\"]\r\n", std::nullopt, "resourcePacks:[]\r\nincompatibleResourcePacks:[]\r\n"},
        {"no file", std::nullopt, "x.zip", "resourcePacks:[\"x.zip\"]\r\nincompatibleResourcePacks:[]\r\n"},
        {"CRLF kept for LF lines, last line ended", "a\r\nb\nresourcePacks:[]\nc", "x.zip",
         "a\r\nb\r\nresourcePacks:[\"x.zip\"]\r\nc\r\nincompatibleResourcePacks:[]\r\n"},
        {"repeated lines stay repeated", "resourcePacks:[]\nincompatibleResourcePacks:[1]\nresourcePacks:[\"q\"]\n", std::nullopt,
         "resourcePacks:[]\nincompatibleResourcePacks:[]\nresourcePacks:[]\n"},
        {"non-ASCII name", "", "\xC3\xA9\xF0\x9F\x98\x80.zip",
         "resourcePacks:[\"\\u00e9\\ud83d\\ude00.zip\"]\r\nincompatibleResourcePacks:[]\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(game / "options.txt");
        if (row.before) write_file(game / "options.txt", *row.before);
        const auto list = use_resource_pack(game, row.pack);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(read_file(game / "options.txt"), row.after);
        for (const auto& entry : *list)
            EXPECT_EQ(entry.enabled, row.pack && entry.id == *row.pack ? std::optional<std::uint64_t>(0) : std::nullopt);
    }
}

TEST_F(PackFolder, RefusedPacksLeaveOptionsUntouched) {
    write_file(game / "options.txt", "keep\n");
    fs::create_directories(packs / "empty");
    zip("ok.zip", {{"pack.mcmeta", "{}"}});
    const struct {
        std::string name;
        const char* code;
    } rows[] = {
        {"..", "packs.gone"}, {".", "packs.gone"}, {"", "packs.gone"}, {"a/b", "packs.gone"}, {"a\\b", "packs.gone"},
        {"missing.zip", "packs.gone"}, {std::string("ok.zip\0x", 8), "packs.gone"}, {"empty", "packs.unreadable"},
    };
    for (const auto& row : rows) {
        const auto used = use_resource_pack(game, row.name);
        ASSERT_FALSE(used.has_value()) << row.name;
        EXPECT_EQ(used.error().code, row.code) << row.name;
        EXPECT_EQ(read_file(game / "options.txt"), "keep\n");
    }
}

TEST_F(PackFolder, ConcurrentUsesNeverInterleaveTheFile) {
    std::string options;
    for (int n = 0; n < 2000; ++n) options += "key" + std::to_string(n) + ":value\n";
    write_file(game / "options.txt", options);
    zip("a.zip", {{"pack.mcmeta", "{}"}});
    zip("b.zip", {{"pack.mcmeta", "{}"}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 10; ++n) ASSERT_TRUE(use_resource_pack(game, t % 2 ? "a.zip" : "b.zip").has_value());
        });
    for (auto& thread : threads) thread.join();
    const std::string after = read_file(game / "options.txt");
    EXPECT_TRUE(after.starts_with(options));
    EXPECT_TRUE(after.ends_with("incompatibleResourcePacks:[\"a.zip\"]\n") || after.ends_with("incompatibleResourcePacks:[\"b.zip\"]\n"));
    for (const auto& entry : fs::directory_iterator(game)) EXPECT_FALSE(entry.path().extension() == ".tmp");
}

TEST_F(PackFolder, PreviewFilesComeFromThePackThenTheJar) {
    const fs::path jar = dir / "minecraft" / "1.8.9.jar";
    const std::string big(17 << 20, 'b');
    write_file(jar, zip_bytes({{"assets/minecraft/textures/blocks/stone.png", "JS"},
                               {"assets/minecraft/models/block/stone.json", "\xEF\xBB\xBF{\"a\":\"\xFF\"}"},
                               {"assets/minecraft/textures/blocks/fire_layer_0.png", "JF"},
                               {"assets/minecraft/textures/blocks/fire_layer_0.png.mcmeta", "{\"jar\":1}"},
                               {"assets/minecraft/textures/blocks/water.png", "JW"},
                               {"assets/minecraft/textures/blocks/water.png.mcmeta", "{\"jar\":2}"},
                               {"assets/minecraft/textures/items/big.png", "JB"}}));
    zip("p.zip", {{"pack.mcmeta", "{}"},
                  {"assets/minecraft/textures/blocks/stone.png", "PS"},
                  {"assets/minecraft/textures/blocks/fire_layer_0.png", "PF"},
                  {"assets/minecraft/textures/items/big.png", big}});
    write_file(packs / "linked" / "pack.mcmeta", "{}");
    write_file(dir / "outside.png", "OUT");
    fs::create_directories(packs / "linked" / "assets" / "minecraft" / "textures" / "blocks");
    fs::create_symlink(dir / "outside.png", packs / "linked" / "assets" / "minecraft" / "textures" / "blocks" / "stone.png");

    const std::vector<std::string> paths = {
        "textures/blocks/stone.png", "models/block/stone.json", "textures/blocks/fire_layer_0.png.mcmeta",
        "textures/blocks/water.png.mcmeta", "textures/items/big.png", "Textures/x.png", "a b.png", "../x.png",
        "./x.png", "/x.png", "a//x.png", std::string(157, 'a') + ".png", "x.txt", "x.mcmeta", "missing.png"};
    const auto reply = read_pack_files(game, jar, "p.zip", paths);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["game"], true);
    EXPECT_EQ((*reply)["files"].dump(),
              nlohmann::ordered_json::parse(R"([
        {"path":"textures/blocks/stone.png","data":"data:image/png;base64,UFM=","fromPack":true},
        {"path":"models/block/stone.json","data":"{\"a\":\"\uFFFD\"}","fromPack":false},
        {"path":"textures/blocks/water.png.mcmeta","data":"{\"jar\":2}","fromPack":false},
        {"path":"textures/items/big.png","data":"data:image/png;base64,SkI=","fromPack":false}])").dump());

    const auto linked = read_pack_files(game, jar, "linked", {"textures/blocks/stone.png"});
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ((*linked)["files"][0]["data"], png_data_url("JS"));  // never the file outside the pack
    EXPECT_EQ((*linked)["files"][0]["fromPack"], false);

    EXPECT_EQ(read_pack_files(game, jar, std::nullopt, std::vector<std::string>(601, "x")).error().code, "packs.tooMany");
    EXPECT_TRUE(read_pack_files(game, jar, std::nullopt, std::vector<std::string>(600, "x")).has_value());
    EXPECT_EQ(read_pack_files(game, jar, "gone.zip", {}).error().code, "packs.gone");
    write_file(packs / "broken.zip", "PK");
    EXPECT_EQ(read_pack_files(game, jar, "broken.zip", {}).error().code, "packs.unreadable");
    EXPECT_EQ(read_pack_files(game, dir / "none.jar", std::nullopt, {"textures/blocks/stone.png"})->dump(),
              R"({"game":false,"gameUnreadable":false,"files":[]})");
}

// Only a missing jar means the game is not installed; one that is there but will not open is
// damaged, which the page tells apart.
TEST_F(PackFolder, PreviewTellsAJarThatCannotBeReadFromAMissingOne) {
    const fs::path jar = dir / "minecraft" / "1.8.9.jar";
    const std::string whole = zip_bytes({{"assets/minecraft/textures/blocks/stone.png", "JS"}});
    const struct {
        const char* name;
        std::function<void()> make;
        bool game;
        bool unreadable;
    } rows[] = {
        {"a ZIP", [&] { write_file(jar, whole); }, true, false},
        {"no jar", [] {}, false, false},
        {"no game folder", [&] { fs::remove_all(dir / "minecraft"); }, false, false},
        {"a link to nothing", [&] { fs::create_symlink(dir / "nothing.jar", jar); }, false, false},
        {"not a ZIP", [&] { write_file(jar, "not a zip at all"); }, false, true},
        {"cut short", [&] { write_file(jar, whole.substr(0, whole.size() / 2)); }, false, true},
        {"empty", [&] { write_file(jar, ""); }, false, true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(jar.c_str(), 0600), 0); }, false, true},
        // A folder is no jar, whatever it holds: never read as the game's own files.
        {"an empty folder", [&] { fs::create_directories(jar); }, false, true},
        {"a folder holding assets/",
         [&] { write_file(jar / "assets" / "minecraft" / "textures" / "blocks" / "stone.png", "FOLDER"); }, false, true},
        {"a link to a folder holding assets/",
         [&] {
             write_file(dir / "elsewhere" / "assets" / "minecraft" / "textures" / "blocks" / "stone.png", "FOLDER");
             fs::create_symlink(dir / "elsewhere", jar);
         },
         false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "minecraft");
        fs::create_directories(dir / "minecraft");
        row.make();
        const auto reply = read_pack_files(game, jar, std::nullopt, {"textures/blocks/stone.png"});
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)["game"], row.game);
        EXPECT_EQ((*reply)["gameUnreadable"], row.unreadable);
        EXPECT_EQ((*reply)["files"].size(), row.game ? 1u : 0u);
    }
}

// At a 1024th of the size, so 16 KiB files against 160 KiB: the same path with the same numbers.
TEST_F(PackFolder, PreviewRequestsStopAt160MiB) {
    const ScopedEnv smaller("ZORV_TEST_SIZE_DIVISOR", "1024");
    const fs::path jar = dir / "minecraft" / "1.8.9.jar";
    Entries entries;
    const std::string sixteen((16 << 20) / 1024, 'x');
    std::vector<std::string> paths;
    for (int n = 0; n < 12; ++n) {
        entries.push_back({"assets/minecraft/t/" + std::to_string(n) + ".json", sixteen});
        paths.push_back("t/" + std::to_string(n) + ".json");
    }
    write_file(jar, zip_bytes(entries));
    const auto reply = read_pack_files(game, jar, std::nullopt, paths);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["files"].size(), 10u);
}

TEST_F(PackFolder, InstallJudgesKindsAsTheListingDoes) {
    const struct {
        const char* name;
        Entries entries;
        const char* result;  // a kind, or the refusal
    } rows[] = {
        {"top pack.mcmeta", {{"pack.mcmeta", "{}"}, {"pack.png", "p"}, {"assets/a.png", "a"}}, "resourcePack"},
        {"capital marker the listing can't see", {{"Pack.MCMETA", "{}"}}, "pack.invalid"},
        {"leading slash", {{"/pack.mcmeta", "{}"}}, "pack.invalid"},
        {"backslash", {{"\\pack.mcmeta", "{}"}}, "pack.invalid"},
        {"marker in its only folder", {{"textures/pack.mcmeta", "{}"}}, "pack.nested"},
        {"marker beside a second folder", {{"textures/pack.mcmeta", "{}"}, {"other/a", "a"}}, "pack.invalid"},
        {"shader", {{"shaders/final.fsh", "x"}}, "shaderPack"},
        {"shader folder only", {{"shaders/", ""}}, "shaderPack"},
        {"both", {{"pack.mcmeta", "{}"}, {"shaders/a", "x"}}, "resourcePack"},
        {"nested", {{"MyPack/pack.mcmeta", "{}"}, {"readme.txt", "r"}}, "pack.nested"},
        {"nested with backslash", {{"MyPack\\pack.mcmeta", "{}"}}, "pack.nested"},
        {"nested shader", {{"S/shaders/a", "x"}}, "pack.nested"},
        {"nested beside another folder", {{"MyPack/pack.mcmeta", "{}"}, {"More/x", "x"}}, "pack.invalid"},
        {"empty", {}, "pack.invalid"},
        {"pictures", {{"a.png", "a"}}, "pack.invalid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(game);
        const auto installed = install_pack_zip(game, "x.zip", zip_bytes(row.entries));
        if (std::string_view(row.result).starts_with("pack.")) {
            ASSERT_FALSE(installed.has_value());
            EXPECT_EQ(installed.error().code, row.result);
            EXPECT_FALSE(fs::exists(packs / "x.zip"));
        } else {
            ASSERT_TRUE(installed.has_value()) << installed.error().code;
            EXPECT_EQ(installed->kind, row.result);
            const auto folder = installed->kind == "resourcePack" ? packs : game / "shaderpacks";
            EXPECT_TRUE(fs::exists(folder / "x.zip"));
            if (installed->kind == "resourcePack") {
                EXPECT_EQ(ids(list_packs(game)), std::vector<std::string>{"x.zip"});
            }
        }
        // Nothing of the install is left in the game folder beside the packs.
        for (const auto& entry : fs::directory_iterator(game, fs::directory_options::skip_permission_denied))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
    EXPECT_EQ(install_pack_zip(game, "t.zip", "just text").error().code, "pack.invalid");
}

// `count` grinning faces, 4 bytes each.
std::string emoji(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "\xF0\x9F\x98\x80";
    return out;
}

TEST(PackNames, ReceivedNamesBecomeSafeFileNames) {
    const struct {
        std::string received;
        std::string file;
    } rows[] = {
        {"My Pack.zip", "My Pack.zip"}, {"../x/Cool.ZIP", "Cool.zip"}, {"a\\b\\c.zip", "c.zip"}, {"?", "_.zip"},
        {"CON.zip", "pack.zip"}, {"com1", "pack.zip"}, {"COM2.zip", "COM2.zip"}, {"   ", "pack.zip"}, {"", "pack.zip"},
        {"a.zip.zip", "a.zip.zip"}, {"x<>:\"|*.zip", "x______.zip"}, {std::string("a\0b\x7F", 4), "a_b_.zip"},
        {"\xC2\x85name...", "_name.zip"}, {"  sp  .zip  ", "sp.zip"}, {"\xC3\xA9t\xC3\xA9.zip", "\xC3\xA9t\xC3\xA9.zip"},
        {std::string(100, 'n') + ".zip", std::string(80, 'n') + ".zip"},
        // Trimmed first, then cut: a space at the cut stays.
        {std::string(79, 'n') + " tail.zip", std::string(79, 'n') + " .zip"},
        {"..", "pack.zip"},
        // 80 emoji are 320 bytes: cut to the 62 whole ones that fit with ".zip" in 255 bytes.
        {emoji(80) + ".zip", emoji(62) + ".zip"},
        {"abc " + emoji(62) + ".zip", "abc " + emoji(61) + ".zip"},
    };
    for (const auto& row : rows) EXPECT_EQ(pack_file_name(row.received), row.file) << row.received;
}

TEST_F(PackFolder, InstallReusesIdenticalFilesAndNeverReplacesOthers) {
    const std::string one = zip_bytes({{"pack.mcmeta", "{\"n\":1}"}});
    const std::string two = zip_bytes({{"pack.mcmeta", "{\"n\":2}"}});
    const std::string three = zip_bytes({{"pack.mcmeta", "{\"n\":3}"}});
    EXPECT_EQ(install_pack_zip(game, "a.zip.zip", one)->name, "a.zip.zip");
    EXPECT_EQ(install_pack_zip(game, "a.zip.zip", one)->name, "a.zip.zip");
    EXPECT_EQ(install_pack_zip(game, "a.zip.zip", two)->name, "a (2).zip");
    EXPECT_EQ(install_pack_zip(game, "a.zip.zip", three)->name, "a (3).zip");
    EXPECT_EQ(install_pack_zip(game, "a.zip.zip", two)->name, "a (2).zip");
    EXPECT_EQ(read_file(packs / "a.zip.zip"), one);

    // Every numbered name is taken but the process number's own, which a freshly started machine
    // can hand out inside 2..999.
    write_file(packs / "f.zip", "taken");
    for (int n = 2; n <= 999; ++n)
        if (n != ::getpid()) write_file(packs / ("f (" + std::to_string(n) + ").zip"), "taken");
    EXPECT_EQ(install_pack_zip(game, "f.zip", one)->name, "f (" + std::to_string(::getpid()) + ").zip");
    const auto none = install_pack_zip(game, "f.zip", two);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code, "pack.saveFailed");
    EXPECT_EQ(read_file(packs / ("f (" + std::to_string(::getpid()) + ").zip")), one);
}

TEST_F(PackFolder, PacksOfTheLongestNamesAreInstalledAndNumbered) {
    const std::string one = zip_bytes({{"pack.mcmeta", "{\"n\":1}"}});
    const std::string two = zip_bytes({{"pack.mcmeta", "{\"n\":2}"}});
    const auto first = install_pack_zip(game, emoji(80) + ".zip", one);
    ASSERT_TRUE(first.has_value()) << first.error().code << " " << first.error().detail.value_or("");
    EXPECT_EQ(first->name, emoji(62) + ".zip");
    const auto second = install_pack_zip(game, emoji(80) + ".zip", two);
    ASSERT_TRUE(second.has_value()) << second.error().code << " " << second.error().detail.value_or("");
    EXPECT_EQ(second->name, emoji(61) + " (2).zip");
    EXPECT_EQ(read_file(packs / second->name), two);
}

TEST_F(PackFolder, ConcurrentInstallsUnderOneNameKeepEveryPack) {
    constexpr int count = 8;
    std::vector<std::string> bodies;
    for (int n = 0; n < count; ++n) bodies.push_back(zip_bytes({{"pack.mcmeta", "{\"n\":" + std::to_string(n) + "}"}}));
    std::vector<std::string> names(count);
    std::vector<std::thread> threads;
    for (int n = 0; n < count; ++n)
        threads.emplace_back([&, n] { names[static_cast<std::size_t>(n)] = install_pack_zip(game, "same.zip", bodies[static_cast<std::size_t>(n)])->name; });
    for (auto& thread : threads) thread.join();
    for (int n = 0; n < count; ++n) EXPECT_EQ(read_file(packs / names[static_cast<std::size_t>(n)]), bodies[static_cast<std::size_t>(n)]);
    EXPECT_EQ(list_packs(game).size(), static_cast<std::size_t>(count));
}

TEST_F(PackFolder, InstallFailsCleanlyWhenItsFolderCannotBeMade) {
    write_file(packs, "a file where the folder should be");
    const auto installed = install_pack_zip(game, "x.zip", zip_bytes({{"pack.mcmeta", "{}"}}));
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().code, "pack.saveFailed");
    EXPECT_TRUE(installed.error().detail.has_value());
}

TEST(PackNames, PartFileNamesAreExactlyTheInstallsPattern) {
    const struct {
        std::string name;
        bool part;
    } rows[] = {
        {".zorv-pack-Q7zK2a", true},     {".zorv-pack-000000", true},   {".zorv-pack-Q7zK2a.zip", false},
        {".zorv-pack-Q7zK2", false},     {".zorv-pack-Q7zK2a7", false}, {".zorv-pack-Q7z_2a", false},
        {".zorv-pack-Q7z.2a", false},    {"zorv-pack-Q7zK2a", false},   {".Zorv-pack-Q7zK2a", false},
        {".zorv-pack-Q7zÃ©", false}, {".zorv-pack-", false},       {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_part_file_name(row.name), row.part) << row.name;
}

TEST_F(PackFolder, LeftoversOfCutShortInstallsAreSweptAndNeverListed) {
    const std::string body = zip_bytes({{"pack.mcmeta", mcmeta(R"({"pack_format":1,"description":"half"})")}});
    // An install that died after its body was written: the part file is all that is left.
    const auto cut_short = create_part_file(game);
    ASSERT_TRUE(cut_short.has_value());
    {
        const FileDescriptor fd(cut_short->fd);
        ASSERT_TRUE(write_all(fd.get(), body).has_value());
    }
    const std::string part_name = cut_short->path.filename().string();
    EXPECT_TRUE(is_part_file_name(part_name)) << part_name;
    write_file(game / ".zorv-pack-Q7zK2a", body);
    // Similar names that are not the pattern, and what only looks like a part file, are kept.
    for (const char* name : {".zorv-pack-Q7zK2a.zip", ".zorv-pack-Q7zK2", ".zorv-pack-Q7zK2a7", ".zorv-pack-Q7z_2a",
                             "zorv-pack-Q7zK2a"})
        write_file(game / name, body);
    write_file(dir / "elsewhere" / "kept.zip", body);
    fs::create_symlink(dir / "elsewhere" / "kept.zip", game / ".zorv-pack-Link01");
    fs::create_directories(game / ".zorv-pack-Dir001" / "inside");
    write_file(packs / ".zorv-pack-Inner1", body);  // not the game folder itself
    zip(".zorv-pack-Q7zK2a.zip", {{"pack.mcmeta", mcmeta(R"({"pack_format":1})")}});
    // A part file of an install under way as the launcher starts: changed after the start.
    write_file(game / ".zorv-pack-Fresh1", body);
    fs::last_write_time(game / ".zorv-pack-Fresh1", fs::file_time_type::clock::now() + std::chrono::hours(2));

    EXPECT_EQ(ids(list_packs(game)), std::vector<std::string>{".zorv-pack-Q7zK2a.zip"});
    const auto start = std::chrono::system_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(remove_stale_part_files(game, start), 2u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(game)) left.push_back(entry.path().filename().string());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{".zorv-pack-Dir001", ".zorv-pack-Fresh1", ".zorv-pack-Link01",
                                              ".zorv-pack-Q7zK2", ".zorv-pack-Q7zK2a.zip", ".zorv-pack-Q7zK2a7",
                                              ".zorv-pack-Q7z_2a", "resourcepacks", "zorv-pack-Q7zK2a"}));
    EXPECT_EQ(read_file(dir / "elsewhere" / "kept.zip"), body);
    EXPECT_TRUE(fs::is_symlink(game / ".zorv-pack-Link01"));
    EXPECT_TRUE(fs::exists(game / ".zorv-pack-Dir001" / "inside"));
    EXPECT_EQ(read_file(packs / ".zorv-pack-Inner1"), body);
    EXPECT_EQ(ids(list_packs(game)), std::vector<std::string>{".zorv-pack-Q7zK2a.zip"});
    EXPECT_EQ(remove_stale_part_files(dir / "missing", start), 0u);
}

}  // namespace
}  // namespace zorv::packs
