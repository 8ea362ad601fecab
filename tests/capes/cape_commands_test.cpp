// The cape commands through the real table and dispatcher, against the fake online service, cape
// service, official capes and texture service over 127.0.0.1.

#include <gtest/gtest.h>

#include <zip.h>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "capes/game_file.hpp"
#include "capes/online/session.hpp"
#include "capes/view.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "net/net.hpp"
#include "os/user_folders.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"
#include "text/hash.hpp"

namespace zorv::capes {
namespace {

using nlohmann::json;
using zorv::fakes::FaultRule;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

constexpr std::string_view steve_uuid = "5627dd98-e6be-3c21-b8a8-e92344183641";
// The offline UUID of "Alex".
const std::string official_id = "cccccccc-1111-4111-8111-111111111111", other_official = "dddddddd-1111-4111-8111-111111111111";
const std::string custom_a = "aaaaaaaa-1111-4111-8111-111111111111", custom_b = "bbbbbbbb-1111-4111-8111-111111111111";
const std::string granted_id = "eeeeeeee-1111-4111-8111-111111111111";
const std::string slot_1 = "f1111111-1111-4111-8111-111111111111", slot_2 = "f2222222-1111-4111-8111-111111111111";
// The part after the prefix is a path below assets/minecraft/ in the client jar; SetUp stores a
// picture at exactly that place.
const std::string japan = "builtin:zorv/cosmetics/cape/flag/japan.png";

// A PNG header with the given size; the fake reads only the signature and IHDR.
std::string png(std::uint32_t width, std::uint32_t height, char fill = 'p') {
    // Gives 49 bytes in all. Different fill letters give pictures of the same size with different
    // hashes, which is how the tests tell one cape from another.
    std::string out = "\x89PNG\r\n\x1a\n";
    // The length is passed because the text begins with zero bytes, at which a plain C string
    // would end.
    out += std::string("\0\0\0\x0dIHDR", 8);
    // Width and height are written with the high byte first, as PNG wants: 128 becomes 00 00 00
    // 80. They land at offsets 16 and 20 of the file.
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    // Eight bits per channel, colour type 6 (RGBA) and three zero bytes end the header. The four
    // letters only fill the place of the checksum, so a full PNG decoder would reject this
    // picture.
    out += std::string("\x08\x06\0\0\0", 5) + "crc!";
    out += std::string(16, fill);
    return out;
}

// ASSERT returns from this helper alone; the calling test goes on with the failure recorded.
void write_jar(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    // ZIP_TRUNCATE drops the entries of an archive already at this path, so a second call replaces
    // the jar instead of adding to it.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        // With a last argument of 0 libzip neither copies nor frees the bytes. They are read when
        // zip_close writes the archive, so the entries must live until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Each test gets its own folder, fake services, Core and dispatcher. Tests set the service side up
// with control, act through value, error or code, and then look at the view, at the service's own
// state and at the requests that arrived.
class CapeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {"session", "online", "capes"}});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        // The fake session service is told the same token that the account store below holds for
        // Steve.
        control("session/accounts", json::array({{{"name", "Steve"}, {"uuid", steve_uuid}, {"accessToken", "steve-token"}}}));
        join.emplace("ZORV_JOIN_URL", fake->http_origin() + "/session/minecraft/join");
        // The WebSocket address is asked of the fake, as it can't be built from the HTTP origin
        // here.
        online.emplace("ZORV_ONLINE_URL", get("/_control/online")["ws"].get<std::string>());
        texture.emplace("ZORV_TEXTURE_URL", fake->http_origin() + "/capes-textures");
        accounts::AccountStore store;
        // The id is in capitals without dashes, while the services use steve_uuid, the dashed
        // lower-case form. The tests pass only if the program turns one into the other.
        store.accounts.push_back({.name = "Steve", .uuid = "5627DD98E6BE3C21B8A8E92344183641", .refresh_token = "r",
                                  .access_token = "steve-token", .kind = accounts::AccountKind::microsoft});
        store.accounts.push_back({.name = "Alex", .uuid = "0", .kind = accounts::AccountKind::offline});
        store.current_name = "Steve";
        core = std::make_shared<Core>(config::Config{}, std::move(store));
        // Needs Core to exist already, so it comes after the account store and the addresses are
        // in place.
        dispatcher.emplace(commands::command_table(), app::CommandContext{core, host});
        // 4,194,304 bytes are exactly 4 MiB, so the two big entries lie on the picture limit and
        // one byte above it.
        write_jar(root / "game" / "minecraft" / "ZorvClient_special.jar",
                  {{"assets/minecraft/zorv/cosmetics/cape/flag/japan.png", png(64, 32, 'j')},
                   {"assets/minecraft/zorv/cosmetics/cape/big/exact.png", std::string(4'194'304, 'e')},
                   {"assets/minecraft/zorv/cosmetics/cape/big/over.png", std::string(4'194'305, 'o')}});
    }
    // Runs before the members are destroyed, so the session is closed while the fake service still
    // answers.
    void TearDown() override { close_online_session(core->online_sessions); }

    // A failed request gives null and an unreadable body gives a discarded value, so neither
    // throws here. The status is not looked at.
    json get(const std::string& path) const {
        net::Request request;
        request.url = *net::parse_url(fake->http_origin() + path);
        const auto answer = net::http_client().send(request);
        return answer ? json::parse(answer->body, nullptr, false) : json();
    }
    // Requests to the control addresses don't show up in the fake's request log: tests call this
    // and afterwards still expect the log to be empty. The assertion ends only this helper, not
    // the test.
    void control(const std::string& path, const json& body) const {
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(fake->http_origin() + "/_control/" + path);
        request.body = net::json_body(body);
        const auto answer = net::http_client().send(request);
        ASSERT_TRUE(answer && answer->status == 200) << path;
    }
    // Steve's library: two custom capes, one granted, two slots (one lapsed, one empty without a
    // number), two official capes with the first active.
    json library_setup() const {
        // Several values come back later: selection revision 5 must be sent as the expected
        // revision, and the unnumbered slot is listed first so that the view has to reorder the
        // slots. The resulting view holds follow and none at 0 and 1, official capes at 2 and 3,
        // the granted one at 4, slots at 5 and 6 and custom capes at 7 and 8.
        return {
            {"uuid", steve_uuid},
            {"accessToken", "steve-token"},
            {"selection", {{"kind", "official"}, {"revision", 5}}},
            {"items", json::array({{{"id", custom_a}, {"name", "First"}, {"status", "AVAILABLE"}, {"revision", 1}, {"pngBase64", text::base64_encode(png(128, 64, 'a'))}},
                                   {{"id", custom_b}, {"name", "a/b:c."}, {"status", "AVAILABLE"}, {"revision", 1}, {"pngBase64", text::base64_encode(png(128, 64, 'b'))}}})},
            {"granted", json::array({{{"id", granted_id}, {"name", "Gift"}, {"status", "AVAILABLE"}, {"pngBase64", text::base64_encode(png(64, 32, 'g'))}}})},
            {"slots", json::array({{{"id", slot_2}, {"active", true}, {"revision", 1}, {"uploadsUsed", 0}, {"canUpload", true}, {"item", nullptr}},
                                   {{"id", slot_1}, {"slotNo", 1}, {"active", false}, {"revision", 2}, {"item", nullptr}}})},
            {"official", {{"capes", json::array({{{"id", official_id}, {"alias", "Migrator"}, {"pngBase64", text::base64_encode(png(64, 32, 'm'))}},
                                                 {{"id", other_official}, {"alias", "Vanilla"}, {"pngBase64", text::base64_encode(png(64, 32, 'v'))}}})},
                          {"activeCapeId", official_id}}},
        };
    }
    // The service's own record of the account, used to tell what really changed there from what
    // the returned view claims.
    json state() const { return get("/_control/capes/account?uuid=" + std::string(steve_uuid)); }

    shell::Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher, name, std::move(args));
    }
    // For calls expected to succeed; error and code below are for calls expected to be refused.
    json value(const std::string& name, json args = json::object()) {
        return zorv::testing::answer_value(invoke(name, std::move(args)));
    }
    json error(const std::string& name, json args = json::object()) {
        return zorv::testing::answer_error(invoke(name, std::move(args)));
    }
    std::string code(const std::string& name, json args = json::object()) { return error(name, std::move(args))["code"]; }
    static std::vector<std::string> keys(const json& view) {
        std::vector<std::string> out;
        for (const json& item : view["items"]) out.push_back(item["key"]);
        return out;
    }
    std::size_t requests(std::string_view prefix) const {
        std::size_t count = 0;
        for (const auto& request : fake->requests())
            if (request.path.starts_with(prefix)) ++count;
        return count;
    }
    // Changes just which account is current; both stay in the store. No name means that nobody is
    // selected.
    void use_account(std::optional<std::string> name) { core->accounts.lock()->current_name = std::move(name); }
    std::filesystem::path selection_file() const { return cape_selections_path(root / "game"); }
    // The same picture, name and request id make a replay of an upload; a new id with the same
    // picture makes a second upload.
    json upload_args(const std::string& picture, const std::string& request_id, const std::string& name = "New") const {
        return {{"account", "Steve"}, {"name", name}, {"pngBase64", text::base64_encode(picture)}, {"requestId", request_id}};
    }

    // Declared first because the variables below take paths inside it. Members are destroyed in
    // reverse order, so the folder goes last, after everything that may still use it.
    TempDir root;
    ScopedEnv data_root{"ZORV_DATA_ROOT", (root / "data").string()};
    ScopedEnv game_root_env{"ZORV_GAME_ROOT", (root / "game").string()};
    ScopedEnv no_keyring{"ZORV_NO_KEYRING", "1"};
    std::unique_ptr<fakes::FakeServices> fake;
    // Optional because their values are known only once the fake services have started; SetUp
    // fills them in.
    std::optional<ScopedEnv> join, online, texture;
    std::shared_ptr<Core> core;
    std::shared_ptr<zorv::testing::TestHost> host = std::make_shared<zorv::testing::TestHost>();
    std::optional<app::Dispatcher> dispatcher;
};

