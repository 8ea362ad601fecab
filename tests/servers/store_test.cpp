#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "servers/store.hpp"
#include "testing/testing.hpp"

namespace zorv::servers {
namespace {

using namespace std::string_literals;

using testing::read_file;
using testing::source_dir;
using testing::TempDir;
using testing::write_file;

std::string fixture(std::string_view name) {
    return read_file(source_dir() / "tests" / "fixtures" / "servers" / std::string(name));
}

// The JDK's own reader (DataInputStream.readUTF) dumping each file, all in one run of the JVM;
// none when no JDK is here.
std::optional<std::vector<std::string>> jdk_dumps(const std::vector<std::filesystem::path>& files) {
    std::string command = "java " + (source_dir() / "tests" / "tools" / "ServersDatTool.java").string() + " dump";
    for (const auto& file : files) command += " '" + file.string() + "'";
    command += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, got);
    const int status = ::pclose(pipe.release());
    if (WEXITSTATUS(status) == 127) return std::nullopt;
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> dumps;
    for (std::size_t start = 0;;) {
        const std::size_t end = out.find('\f', start);
        dumps.push_back(out.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return dumps;
}

bool have_java() { return std::system("java -version >/dev/null 2>&1") == 0; }

class ServersDat : public ::testing::Test {
protected:
    void put(std::string_view name) { write_file(file(), fixture(name)); }
    [[nodiscard]] std::filesystem::path file() const { return servers_dat_path(root_.path()); }
    [[nodiscard]] std::vector<std::string> addresses() const {
        std::vector<std::string> out;
        for (const auto& entry : load_server_list(root_.path())) out.push_back(entry.address);
        return out;
    }
    TempDir root_;
};

// The game's own files: every tag, string bytes included, comes back exactly when the launcher
// writes the list unchanged; only the "servers" List moves to the end of the root.
TEST_F(ServersDat, AnUnchangedListIsWrittenBackByteForByte) {
    for (const char* name : {"plain.dat", "unicode.dat", "empty-list.dat"}) {
        SCOPED_TRACE(name);
        put(name);
        const std::string before = read_file(file());
        ASSERT_TRUE(write_servers_dat(root_.path(), servers_list_tag(read_servers_dat(root_.path()))));
        EXPECT_EQ(read_file(file()), before);
    }
    put("extra-root.dat");
    const auto root = read_servers_dat(root_.path());
    ASSERT_TRUE(write_servers_dat(root_.path(), servers_list_tag(root)));
    const auto again = read_servers_dat(root_.path());
    const auto& entries = std::get<NbtCompound>(again.value).entries;
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"version", "meta", "ids", "weights", "scale", "ints", "blob", "after",
                                              "servers"}));
    // The NaN patterns and every other value are equal bit for bit.
    for (const auto& entry : std::get<NbtCompound>(root.value).entries)
        EXPECT_EQ(*nbt_compound_get(again, entry.name), entry.value) << entry.name;
}

// An empty list is written as the game writes its own: a list of compounds (id 10), unless the
// file read had another id for it, which is kept.
TEST_F(ServersDat, AnEmptyListIsAListOfCompounds) {
    const auto list_id = [&] {
        const std::string bytes = read_file(file());
        const auto at = bytes.find("\x09\x00\x07servers"s);
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos ? -1 : static_cast<int>(static_cast<unsigned char>(bytes[at + 10]));
    };
    ASSERT_TRUE(add_server(root_.path(), "A", "a.example.test"));
    ASSERT_TRUE(remove_server(root_.path(), "a.example.test"));
    EXPECT_EQ(list_id(), 10);
    ASSERT_TRUE(reorder_servers(root_.path(), {}));
    EXPECT_EQ(list_id(), 10);
    std::filesystem::remove(file());
    ASSERT_TRUE(reorder_servers(root_.path(), {}));
    EXPECT_EQ(list_id(), 10);
    put("empty-list.dat");  // an empty list of id 0
    ASSERT_TRUE(reorder_servers(root_.path(), {}));
    EXPECT_EQ(list_id(), 0);
}

