/*
 * Exercises the settings file from writing a record as JSON to reading it back, and what start-up,
 * a save and a reset do when that file is damaged, missing, private or impossible to write. The
 * fixture points ZORV_DATA_ROOT at a temporary folder, so loading, saving, start-up and reset meet
 * at the same Config.json. The loading tests put bytes at that path, call the loader and compare
 * the result with a Config built by hand. Several also read the file afterwards, because loading
 * must leave it as it was.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/inline_commands.hpp"
#include "app/startup.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "testing/testing.hpp"

namespace zorv::config {
namespace {

using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::source_dir;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// The comparison is on the whole text, so a changed default, key order or indent has to be matched
// in default_config.json, which is read from the source tree.
TEST(ConfigJson, PrettyDefaultsMatchTheGoldenFile) {
    EXPECT_EQ(to_pretty_json(Config::defaults()), read_file(source_dir() / "tests/config/default_config.json"));
}

TEST(ConfigJson, CompactFormEscapesOnlyWhatJsonRequires) {
    Config config;
    config.gameWindowTitle = "a\"b\\c\x01 é 日本\x7F";
    const std::string compact = config.to_json().dump();
    // The expected text leaves the raw literal for \x7F because escapes are not interpreted inside
    // one; the adjacent literals join again. Only the quote, the backslash and byte 0x01 come out
    // escaped, while é, 日本 and 0x7F stay as they are.
    EXPECT_TRUE(compact.starts_with(R"({"gameWindowTitle":"a\"b\\c\u0001 é 日本)" "\x7F" R"(","memoryGb":2,"themeId":0,)"))
        << compact;
    EXPECT_TRUE(compact.ends_with(R"("backdropFootX":0.625,"backdropFootY":0.78,"lowSpec":false,"capeAccent":false,"siteScene":true,"tunedGc":true,"welcomed":false})"))
        << compact;
    // The title itself contains spaces, so the search starts at 日本, after the last of them. From
    // there on a space could only be padding between keys and values.
    EXPECT_EQ(compact.find(' ', compact.find("日本")), std::string::npos);
}

class ConfigFile : public ::testing::Test {
protected:
    // The folder comes first because the two members below use its path in their initialisers.
    // Destruction runs the other way round, so the folder is the last to go.
    TempDir root;
    ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
    std::filesystem::path file = root / "config" / "Config.json";
};

// Damage of any kind gives every default, not defaults for the damaged key only; start-up never
// touches the file.
TEST_F(ConfigFile, DamagedFileLoadsAsDefaultsAndStaysUntouched) {
    struct Row {
        const char* name;
        std::string content;
    };
    // Nearly every row has a valid themeId of 3 beside the fault. The default is 0, so a reader
    // that kept the good keys would be caught. The NUL row passes a length of 9 (two NULs and
    // seven letters) because a plain C string would end at the first NUL. The two window widths
    // lie one step outside the signed 64-bit range.
    const Row rows[] = {
        {"integer as a string", R"({"memoryGb":"4","themeId":3})"},
        {"null value", R"({"themeId":3,"language":null})"},
        {"fraction for an integer", R"({"themeId":3,"memoryGb":2.0})"},
        {"integer above 2^63-1", R"({"themeId":3,"windowWidth":9223372036854775808})"},
        {"integer below -2^63", R"({"themeId":3,"windowWidth":-9223372036854775809})"},
        {"number for a boolean", R"({"themeId":3,"fullscreen":1})"},
        {"text for a float", R"({"themeId":3,"backdropFootX":"0.5"})"},
        {"repeated key", R"({"themeId":3,"themeId":3})"},
        {"trailing text", R"({"themeId":3} x)"},
        {"trailing second object", R"({"themeId":3}{})"},
        {"array instead of object", R"([{"themeId":3}])"},
        {"not JSON", "themeId=3"},
        {"cut off", R"({"themeId":3,)"},
        {"byte order mark", "\xEF\xBB\xBF{\"themeId\":3}"},
        {"empty file", ""},
        {"NUL and garbage after the value", std::string(R"({"themeId":3})") + std::string("\0\0garbage", 9)},
        {"number beyond a double", R"({"themeId":3,"backdropFootX":1e400})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(file, row.content);
        // Taken after the write and compared at the end, the time stamp shows up a rewrite even
        // when it puts back the same bytes.
        const auto before = std::filesystem::last_write_time(file);
        EXPECT_EQ(load_config_file(), Config::defaults());
        // The same file is read again through start-up, which must reach the same record as the
        // bare loader.
        const auto core = app::load_core();
        EXPECT_EQ(*core->config.lock(), Config::defaults());
        EXPECT_EQ(read_file(file), row.content);
        EXPECT_EQ(std::filesystem::last_write_time(file), before);
        // Counts the entries of the folder: one means that no backup or temporary file was left
        // beside the damaged one.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
    }
}

// Anything in the file's place that is not a regular file is read as unreadable, at once: a FIFO
// would otherwise hold start-up in open() until some writer came.
TEST_F(ConfigFile, AFifoOrAFolderInItsPlaceGivesTheDefaultsWithoutWaiting) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::atomic<bool> loaded{false};
    // Loading runs on its own thread so that a blocked open() becomes a reported failure and not a
    // test that hangs.
    std::thread start([&] {
        EXPECT_EQ(*app::load_core()->config.lock(), Config::defaults());
        loaded = true;
    });
    if (!zorv::testing::wait_until([&] { return loaded.load(); }, std::chrono::seconds(5))) {
        ADD_FAILURE() << "start-up waited on the FIFO";
        // A non-blocking open for writing succeeds only while a reader has the FIFO open or is
        // waiting to open it. It lets that reader go on, and the close then gives it end of file,
        // so the join below can return.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // frees it
        if (writer >= 0) ::close(writer);
    }
    start.join();
    EXPECT_TRUE(std::filesystem::is_fifo(file)) << "start-up never writes the file";

    // The folder needs the same name, so the FIFO has to go first.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(load_config_file(), Config::defaults());
}

TEST_F(ConfigFile, ReadableFileKeepsItsKeys) {
    struct Row {
        const char* name;
        std::string content;
        std::function<void(Config&)> expected;  // applied to the defaults
    };
    // Reading and repairing are separate steps: 99 is read as an integer and then becomes 8, and
    // -3 becomes 1. Floats may be written as whole numbers, so 1 and -0 are accepted and then
    // pulled to 0.95 and 0.05. A number too large for a double gives the default of that key.
    const Row rows[] = {
        {"partial, sanitised", R"({"memoryGb":99,"language":"ja_jp","welcomed":true})",
         [](Config& c) { c.memoryGb = 8; c.language = "ja_jp"; c.welcomed = true; }},
        {"negative integer read then repaired", R"({"memoryGb":-3,"glassStrength":-1})",
         [](Config& c) { c.memoryGb = 1; c.glassStrength = 0; }},
        {"unknown keys skipped", R"({"future":{"x":[1,2]},"themeId":4,"old":null})", [](Config& c) { c.themeId = 4; }},
        {"invalid UTF-8 in a string", "{\"gameWindowTitle\":\"Zorv\xFF\"}",
         [](Config& c) { c.gameWindowTitle = "Zorv\uFFFD"; }},
        {"whole numbers for the floats", R"({"backdropFootX":1,"backdropFootY":-0})",
         [](Config& c) { c.backdropFootX = 0.95; c.backdropFootY = 0.05; }},
        {"huge float is not finite", R"({"backdropFootX":1e999})", [](Config&) {}},
        {"white space around", " \r\n\t{\"themeId\":2}\n\n", [](Config& c) { c.themeId = 2; }},
        {"empty object", "{}", [](Config&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(file, row.content);
        Config expected;
        row.expected(expected);
        EXPECT_EQ(load_config_file(), expected);
        // The repair happens in memory only: the first row still has 99 on disk after it was
        // loaded as 8.
        EXPECT_EQ(read_file(file), row.content);
    }
}

TEST_F(ConfigFile, MissingFileGivesDefaultsAndIsNotCreated) {
    EXPECT_EQ(load_config_file(), Config::defaults());
    (void)app::load_core();
    // Looks for the folder and not just the file, since start-up must not create even that.
    EXPECT_FALSE(std::filesystem::exists(root / "config"));
}

// The values chosen are already within their limits. Otherwise the repair on loading would change
// them and the two records would differ.
TEST_F(ConfigFile, SavedFileReadsBackAsTheSameRecord) {
    Config config;
    config.gameWindowTitle = "Zorv \"PvP\" \\ 日本";
    config.memoryGb = 6;
    config.gameRoot = "/srv/games";
    config.backdropFootX = 0.1 + 0.2;  // needs all 17 digits to read back
    config.windowWidth = 1920;
    config.windowHeight = 1080;
    config.welcomed = true;
    ASSERT_TRUE(save_config_file(config).has_value());
    EXPECT_EQ(read_file(file), to_pretty_json(config));
    EXPECT_EQ(load_config_file(), config);
}

// The player made the settings private: a save keeps them so.
TEST_F(ConfigFile, ASavedFileKeepsItsPrivateMode) {
    // The first save creates the file, so that the chmod below has something to act on before the
    // second save replaces it.
    ASSERT_TRUE(save_config_file(Config::defaults()).has_value());
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    Config changed;
    changed.memoryGb = 4;
    ASSERT_TRUE(save_config_file(changed).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(load_config_file(), changed);

    // Damaged, it is kept aside and the fresh file that follows it is private too.
    write_file(file, "{\"memoryGb\": 3,");
    // Sets the mode again after the rewrite, so the check below does not depend on how write_file
    // treats it.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(save_config_file(changed).has_value());
    std::vector<std::filesystem::path> kept;
    // The test does not fix the name of the kept copy; it takes whatever lies beside Config.json
    // and requires exactly one such entry.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path() != file) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), "{\"memoryGb\": 3,");
    for (const auto& path : {file, kept[0]}) {
        SCOPED_TRACE(path.filename().string());
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(load_config_file(), changed);
}

TEST_F(ConfigFile, ReaderNamesTheMistypedKey) {
    // The valid language comes first, so the error has to name the key at fault and not simply the
    // first one.
    const auto refused = parse_config(R"({"language":"en_us","memoryGb":"4"})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ConfigErrorKind::wrong_type);
    EXPECT_EQ(refused.error().key, "memoryGb");
    EXPECT_EQ(parse_config(R"({"a":1,"a":2})").error().kind, ConfigErrorKind::duplicate_key);
    // An array is well-formed JSON and is refused for its shape, whereas a second object after the
    // first makes the whole text invalid.
    EXPECT_EQ(parse_config("[]").error().kind, ConfigErrorKind::not_object);
    EXPECT_EQ(parse_config("{} {}").error().kind, ConfigErrorKind::invalid_json);
}

TEST_F(ConfigFile, ResetKeepsFolderChannelsLanguageAndFirstRunMark) {
    Config stored;
    stored.language = "ja_jp";
    stored.welcomed = true;
    stored.memoryGb = 6;
    stored.gameRoot = "/srv/games";
    stored.gameChannel = "beta";
    stored.launcherChannel = "beta";
    stored.themeId = 5;
    stored.lowSpec = true;
    // The record goes straight into the core and no file exists yet, so the file read at the end
    // can only come from the reset.
    Core core(stored, {});

    const auto reset = app::reset_settings(core);
    ASSERT_TRUE(reset.has_value());
    // Memory 6, theme 5 and lowSpec are left out on purpose: they must fall back to their
    // defaults.
    Config expected;
    expected.language = "ja_jp";
    expected.welcomed = true;
    expected.gameRoot = "/srv/games";
    expected.gameChannel = "beta";
    expected.launcherChannel = "beta";
    EXPECT_EQ(*reset, expected);
    EXPECT_EQ(*core.config.lock(), expected);
    EXPECT_EQ(read_file(file), to_pretty_json(expected));
}

TEST_F(ConfigFile, FailedResetKeepsTheStoredRecord) {
    // A regular file under the folder's name makes it impossible to create Config.json below it,
    // so the save must fail.
    write_file(root / "config", "a file where the folder should be");
    Config stored;
    stored.memoryGb = 6;
    Core core(stored, {});

    const auto reset = app::reset_settings(core);
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error().code, "config.saveFailed");
    ASSERT_TRUE(reset.error().detail.has_value());
    EXPECT_NE(reset.error().detail->find("os error"), std::string::npos);
    // The record in memory may change only once the save has succeeded; otherwise this would show
    // the default of 2.
    EXPECT_EQ(core.config.lock()->memoryGb, 6);
    EXPECT_EQ(read_file(root / "config"), "a file where the folder should be");
}

}  // namespace
}  // namespace zorv::config