TEST_F(CapeCommands, OfflineWardrobeWithBuiltInCapesAndTheSelectionFile) {
    use_account("Alex");
    const std::string alex = "5627dd98-e6be-3c21-b8a8-e92344183641";  // not Alex's: another player's entry
    // The file mixes line endings and holds a lone E9 byte, which is not valid UTF-8. A rewrite
    // must keep foreign lines and that byte as they are and change only the line endings.
    write_file(selection_file(), "# zorv capes\r\n" + alex + ".selected=none\r\nfoo.bar=caf\xE9\n");
    json view = value("capes", {{"refresh", true}});
    EXPECT_EQ(view["mode"], "local");
    EXPECT_EQ(view["worn"], "none");
    const auto all = keys(view);
    // None plus sixteen built-in capes. The jar of SetUp holds three pictures, so the list does
    // not come from reading the jar.
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(all[0], "none");

    view = value("wear_cape", {{"key", japan}});
    EXPECT_EQ(view["worn"], japan);
    const std::string lines = read_file(selection_file());
    EXPECT_TRUE(lines.starts_with("# zorv capes\n" + alex + ".selected=none\nfoo.bar=caf\xE9\n")) << lines;
    // The colon of the key is escaped with a backslash in the file, so that it can't be taken for
    // a separator.
    EXPECT_TRUE(lines.ends_with(".selected=builtin\\:zorv/cosmetics/cape/flag/japan.png\n")) << lines;
    // Follow means wearing the official cape, and an account in local mode has none to follow.
    EXPECT_EQ(code("wear_cape", {{"key", "follow"}}), "cape.notAllowed");
    EXPECT_EQ(value("cape_image", {{"key", japan}}), "data:image/png;base64," + text::base64_encode(png(64, 32, 'j')));
    EXPECT_EQ(value("cape_image", {{"key", "none"}}), nullptr);
    // The whole offline wardrobe, refresh included, works without a single request.
    EXPECT_TRUE(fake->requests().empty());

    // A selection file that cannot be read is not rewritten, and the refusal names it.
    std::filesystem::remove(selection_file());
    // A folder in the file's place makes reading fail whatever the user's permissions are.
    std::filesystem::create_directories(selection_file());
    EXPECT_EQ(error("wear_cape", {{"key", "none"}}), (json{{"code", "store.folder"}, {"detail", selection_file().string()}}));
    EXPECT_TRUE(std::filesystem::is_directory(selection_file()));
}

