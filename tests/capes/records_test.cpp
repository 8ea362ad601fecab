/*
 * Fixes the JSON form in which a CapesView is stored, and how outside data is cleaned before it
 * becomes a record. serialize_capes_view writes a view and read_capes_view takes it back, so one
 * direction is checked against exact text and the round trip by comparing whole values. The view
 * from full_view also serves as the intact original from which the strictness test makes its
 * damaged texts. read_official_capes and clean_cape_name are checked alone, with entries that must
 * be dropped, normalised or trimmed. The tests share no changing state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capes/records.hpp"

namespace zorv::capes {
namespace {

using nlohmann::json;

constexpr std::string_view texture_host = "textures.minecraft.net";

// The order of the items matters: the strictness test reaches the animated one, with its slot,
// animation, bytes and revision, as index 1. Index 0 sets few members, so one view holds both
// empty and filled optional members.
CapesView full_view() {
    CapesView view;
    view.mode = ViewMode::library;
    view.worn = "custom:0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d";
    view.items.push_back(Item{.key = "follow", .group = CapeGroup::basic, .wearable = true});
    // The three delays match the three frames. The revision is negative because that member is
    // signed, while a negative bytes value is refused below.
    Item animated{.key = "animated:slot-1", .group = CapeGroup::animated, .name = "Flag", .version = "abc",
                  .has_image = true, .animation = Animation{3, 64, 32, {10, 20, 30}}, .wearable = true,
                  .revision = -4, .can_upload = true, .bytes = 1234, .added_at = "2026-01-02T03:04:05Z",
                  .slot = SlotInfo{true, "2026-02-01", std::nullopt, "2026-03-01", 2}};
    view.items.push_back(animated);
    view.management = Management{true, true, false, true, false, 3, 10, true, 2, 5};
    view.uploaded = Uploaded{"custom:x", true};
    return view;
}

TEST(CapesView, WritesEveryMemberInOrderAndReadsItBack) {
    CapesView bare;
    bare.items.push_back(Item{.key = "none", .group = CapeGroup::basic, .wearable = true});
    // Comparing the whole text fixes the order of the members and shows that an empty optional is
    // written as null, not left out. An untouched view has the mode "unread" and an empty worn
    // key.
    EXPECT_EQ(serialize_capes_view(bare),
              R"({"mode":"unread","worn":"","items":[{"key":"none","group":"basic","name":"","version":"",)"
              R"("hasImage":false,"animation":null,"wearable":true,"revision":null,"canUpload":false,"blocked":false,)"
              R"("bytes":null,"addedAt":null,"slot":null}],"management":null,"uploaded":null})");
    // The bare view covers the nulls and the full one the filled members.
    for (const CapesView& view : {bare, full_view()}) {
        const auto back = read_capes_view(serialize_capes_view(view));
        // Stops the test here on failure, because the next line dereferences the result.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, view);
    }
}

TEST(CapesView, StoredViewsAreReadStrictly) {
    const json good = json::parse(serialize_capes_view(full_view()));
    // Works on a copy, so one row's change cannot leak into the next. A json object keeps its keys
    // sorted, so dump gives another member order than serialize_capes_view, and the reader has to
    // accept that too.
    const auto with = [&](const std::function<void(json&)>& change) {
        json copy = good;
        change(copy);
        return copy.dump();
    };
    // Each row breaks one thing. 4294967296 is 2^32, one more than an unsigned 32-bit number can
    // hold. The duplicate key is written by hand because a json object cannot hold the same key
    // twice.
    const struct {
        const char* name;
        std::string text;
    } unreadable[] = {
        {"unknown mode", with([](json& v) { v["mode"] = "online"; })},
        {"no worn", with([](json& v) { v.erase("worn"); })},
        {"no items", with([](json& v) { v.erase("items"); })},
        {"unknown group", with([](json& v) { v["items"][0]["group"] = "gold"; })},
        {"item without wearable", with([](json& v) { v["items"][0].erase("wearable"); })},
        {"string as bool", with([](json& v) { v["items"][0]["hasImage"] = "true"; })},
        {"negative bytes", with([](json& v) { v["items"][1]["bytes"] = -1; })},
        {"fraction revision", with([](json& v) { v["items"][1]["revision"] = 1.5; })},
        {"frames over 32 bits", with([](json& v) { v["items"][1]["animation"]["frames"] = 4294967296ull; })},
        {"animation without delays", with([](json& v) { v["items"][1]["animation"].erase("delays"); })},
        {"slot without uploadsUsed", with([](json& v) { v["items"][1]["slot"].erase("uploadsUsed"); })},
        {"management without used", with([](json& v) { v["management"].erase("used"); })},
        {"uploaded without deduplicated", with([](json& v) { v["uploaded"].erase("deduplicated"); })},
        {"duplicate key", R"({"mode":"local","mode":"local","worn":"","items":[]})"},
        {"trailing text", R"({"mode":"local","worn":"","items":[]} x)"},
        {"not an object", "[]"},
    };
    for (const auto& c : unreadable) EXPECT_FALSE(read_capes_view(c.text)) << c.name;

    // These members may be missing without making the view unreadable: an optional comes back
    // empty, a bool false and a number 0. A member the reader does not know is ignored.
    const auto lenient = read_capes_view(with([](json& v) {
        v.erase("uploaded");
        v["management"].erase("canWearCustom");
        v["management"].erase("maxSlots");
        v["items"][1].erase("blocked");
        v["items"][1].erase("canUpload");
        v["items"][1].erase("addedAt");
        v["items"][1]["slot"].erase("expiresAt");
        v["unknown"] = 1;
    }));
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->uploaded);
    EXPECT_FALSE(lenient->management->can_wear_custom);
    EXPECT_EQ(lenient->management->max_slots, 0u);
    EXPECT_FALSE(lenient->items[1].can_upload);
    EXPECT_FALSE(lenient->items[1].added_at);
    EXPECT_FALSE(lenient->items[1].slot->expires_at);
    // The text ends in a space after the closing brace. Trailing white space is accepted, while
    // the " x" in the table above is not.
    const auto without_management = read_capes_view(R"({"mode":"local","worn":"","items":[]} )");
    ASSERT_TRUE(without_management);
    EXPECT_FALSE(without_management->management);
}

TEST(OfficialCapes, KeepOnlyWellFormedCapes) {
    const std::string hash(64, 'a');
    const std::string id = "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d";
    // The id and alias are taken as json so that a row can pass null or a number where a string
    // belongs.
    const auto cape = [&](const json& id_value, const std::string& url, const json& alias) {
        return json{{"id", id_value}, {"url", url}, {"alias", alias}};
    };
    const std::string https = "https://textures.minecraft.net/texture/";
    // Of the eleven entries only the first two survive, and a bad one is dropped without harming
    // its neighbours. Hashes of 32 and 64 digits pass, 31 and 65 do not.
    const json answer = {
        {"capes", json::array({
                      cape(id, https + hash, "Migrator"),                                   // kept
                      cape("0B5E1B8E3F7A4C1E9D556A3E4F1C2B7D", "http://textures.minecraft.net/texture/" +
                                                                   std::string(32, 'B'), "\x01\xC2\xA7\x7F"),  // kept
                      cape(nullptr, https + hash, "no id"),
                      cape(12, https + hash, "number id"),
                      cape("not-a-uuid", https + hash, "bad id"),
                      cape(id, "https://elsewhere.example/texture/" + hash, "other host"),
                      cape(id, https + hash + "?x=1", "query"),
                      cape(id, https + std::string(31, 'a'), "short hash"),
                      cape(id, https + std::string(65, 'a'), "long hash"),
                      json{{"id", id}, {"alias", "no url"}},
                      "not an object",
                  })},
        {"activeCapeId", "0B5E1B8E3F7A4C1E9D556A3E4F1C2B7D"},
        {"ignored", true}};
    const OfficialCapes read = read_official_capes(answer, texture_host);
    ASSERT_EQ(read.capes.size(), 2u);
    EXPECT_EQ(read.capes[0], (OfficialCape{id, "Migrator", hash}));
    // The undashed upper-case id comes back dashed and in lower case, and the hash in lower case.
    // The alias holds only a control character, a section sign and DEL, so cleaning leaves nothing
    // and the id takes its place.
    EXPECT_EQ(read.capes[1], (OfficialCape{id, id, std::string(32, 'b')}));
    EXPECT_EQ(read.active_cape_id, id);

    // An unusable active id counts as no active cape and raises no error.
    EXPECT_FALSE(read_official_capes(json{{"activeCapeId", "nope"}}, texture_host).active_cape_id);
    EXPECT_FALSE(read_official_capes(json{{"activeCapeId", 7}}, texture_host).active_cape_id);
    // An answer that is not an object gives an empty result in the same way.
    EXPECT_EQ(read_official_capes(json::array(), texture_host), OfficialCapes{});
}

TEST(CapeNames, DropControlsAndSectionSignsThenTrim) {
    // Only the section sign goes, so the 6 behind it stays. The bytes E3 80 80 are the ideographic
    // space, which is trimmed like an ASCII one, and C2 85 is a control character of two bytes.
    // Some literals are split because a hex escape would otherwise swallow the digits or letters
    // that follow it.
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"Gold\xC2\xA7" "6Cape", "Gold6Cape"},
        {"  \xE3\x80\x80Nice cape\t ", "Nice cape"},
        {"a\x01" "b\x7F" "c\xC2\x85" "d", "abcd"},
        {"   ", ""},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_cape_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zorv::capes
