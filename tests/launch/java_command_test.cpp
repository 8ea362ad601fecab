/*
 * Pins down the Java command line for the game and the small file preparations before a launch.
 * The command tests compare whole argument lists, assembled by concat from a heap and property
 * head, the tuning block, fixed_tail and any extras, so a swapped order fails as surely as a wrong
 * value. The next tests give plain strings to the option reader, the language mapping and the log
 * quoting. The last three work on real files in a temporary folder, where ZORV_DATA_ROOT points
 * the skin copy at a cache made by the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launch/java_command.hpp"
#include "testing/testing.hpp"

namespace zorv::launch {
namespace {

namespace fs = std::filesystem;
using accounts::Account;
using accounts::AccountKind;
using Args = std::vector<std::string>;

// The expected paths in fixed_tail spell this root out again, so both have to change together.
const GameDirs dirs = GameDirs::of("/games/zorv");
// Order matters: the expected classpath lists these two as given here, ahead of the game's own
// jars.
const std::vector<fs::path> libraries = {"/games/zorv/libraries/a/a.jar", "/games/zorv/libraries/b/b.jar"};
const Account offline{"Alex", "0", "0", "0", AccountKind::offline};
// The expected command carries this uuid without its dashes, and the fourth value, not "refresh",
// as the access token.
const Account microsoft{"Steve", "0e5b2a3c-1111-4a4a-9b9b-123456789abc", "refresh", "mc-token", AccountKind::microsoft};

// The unlock switch has to come first: the JVM refuses an experimental option such as
// G1NewSizePercent when it has not been unlocked before it.
const Args tuning = {"-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",           "-XX:G1NewSizePercent=20",
                     "-XX:G1ReservePercent=20",          "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M"};

// Joins the parts in the order given; a row leaves a block out by not naming it.
Args concat(std::initializer_list<Args> parts) {
    Args out;
    for (const Args& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Rows 10 to 23: always there, the same for every launch but the account's three values.
Args fixed_tail(const std::string& token, const std::string& name, const std::string& uuid) {
    // The classpath is a single argument, two adjacent literals joined by the language. Java hands
    // whatever follows the main class to the game, so JVM options must stand before that name and
    // game options after it.
    return {"-Dfml.ignorePatchDiscrepancies=true",
            "-Dfml.ignoreInvalidMinecraftCertificates=true",
            "-Djava.library.path=/games/zorv/natives",
            "-cp",
            "/games/zorv/libraries/a/a.jar:/games/zorv/libraries/b/b.jar:/games/zorv/minecraft/1.8.9.jar:"
            "/games/zorv/minecraft/ZorvClient_special.jar",
            "net.minecraft.launchwrapper.Launch",
            "--accessToken", token, "--version", "1.8.9", "--username", name, "--uuid", uuid,
            "--gameDir", "/games/zorv/game", "--assetsDir", "/games/zorv/assets", "--assetIndex", "1.8",
            "--tweakClass", "me.tarnwick.zorv.injection.mixin.ZorvTweaker"};
}

TEST(JavaCommand, BuildsTheArgumentsInTheirFixedOrder) {
    // Left at its defaults, which the first row expects to give a 2 GB heap, theme 0, no language
    // property and no window arguments.
    LaunchOptions plain;
    LaunchOptions everything;
    everything.memory_gb = 6;
    everything.language = GameLanguage{"ja", "ja_JP"};
    everything.theme_id = 3;
    everything.jvm_options = {"-Dmy.prop=a b"};
    everything.width = 1280;
    everything.height = 720;
    everything.fullscreen = true;
    everything.server_host = "mc.example.org";
    everything.server_port = 25570;
    everything.window_title = "My Game";
    // This copy and the two below change one setting of the defaults each, so a failing row points
    // at that setting.
    LaunchOptions own_gc = plain;
    own_gc.jvm_options = {"-XX:+UseZGC"};
    LaunchOptions untuned = plain;
    untuned.tuned_gc = false;
    // The height stays unset, and the expected list equals the default one: a lone width is
    // dropped, not passed on by itself.
    LaunchOptions half_size = plain;
    half_size.width = 1280;

    // The name only labels a failure; external decides whether -Dzorv.external.managed=true is
    // expected.
    struct Row {
        const char* name;
        Account account;
        LaunchOptions options;
        bool external;
        Args expected;
    };
    // The second row shows the full order: heap, launcher properties, tuning, the user's options,
    // the fixed part, then window and server. Only the short code "ja" of the language reaches the
    // command. In the last row an empty token and uuid both become "0", so no option is left with
    // an empty value.
    const Row rows[] = {
        {"offline, defaults", offline, plain, false,
         concat({{"-Xmx2G", "-Xms2G", "-Dzorv.launcher.account=true", "-Dzorv.launcher.accountType=offline",
                  "-Dzorv.launcher.theme=0"},
                 tuning, fixed_tail("0", "Alex", "0")})},
        {"Microsoft with every option", microsoft, everything, true,
         concat({{"-Xmx6G", "-Xms6G", "-Dzorv.launcher.account=true", "-Dzorv.launcher.accountType=microsoft",
                  "-Dzorv.launcher.language=ja", "-Dzorv.launcher.theme=3", "-Dzorv.external.managed=true"},
                 tuning, {"-Dmy.prop=a b"}, fixed_tail("mc-token", "Steve", "0e5b2a3c11114a4a9b9b123456789abc"),
                 {"--width", "1280", "--height", "720", "--fullscreen", "--server", "mc.example.org", "--port",
                  "25570", "--windowTitle", "My Game"}})},
        {"a collector of the user's own switches the tuning off", offline, own_gc, false,
         concat({{"-Xmx2G", "-Xms2G", "-Dzorv.launcher.account=true", "-Dzorv.launcher.accountType=offline",
                  "-Dzorv.launcher.theme=0", "-XX:+UseZGC"},
                 fixed_tail("0", "Alex", "0")})},
        {"tuning off", offline, untuned, false,
         concat({{"-Xmx2G", "-Xms2G", "-Dzorv.launcher.account=true", "-Dzorv.launcher.accountType=offline",
                  "-Dzorv.launcher.theme=0"},
                 fixed_tail("0", "Alex", "0")})},
        {"a width without a height", offline, half_size, false,
         concat({{"-Xmx2G", "-Xms2G", "-Dzorv.launcher.account=true", "-Dzorv.launcher.accountType=offline",
                  "-Dzorv.launcher.theme=0"},
                 tuning, fixed_tail("0", "Alex", "0")})},
        {"an empty token and uuid", Account{"Bob", "", "0", "", AccountKind::microsoft}, untuned, false,
         concat({{"-Xmx2G", "-Xms2G", "-Dzorv.launcher.account=true", "-Dzorv.launcher.accountType=microsoft",
                  "-Dzorv.launcher.theme=0"},
                 fixed_tail("0", "Bob", "0")})},
    };
    for (const Row& row : rows) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build_java_command(dirs, row.account, row.options, row.external, libraries), row.expected);
    }
}

// Start and maximum heap are equal, so 4 gives -Xmx4G and -Xms4G. The pair has to lead the list,
// since just the first two arguments are looked at.
TEST(JavaCommand, TheMemorySettingSizesTheHeapBothWays) {
    for (std::int64_t gb : {1, 4, 8}) {
        LaunchOptions options;
        options.memory_gb = gb;
        const Args args = build_java_command(dirs, offline, options, false, {});
        EXPECT_EQ(Args(args.begin(), args.begin() + 2),
                  (Args{"-Xmx" + std::to_string(gb) + "G", "-Xms" + std::to_string(gb) + "G"}));
    }
}

TEST(JavaCommand, ReadsTheUsersOptions) {
    // Holds 40 options, -Dp0 to -Dp39, of which the reader keeps the first 32: -Dp31 is the last
    // one in and the eight from -Dp32 on are dropped.
    std::string forty;
    Args first_32;
    for (int i = 0; i < 40; ++i) {
        forty += " -Dp" + std::to_string(i) + "=1";
        if (i < 32) first_32.push_back("-Dp" + std::to_string(i) + "=1");
    }
    struct Row {
        std::string text;
        Args options;
    };
    // Heap sizes, classpath options, -jar and the library path are dropped because the launcher
    // sets these itself or they would change what Java starts. Words without a leading dash go
    // too, which removes the values x, y and z left behind. Quotes group text and vanish, even in
    // mid-word: -Da="x y"z is the one option -Da=x yz.
    const Row rows[] = {
        {"-Xmx4G  -XX:+UseZGC \"-Dmy.prop=a b\" foo --add-opens x", {"-XX:+UseZGC", "-Dmy.prop=a b"}},
        {"", {}},
        {" \t\n ", {}},
        {forty, first_32},
        {"-Xms1G -cp x -classpath y -cpu -Djava.library.path=/x -jar z -Dok", {"-Dok"}},
        {"- -a\xE3\x80\x80-b\xC2\xA0-c", {"-", "-a", "-b", "-c"}},  // ideographic and no-break spaces
        {"-Da=\"x y\"z \"-Db", {"-Da=x yz", "-Db"}},                  // a quote left open still ends the text
        {"\"\" -Dz", {"-Dz"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(user_jvm_options(row.text), row.options);
    }
}

// The first code is the one the game gets as a property, the second the form written to
// options.txt.
TEST(JavaCommand, MapsTheLaunchersLanguages) {
    EXPECT_EQ(game_language("zh_cn"), (GameLanguage{"cn", "zh_CN"}));
    EXPECT_EQ(game_language("zh_tw"), (GameLanguage{"cn_tr", "zh_TW"}));
    EXPECT_EQ(game_language("en_us"), (GameLanguage{"en", "en_US"}));
    EXPECT_EQ(game_language("ja_jp"), (GameLanguage{"ja", "ja_JP"}));
    // The match is exact: another case, a missing region or a trailing space gives no language
    // instead of a near guess.
    for (const char* other : {"", "EN_US", "en", "de_de", "en_us "}) EXPECT_EQ(game_language(other), std::nullopt);
}

TEST(JavaCommand, QuotesTheCommandForTheLogWithoutTheToken) {
    // The token holds a space to show that the whole argument after --accessToken is replaced. The
    // title needs quotes and escaped inner quotes, while the tab in the last argument brings none.
    const Args args = {"-Xmx2G", "--accessToken", "secret token", "--username", "Alex", "--windowTitle", "My \"Game\"",
                       "tab\there"};
    EXPECT_EQ(quote_command_line("/games/zorv/java/bin/java", args),
              "/games/zorv/java/bin/java -Xmx2G --accessToken *** --username Alex --windowTitle \"My \\\"Game\\\"\" "
              "tab\there");
}

TEST(FirstGameSettings, WritesTheLanguageOnceAndNeverChangesTheFile) {
    testing::TempDir folder;
    // Compared with true because the result has three outcomes: written, already there, or an
    // error. Testing it as a condition would only rule out the error.
    ASSERT_EQ(write_first_game_settings(folder.path(), "en_US"), true);
    EXPECT_EQ(testing::read_file(folder / "options.txt"), "lang:en_US\n");
    ASSERT_EQ(write_first_game_settings(folder.path(), "ja_JP"), false);
    EXPECT_EQ(testing::read_file(folder / "options.txt"), "lang:en_US\n");
    // The folder is not created on the way; its absence comes back as the error.
    const auto missing = write_first_game_settings(folder / "absent", "en_US");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(SkinPicturesForTheGame, CopiesWhatIsCachedAndNothingForAPathName) {
    testing::TempDir folder;
    // The copy is given just a name and the game folder, so it finds the cache through this
    // variable.
    testing::ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
    const fs::path cache = folder / "data" / "cache";
    const fs::path game = folder / "game";
    testing::write_file(cache / "head" / "Alex.png", "head");
    testing::write_file(cache / "skin" / "Alex.png", "skin");
    testing::write_file(game / "zorv" / "cache" / "skin" / "Alex.png", "older");
    testing::write_file(cache / "head" / "Bob.png", "bob's head");
    // Lies one level above head and skin, exactly where "../x" plus ".png" would lead from either
    // folder.
    testing::write_file(cache / "x.png", "outside");

    copy_skin_cache_to_game("Alex", game);
    EXPECT_EQ(testing::read_file(game / "zorv" / "cache" / "head" / "Alex.png"), "head");
    EXPECT_EQ(testing::read_file(game / "zorv" / "cache" / "skin" / "Alex.png"), "skin");

    copy_skin_cache_to_game("Bob", game);  // no skin cached: the game keeps none
    EXPECT_EQ(testing::read_file(game / "zorv" / "cache" / "head" / "Bob.png"), "bob's head");
    EXPECT_FALSE(fs::exists(game / "zorv" / "cache" / "skin" / "Bob.png"));

    // A copy that followed "../x" would leave x.png beside the game's head and skin folders, which
    // the next check looks for.
    for (const char* name : {"../x", "..", ".", ""}) copy_skin_cache_to_game(name, game);
    EXPECT_FALSE(fs::exists(game / "zorv" / "cache" / "x.png"));
    EXPECT_FALSE(fs::exists(game / "zorv" / "x.png"));
}

// The copy goes in whole, never into the file that is there (a second name of it keeps what it
// held); a link stays and the file it ends at is replaced; another user's file and what is no file
// are left as they are.
TEST(SkinPicturesForTheGame, ReplaceWholeAndOnlyTheLaunchersOwnFiles) {
    testing::TempDir folder;
    testing::ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
    const fs::path cache = folder / "data" / "cache";
    const fs::path pictures = folder / "game" / "zorv" / "cache";
    for (const char* name : {"Alex", "Bob", "Cleo"}) {
        testing::write_file(cache / "head" / (std::string(name) + ".png"), std::string(name) + "'s head");
        testing::write_file(cache / "skin" / (std::string(name) + ".png"), std::string(name) + "'s skin");
    }
    testing::write_file(pictures / "head" / "Alex.png", "older");
    // Both names share one file, so writing into it in place would change second-name.png as well.
    fs::create_hard_link(pictures / "head" / "Alex.png", folder / "second-name.png");
    testing::write_file(folder / "shared" / "skin.png", "shared older");
    fs::create_directories(pictures / "skin");
    fs::create_symlink(folder / "shared" / "skin.png", pictures / "skin" / "Alex.png");
    testing::write_file(pictures / "head" / "Bob.png", "another user's");
    // Giving a file away needs privileges. Without them it still belongs to the current user and
    // may be replaced, so the check on it below is skipped.
    const bool others = ::lchown((pictures / "head" / "Bob.png").c_str(), 65534, 65534) == 0;
    // A FIFO with no other end open can block whoever opens it, so this also shows that the copy
    // does not hang.
    ASSERT_EQ(::mkfifo((pictures / "skin" / "Bob.png").c_str(), 0600), 0);
    fs::create_directories(pictures / "head" / "Cleo.png");

    // Cleo's head is blocked by a directory, yet her skin must arrive: one picture that cannot be
    // placed does not stop the other.
    for (const char* name : {"Alex", "Bob", "Cleo"}) copy_skin_cache_to_game(name, folder / "game");

    EXPECT_EQ(testing::read_file(pictures / "head" / "Alex.png"), "Alex's head");
    EXPECT_EQ(testing::read_file(folder / "second-name.png"), "older");
    EXPECT_TRUE(fs::is_symlink(pictures / "skin" / "Alex.png"));
    EXPECT_EQ(testing::read_file(folder / "shared" / "skin.png"), "Alex's skin");
    if (others) {
        EXPECT_EQ(testing::read_file(pictures / "head" / "Bob.png"), "another user's");
    }
    EXPECT_TRUE(fs::is_fifo(pictures / "skin" / "Bob.png"));
    EXPECT_TRUE(fs::is_directory(pictures / "head" / "Cleo.png"));
    EXPECT_EQ(testing::read_file(pictures / "skin" / "Cleo.png"), "Cleo's skin");
}

}  // namespace
}  // namespace zorv::launch
