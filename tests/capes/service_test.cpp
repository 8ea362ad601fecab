/*
 * Checks how answers of the cape service become library items, errors and finally the view, and
 * how user input is checked before use. parse_cape_library reads the answer from fixture, which
 * mixes good and bad entries, and library_capes_view joins its result with the official capes and
 * the built-in ones. Tests that need a different answer or selection change their own copy, so the
 * shared constants stay as they are. The error and input tests call their functions directly, with
 * limits tried from both sides where a limit exists.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capes/service.hpp"
#include "capes/view.hpp"
#include "text/base64.hpp"

namespace zorv::capes {
namespace {

using nlohmann::json;

// Lower case with dashes, while the fixture spells the same UUID in upper case without them. The
// owner check must therefore compare normalised forms.
constexpr std::string_view owner = "5627dd98-e6be-3c21-b8a8-e92344183641";
const std::string hash_a(64, 'a'), hash_b(64, 'b');
const std::string id1 = "11111111-1111-4111-8111-111111111111", id2 = "22222222-2222-4222-8222-222222222222",
                  id3 = "33333333-3333-4333-8333-333333333333", id4 = "44444444-4444-4444-8444-444444444444";

// Makes one delay for each frame, so a test that changes the frame count does not fail for a
// mismatch of the two. The round brackets around the vector's arguments matter: braces would make
// a list of two numbers.
json animation(int frames = 2) {
    return {{"frames", frames}, {"frameWidth", 128}, {"frameHeight", 64}, {"delays", json(std::vector<int>(frames, 10))}};
}

// Nearly every list holds entries that must vanish next to ones that must stay, so the expected
// keys further down depend on each detail here.
json fixture() {
    json animated_cape = {{"id", id3}, {"hash", hash_a}, {"name", "Spin"}, {"kind", "animated"}, {"status", "AVAILABLE"}};
    // update merges the animation members into the cape itself: frames and delays stand beside id
    // and hash, not in an object of their own.
    animated_cape.update(animation());
    json slot_item = {{"hash", hash_b}, {"status", "AVAILABLE"}, {"bytes", 9}};
    slot_item.update(animation());
    // The slots are deliberately out of order. Among the granted capes, one has a name that cleans
    // to nothing, one a hash with an upper-case letter and one 65 frames; those three are dropped.
    // "manage" is a string where a bool belongs.
    return {
        {"minecraftUuid", "5627DD98E6BE3C21B8A8E92344183641"},
        {"selection", {{"kind", "custom"}, {"capeId", "AAAAAAAA-1111-4111-8111-111111111111"}, {"revision", 7}}},
        {"permissions", {{"selectCustom", true}, {"upload", true}, {"manage", "yes"}}},
        {"capeQuota", {{"canAdd", true}, {"used", 2}, {"limit", 10}}},
        {"animated", {{"enabled", true}, {"maxSlots", 3},
                      {"slots", json::array({
                                    {{"id", id4}, {"active", true}, {"item", nullptr}},  // no slotNo: last, named 1
                                    {{"id", id2}, {"slotNo", 2}, {"active", true}, {"revision", 3}, {"canUpload", true}, {"item", slot_item}},
                                    {{"id", "no-dashes"}, {"slotNo", 0}},
                                    {{"id", id1}, {"slotNo", 1}, {"active", false}, {"item", {{"hash", hash_a}, {"status", "REMOVED"}}}},
                                })}}},
        {"granted", {{"items", json::array({
                                   {{"id", id1}, {"hash", hash_a}, {"name", "Gift"}, {"status", "AVAILABLE"}, {"grantedAt", "t"}},
                                   {{"id", id2}, {"hash", hash_a}, {"name", "\x01\x02"}, {"status", "AVAILABLE"}},
                                   {{"id", id2}, {"hash", std::string(63, 'a') + "A"}, {"name", "Upper"}, {"status", "AVAILABLE"}},
                                   animated_cape,
                                   [&] { json bad = animated_cape; bad["frames"] = 65; return bad; }(),
                               })}}},
        {"items", json::array({
                      {{"id", id1}, {"hash", hash_a}, {"name", "\x01"}, {"status", "AVAILABLE"}, {"revision", 4}, {"bytes", 5}},
                      {{"id", id2}, {"hash", hash_b}, {"name", "Blocked"}, {"status", "BLOCKED"}, {"revision", -2}},
                      {{"id", "11111111111141118111111111111111"}, {"hash", hash_a}, {"name", "No dash"}},
                  })},
    };
}

TEST(CapeLibraryReader, KeepsGoodEntriesInOrderAndDropsEachBadOne) {
    const auto library = parse_cape_library(fixture(), owner);
    ASSERT_TRUE(library);
    std::vector<std::string> keys;
    for (const Item& item : library->items) keys.push_back(item.key);
    // Granted capes come first, then the slots by number, then the player's own capes. Slot 1
    // moves ahead of slot 2 although the answer lists it later, and the slot without a number goes
    // last.
    EXPECT_EQ(keys, (std::vector<std::string>{"granted:" + id1, "granted:" + id3, "animated:" + id1, "animated:" + id2,
                                              "animated:" + id4, "custom:" + id1, "custom:" + id2}));
    EXPECT_EQ(library->selection_cape_id, "aaaaaaaa-1111-4111-8111-111111111111");
    EXPECT_EQ(library->selection_revision, 7);
    EXPECT_FALSE(library->official);
    // The string "yes" for "manage" does not count as true, so can_manage stays false.
    EXPECT_EQ(library->management, (Management{.can_upload = true, .can_manage = false, .can_wear_custom = true, .can_add = true,
                                               .used = 2, .limit = 10, .animated_enabled = true, .max_slots = 3}));
    const auto& items = library->items;
    EXPECT_TRUE(items[1].animation);
    // Slot 1: its picture was removed, so it is blocked and not wearable.
    EXPECT_TRUE(items[2].blocked);
    // The hash is still kept as the version although there is no picture to show.
    EXPECT_FALSE(items[2].has_image);
    EXPECT_EQ(items[2].version, hash_a);
    // A slot is named after its number.
    EXPECT_EQ(items[3].name, "2");
    EXPECT_TRUE(items[3].wearable);
    EXPECT_EQ(items[3].revision, 3);
    EXPECT_TRUE(items[3].can_upload);
    EXPECT_EQ(items[3].bytes, 9u);
    EXPECT_EQ(items[4].name, "1");
    // An empty slot is not blocked; it merely has no picture.
    EXPECT_FALSE(items[4].blocked);
    EXPECT_FALSE(items[4].has_image);
    // The name was a lone control character. Here the item stays with an empty name, whereas a
    // granted cape without a usable name is dropped.
    EXPECT_EQ(items[5].name, "");
    EXPECT_TRUE(items[5].wearable);
    EXPECT_EQ(items[6].revision, -2);
    EXPECT_TRUE(items[6].blocked);
    EXPECT_FALSE(items[6].wearable);
}

// A bad entry costs only itself, but without a matching owner or a readable selection there is no
// library to show.
TEST(CapeLibraryReader, TopLevelFaultsMakeTheWholeAnswerUnreadable) {
    const auto without = [](const char* key) { json value = fixture(); value.erase(key); return value; };
    // In a merge patch, null removes a member. So {"kind", nullptr} tests a selection without a
    // kind and leaves its other members in place.
    const auto with = [](const json& patch) { json value = fixture(); value.merge_patch(patch); return value; };
    for (const json& value : {json(nullptr), json::array(), without("minecraftUuid"), without("selection"),
                              with({{"minecraftUuid", "6ab43178-89fd-4905-97f6-0f67d9d76fd9"}}),
                              with({{"minecraftUuid", 5}}), with({{"selection", {{"kind", nullptr}}}}),
                              with({{"selection", {{"revision", 1.5}}}}), with({{"selection", {{"revision", nullptr}}}})})
        EXPECT_FALSE(parse_cape_library(value, owner)) << value.dump().substr(0, 80);
    // A cape id of the wrong type is not such a fault: the answer stays readable.
    EXPECT_TRUE(parse_cape_library(with({{"selection", {{"capeId", 5}}}}), owner));
}

TEST(CapeLibraryReader, AnimationsAndUploads) {
    // From 2 to 64 frames are allowed, so 65 and 1 fail.
    EXPECT_TRUE(read_cape_animation(animation(64)));
    EXPECT_FALSE(read_cape_animation(animation(65)));
    EXPECT_FALSE(read_cape_animation(animation(1)));
    // The delays match the frame count here and in the next check, so the refusal comes from the
    // frame size: a width of 1025 here, a height of 65 for a width of 128 there.
    EXPECT_FALSE(read_cape_animation(json{{"frames", 2}, {"frameWidth", 1025}, {"frameHeight", 512}, {"delays", {1, 2}}}));
    EXPECT_FALSE(read_cape_animation(json{{"frames", 2}, {"frameWidth", 128}, {"frameHeight", 65}, {"delays", {1, 2}}}));
    // The list has three entries for two frames, yet it passes: an entry that is not a number does
    // not spoil the animation.
    EXPECT_TRUE(read_cape_animation(json{{"frames", 2}, {"frameWidth", 128}, {"frameHeight", 64}, {"delays", {1, "x", 2}}}));
    // The id of the upload becomes an item key, so that the new cape can be found in the view. A
    // plain upload gives a "custom:" key in lower case, an animated slot an "animated:" key. A
    // missing "deduplicated" reads as false, and an id without dashes gives no result.
    EXPECT_EQ(read_uploaded(json{{"uploadedId", "AAAAAAAA-1111-4111-8111-111111111111"}, {"deduplicated", true}}),
              (Uploaded{"custom:aaaaaaaa-1111-4111-8111-111111111111", true}));
    EXPECT_EQ(read_uploaded(json{{"animatedSlotId", id2}}), (Uploaded{"animated:" + id2, false}));
    EXPECT_FALSE(read_uploaded(json{{"uploadedId", "11111111111141118111111111111111"}}));
}

// Status and code can point to different errors, so the order of the rules decides. 401 wins over
// the code in its body. With 413, CAPE_CONFLICT still means a conflict, but CAPE_BLOCKED gives way
// to the status and becomes an invalid image.
TEST(CapeServiceError, RulesInTheirOrder) {
    const struct {
        int status;
        // May be empty, as with a bare 429 or 502. A missing or negative retryAfter is replaced by
        // 60 seconds.
        std::string body;
        // Unmatched answers keep the status and code as the detail. Without a code, "HTTP 502 "
        // still ends in its space. Codes are compared with their case, so "cape_blocked" is
        // unmatched.
        AppError expected;
    } cases[] = {
        {401, R"({"code":"CAPE_CONFLICT"})", app_error("cape.loginExpired")},
        {429, R"({"code":"RATE_LIMIT","retryAfter":12})", app_error_with_detail("cape.rateLimited", "12")},
        {429, R"({"code":"RATE_LIMIT","retryAfter":-1})", app_error_with_detail("cape.rateLimited", "60")},
        {429, "", app_error_with_detail("cape.rateLimited", "60")},
        {403, R"({"code":"MINECRAFT_AUTH_EXPIRED"})", app_error("cape.loginExpired")},
        {409, R"({"code":"IDEMPOTENCY_CONFLICT"})", app_error("cape.conflict")},
        {413, R"({"code":"CAPE_CONFLICT"})", app_error("cape.conflict")},
        {413, R"({"code":"CAPE_BLOCKED"})", app_error("cape.invalidImage")},
        {423, R"({"code":"ANIMATED_SLOT_LOCKED"})", app_error("cape.slotLocked")},
        {409, R"({"code":"CAPES_LIMIT"})", app_error("cape.limit")},
        {400, R"({"code":"INVALID_IMAGE"})", app_error("cape.invalidImage")},
        {403, R"({"code":"CAPE_BLOCKED"})", app_error("cape.blocked")},
        {404, R"({"code":"CAPE_REMOVED"})", app_error("cape.gone")},
        {404, R"({"code":"CAPE_NOT_FOUND"})", app_error("cape.gone")},
        {403, R"({"code":"SUPPORTER_REQUIRED"})", app_error("cape.supporterRequired")},
        {409, R"({"code":"ANIMATED_SLOT_INACTIVE"})", app_error("cape.slotInactive")},
        {403, R"({"code":"OFFICIAL_CAPE_NOT_OWNED"})", app_error("cape.notAllowed")},
        {500, R"({"code":"X"})", app_error_with_detail("cape.unavailable", "HTTP 500 X")},
        {502, "", app_error_with_detail("cape.unavailable", "HTTP 502 ")},
        {500, R"({"code":"cape_blocked"})", app_error_with_detail("cape.unavailable", "HTTP 500 cape_blocked")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cape_service_error(CapeAnswer{static_cast<std::uint16_t>(c.status), c.body}), c.expected)
            << c.status << " " << c.body;
}

TEST(CapeInputChecks, PicturesNamesKeysAndFileNames) {
    // The eight bytes with which a PNG file begins.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // 2,097,152 bytes encode to exactly 2,796,204 characters... of which the last block is padded.
    const std::string largest = signature + std::string(2'097'152 - 8, 'x');
    const std::string text = text::base64_encode(largest);
    ASSERT_EQ(text.size(), 2'796'204u);
    EXPECT_TRUE(check_cape_png(text));
    // One character more than the largest allowed text.
    EXPECT_FALSE(check_cape_png(text + "A"));
    // 8 + 2,097,150 bytes are six more than the limit.
    EXPECT_FALSE(check_cape_png(text::base64_encode(signature + std::string(2'097'150, 'x'))));
    // The signature alone passes, so this check covers size, encoding and the first bytes, not
    // whether the picture can be decoded.
    EXPECT_TRUE(check_cape_png(text::base64_encode(signature)));
    EXPECT_FALSE(check_cape_png(text::base64_encode(signature.substr(0, 7))));
    // Also eight bytes long, so it fails for its content and not for its length.
    EXPECT_FALSE(check_cape_png(text::base64_encode("GIF89a..")));
    // Nine bytes encode to twelve characters. Cut to ten, the text no longer consists of whole
    // blocks of four.
    EXPECT_FALSE(check_cape_png(text::base64_encode(signature + "a").substr(0, 10)));

    EXPECT_EQ(check_cape_name("  Cape  "), "Cape");
    EXPECT_EQ(check_cape_name(std::string(40, 'x')), std::string(40, 'x'));
    EXPECT_FALSE(check_cape_name(std::string(41, 'x')));
    // The limit counts characters, not bytes: 20 + 1 + 19 make 40 characters, but the middle one
    // takes three bytes, which gives 42.
    EXPECT_EQ(check_cape_name(std::string(20, 'x') + "\xE6\x97\xA5" + std::string(19, 'x')).value().size(), 42u);
    EXPECT_FALSE(check_cape_name("   "));
    // Control characters typed by a user are refused, whereas clean_cape_name silently removes
    // them from names that come from outside. The section sign is allowed here.
    EXPECT_FALSE(check_cape_name("a\x01" "b"));
    EXPECT_FALSE(check_cape_name("a\xC2\x85" "b"));
    EXPECT_TRUE(check_cape_name("a\xC2\xA7" "b"));

    EXPECT_EQ(strip_cape_key("custom:" + id1, "custom"), id1);
    // The id is checked but handed on in the case it came in.
    EXPECT_EQ(strip_cape_key("custom:AAAAAAAA-1111-4111-8111-111111111111", "custom"), "AAAAAAAA-1111-4111-8111-111111111111");
    // The wrong kind, an id without dashes, a path in place of an id and a key without a colon end
    // in the same error.
    for (const std::string& key : std::vector<std::string>{"granted:" + id1, "custom:11111111111141118111111111111111", "custom:../x", "custom"})
        EXPECT_EQ(strip_cape_key(key, "custom"), std::unexpected(app_error("cape.notAllowed"))) << key;

    EXPECT_EQ(sanitize_file_name("a/b:c."), "abc");
    // Nothing is left once the dots are gone, so a fixed name stands in for the empty one.
    EXPECT_EQ(sanitize_file_name("..."), "cape");
    EXPECT_EQ(sanitize_file_name(" x\x01y*?. . "), "xy.");
}

TEST(CapesViewBuilder, WornKeyFromTheLibrarySelection) {
    const OfficialCapes official{{{"cccccccc-1111-4111-8111-111111111111", "Migrator", hash_b}}, "cccccccc-1111-4111-8111-111111111111"};
    // Owns the same cape, but none is active.
    const OfficialCapes no_active{{{"cccccccc-1111-4111-8111-111111111111", "Migrator", hash_b}}, std::nullopt};
    using O = std::optional<std::string>;
    // The kind decides which of the ids is looked at: "animated" with only a cape id has no slot
    // and becomes "follow". "official" without an id uses the active cape, and "builtin" without a
    // path becomes "none". An unknown kind, including "Custom" with a capital, also gives
    // "follow".
    const struct {
        std::string kind;
        O cape, builtin, slot;
        // A reference, so both records above must outlive the table.
        const OfficialCapes& official;
        std::string worn;
    } cases[] = {
        {"none", {}, {}, {}, official, "none"},
        {"custom", id1, {}, {}, official, "custom:" + id1},
        {"custom", {}, {}, {}, official, "follow"},
        {"granted", id1, {}, {}, official, "granted:" + id1},
        {"animated", {}, {}, id2, official, "animated:" + id2},
        {"animated", id1, {}, {}, official, "follow"},
        {"official", id1, {}, {}, official, "official:" + id1},
        {"official", {}, {}, {}, official, "official:cccccccc-1111-4111-8111-111111111111"},
        {"official", {}, {}, {}, no_active, "follow"},
        {"builtin", {}, "zorv/cosmetics/cape/flag/japan.png", {}, official, "builtin:zorv/cosmetics/cape/flag/japan.png"},
        {"builtin", {}, {}, {}, official, "none"},
        {"follow", id1, {}, {}, official, "follow"},
        {"Custom", id1, {}, {}, official, "follow"},
    };
    for (const auto& c : cases) {
        // A new library for each row, so no id remains from the row before.
        CapeLibrary library;
        library.selection_kind = c.kind;
        library.selection_cape_id = c.cape;
        library.selection_builtin_id = c.builtin;
        library.selection_slot_id = c.slot;
        EXPECT_EQ(library_capes_view(library, c.official, false).worn, c.worn) << c.kind;
    }
}

TEST(CapesViewBuilder, ItemOrderInEachMode) {
    const auto keys = [](const CapesView& view) {
        std::vector<std::string> out;
        for (const Item& item : view.items) out.push_back(item.key);
        return out;
    };
    const std::string first_builtin = "builtin:zorv/cosmetics/cape/minecon/2011.png";
    const std::string last_builtin = "builtin:zorv/cosmetics/cape/qelvo/miku.png";
    // The active id matches neither of the two capes, which is what the check on "follow" further
    // down relies on.
    const OfficialCapes official{{{id3, "A", hash_a}, {id4, "B", hash_b}}, "99999999-1111-4111-8111-111111111111"};
    auto library = *parse_cape_library(fixture(), owner);
    // Replaces the fixture's selection with a built-in cape that is not in the regular list, so
    // that the view has to add an item for it.
    library.selection_kind = "builtin";
    library.selection_builtin_id = "zorv/cosmetics/cape/extra/star.png";
    const CapesView view = library_capes_view(library, official, true);
    const auto all = keys(view);
    // Two fixed entries, two official capes, seven library items, sixteen built-in capes and the
    // worn one make 28. The assertion must come first, since the lines below index up to 26.
    ASSERT_EQ(all.size(), 2u + 2u + 7u + 16u + 1u);
    EXPECT_EQ(std::vector(all.begin(), all.begin() + 5), (std::vector<std::string>{"follow", "none", "official:" + id3, "official:" + id4, "granted:" + id1}));
    // The built-in capes start behind the first 2 + 2 + 7 = 11 items and end at 11 + 16 - 1 = 26.
    // The worn one follows at 27.
    EXPECT_EQ(all[11], first_builtin);
    EXPECT_EQ(all[26], last_builtin);
    // The display name comes from the file name, without its folder and extension.
    EXPECT_EQ(view.items.back().name, "star");
    // The active id names no official cape: "follow" has no picture.
    EXPECT_FALSE(view.items[0].has_image);
    EXPECT_EQ(view.items[0].version, "");
    EXPECT_TRUE(view.management);

    const auto without_jar = keys(library_capes_view(library, official, false));
    // With false as the last argument, the sixteen built-in capes and the worn one are left out:
    // 28 - 17 = 11.
    EXPECT_EQ(without_jar.size(), 11u);

    const CapesView fallback = fallback_capes_view(true, ViewMode::unread);
    // Nothing could be read, so no cape is claimed to be worn; the key stays empty instead of
    // "none".
    EXPECT_EQ(fallback.worn, "");
    EXPECT_EQ(keys(fallback).size(), 18u);
    EXPECT_FALSE(fallback.management);

    // Letters of both cases, digits, '_', '-' and further folders are allowed between the fixed
    // prefix and ".png".
    EXPECT_TRUE(parse_builtin_key("zorv/cosmetics/cape/a_b-c/D9.png"));
    // An empty name, a space, an upper-case extension, a foreign prefix and a step up with ".."
    // are refused.
    for (const char* path : {"zorv/cosmetics/cape/.png", "zorv/cosmetics/cape/a b.png", "zorv/cosmetics/cape/a.PNG",
                             "other/a.png", "zorv/cosmetics/cape/../x.png"})
        EXPECT_FALSE(parse_builtin_key(path)) << path;
    // A worn key whose path does not pass this check adds no item and leaves the list as it was.
    std::vector<Item> items;
    add_worn_builtin_item(items, "builtin:zorv/cosmetics/cape/a b.png");
    add_worn_builtin_item(items, "builtin:zorv/cosmetics/cape/.png");
    EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace zorv::capes