TEST_F(CapeCommands, BuiltInPicturesNeedNoAccountAndKeepTheirLimit) {
    use_account(std::nullopt);
    // Marks a game as running. Built-in pictures are still answered, as they come from the jar and
    // need no session.
    core->busy.set(BusyFlag::session);
    // The limit is inclusive: 4,194,304 bytes pass, and the next entry with one byte more is
    // refused.
    EXPECT_EQ(value("cape_image", {{"key", "builtin:zorv/cosmetics/cape/big/exact.png"}}).get<std::string>().size(),
              std::string("data:image/png;base64,").size() + text::base64_encode(std::string(4'194'304, 'e')).size());
    EXPECT_EQ(error("cape_image", {{"key", "builtin:zorv/cosmetics/cape/big/over.png"}}),
              (json{{"code", "cape.unavailable"}, {"detail", "picture over its limit"}}));
    const json missing = error("cape_image", {{"key", "builtin:zorv/cosmetics/cape/flag/nowhere.png"}});
    EXPECT_EQ(missing["code"], "cape.unavailable");
    // The wording is left open; only the presence of some explanation is required.
    EXPECT_TRUE(missing["detail"].is_string());
    EXPECT_EQ(code("cape_image", {{"key", "builtin:zorv/cosmetics/cape/a b.png"}}), "cape.unavailable");
    // The game still counts as running here, so this also shows that the missing account is
    // reported ahead of the running game.
    EXPECT_EQ(code("cape_image", {{"key", "custom:" + custom_a}}), "cape.noAccount");
    // A new jar in place of the old one is read anew.
    write_jar(root / "game" / "minecraft" / "ZorvClient_special.jar",
              {{"assets/minecraft/zorv/cosmetics/cape/flag/japan.png", "new"}});
    // The three letters are no PNG, so the answer must be the bytes of the new jar and built-in
    // pictures pass without a look at their header.
    EXPECT_EQ(value("cape_image", {{"key", japan}}), "data:image/png;base64," + text::base64_encode("new"));
    // A folder in the jar's place is no jar, whatever it holds.
    const auto jar = root / "game" / "minecraft" / "ZorvClient_special.jar";
    // The file has to go first, since no folder can be created at a path that a file occupies.
    std::filesystem::remove(jar);
    write_file(jar / "assets" / "minecraft" / "zorv" / "cosmetics" / "cape" / "flag" / "japan.png", "folder");
    EXPECT_EQ(code("cape_image", {{"key", japan}}), "cape.unavailable");
    EXPECT_FALSE(client_jar_present(*core));
}

TEST_F(CapeCommands, LibraryViewIsOrderedCachedAndServedWithoutTraffic) {
    control("capes/account", library_setup());
    // Without a refresh and with nothing stored, the command says that the library is unread
    // instead of fetching it.
    EXPECT_EQ(value("capes", {{"refresh", false}})["mode"], "unread");
    const json view = value("capes", {{"refresh", true}});
    EXPECT_EQ(view["mode"], "library");
    EXPECT_EQ(view["worn"], "official:" + official_id);
    const auto all = keys(view);
    // Follow and none, two official, one granted, two slots, two custom and sixteen built-in
    // capes: 25 in all.
    ASSERT_EQ(all.size(), 2u + 2u + 1u + 2u + 2u + 16u);
    // The active official cape leads its group, and the slot with a number comes before the one
    // without, although the setup lists them the other way round.
    EXPECT_EQ(std::vector(all.begin(), all.begin() + 9),
              (std::vector<std::string>{"follow", "none", "official:" + official_id, "official:" + other_official,
                                        "granted:" + granted_id, "animated:" + slot_1, "animated:" + slot_2,
                                        "custom:" + custom_a, "custom:" + custom_b}));
    // Follow stands for the active official cape, so its version is the hash of that picture.
    EXPECT_EQ(view["items"][0]["version"], text::sha256_hex(png(64, 32, 'm')));
    // The parts of one refresh share a single online session.
    EXPECT_EQ(get("/_control/online")["handshakes"].size(), 1u);
    const auto cache = root / "data" / "cache" / "cape" / ("view-" + std::string(steve_uuid) + ".json");
    ASSERT_TRUE(std::filesystem::exists(cache));

    // As after a restart: Core's view gone, the cache file serves.
    core->cape_view.lock()->view.reset();
    // Empties the request log, so that any traffic caused by the next read would show. The account
    // is set up again further down.
    fake->reset();
    const json cached = value("capes", {{"refresh", false}});
    EXPECT_EQ(cached, view);
    EXPECT_TRUE(fake->requests().empty());

    // Pictures: library ones through the session (then from the cache), official ones as textures.
    control("capes/account", library_setup());
    EXPECT_EQ(value("cape_image", {{"key", "custom:" + custom_a}}), "data:image/png;base64," + text::base64_encode(png(128, 64, 'a')));
    EXPECT_EQ(value("cape_image", {{"key", "follow"}}), "data:image/png;base64," + text::base64_encode(png(64, 32, 'm')));
    // Counted after two pictures were fetched and stored. With a game running these two must come
    // from the cache, while the granted one, not fetched yet, is refused because it would need the
    // session.
    const std::size_t before = fake->requests().size();
    core->busy.set(BusyFlag::session);
    EXPECT_EQ(value("cape_image", {{"key", "custom:" + custom_a}}), "data:image/png;base64," + text::base64_encode(png(128, 64, 'a')));
    EXPECT_EQ(value("cape_image", {{"key", "official:" + official_id}}), "data:image/png;base64," + text::base64_encode(png(64, 32, 'm')));
    EXPECT_EQ(code("cape_image", {{"key", "granted:" + granted_id}}), "cape.gameRunning");
    EXPECT_EQ(fake->requests().size(), before);
    core->busy.clear(BusyFlag::session);
    // A slot without an animation is a valid item that has no picture, so the answer is null and
    // no error. The unknown key below is an error.
    EXPECT_EQ(value("cape_image", {{"key", "animated:" + slot_2}}), nullptr);
    EXPECT_EQ(code("cape_image", {{"key", "custom:cccccccc-0000-4000-8000-000000000000"}}), "cape.unavailable");
}