TEST_F(ServersDat, ReadsTheGamesEntries) {
    put("plain.dat");
    const auto entries = load_server_list(root_.path());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (ServerEntry{"ZorvCraft", "play.example.test", std::nullopt}));
    EXPECT_EQ(entries[1].name, "Icon server");
    ASSERT_TRUE(entries[1].icon);
    EXPECT_TRUE(entries[1].icon->starts_with("data:image/png;base64,iVBORw0KGgo"));

    put("unicode.dat");
    std::vector<std::string> names;
    for (const auto& entry : load_server_list(root_.path())) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8",
                                              "Emoji \xF0\x9F\x98\x80 here", std::string("Nul\0name", 8)}));

    put("deep.dat");  // nested 64 levels: still read
    EXPECT_EQ(load_server_list(root_.path()).size(), 1u);

    put("dupes.dat");  // the first of two lists; a spaced ip trimmed; a blank one and an Int ip left out
    EXPECT_EQ(load_server_list(root_.path()), (std::vector<ServerEntry>{{"Spaced", "host.example.test", std::nullopt}}));
}

// A change by the launcher leaves a file the game's reader takes, with the other servers' names
// (emoji and NUL among them) and the unknown tags unchanged.
TEST_F(ServersDat, TheJdkReaderAcceptsEveryChangeAndSeesTheRestUnchanged) {
    if (!have_java()) GTEST_SKIP() << "no java on this machine: the JDK oracle needs it";
    // Each state of the file is kept, and the JDK reads them all at the end.
    std::vector<std::filesystem::path> states;
    const auto keep = [&] {
        states.push_back(root_ / ("state-" + std::to_string(states.size()) + ".dat"));
        std::filesystem::copy_file(file(), states.back());
    };
    put("unicode.dat");
    keep();
    ASSERT_TRUE(add_server(root_.path(), "New \xF0\x9F\x98\x80\x01 one", "new.example.test"));
    keep();
    put("extra-root.dat");
    ASSERT_TRUE(reorder_servers(root_.path(), {"b.example.test"}));
    keep();
    ASSERT_TRUE(remove_server(root_.path(), "A.EXAMPLE.TEST"));
    keep();
    const auto dumps = jdk_dumps(states);
    ASSERT_TRUE(dumps.has_value());
    ASSERT_EQ(dumps->size(), states.size()) << dumps->back();
    const std::string& before = (*dumps)[0];
    const std::string& after = (*dumps)[1];
    const std::string& reordered = (*dumps)[2];
    const std::string& removed = (*dumps)[3];

    const std::string tail = "    {\n      \"name\": string \"New \\ud83d\\ude00 one\"\n      \"ip\": string \"new.example.test\"\n    }\n  ]\n}";
    ASSERT_TRUE(after.ends_with(tail)) << after;
    // Up to the new server the dump is the old one.
    EXPECT_EQ(after.substr(0, before.size() - 5), before.substr(0, before.size() - 5));

    EXPECT_LT(reordered.find("b.example.test"), reordered.find("a.example.test"));
    EXPECT_NE(reordered.find("\"lastSeen\": long 1234567890123"), std::string::npos);
    EXPECT_NE(reordered.find("double 0x7ff8000000000001"), std::string::npos);
    EXPECT_NE(reordered.find("\"owner\": string \"\\ud83d\\ude80 rocket\""), std::string::npos);
    EXPECT_EQ(removed.find("a.example.test"), std::string::npos);
    EXPECT_NE(removed.find("b.example.test"), std::string::npos);
}

