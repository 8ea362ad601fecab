// The skin commands through the real table and dispatcher, as the page calls them.

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "skins/library.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using shell::Reply;

// Adds, renames and removes skins by command and checks the library state that each success
// answers, or the error code. The pictures are made in memory and sent as base64 PNG, so no skin
// files are needed. Set-up loads the core after the data folder is redirected and then builds the
// dispatcher; the library starts out empty in each test.
class SkinCommands : public ::testing::Test {
protected:
    void SetUp() override {
        core_ = app::load_core();
        dispatcher_.emplace(command_table(), app::CommandContext{core_, host_});
    }
    Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher_, name, std::move(args));
    }
    // Keeps the keys in the order the reply has them, where plain json would sort them; the
    // comparison of the dumped text below depends on it.
    static ordered_json value(const Reply& reply) { return zorv::testing::answer_value<ordered_json>(reply); }
    static json error(const Reply& reply) { return zorv::testing::answer_error(reply); }
    // An opaque skin of one grey: classic arms.
    static std::string skin(std::uint8_t shade) {
        std::vector<std::uint8_t> pixels(64 * 64 * 4, shade);
        // Four bytes make a pixel and the fourth is its alpha: 3, 7, 11 and so on up to 16383
        // become 255, while the colour bytes keep the shade.
        for (std::size_t at = 3; at < pixels.size(); at += 4) pixels[at] = 255;
        return *skins::encode_png(skins::Picture{64, 64, std::move(pixels)});
    }

    zorv::testing::TempDir folder_;
    zorv::testing::ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    std::shared_ptr<zorv::testing::TestHost> host_ = std::make_shared<zorv::testing::TestHost>();
    std::shared_ptr<Core> core_;
    std::optional<app::Dispatcher> dispatcher_;
};

TEST_F(SkinCommands, AddUpdateRemoveAnswerTheLibrary) {
    EXPECT_EQ(value(invoke("skin_library")).dump(),
              R"({"items":[],"worn":null,"own":null,"ownSlim":false,"account":null,"full":false})");
    const std::string png = skin(200);
    ordered_json state = value(invoke("skin_add", {{"name", "One"}, {"pngBase64", text::base64_encode(png)}, {"slim", nullptr}}));
    ASSERT_EQ(state["items"].size(), 1u);
    // A copy, since state is assigned anew below and the id is needed until the end of the test.
    const std::string id = state["items"][0]["id"];
    EXPECT_EQ(state["items"][0]["name"], "One");
    // The null sent for slim leaves the arms to be told from the picture, and an opaque one gives
    // classic arms.
    EXPECT_EQ(state["items"][0]["slim"], false);
    EXPECT_EQ(state["items"][0]["image"], "data:image/png;base64," + text::base64_encode(png));

    // The same kind of opaque picture, but an explicit true wins over what it would give. The
    // newest skin comes first, so "One" is now at index 1.
    state = value(invoke("skin_add", {{"name", "Two"}, {"pngBase64", text::base64_encode(skin(100))}, {"slim", true}}));
    EXPECT_EQ(state["items"][0]["slim"], true);
    state = value(invoke("skin_update", {{"id", id}, {"name", "Renamed"}, {"slim", nullptr}}));
    EXPECT_EQ(state["items"][1]["name"], "Renamed");
    state = value(invoke("skin_remove", {{"id", id}}));
    EXPECT_EQ(state["items"].size(), 1u);
    EXPECT_EQ(error(invoke("skin_remove", {{"id", id}}))["code"], "skin.gone");
    EXPECT_EQ(error(invoke("skin_update", {{"id", id}, {"name", nullptr}, {"slim", true}}))["code"], "skin.gone");
}

TEST_F(SkinCommands, OnlyCanonicalBase64OfASkinIsAdded) {
    const std::string encoded = text::base64_encode(skin(50));
    // A line break after 40 characters, as in wrapped base64, which a lenient decoder would skip.
    const std::string broken_lines = encoded.substr(0, 40) + "\n" + encoded.substr(40);
    std::string unpadded = encoded;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    // Padding is there only when the PNG's length is no multiple of 3. Without any, the "unpadded"
    // text would be the valid one and the skin would be added.
    ASSERT_NE(unpadded, encoded) << "the fixture needs padding";
    // The last text is proper base64 of something that is no PNG, so it gets past the decoding and
    // fails as a picture, with the same error.
    for (const std::string& text : {broken_lines, unpadded, std::string("%%%%"), text::base64_encode("not a png")}) {
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_EQ(error(invoke("skin_add", {{"name", "x"}, {"pngBase64", text}, {"slim", nullptr}})),
                  (json{{"code", "skin.invalid"}, {"detail", nullptr}}));
    }
    // A refused skin leaves no trace: not even an empty index is written.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "data" / "skins" / "index.json"));
}

TEST_F(SkinCommands, KeepOwnAndWearNeedAnAccount) {
    EXPECT_EQ(error(invoke("skin_keep_own"))["code"], "launch.noAccount");
    const ordered_json state = value(invoke("skin_add", {{"name", "x"}, {"pngBase64", text::base64_encode(skin(1))}, {"slim", nullptr}}));
    // The id is that of a skin just added, so the missing account is the reason and not an unknown
    // skin; adding itself needs no account.
    EXPECT_EQ(error(invoke("skin_wear", {{"id", state["items"][0]["id"]}}))["code"], "launch.noAccount");
}

}  // namespace
}  // namespace zorv::commands