TEST_F(CapeCommands, CachedViewIdsAreCheckedBeforeTheyReachARequest) {
    control("capes/account", library_setup());
    json view = value("capes", {{"refresh", true}});
    // A tampered cache: an item whose key would put a path into the request.
    view["items"][7]["key"] = "custom:../../v1/stats";
    // A well-formed hash, so that nothing but the check of the id in the key can refuse this item.
    view["items"][7]["version"] = std::string(64, '0');
    // Core's copy has to go, or the command would answer from memory and not read the altered
    // file.
    core->cape_view.lock()->view.reset();
    write_file(root / "data" / "cache" / "cape" / ("view-" + std::string(steve_uuid) + ".json"), view.dump());
    fake->reset();
    // The stored view is handed out as it is, which shows that the check belongs to the picture
    // request and not to loading.
    ASSERT_EQ(value("capes", {{"refresh", false}})["items"][7]["key"], "custom:../../v1/stats");
    EXPECT_EQ(code("cape_image", {{"key", "custom:../../v1/stats"}}), "cape.unavailable");
    // A version that is no picture hash names no cache file and reaches no request either.
    view["items"][8]["version"] = "../../../escape";
    // Here the key of the second custom cape is good and only the version is bad, so the two
    // checks are tested apart from each other.
    write_file(root / "data" / "cache" / "cape" / ("view-" + std::string(steve_uuid) + ".json"), view.dump());
    core->cape_view.lock()->view.reset();
    ASSERT_EQ(value("capes", {{"refresh", false}})["items"][8]["version"], "../../../escape");
    EXPECT_EQ(code("cape_image", {{"key", "custom:" + custom_b}}), "cape.unavailable");
    // The log was emptied before the first altered view was read, so this covers both refused
    // keys.
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CapeCommands, WearingThroughTheLibrary) {
    control("capes/account", library_setup());
    (void)value("capes", {{"refresh", true}});
    json view = value("wear_cape", {{"key", "custom:" + custom_a}});
    EXPECT_EQ(view["worn"], "custom:" + custom_a);
    const auto puts = fake->requests_to("/v1/community/capes/selection");
    ASSERT_EQ(puts.size(), 1u);
    // The members are in alphabetical order, and the expected revision is the 5 that the refresh
    // read. The service can thereby refuse a change based on an old view.
    EXPECT_EQ(puts[0].body, R"({"capeId":")" + custom_a + R"(","expectedRevision":5,"kind":"custom"})");
    // In the file a library cape is written as library and its id, not with the custom prefix of
    // the view's key.
    EXPECT_TRUE(read_file(selection_file()).ends_with(std::string(steve_uuid) + ".selected=library\\:" + custom_a + "\n"));

    view = value("wear_cape", {{"key", "official:" + other_official}});
    EXPECT_EQ(view["worn"], "official:" + other_official);
    // Wearing an official cape takes two changes: the cape is activated with the official service,
    // and the library's selection is set to official.
    EXPECT_EQ(state()["officialActive"], other_official);
    EXPECT_EQ(state()["selection"]["kind"], "official");
    const auto activation = fake->requests_to("/v1/capes/official/active");
    ASSERT_EQ(activation.size(), 1u);
    // The activation carries the account's own access token and not a token of the online session.
    EXPECT_EQ(activation[0].header("authorization"), "Bearer steve-token");
    EXPECT_EQ(activation[0].header("x-minecraft-uuid"), std::string(steve_uuid));
    EXPECT_EQ(activation[0].body, R"({"capeId":")" + other_official + R"("})");
    // The file says only official, without an id; which cape that means is kept by the official
    // service.
    EXPECT_TRUE(read_file(selection_file()).ends_with(".selected=official\n"));

    // Not wearable: a lapsed slot; a key the view does not hold.
    EXPECT_EQ(code("wear_cape", {{"key", "animated:" + slot_1}}), "cape.notAllowed");
    EXPECT_EQ(code("wear_cape", {{"key", "custom:cccccccc-0000-4000-8000-000000000000"}}), "cape.notAllowed");
    // A library write refused: the selection file keeps the last successful wear.
    fake->add_fault(FaultRule::on("/v1/community/capes/selection").only(1).with_status(409, R"({"code":"CAPE_CONFLICT"})"));
    // The service's conflict reaches the caller, and the line below shows that the file is written
    // only after the library has accepted the change.
    EXPECT_EQ(code("wear_cape", {{"key", "none"}}), "cape.conflict");
    EXPECT_TRUE(read_file(selection_file()).ends_with(".selected=official\n"));
    // A selection file that cannot be written does not fail a library wear.
    std::filesystem::remove(selection_file());
    std::filesystem::create_directories(selection_file());
    // With a library the service holds the choice, so a failed file write is no failure. For a
    // local account the file is the only record, and the same folder in its place gives an error.
    EXPECT_EQ(value("wear_cape", {{"key", "none"}})["worn"], "none");

    core->busy.set(BusyFlag::session);
    EXPECT_EQ(code("wear_cape", {{"key", "none"}}), "cape.gameRunning");
}

TEST_F(CapeCommands, UnlinkedAccountWearsThroughTheFileAndOfficialActivation) {
    control("capes/account", library_setup());
    // The online service now answers that the account is not linked, so there is no library to
    // read.
    control("online/script", {{"answerPatch", {{"type", "unlinked"}}}});
    json view = value("capes", {{"refresh", true}});
    EXPECT_EQ(view["mode"], "unbound");
    EXPECT_EQ(view["management"], nullptr);
    EXPECT_EQ(view["worn"], "official:" + official_id);
    // Follow, none, two official and sixteen built-in capes; granted, slot and custom capes belong
    // to the library and are missing.
    EXPECT_EQ(keys(view).size(), 2u + 2u + 16u);
    // Official capes are still worn through the official service, while the built-in cape below
    // goes into the selection file alone.
    view = value("wear_cape", {{"key", "official:" + other_official}});
    EXPECT_EQ(state()["officialActive"], other_official);
    EXPECT_EQ(view["worn"], "official:" + other_official);
    EXPECT_TRUE(read_file(selection_file()).ends_with(".selected=official\n"));
    view = value("wear_cape", {{"key", japan}});
    EXPECT_EQ(view["worn"], japan);
    // Counts from the start of the test, so not even the refresh asked for the library.
    EXPECT_EQ(fake->requests_to("/v1/community/capes").size() + fake->requests_to("/v1/community/capes/selection").size(), 0u);
}