TEST_F(ServersDat, StringsAreModifiedUtf8CutOnACharacterBoundary) {
    struct Row {
        std::string utf8;
        std::string stored;
        std::string read_back;
    };
    const Row rows[] = {
        {std::string("A\0B", 3), "A\xC0\x80" "B", std::string("A\0B", 3)},
        {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
        {"\xC3\xA9\xE4\xB8\xAD", "\xC3\xA9\xE4\xB8\xAD", "\xC3\xA9\xE4\xB8\xAD"},
        {"bad\xFF", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(nbt_string(row.utf8).bytes, row.stored);
        EXPECT_EQ(nbt_text(NbtString{row.stored}), row.read_back);
    }
    // 21,845 three-byte characters fill 65,535 bytes; a 4-byte one after them does not fit whole.
    std::string long_text;
    for (int i = 0; i < 21845; ++i) long_text += "\xE4\xB8\xAD";
    EXPECT_EQ(nbt_string(long_text + "x").bytes.size(), 65535u);
    EXPECT_EQ(nbt_string("a" + long_text).bytes.size(), 65533u);  // the last character left out whole
    // Lone surrogates and cut sequences read as U+FFFD; plain 4-byte UTF-8 from other tools reads too.
    EXPECT_EQ(nbt_text(NbtString{"\xED\xA0\xBDx\xED\xB8\x80\xE4\xB8"}), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(nbt_text(NbtString{"\xF0\x9F\x98\x80"}), "\xF0\x9F\x98\x80");
}

TEST_F(ServersDat, DamagedFilesReadAsEmptyAndAreNeverReplaced) {
    struct Row {
        std::string name;
        std::string bytes;
        std::string cause;  // the refusal's detail
    };
    const std::string plain = fixture("plain.dat");
    std::string negative = plain;  // the list's count as -1
    negative[14] = negative[15] = negative[16] = negative[17] = '\xFF';
    std::string huge = plain;  // the list's count as file size + 1
    const auto size = static_cast<std::uint32_t>(plain.size() + 1);
    huge[14] = static_cast<char>(size >> 24), huge[15] = static_cast<char>(size >> 16);
    huge[16] = static_cast<char>(size >> 8), huge[17] = static_cast<char>(size);
    std::string max_count = plain;
    max_count[14] = '\x7F', max_count[15] = max_count[16] = max_count[17] = '\xFF';
    const std::string not_nbt = "servers.dat does not read as NBT";
    const Row rows[] = {
        {"gzip", fixture("gz.dat"), "servers.dat is compressed"},
        {"deeper than 64", fixture("deep-65.dat"), not_nbt},
        {"count -1", negative, not_nbt},
        {"count over the file's size", huge, not_nbt},
        {"count 2^31-1", max_count, not_nbt},
        {"list of id 0 with one element", "\x0A\0\0\x09\0\x07servers\0\0\0\0\x01\0"s, not_nbt},
        {"tag id 13", "\x0A\0\0\x0D\0\x01x\0"s, not_nbt},
        {"not a compound", "\x08\0\0"s, not_nbt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(file(), row.bytes);
        EXPECT_TRUE(load_server_list(root_.path()).empty());
        EXPECT_EQ(add_server(root_.path(), "x", "x.example.test"),
                  std::unexpected(app_error_with_detail("server.saveFailed", row.cause)));
        EXPECT_EQ(reorder_servers(root_.path(), {}),
                  std::unexpected(app_error_with_detail("server.saveFailed", row.cause)));
        EXPECT_EQ(remove_server(root_.path(), "play.example.test"), std::unexpected(app_error("server.gone")));
        EXPECT_EQ(read_file(file()), row.bytes);
    }
    // A file that can't be read at all is refused with the read's own error, as every store words it.
    std::filesystem::remove(file());
    std::filesystem::create_symlink("servers.dat", file());
    EXPECT_EQ(add_server(root_.path(), "x", "x.example.test"),
              std::unexpected(app_error_from_io("server.saveFailed",
                                                std::make_error_code(std::errc::too_many_symbolic_link_levels))));
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    // A folder in its place is named, for the player to remove.
    EXPECT_EQ(add_server(root_.path(), "x", "x.example.test"),
              std::unexpected(app_error_with_string("store.folder", file().string())));
    std::filesystem::remove(file());
    // Every proper prefix of a good file reads as empty, without a crash.
    for (std::size_t length = 0; length < plain.size(); ++length)
        ASSERT_FALSE(read_nbt_root(std::string_view(plain).substr(0, length))) << length;
    // A missing file or an empty one is a list with nothing in it yet.
    std::filesystem::remove(file());
    EXPECT_EQ(add_server(root_.path(), "", "a.example.test")->size(), 1u);
    write_file(file(), "");
    EXPECT_EQ(add_server(root_.path(), "", "a.example.test")->size(), 1u);
}

TEST_F(ServersDat, NeverWritesAListOfMixedKinds) {
    // "servers" holding a String: adding a Compound to it would make a List no reader takes.
    const std::string odd = "\x0A\0\0\x09\0\x07servers\x08\0\0\0\x01\0\x02hi\0"s;
    write_file(file(), odd);
    EXPECT_EQ(add_server(root_.path(), "x", "x.example.test"),
              std::unexpected(app_error_with_detail("server.saveFailed", "servers list holds non-server entries")));
    EXPECT_EQ(read_file(file()), odd);
    EXPECT_TRUE(reorder_servers(root_.path(), {"x"}));  // the same kinds as before: written
    EXPECT_EQ(read_file(file()), odd);
}

TEST_F(ServersDat, ListChangesFollowTheirRules) {
    put("plain.dat");
    // Cleaned address and name; ASCII case and the same host without its port.
    const auto added = add_server(root_.path(), std::string("\x01  Nice\tname\x7F  ") + std::string(70, 'n'),
                                  "  Other.Example.Test.. ");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->back(), (ServerEntry{"Nicename  " + std::string(54, 'n'), "Other.Example.Test", std::nullopt}));
    EXPECT_EQ(add_server(root_.path(), "x", "OTHER.example.test"), std::unexpected(app_error("server.exists")));
    EXPECT_EQ(add_server(root_.path(), "\x01 \x02", "icon.example.test")->back().name, "Minecraft Server");
    EXPECT_EQ(add_server(root_.path(), "x", "a b"), std::unexpected(app_error("server.badAddress")));

    EXPECT_EQ(addresses(), (std::vector<std::string>{"play.example.test", "icon.example.test:25570", "127.0.0.1",
                                                    "Other.Example.Test", "icon.example.test"}));
    ASSERT_TRUE(reorder_servers(root_.path(), {"icon.example.test", " PLAY.example.test ", "nowhere"}));
    EXPECT_EQ(addresses(), (std::vector<std::string>{"icon.example.test", "play.example.test", "icon.example.test:25570",
                                                    "127.0.0.1", "Other.Example.Test"}));
    ASSERT_TRUE(remove_server(root_.path(), " other.example.test "));
    EXPECT_EQ(remove_server(root_.path(), "other.example.test"), std::unexpected(app_error("server.gone")));
    // The game's extra key of a server stays through every change.
    EXPECT_NE(read_file(file()).find("acceptTextures"), std::string::npos);
}

TEST_F(ServersDat, AFailedWriteKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    put("plain.dat");
    const std::string before = read_file(file());
    ::chmod(file().parent_path().c_str(), 0500);
    const auto result = add_server(root_.path(), "x", "x.example.test");
    ::chmod(file().parent_path().c_str(), 0700);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "server.saveFailed");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(ServersDat, IconsAndNamesOfOtherKinds) {
    const auto element = [](std::vector<NbtEntry> entries) { return NbtTag{NbtCompound{std::move(entries)}}; };
    const auto str = [](std::string text) { return NbtTag{NbtString{std::move(text)}}; };
    struct Row {
        const char* what;
        NbtTag element;
        std::optional<ServerEntry> entry;
    };
    const Row rows[] = {
        {"icon with a dash", element({{"ip", str("h")}, {"icon", str("ab-c")}}), ServerEntry{"Minecraft Server", "h", std::nullopt}},
        {"icon with line ends", element({{"ip", str("h")}, {"icon", str("ab\r\ncd")}}),
         ServerEntry{"Minecraft Server", "h", "data:image/png;base64,abcd"}},
        {"icon of 199,999 bytes", element({{"ip", str("h")}, {"icon", str(std::string(199999, 'A'))}}),
         ServerEntry{"Minecraft Server", "h", "data:image/png;base64," + std::string(199999, 'A')}},
        {"icon of 200,000 bytes", element({{"ip", str("h")}, {"icon", str(std::string(200000, 'A'))}}),
         ServerEntry{"Minecraft Server", "h", std::nullopt}},
        {"name of another kind", element({{"name", NbtTag{std::int32_t{5}}}, {"ip", str("h")}}),
         ServerEntry{"Minecraft Server", "h", std::nullopt}},
        {"empty name kept", element({{"name", str("")}, {"ip", str("h")}}), ServerEntry{"", "h", std::nullopt}},
        {"blank ip", element({{"ip", str(" \t")}}), std::nullopt},
        {"not a compound", str("h"), std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(server_entry(row.element), row.entry) << row.what;
}

TEST_F(ServersDat, EveryKindIsWrittenAsItWasRead) {
    // A String of 70,000 bytes (another tool's) is cut to 65,535 without splitting a character.
    NbtCompound root;
    std::string long_text(69998, 'a');
    long_text.insert(65534, "\xC3\xA9");
    root.entries.push_back({"long", NbtTag{NbtString{long_text}}});
    root.entries.push_back({"empty", NbtTag{NbtList{0, {}}}});
    root.entries.push_back({"floats", NbtTag{NbtList{5, {NbtTag{NbtFloat{0x7FC00001}}, NbtTag{NbtFloat{0xFF800000}}}}}});
    const auto bytes = write_nbt_root(NbtTag{root});
    ASSERT_TRUE(bytes);
    const auto read = read_nbt_root(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<NbtString>(nbt_compound_get(*read, "long")->value).bytes, long_text.substr(0, 65534));
    EXPECT_EQ(*nbt_compound_get(*read, "empty"), (NbtTag{NbtList{0, {}}}));
    EXPECT_EQ(*nbt_compound_get(*read, "floats"), root.entries[2].value);
}

}  // namespace
}  // namespace zorv::servers
