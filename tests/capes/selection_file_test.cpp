/*
 * Checks the properties file that records which cape each player wears, from single lines up to
 * whole rewrites. write_cape_selection escapes a value and puts it under the player's UUID, and
 * read_cape_selection finds and unescapes it again. The file also holds lines of other owners, so
 * much of the testing is about what a write must leave alone. game_selection_value and
 * selection_to_key translate between cape keys and the values in the file. Tests that touch the
 * disk use a TempDir of their own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "capes/game_file.hpp"
#include "testing/testing.hpp"

namespace zorv::capes {
namespace {

using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::write_file;

constexpr std::string_view steve_id = "5627dd98-e6be-3c21-b8a8-e92344183641";

// The key ends at the first unescaped '=', ':' or white space. White space around the separator is
// skipped, but spaces at the end of the value belong to it.
TEST(SelectionFile, LinesAreReadByThePropertiesRules) {
    using Entry = std::optional<std::pair<std::string, std::string>>;
    // The outer optional tells a line without an entry, blank or comment, from an entry whose key
    // or value is empty: "=v" is an entry with an empty key.
    const auto entry = [](std::string key, std::string value) { return Entry(std::pair{std::move(key), std::move(value)}); };
    const struct {
        std::string_view line;
        Entry expected;
    } cases[] = {
        {"", std::nullopt},
        {"   \t", std::nullopt},
        {"# comment=x", std::nullopt},
        {"  ! also a comment", std::nullopt},
        {"a=b", entry("a", "b")},
        {"  a  =  none", entry("a", "none")},
        {"a none", entry("a", "none")},
        {"a:none", entry("a", "none")},
        {"a \t: none", entry("a", "none")},
        {"a=none  ", entry("a", "none  ")},
        {"key", entry("key", "")},
        {"=v", entry("", "v")},
        {"a\\ b\\:c\\=d=e", entry("a b:c=d", "e")},
        {"x\\u002Eselected=1", entry("x.selected", "1")},
        {"k=\\u41", entry("k", "A")},
        {"k=\\uZZZZrest", entry("k", "rest")},
        {"k=\\uD800x", entry("k", "x")},
        {"k=a\\", entry("k", "a")},
        {"k=\\t\\n\\q\\\\", entry("k", "\t\nq\\")},
        {"k=library\\:abc", entry("k", "library:abc")},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_properties_line(c.line), c.expected) << c.line;
}

TEST(SelectionFile, ValuesAreEscapedAndReadBack) {
    const struct {
        std::string value, written;
    } cases[] = {
        {"none", "none"},
        {"library:0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d", "library\\:0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d"},
        {"a#b!c=d\\e f", "a\\#b\\!c\\=d\\\\e f"},
        {"caf\xC3\xA9\x01\x7F", "caf\\u00E9\\u0001\\u007F"},
    };
    for (const auto& c : cases) {
        // A new folder for each row means the file starts out missing, so the written line must be
        // its entire content.
        TempDir root;
        EXPECT_EQ(escape_property_value(c.value), c.written);
        ASSERT_TRUE(write_cape_selection(root.path(), steve_id, c.value));
        EXPECT_EQ(read_file(cape_selections_path(root.path())), std::string(steve_id) + ".selected=" + c.written + "\n");
        EXPECT_EQ(read_cape_selection(root.path(), steve_id), c.value);
    }
}

TEST(SelectionFile, RewriteKeepsEveryOtherLineByteForByte) {
    TempDir root;
    const std::string other = "6ab43178-89fd-4905-97f6-0f67d9d76fd9";
    // Three lines here belong to the player: two spellings of ".selected" and one
    // ".local.selected" whose first dot is an escape. A match must therefore be made on the parsed
    // key, not on the raw text. The bytes E9, FF and FE are not valid UTF-8 and must survive
    // untouched.
    const std::string foreign = "# game settings\r\n"
                                "\r\n"
                                "" + std::string(steve_id) + ".selected=builtin\\:old\r\n"
                                "latin1.name=caf\xE9 and \xFF\xFE raw\n"
                                "" + other + ".selected=none\n"
                                "  " + std::string(steve_id) + "\\u002Elocal.selected = x\n"
                                "" + std::string(steve_id) + ".selected:second\n"
                                "trailing=space  \n"
                                "no-newline-at-end=1";
    write_file(cape_selections_path(root.path()), foreign);
    EXPECT_EQ(read_cape_selection(root.path(), steve_id), "builtin:old");  // the first of two
    ASSERT_TRUE(write_cape_selection(root.path(), steve_id, "builtin:zorv/cosmetics/cape/flag/japan.png"));
    // The player's three lines are gone and one new line stands at the end. Line ends are written
    // as a plain newline, and the last line, which had none, gets one so that the new entry does
    // not run into it.
    EXPECT_EQ(read_file(cape_selections_path(root.path())),
              "# game settings\n"
              "\n"
              "latin1.name=caf\xE9 and \xFF\xFE raw\n" +
                  other + ".selected=none\n"
                          "trailing=space  \n"
                          "no-newline-at-end=1\n" +
                  std::string(steve_id) + ".selected=builtin\\:zorv/cosmetics/cape/flag/japan.png\n");
    EXPECT_EQ(read_cape_selection(root.path(), other), "none");
}

TEST(SelectionFile, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir root;
    // A folder where the file should be: not missing, yet unreadable.
    std::filesystem::create_directories(cape_selections_path(root.path()));
    // An unreadable file gives no value, while a missing one, tested below, gives an empty string.
    // The difference matters to a write: it may start a new file from nothing, but doing so after
    // a failed read would lose the other entries.
    EXPECT_FALSE(read_properties_file(root.path()));
    EXPECT_FALSE(write_cape_selection(root.path(), steve_id, "none"));
    EXPECT_TRUE(std::filesystem::is_directory(cape_selections_path(root.path())));
    EXPECT_EQ(read_cape_selection(root.path(), steve_id), std::nullopt);

    TempDir fresh;
    EXPECT_EQ(read_properties_file(fresh.path()), std::string());
}

// Each write reads the file, changes it and stores it whole. If two of them overlapped, the later
// one would store a copy that lacks the other's entry.
TEST(SelectionFile, ConcurrentWearsLoseNoEntry) {
    TempDir root;
    std::vector<std::string> uuids;
    // The padding keeps the last group at twelve digits: 7 becomes "07" behind the ten zeros.
    for (int i = 0; i < 16; ++i) uuids.push_back("00000000-0000-4000-8000-0000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    std::vector<std::thread> threads;
    for (const auto& uuid : uuids)
        threads.emplace_back([&root, uuid] { ASSERT_TRUE(write_cape_selection(root.path(), uuid, "none")); });
    // The threads hold a reference to root, so they must end before it goes, and before the
    // results are read.
    for (auto& thread : threads) thread.join();
    for (const auto& uuid : uuids) EXPECT_EQ(read_cape_selection(root.path(), uuid), "none") << uuid;
}

TEST(SelectionFile, KeysAndValuesTranslate) {
    const struct {
        std::string_view key, value;
    } forward[] = {
        {"none", "none"},
        {"follow", "official"},
        {"official:abc", "owned-official:abc"},
        {"custom:abc", "library:abc"},
        {"builtin:zorv/cosmetics/cape/flag/japan.png", "builtin:zorv/cosmetics/cape/flag/japan.png"},
        {"animated:abc", "animated:abc"},
        {"granted:abc", "granted:abc"},
    };
    for (const auto& c : forward) EXPECT_EQ(game_selection_value(c.key), c.value) << c.key;

    // One has an active cape and the other has none. A null pointer in the table is a third case:
    // the official capes are not known.
    const OfficialCapes active{{}, "11111111-2222-3333-4444-555555555555"};
    const OfficialCapes none_active{};
    using V = std::optional<std::string>;
    // Built-in and "none" values need no knowledge of the official capes. Values that name no
    // usable key, such as "library:abc" or a missing one, fall back to the active official cape,
    // to "follow" when there is none, and to "none" when the official capes are unknown.
    const struct {
        V value;
        const OfficialCapes* official;
        std::string_view key;
    } back[] = {
        {"builtin:zorv/cosmetics/cape/x.png", nullptr, "builtin:zorv/cosmetics/cape/x.png"},
        {"builtin:", nullptr, "builtin:"},
        {"owned-official:abc", &active, "official:abc"},
        {"owned-official:abc", nullptr, "none"},
        {"none", &active, "none"},
        {"official", nullptr, "none"},
        {"library:abc", nullptr, "none"},
        {std::nullopt, nullptr, "none"},
        {"official", &active, "official:11111111-2222-3333-4444-555555555555"},
        {"library:abc", &active, "official:11111111-2222-3333-4444-555555555555"},
        {"animated:abc", &none_active, "follow"},
        {std::nullopt, &none_active, "follow"},
        {"other", &none_active, "follow"},
    };
    for (const auto& c : back) EXPECT_EQ(selection_to_key(c.value, c.official), c.key) << c.value.value_or("(none)");
}

}  // namespace
}  // namespace zorv::capes