TEST_F(CapeCommands, OfficialActivationOutcomes) {
    control("online/script", {{"answerPatch", {{"type", "unlinked"}}}});
    // Each row sets how the fake treats the activation. When the answer is lost or tells of a
    // failure, the outcome follows the official list read afterwards: failApplied succeeds because
    // the list shows the new cape, and fail is refused because it still shows the old one.
    const struct {
        const char* activation;
        bool lost_answer;
        std::string expected;  // empty: success
    } cases[] = {
        {"apply", false, ""},
        {"notOwned", false, "cape.notAllowed"},
        {"mayHaveApplied", false, ""},
        {"mayHaveAppliedNot", false, "cape.unavailable"},
        {"failApplied", false, ""},
        {"fail", false, "cape.unavailable"},
        {"apply", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.activation) + (c.lost_answer ? " lost" : ""));
        fake->clear_faults();
        // A fresh account in each row makes the first cape active again. Otherwise a change made
        // by one row could let the next one pass without doing anything.
        json setup = library_setup();
        setup["activation"] = c.activation;
        control("capes/account", setup);
        (void)value("capes", {{"refresh", true}});
        // Cut off after zero bytes: the service made the change, but the caller gets no answer.
        if (c.lost_answer) fake->add_fault(FaultRule::on("/v1/capes/official/active").only(1).truncated_after(0));
        const auto reply = invoke("wear_cape", {{"key", "official:" + other_official}});
        if (c.expected.empty()) {
            EXPECT_EQ(zorv::testing::answer_value(reply)["worn"], "official:" + other_official);
        } else {
            EXPECT_EQ(zorv::testing::answer_error(reply)["code"], c.expected);
        }
    }
    // The confirming list itself refused.
    json setup = library_setup();
    setup["activation"] = "failApplied";
    control("capes/account", setup);
    (void)value("capes", {{"refresh", true}});
    // Added after the refresh, which reads the same list and would have used up the one-time
    // fault.
    fake->add_fault(FaultRule::on("/v1/capes/official").only(1).with_status(503));
    EXPECT_EQ(code("wear_cape", {{"key", "official:" + other_official}}), "cape.unavailable");
}

TEST_F(CapeCommands, UploadsWithALostAnswerReplayUnderTheSameKey) {
    control("capes/account", library_setup());
    (void)value("capes", {{"refresh", true}});
    const std::string request_id = "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d";
    // The answer is lost after the change was made (twice: the HTTP client retries a request whose
    // reused connection died once on its own).
    fake->add_fault(FaultRule::on("/v1/community/capes").only(2).truncated_after(0));
    // The caller sees a failure although the cape now exists, which is why the state below already
    // has three items.
    EXPECT_EQ(code("upload_cape", upload_args(png(128, 64, 'n'), request_id, "  New  ")), "cape.unavailable");
    fake->clear_faults();
    EXPECT_EQ(state()["items"].size(), 3u);
    // The same request id makes the service repeat its first result, so no fourth item appears. It
    // doesn't count as deduplicated, because this is still the upload that created the cape.
    const json view = value("upload_cape", upload_args(png(128, 64, 'n'), request_id, "  New  "));
    EXPECT_EQ(state()["items"].size(), 3u);
    const std::string new_id = state()["items"][2]["id"];
    EXPECT_EQ(view["uploaded"], (json{{"key", "custom:" + new_id}, {"deduplicated", false}}));
    // The blanks around the name were removed before it was sent.
    EXPECT_EQ(state()["items"][2]["name"], "New");
    for (const auto& request : fake->requests_to("/v1/community/capes")) {
        if (request.method == "POST") {
            // Covers the attempts whose answers were lost as well as the replay, as a retry with a
            // new key would upload a second time.
            EXPECT_EQ(request.header("idempotency-key"), request_id);
        }
    }
    // The stored view has no "uploaded".
    EXPECT_EQ(value("capes", {{"refresh", false}})["uploaded"], nullptr);

    // A new request id with known picture bytes: the service points to the existing cape and
    // reports it as deduplicated.
    const json again = value("upload_cape", upload_args(png(128, 64, 'n'), "1b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d", "Copy"));
    EXPECT_EQ(again["uploaded"], (json{{"key", "custom:" + new_id}, {"deduplicated", true}}));
    // A request id stays tied to its first picture, so using it for another one is a conflict.
    EXPECT_EQ(code("upload_cape", upload_args(png(128, 64, 'x'), request_id)), "cape.conflict");
}

TEST_F(CapeCommands, LocalChecksComeFirstAndCostNoTraffic) {
    control("capes/account", library_setup());
    const std::string good = text::base64_encode(png(128, 64));
    const std::string id = "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d";
    // Starts from a valid upload and changes only what the patch names, so a row fails for the
    // reason it shows.
    const auto animated = [&](json patch) {
        json args = {{"account", "Steve"}, {"key", "animated:" + slot_2}, {"pngBase64", good}, {"frames", 2},
                     {"delays", {2, 100}}, {"revision", 1}, {"requestId", id}};
        // A merge patch replaces arrays as a whole, so a patched delays list takes the place of
        // both default delays.
        args.merge_patch(patch);
        return args;
    };
    // With a game running, a row that passes the checks before it ends in cape.gameRunning. That
    // code therefore marks arguments that were accepted so far, without any upload taking place.
    core->busy.set(BusyFlag::session);
    // The first row has a bad picture, an empty name and a bad request id, and the picture is
    // reported. For animations 1 and 65 frames are refused, as are 63 delays for 64 frames and
    // delays of 1 or 101; the default delays 2 and 100 lie on the allowed edges.
    const struct {
        const char* command;
        json args;
        const char* expected;
    } cases[] = {
        {"upload_cape", {{"account", "Steve"}, {"name", ""}, {"pngBase64", "bad"}, {"requestId", "x"}}, "cape.invalidImage"},
        {"upload_cape", {{"account", "Steve"}, {"name", "   "}, {"pngBase64", good}, {"requestId", "x"}}, "cape.invalidName"},
        {"upload_cape", {{"account", "Steve"}, {"name", std::string(41, 'x')}, {"pngBase64", good}, {"requestId", "x"}}, "cape.invalidName"},
        {"upload_cape", {{"account", "Steve"}, {"name", "ok"}, {"pngBase64", good}, {"requestId", "x"}}, "cape.gameRunning"},
        {"rename_cape", {{"account", "Steve"}, {"key", "granted:" + granted_id}, {"name", ""}, {"revision", 1}}, "cape.notAllowed"},
        {"rename_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}, {"name", ""}, {"revision", 1}}, "cape.invalidName"},
        {"delete_cape", {{"account", "Steve"}, {"key", "animated:" + slot_2}, {"revision", 1}}, "cape.notAllowed"},
        {"delete_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}, {"revision", 1}}, "cape.gameRunning"},
        {"upload_animated_cape", animated({{"key", "custom:" + custom_a}, {"pngBase64", "bad"}}), "cape.notAllowed"},
        {"upload_animated_cape", animated({{"pngBase64", "bad"}}), "cape.invalidImage"},
        {"upload_animated_cape", animated({{"frames", 1}, {"delays", {10}}}), "cape.invalidImage"},
        {"upload_animated_cape", animated({{"frames", 65}, {"delays", std::vector<int>(65, 10)}}), "cape.invalidImage"},
        {"upload_animated_cape", animated({{"frames", 64}, {"delays", std::vector<int>(63, 10)}}), "cape.invalidImage"},
        {"upload_animated_cape", animated({{"delays", {1, 10}}}), "cape.invalidImage"},
        {"upload_animated_cape", animated({{"delays", {2, 101}}}), "cape.invalidImage"},
        {"upload_animated_cape", animated(json::object()), "cape.gameRunning"},
        {"download_cape", {{"account", "Steve"}, {"key", "granted:" + granted_id}}, "cape.notAllowed"},
        {"download_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}}, "cape.gameRunning"},
    };
    for (const auto& c : cases) EXPECT_EQ(code(c.command, c.args), c.expected) << c.command << " " << c.args.dump().substr(0, 120);
    core->busy.clear(BusyFlag::session);
    // The shape of the request id is checked after the running game: the table above passes the id
    // x and gets cape.gameRunning.
    EXPECT_EQ(code("upload_cape", {{"account", "Steve"}, {"name", "ok"}, {"pngBase64", good}, {"requestId", "nodashes"}}), "cape.notAllowed");
    // The arguments name an account that is not the current one. Below Alex is current, but an
    // offline account may not upload either.
    EXPECT_EQ(code("upload_cape", {{"account", "Alex"}, {"name", "ok"}, {"pngBase64", good}, {"requestId", id}}), "cape.notAllowed");
    use_account("Alex");
    EXPECT_EQ(code("upload_cape", {{"account", "Alex"}, {"name", "ok"}, {"pngBase64", good}, {"requestId", id}}), "cape.notAllowed");
    use_account(std::nullopt);
    EXPECT_EQ(code("delete_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}, {"revision", 1}}), "cape.noAccount");
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CapeCommands, RenameDeleteAndAnimatedUploads) {
    control("capes/account", library_setup());
    // The stored revision is 1, so a change based on revision 9 is refused and the name stays.
    EXPECT_EQ(code("rename_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}, {"name", "X"}, {"revision", 9}}), "cape.conflict");
    json view = value("rename_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}, {"name", " Renamed "}, {"revision", 1}});
    // Index 7 is the first custom cape. Its revision went from 1 to 2, and a later change has to
    // name the new number.
    EXPECT_EQ(view["items"][7]["name"], "Renamed");
    EXPECT_EQ(view["items"][7]["revision"], 2);
    EXPECT_EQ(view["uploaded"], nullptr);
    EXPECT_EQ(code("delete_cape", {{"account", "Steve"}, {"key", "custom:" + custom_b}, {"revision", -1}}), "cape.conflict");
    // The odd revision is passed on unchanged, so the conflict is the service's answer and not a
    // local check.
    EXPECT_EQ(fake->requests_to("/v1/community/capes/" + custom_b).back().query, "revision=-1");
    view = value("delete_cape", {{"account", "Steve"}, {"key", "custom:" + custom_b}, {"revision", 1}});
    EXPECT_EQ(std::ranges::count(keys(view), "custom:" + custom_b), 0);

    // Three frames of 128 by 64 stacked on top of each other, so the strip is 192 high.
    const std::string strip = png(128, 64 * 3);
    view = value("upload_animated_cape", {{"account", "Steve"}, {"key", "animated:" + slot_2}, {"pngBase64", text::base64_encode(strip)},
                                          {"frames", 3}, {"delays", {2, 50, 100}}, {"revision", 1},
                                          {"requestId", "2b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d"}});
    EXPECT_EQ(view["uploaded"], (json{{"key", "animated:" + slot_2}, {"deduplicated", false}}));
    EXPECT_EQ(fake->requests_to("/v1/community/capes/animated/" + slot_2)[0].body,
              R"({"delays":[2,50,100],"expectedRevision":1,"frames":3,"pngBase64":")" + text::base64_encode(strip) + R"("})");
    // Index 6 is the unnumbered slot; the deleted cape stood after it, so its place did not move.
    const json slot = view["items"][6];
    EXPECT_EQ(slot["key"], "animated:" + slot_2);
    EXPECT_EQ(slot["animation"]["frames"], 3);
    EXPECT_EQ(value("cape_image", {{"key", "animated:" + slot_2}}), "data:image/png;base64," + text::base64_encode(strip));
    // Revision 2 is the right one for this slot, so the refusal can only be about the slot having
    // lapsed.
    EXPECT_EQ(code("upload_animated_cape", {{"account", "Steve"}, {"key", "animated:" + slot_1}, {"pngBase64", text::base64_encode(strip)},
                                            {"frames", 3}, {"delays", {2, 50, 100}}, {"revision", 2},
                                            {"requestId", "3b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d"}}),
              "cape.slotInactive");
}

TEST_F(CapeCommands, ServiceRefusalsLibraryFallbacksAndTheRetryAfter401) {
    control("capes/account", library_setup());
    const std::string nested = zorv::testing::nested_arrays(1'500'000);  // 3 MB, under the 4 MiB cap
    // A known code in the body decides before the status does: 413 with CAPE_CONFLICT is a
    // conflict. A 429 without a waiting time counts as 60 seconds. A list for another player's id
    // is treated as unreadable, just like an empty array or a body nested too deeply.
    const struct {
        FaultRule rule;
        json expected;
    } cases[] = {
        {FaultRule::on("/v1/community/capes").only(1).with_status(429, R"({"code":"RATE_LIMIT","retryAfter":12})"), {{"code", "cape.rateLimited"}, {"detail", "12"}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(429), {{"code", "cape.rateLimited"}, {"detail", "60"}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(500, R"({"code":"X"})"), {{"code", "cape.unavailable"}, {"detail", "HTTP 500 X"}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(502), {{"code", "cape.unavailable"}, {"detail", "HTTP 502 "}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(413, R"({"code":"CAPE_CONFLICT"})"), {{"code", "cape.conflict"}}},
        {FaultRule::on("/v1/community/capes").only(3).with_status(400), {{"code", "cape.unavailable"}, {"detail", "HTTP 400"}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(200, "[]"), {{"code", "cape.unavailable"}, {"detail", "unreadable list"}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(200, nested), {{"code", "cape.unavailable"}, {"detail", "unreadable list"}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(500, nested), {{"code", "cape.unavailable"}, {"detail", "HTTP 500 "}}},
        {FaultRule::on("/v1/community/capes").only(1).with_status(200, R"({"minecraftUuid":"6ab43178-89fd-4905-97f6-0f67d9d76fd9","selection":{"kind":"none","revision":1}})"),
         {{"code", "cape.unavailable"}, {"detail", "unreadable list"}}},
        {FaultRule::on("/v1/community/capes/" + custom_a + "/download").only(1).with_status(404, R"({"code":"CAPE_REMOVED"})"), {{"code", "cape.gone"}}},
    };
    for (const auto& c : cases) {
        // A row may leave a fault unspent, which would then hit the next row.
        fake->clear_faults();
        fake->add_fault(c.rule);
        json got = error("download_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}});
        // An absent detail arrives as null; it is dropped so that the rows can leave it out.
        if (got["detail"].is_null()) got.erase("detail");
        EXPECT_EQ(got, c.expected) << c.rule.action.body.substr(0, 80);
    }
    // Two 400s: the third address answers.
    fake->reset();
    // Forces a new handshake after the reset, so the count further down starts from this session.
    close_online_session(core->online_sessions);
    control("capes/account", library_setup());
    fake->add_fault(FaultRule::on("/v1/community/capes").only(2).with_status(400));
    EXPECT_EQ(value("capes", {{"refresh", true}})["mode"], "library");
    const auto reads = fake->requests_to("/v1/community/capes");
    ASSERT_EQ(reads.size(), 3u);
    // Each 400 makes the program ask again with one option fewer, down to the bare address, which
    // an older service should understand.
    EXPECT_EQ(reads[0].query, "granted=1&animated_large=1");
    EXPECT_EQ(reads[1].query, "granted=1");
    EXPECT_EQ(reads[2].query, "");

    // A revoked bearer: one 401, a second session, the same request again.
    control("online/revoke", json::object());
    EXPECT_EQ(value("cape_image", {{"key", "granted:" + granted_id}}), "data:image/png;base64," + text::base64_encode(png(64, 32, 'g')));
    // One handshake for the refresh and one after the 401.
    EXPECT_EQ(get("/_control/online")["handshakes"].size(), 2u);

    // A picture whose bytes do not match its hash.
    json setup = library_setup();
    setup["wrongPictureBytes"] = true;
    control("capes/account", setup);
    // This cape has not been fetched in the test, so the picture must come from the service and
    // not from the cache.
    EXPECT_EQ(error("cape_image", {{"key", "custom:" + custom_b}}),
              (json{{"code", "cape.unavailable"}, {"detail", "picture does not match its hash"}}));
}

// Answers nested far deeper than any record of the services are unreadable like any broken answer:
// each gives its usual outcome and the next call is answered.
TEST_F(CapeCommands, DeeplyNestedAnswersGiveTheirUsualOutcomes) {
    control("capes/account", library_setup());
    const std::string nested = zorv::testing::nested_arrays(1'500'000);  // 3 MB, under the library's 4 MiB cap
    const std::string short_nested = zorv::testing::nested_arrays(32'000);  // under the official list's 64 KiB
    // The library of a refresh: the view is marked unavailable.
    fake->add_fault(FaultRule::on("/v1/community/capes").only(1).with_status(200, nested));
    // Only the one answer is broken; the refresh that follows reaches the library again.
    EXPECT_EQ(value("capes", {{"refresh", true}})["mode"], "unavailable");
    // The official list: read as no official capes (the library here carries no copy of its own).
    fake->add_fault(FaultRule::on("/v1/capes/official").only(1).with_status(200, short_nested));
    json view = value("capes", {{"refresh", true}});
    EXPECT_EQ(view["mode"], "library");
    const auto listed = keys(view);
    // The broken list costs the official capes alone; the custom ones are still shown.
    EXPECT_EQ(std::ranges::find(listed, "official:" + other_official), listed.end());
    EXPECT_NE(std::ranges::find(listed, "custom:" + custom_a), listed.end());
    // The answer to a change.
    fake->add_fault(FaultRule::on("/v1/community/capes/" + custom_a).only(1).with_status(200, nested));
    EXPECT_EQ(error("rename_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}, {"name", "X"}, {"revision", 1}}),
              (json{{"code", "cape.unavailable"}, {"detail", "unreadable list"}}));
    // A refused official activation.
    control("online/script", {{"answerPatch", {{"type", "unlinked"}}}});
    // Without this the open session would go on as linked, and the new answer of the online
    // service would not be read.
    close_online_session(core->online_sessions);
    (void)value("capes", {{"refresh", true}});
    fake->add_fault(FaultRule::on("/v1/capes/official/active").only(1).with_status(403, short_nested));
    // No code can be read from the body, so the detail ends after the status and its space.
    EXPECT_EQ(error("wear_cape", {{"key", "official:" + other_official}}), (json{{"code", "cape.unavailable"}, {"detail", "HTTP 403 "}}));
    EXPECT_EQ(value("capes", {{"refresh", false}})["mode"], "unbound");
}

// An official texture is kept and served only when it is a cape picture: a page answered with
// 200 is refused and never cached, and such a file left in the cache is fetched again.
TEST_F(CapeCommands, AnOfficialTextureMustBeACapePicture) {
    control("capes/account", library_setup());
    (void)value("capes", {{"refresh", true}});
    const std::string hash = text::sha256_hex(png(64, 32, 'm'));
    const std::string address = "/capes-textures/texture/" + hash;
    const auto cached = root / "data" / "cache" / "cape" / ("official-" + hash + ".png");
    const std::string html = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";
    // A web page, a bare PNG signature without a size, and three complete headers with sizes that
    // are not accepted for a cape.
    for (const std::string& body : {html, std::string("\x89PNG\r\n\x1a\n"), png(100, 60), png(32, 16), png(8192, 4096)}) {
        SCOPED_TRACE(body.substr(0, 20));
        // Valid for one request, so each body is served once and the fetch after the loop gets the
        // real picture.
        fake->add_fault(FaultRule::on(address).only(1).with_status(200, body));
        EXPECT_EQ(error("cape_image", {{"key", "follow"}}), (json{{"code", "cape.unavailable"}, {"detail", "not a cape picture"}}));
        EXPECT_FALSE(std::filesystem::exists(cached));
    }
    // A file with the right name but the wrong content must not be trusted for its name; the lines
    // below expect it to be fetched again and overwritten.
    write_file(cached, html);
    const std::string served = "data:image/png;base64," + text::base64_encode(png(64, 32, 'm'));
    EXPECT_EQ(value("cape_image", {{"key", "follow"}}), served);
    EXPECT_EQ(read_file(cached), png(64, 32, 'm'));
    EXPECT_EQ(value("cape_image", {{"key", "official:" + official_id}}), served);
    // Five refused bodies and one good fetch. Cache files are named by picture hash, so follow and
    // the official key share one file.
    EXPECT_EQ(fake->requests_to(address).size(), 6u);  // the last answer came from the cache
}

TEST_F(CapeCommands, DownloadSavesThePictureUnderACleanName) {
    control("capes/account", library_setup());
    const auto target = root / "saved.png";
    host->answer_save_dialog(target.string());
    EXPECT_EQ(value("download_cape", {{"account", "Steve"}, {"key", "custom:" + custom_b}, {"dialogTitle", "Save the cape"}}),
              true);
    EXPECT_EQ(read_file(target), png(128, 64, 'b'));
    EXPECT_EQ(host->dialog_titles(), std::vector<std::string>{"Save the cape"});
    const auto dialogs = host->save_dialogs_shown();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].filter_name, "PNG");
    EXPECT_EQ(dialogs[0].extensions, std::vector<std::string>{"png"});
    // The cape is called a/b:c. and loses the slash, the colon and the dot at its end before the
    // extension is added.
    EXPECT_EQ(dialogs[0].default_name, "abc.png");
    // Where the player's saved files go, as for every save dialog, not the launcher's working folder.
    EXPECT_EQ(dialogs[0].start_folder, os::save_dialog_folder());

    std::filesystem::remove(target);
    // No answer was prepared for this second dialog, which counts as cancelled: the command
    // returns false and writes nothing.
    EXPECT_EQ(value("download_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}}), false);
    EXPECT_FALSE(std::filesystem::exists(target));

    // The online service now refuses the connection itself with 429. The open session must be
    // closed first, or the download would go on using it.
    control("online/script", {{"upgradeStatus", 429}});
    close_online_session(core->online_sessions);
    EXPECT_EQ(error("download_cape", {{"account", "Steve"}, {"key", "custom:" + custom_a}}),
              (json{{"code", "cape.rateLimited"}, {"detail", "60"}}));
}

TEST_F(CapeCommands, ARefreshThatFailsKeepsTheEarlierViewMarkedUnavailable) {
    control("capes/account", library_setup());
    const json view = value("capes", {{"refresh", true}});
    const auto cache = root / "data" / "cache" / "cape" / ("view-" + std::string(steve_uuid) + ".json");
    const std::string stored = read_file(cache);
    control("online/script", {{"upgradeStatus", 429}});
    close_online_session(core->online_sessions);
    json failed = value("capes", {{"refresh", true}});
    EXPECT_EQ(failed["mode"], "unavailable");
    // The mode is put back so that the comparison shows that nothing else in the view has changed.
    failed["mode"] = "library";
    EXPECT_EQ(failed, view);
    // The unavailable mark is part of the answer only; the stored view stays as the last good
    // refresh left it.
    EXPECT_EQ(read_file(cache), stored);
    // Without any earlier view: the fallback, marked unavailable.
    core->cape_view.lock()->view.reset();
    std::filesystem::remove(cache);
    failed = value("capes", {{"refresh", true}});
    EXPECT_EQ(failed["mode"], "unavailable");
    // Follow, none and the sixteen built-in capes, with nothing from the services.
    EXPECT_EQ(keys(failed).size(), 18u);
    // With the library out of reach the choice is refused instead of being written to the
    // selection file alone.
    EXPECT_EQ(code("wear_cape", {{"key", "none"}}), "cape.unavailable");
}

TEST_F(CapeCommands, TexturesAreCappedAndTheirAddressKeepsTheVariablesSlash) {
    json setup = library_setup();
    // Padded to 262,145 bytes, one more than 256 KiB. The header is still that of a good cape, so
    // only the size can be the reason for the refusal.
    setup["official"]["capes"][1]["pngBase64"] = text::base64_encode(png(64, 32) + std::string(262'145 - png(64, 32).size(), 'z'));
    control("capes/account", setup);
    (void)value("capes", {{"refresh", true}});
    EXPECT_EQ(error("cape_image", {{"key", "official:" + other_official}}),
              (json{{"code", "cape.unavailable"}, {"detail", "answer over its limit"}}));
    ScopedEnv slash("ZORV_TEXTURE_URL", fake->http_origin() + "/capes-textures/");
    EXPECT_EQ(code("cape_image", {{"key", "follow"}}), "cape.unavailable");
    // The program adds /texture/ and the hash to the variable as it stands, so its final slash
    // gives a double one, and the request fails.
    EXPECT_EQ(fake->requests().back().path, "/capes-textures//texture/" + text::sha256_hex(png(64, 32, 'm')));
}

}  // namespace
}  // namespace zorv::capes
