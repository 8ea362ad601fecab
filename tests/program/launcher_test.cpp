// The real program (test build) under the suite's display and a private session bus, driven by
// WebKit's WebDriver: it loads its embedded page, the page boots from the back end and shows the
// window.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <httplib.h>

#include <set>

#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"
#include "shell/gui_support.hpp"
#include "launcher_session.hpp"
#include "packs/zip_fixture.hpp"
#include "pictures.hpp"
#include "servers/store.hpp"
#include "testing/testing.hpp"
#include "x_display.hpp"

namespace zorv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using shell::testing_gui::PrivateBus;
using zorv::testing::TempDir;
using zorv::testing::wait_until;
using zorv::testing::WebDriverClient;
using zorv::testing::write_file;

// Distinct colours in a PNG, on a coarse grid.
std::size_t colours_in(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    std::size_t count = 0;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
        const int channels = gdk_pixbuf_get_n_channels(picture);
        const int stride = gdk_pixbuf_get_rowstride(picture);
        const guchar* pixels = gdk_pixbuf_get_pixels(picture);
        std::set<std::uint32_t> colours;
        for (int y = 0; y < gdk_pixbuf_get_height(picture); y += 8)
            for (int x = 0; x < gdk_pixbuf_get_width(picture); x += 8) {
                const guchar* p = pixels + y * stride + x * channels;
                colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        count = colours.size();
    }
    g_object_unref(loader);
    return count;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell::testing_gui::has_display()) GTEST_SKIP() << "needs a display; scripts/test starts one";
        std::filesystem::create_directories(folder_ / "game");
    }

    // Starts the driver, and through it the launcher; gives the session's client.
    WebDriverClient& start(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> environment = {{"ZORV_GAME_ROOT", (folder_ / "game").string()}};
        for (const auto& [name, value] : extra) environment[name] = value;
        session_ = zorv::testing::start_launcher_session(folder_.path(), bus_.address(), environment);
        return *session_.client;
    }

    static json poll(WebDriverClient& client, const std::string& script, const std::function<bool(const json&)>& done,
                     std::chrono::milliseconds deadline = 20s) {
        return zorv::testing::poll_page(client, script, done, deadline);
    }

    TempDir folder_;
    PrivateBus bus_;
    zorv::testing::LauncherSession session_;
};

TEST_F(Launcher, PageBootsFromTheBackEndAndShowsTheWindow) {
    // Settings the page can only know from the boot reply, and a backdrop for the picture scheme.
    write_file(folder_ / "data" / "config" / "Config.json", R"({"language":"ja_jp"})");
    std::filesystem::create_directories(folder_ / "data" / "backdrop");
    std::filesystem::copy_file(zorv::testing::source_dir() / "ui/src/widgets/assets/window-icon.png",
                               folder_ / "data" / "backdrop" / "photo.png");
    WebDriverClient& client = start();

    const json page = poll(
        client,
        "return {lang: document.documentElement.lang, shown: document.visibilityState, text: document.body.innerText}",
        [](const json& value) {
            return value.is_object() && value["shown"] == "visible" &&
                   value["text"].get<std::string>().find("2.0.9") != std::string::npos;
        });
    ASSERT_TRUE(page.is_object()) << page.dump();
    EXPECT_EQ(page["lang"], "ja-jp");          // the stored language, from the boot reply
    EXPECT_EQ(page["shown"], "visible");       // the page showed the hidden window
    EXPECT_NE(page["text"].get<std::string>().find("2.0.9"), std::string::npos);  // the reply's version
    EXPECT_EQ(client.execute("return location.href").value_or(json()), "app://localhost/index.html");

    const auto png = client.screenshot();
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_GE(colours_in(*png), 16u);  // a rendered page, not one flat fill

    // The picture scheme serves the main page: the backdrop loads, an unknown route does not.
    const json pictures = poll(
        client,
        R"(const load = (src) => { const image = new Image(); image.src = src; return image; };
           window.__pictures = window.__pictures || [load('zorv://localhost/backdrop?v=1'), load('zorv://localhost/nothing')];
           return window.__pictures.map((image) => image.complete ? image.naturalWidth : 'loading');)",
        [](const json& value) { return value.is_array() && value.size() == 2 && value[0] != "loading" && value[1] != "loading"; },
        10s);
    EXPECT_EQ(pictures, json::array({256, 0}));
}

// The pages over what is in the game folder, in the real window and through the real back end: a
// resource pack, a screenshot (its picture served through the launcher's scheme) and a saved
// server show up on their pages, and every other page of the sidebar opens with its title.
TEST_F(Launcher, ThePagesShowWhatTheGameFolderHolds) {
    const auto game = folder_ / "game" / "game";
    write_file(game / "resourcepacks" / "Crisp.zip",
               zorv::testing::zip_bytes({{"pack.mcmeta", R"({"pack":{"pack_format":1,"description":"\u00a76Crisp"}})"}}));
    write_file(game / "options.txt", "lang:en_us\n");
    const std::string shot = zorv::testing::filled_png(64, 36, 0x3a7bd5ff);
    ASSERT_FALSE(shot.empty());
    write_file(game / "screenshots" / "2026-12-01_10.11.12.png", shot);
    ASSERT_TRUE(servers::add_server(folder_ / "game", "Fixture Hill", "127.0.0.1:1").has_value());
    {
        // Twenty seconds of quiet 8 kHz 8-bit mono sound: long enough to be seen playing.
        const std::uint32_t samples = 8000 * 20;
        const auto le = [](std::uint32_t value, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
            return out;
        };
        std::string wav = "RIFF" + le(36 + samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
                          le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(samples, 4) + std::string(samples, '\x80');
        write_file(game / "zorv" / "music" / "Quiet Fields.wav", wav);
    }
    write_file(folder_ / "data" / "config" / "Config.json", R"({"language":"en_us"})");

    WebDriverClient& client = start();
    ASSERT_TRUE(zorv::testing::wait_page_booted(client));
    // Opens a page from the sidebar; gives what `probe` reads from its view once that is not null.
    const auto open = [&](const std::string& page, const std::string& probe) {
        const std::string script = R"(const page = ")" + page + R"(";
            const view = document.querySelector(`#app > .view[data-v="${page}"]`);
            if (!view || view.hidden) { document.querySelector(`.item[data-go="${page}"]`)?.click(); return null; }
            return ((view) => {)" + probe + R"(})(view);)";
        return poll(client, script, [](const json& value) { return !value.is_null(); });
    };
    EXPECT_EQ(open("packs", "const rows = [...view.querySelectorAll('.pack-row')].map((row) => row.dataset.pack);"
                            "return rows.length === 2 ? rows : null;"),
              json::array({"", "Crisp.zip"}));
    ASSERT_TRUE(client.execute(R"(document.querySelector('.pack-row[data-pack="Crisp.zip"]').click();
                                  setTimeout(() => document.getElementById('packUse').click(), 100); return true;)")
                    .has_value());
    EXPECT_TRUE(wait_until([&] { return zorv::testing::read_file(game / "options.txt").find("Crisp") != std::string::npos; }, 20s));
    EXPECT_EQ(zorv::testing::read_file(game / "options.txt"),
              "lang:en_us\nresourcePacks:[\"Crisp.zip\"]\nincompatibleResourcePacks:[]\n");
    // The pack's 3D preview in the real window: with no game installed it shows the pack's look over
    // the missing-picture squares, and its engine draws frames (or the page says it cannot draw).
    EXPECT_EQ(open("packs", "const cover = view.querySelector('.pack-cover:not(.soft)');"
                            "if (cover) return 'cover: ' + cover.textContent;"
                            "const canvas = view.querySelector('.pack-3d');"
                            "if (!canvas || !canvas.__preview || !view.querySelector('.pack-note')) return null;"
                            "return canvas.__preview.probe().frames > 0 ? 'drawn' : null;"),
              "drawn");
    EXPECT_EQ(open("shots", "const shot = view.querySelector('[data-path] img');"
                            "return shot && shot.complete && shot.naturalWidth > 0 ? 'shown' : null;"),
              "shown");
    EXPECT_EQ(open("servers", "const row = view.querySelector('.server-row');"
                              "return row && row.textContent.includes('Fixture Hill') ? 'listed' : null;"),
              "listed");
    for (const char* page : {"home", "changelog", "logs", "zorv", "configs", "game", "look", "lang", "about"}) {
        SCOPED_TRACE(page);
        const json title = open(page, "const title = view.querySelector('h1, .title');"
                                      "return view.childElementCount > 0 ? (title ? title.textContent.trim() : '') : null;");
        EXPECT_TRUE(title.is_string()) << title.dump();
    }
    // The home page's scene stands behind it, drawn by its renderer in the real web view.
    EXPECT_EQ(open("home", "return view.closest('#app') && document.querySelector('.stage-scene') &&"
                           "(window.__stageFrames?.().scene ?? 0) > 0 ? 'scene' : null;"),
              "scene");
    // The song goes to the real web view's media engine through the page: its length comes back.
    // (Whether it then sounds needs an audio device, which the test display has not.) It comes last:
    // this WebKit's media engine can deadlock the page when a pipeline is torn down while it starts.
    ASSERT_EQ(open("music", "const row = view.querySelector('.music-row');"
                            "return row && row.textContent.includes('Quiet Fields') ? 'listed' : null;"),
              "listed");
    ASSERT_TRUE(client.execute("document.querySelector('.music-row .music-cover').click(); return true;").has_value());
    EXPECT_EQ(open("music", "const row = view.querySelector('.music-row.current');"
                            "return row && row.querySelector('.music-time small')?.textContent.endsWith('/ 0:20') ? 'loaded' : null;"),
              "loaded");
}

// The wardrobe in the real window: an offline player picks a built-in cape from the client's jar
// and wears it; the game's selection file gets the player's line and keeps everyone else's.
TEST_F(Launcher, AnOfflinePlayerWearsABuiltInCapeFromTheWardrobe) {
    write_file(folder_ / "data" / "config" / "Config.json", R"({"language":"en_us"})");
    write_file(folder_ / "data" / "config" / "Account.json",
               R"({"Accounts":[{"Name":"Alex","UUID":"5627dd98-e6be-3c21-b8a8-e92344183641","Account Type":"offline"}],"Current Account":"Alex"})");
    // The game knows an offline player by the UUID of the name, whatever the store holds.
    const std::string uuid = "36532b5e-c442-3dbb-a24c-c7e55d0f979a";
    const std::string cape = zorv::testing::filled_png(64, 32, 0xbc002dff, true);
    ASSERT_FALSE(cape.empty());
    const auto game = folder_ / "game" / "game";
    write_file(folder_ / "game" / "minecraft" / "ZorvClient_special.jar",
               zorv::testing::zip_bytes({{"assets/minecraft/zorv/cosmetics/cape/flag/japan.png", cape}}, true));
    const auto selections = game / "zorv" / "cape-selections.properties";
    write_file(selections, "someone-else.selected=none\n");

    WebDriverClient& client = start();
    ASSERT_TRUE(zorv::testing::wait_page_booted(client));
    // The player figure stands on the home stage and keeps drawing on a live WebGL context.
    const auto figure = [&](const std::string& wanted) {
        return poll(client, R"(
            const figure = window.__figure?.describe();
            const canvas = document.getElementById(')" + std::string(wanted == "home" ? "avatar" : "wardrobeAvatar") + R"(');
            const gl = canvas && canvas.getContext('webgl2');
            if (!figure || !gl || figure.studio !== )" + (wanted == "home" ? "false" : "true") + R"( || figure.frames < 3) return null;
            return {active: figure.active, lost: gl.isContextLost(), alive: window.__figure.alive};)",
                    // A new figure draws its first pictures before the page makes it active.
                    [](const json& value) { return value.is_object() && value["active"] == true; }, 30s);
    };
    EXPECT_EQ(figure("home"), json({{"active", true}, {"lost", false}, {"alive", 1}}));
    const std::string key = "builtin:zorv/cosmetics/cape/flag/japan.png";
    // Opens the wardrobe, then picks the cape once its card shows its picture.
    const json shown = poll(client, R"(
        if (!document.querySelector('.wardrobe-panel[data-tab="cape"]:not([hidden])')) {
          document.getElementById('wardrobeEntry')?.click();
          return null;
        }
        const card = document.querySelector('.wardrobe-panel [data-cape=")" + key + R"("]');
        const image = card && card.querySelector('.wd-pic img');
        if (!image || !image.complete || image.naturalWidth === 0) return null;
        card.click();
        return document.getElementById('capeEditor')?.getAttribute('data-shown') ?? null;)",
                            [](const json& value) { return !value.is_null(); }, 30s);
    ASSERT_EQ(shown, key);
    // The wardrobe makes its own figure beside the home one.
    EXPECT_EQ(figure("wardrobe"), json({{"active", true}, {"lost", false}, {"alive", 2}}));
    ASSERT_TRUE(client.execute("document.getElementById('capeWear').click(); return true;").has_value());
    EXPECT_TRUE(wait_until([&] { return zorv::testing::read_file(selections).find("japan") != std::string::npos; }, 20s));
    EXPECT_EQ(zorv::testing::read_file(selections),
              "someone-else.selected=none\n" + uuid + ".selected=builtin\\:zorv/cosmetics/cape/flag/japan.png\n");
}

// The Microsoft sign-in in its own "ms-login" web-view window: the fake authorize page (plain
// http on 127.0.0.1, which the test build's endpoint overrides allow) redirects the real browser to
// the loopback listener, and the account lands in the page's reply. The authorize page also tries
// the launcher's command transport and reports that it could not reach it.
TEST_F(Launcher, MicrosoftSignInRunsInAWindowThatCannotInvokeCommands) {
    auto started = fakes::FakeServices::start(fakes::FakeOptions{.https = false, .ipv6 = false, .modules = {"signin"}});
    ASSERT_TRUE(started) << started.error();
    const std::unique_ptr<fakes::FakeServices> fake = std::move(*started);
    httplib::Client control("127.0.0.1", fake->http_port());
    const auto set = control.Post("/_control/signin", R"({"authorize":"probe","withSkin":false})", "application/json");
    ASSERT_TRUE(set && set->status == 200);

    const std::string origin = fake->http_origin();
    WebDriverClient& client = start({{"ZORV_TEST_MICROSOFT_URL", origin},
                         {"ZORV_TEST_XBOX_USER_URL", origin},
                         {"ZORV_TEST_XSTS_URL", origin},
                         {"ZORV_TEST_MINECRAFT_SERVICES_URL", origin},
                         {"ZORV_TEST_LOGIN_PORT", "0"},
                         {"ZORV_NO_KEYRING", "1"}});
    ASSERT_TRUE(poll(client, "return typeof window.__zorvShell", [](const json& v) { return v == "object"; }) == "object");
    const auto invoked = client.execute(R"(window.__signin = null;
        window.__zorvShell.invoke('login_microsoft', {}).then((v) => { window.__signin = {ok: v}; },
                                                             (e) => { window.__signin = {error: e}; });
        return true;)");
    ASSERT_TRUE(invoked) << invoked.error();
    const json outcome = poll(client, "return window.__signin", [](const json& v) { return v.is_object(); }, 60s);

    std::vector<std::string> paths;
    std::string probe;
    for (const auto& request : fake->requests()) {
        if (request.path == "/favicon.ico") continue;
        paths.push_back(request.path);
        if (request.path == "/probe") probe = request.query;
    }
    // Where the chain stopped, when it did: the service's side of it.
    const auto reached = [&] {
        std::string text = "the fake services were asked for:";
        for (const auto& path : paths) text += " " + path;
        return text;
    };
    ASSERT_TRUE(outcome.is_object()) << outcome.dump() << "; " << reached();
    ASSERT_TRUE(outcome.contains("ok")) << outcome.dump() << "; " << reached();
    EXPECT_EQ(outcome["ok"]["current"], "Steve");
    // The chain in its order; what features do with the new account afterwards may follow.
    const std::vector<std::string> chain = {"/oauth20_authorize.srf", "/probe", "/oauth20_token.srf",
                                            "/user/authenticate", "/xsts/authorize", "/authentication/login_with_xbox",
                                            "/entitlements/mcstore", "/minecraft/profile"};
    ASSERT_GE(paths.size(), chain.size());
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(chain.size())), chain);
    EXPECT_EQ(probe, "shell=undefined&invoke=refused");
    const auto stored = zorv::testing::read_file(folder_ / "data" / "config" / "Account.json");
    EXPECT_NE(stored.find("keyfile:v1:"), std::string::npos);
}

// Linking through the site's own page: the "site-login" window opens on the fake site, its page
// gets the frozen page object and no way to the launcher's commands, the return address is read
// and never loaded, and the link code goes over the online session's WebSocket. The linked
// account's cape library then answers with JSON nested 1,500,000 deep: the refresh reports the
// library unavailable and the launcher goes on answering.
TEST_F(Launcher, SiteSignInLinksTheAccountFromAWindowThatCannotInvokeCommands) {
    auto started = fakes::FakeServices::start(
        fakes::FakeOptions{.https = false, .ipv6 = false, .modules = {"signin", "session", "online", "site", "capes"}});
    ASSERT_TRUE(started) << started.error();
    const std::unique_ptr<fakes::FakeServices> fake = std::move(*started);
    httplib::Client control("127.0.0.1", fake->http_port());
    const auto set = control.Post("/_control/signin", R"({"withSkin":false})", "application/json");
    ASSERT_TRUE(set && set->status == 200);
    const auto online = control.Get("/_control/online");
    ASSERT_TRUE(online && online->status == 200);

    // The site's page first loads a frame of another origin (a captcha, say): it loads in place,
    // and nothing is handed to the system browser.
    ASSERT_EQ(control.Post("/_control/site", R"({"scenario":"frameThenCode"})", "application/json")->status, 200);
    std::filesystem::create_directories(folder_ / "bin");
    write_file(folder_ / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + (folder_ / "opened.log").string() + "'\n");
    std::filesystem::permissions(folder_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");

    const std::string origin = fake->http_origin();
    WebDriverClient& client = start({{"PATH", (folder_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                                     {"ZORV_TEST_MICROSOFT_URL", origin},
                                     {"ZORV_TEST_XBOX_USER_URL", origin},
                                     {"ZORV_TEST_XSTS_URL", origin},
                                     {"ZORV_TEST_MINECRAFT_SERVICES_URL", origin},
                                     {"ZORV_TEST_LOGIN_PORT", "0"},
                                     {"ZORV_NO_KEYRING", "1"},
                                     {"ZORV_JOIN_URL", origin + "/session/minecraft/join"},
                                     {"ZORV_ONLINE_URL", json::parse(online->body)["ws"].get<std::string>()},
                                     {"ZORV_SITE_URL", origin + "/"}});
    ASSERT_TRUE(poll(client, "return typeof window.__zorvShell", [](const json& v) { return v == "object"; }) == "object");
    const auto run = [&](const std::string& command, const std::string& args) {
        const auto invoked = client.execute("window.__done = null; window.__zorvShell.invoke('" + command + "', " + args +
                                            ").then((v) => { window.__done = {ok: v}; }, (e) => { window.__done = {error: e}; });"
                                            " return true;");
        EXPECT_TRUE(invoked) << invoked.error();
        return poll(client, "return window.__done", [](const json& v) { return v.is_object(); }, 60s);
    };
    ASSERT_TRUE(run("login_microsoft", "{}").contains("ok"));

    // The signed-in player as the session service knows them; the online service has not linked them.
    const auto issued = control.Get("/_control/signin");
    ASSERT_TRUE(issued && issued->status == 200);
    const json account = {{"name", "Steve"}, {"uuid", "5a9c0e7b2f1d4c3e8b6a0d9f1e2c3b4a"},
                          {"accessToken", json::parse(issued->body)["minecraftToken"]}};
    ASSERT_EQ(control.Post("/_control/session/accounts", json::array({account}).dump(), "application/json")->status, 200);
    ASSERT_EQ(control.Post("/_control/online/script", R"({"answerPatch":{"type":"unlinked"}})", "application/json")->status, 200);

    const json linked = run("bind_site", R"({"register":false})");
    ASSERT_TRUE(linked.contains("ok")) << linked.dump();
    EXPECT_EQ(linked["ok"]["type"], "link_result");
    EXPECT_EQ(linked["ok"]["accountHint"], "a***@example.test");

    const json site = json::parse(control.Get("/_control/site")->body);
    ASSERT_EQ(site["seen"].size(), 1u) << site.dump();
    const json& seen = site["seen"][0];
    EXPECT_EQ(seen["object"]["minecraft"], "Steve");
    EXPECT_EQ(seen["object"]["purpose"], "link");
    EXPECT_EQ(seen["object"]["uuid"], "5a9c0e7b-2f1d-4c3e-8b6a-0d9f1e2c3b4a");
    EXPECT_EQ(seen["object"]["state"].get<std::string>().size(), 64u);
    EXPECT_EQ(seen["isFrozen"], true);
    EXPECT_EQ(seen["redefineThrew"], true);
    EXPECT_EQ(seen["deleteWorked"], false);
    EXPECT_EQ(seen["search"], "");
    EXPECT_EQ(seen["shell"], "undefined");
    EXPECT_EQ(seen["invoke"], "refused");
    EXPECT_EQ(site["returnHits"], 0) << "the return address is read, never loaded";
    bool framed = false;
    for (const auto& request : fake->requests()) framed = framed || request.path == "/frame";
    EXPECT_TRUE(framed);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "opened.log")) << zorv::testing::read_file(folder_ / "opened.log");
    const json messages = json::parse(control.Get("/_control/online")->body)["linkMessages"];
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].dump(), R"({"code":"ABCDEF123456","requestId":"launcher-link-1","type":"link_code_preview"})");
    EXPECT_EQ(messages[1].dump(), R"({"requestId":"launcher-link-2","type":"link_code_confirm"})");

    fake->add_fault(fakes::FaultRule::on("/v1/community/capes").with_status(200, zorv::testing::nested_arrays(1'500'000)));
    const json refreshed = run("capes", R"({"refresh":true})");
    ASSERT_TRUE(refreshed.contains("ok")) << refreshed.dump();
    EXPECT_EQ(refreshed["ok"]["mode"], "unavailable");
    EXPECT_FALSE(fake->requests_to("/v1/community/capes").empty());
    EXPECT_TRUE(run("capes", R"({"refresh":false})").contains("ok"));
}

// Calls the page could never make, sent over the page's own transport: refused before any
// command runs, with texts that say what was wrong, and nothing stored or created.
TEST_F(Launcher, HostileArgumentsAreRefusedAndNothingIsStoredOrCreated) {
    // No launch option for the game folder, so a folder change gets as far as its plan.
    WebDriverClient& client = start({{"ZORV_GAME_ROOT", ""}});
    ASSERT_TRUE(zorv::testing::wait_page_booted(client));

    // The page writes a NUL inside a text as the escape \u0000; the NUL after the object is a raw byte.
    const std::string escape = (folder_ / "nope").string() + "\\u0000/../../../escape";
    json sent = json::array();
    for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
             {"save_config", R"({"config":{"memoryGb":5,"memoryGb":6}})"},
             {"save_config", R"({"config":{"memoryGb":1e400}})"},
             {"save_config", R"({"config":{"memoryGb":5}})" + std::string(1, '\0') + "garbage"},
             {"apply_directory", R"({"mode":"redownload","target":")" + escape + R"("})"},
             {"plan_directory", R"({"target":")" + escape + R"("})"},
         })
        sent.push_back(json::array({command, body}));
    const std::string script = R"(
        const send = ([command, body]) =>
          fetch(location.origin + '/__zorv/invoke/' + command,
                { method: 'POST', body, headers: { 'content-type': 'application/json' }, cache: 'no-store' })
            .then(async (answer) => [answer.headers.get('x-zorv-reply'), await answer.text()]);
        window.__answers = window.__answers || Promise.all()" + sent.dump() + R"(.map(send)).then((all) => (window.__answers = all));
        return Array.isArray(window.__answers) ? window.__answers : null;)";
    const json answers = poll(client, script, [](const json& value) { return value.is_array(); });
    ASSERT_TRUE(answers.is_array()) << answers.dump();
    ASSERT_EQ(answers.size(), 5u);

    EXPECT_EQ(answers[0], json::array({"refusal", R"(invalid arguments for save_config: repeated key "memoryGb")"}));
    EXPECT_EQ(answers[1], json::array({"refusal",
                                       R"(invalid arguments for save_config: "memoryGb" holds a number out of range (1e400))"}));
    EXPECT_EQ(answers[2], json::array({"refusal",
                                       "invalid arguments for save_config: the arguments are not JSON (a NUL byte in the text)"}));
    EXPECT_EQ(answers[3], json::array({"error", R"({"code":"directory.invalid","detail":"NotAbsolute"})"}));
    ASSERT_EQ(answers[4][0], "value");
    EXPECT_EQ(json::parse(answers[4][1].get<std::string>())["problem"], "notAbsolute");

    EXPECT_FALSE(std::filesystem::exists(folder_ / "data" / "config" / "Config.json")) << "nothing was saved";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "nope"));
    EXPECT_FALSE(std::filesystem::exists((folder_ / "nope/../../../escape").lexically_normal()));
}

// A player's first game, through the page and the real back end on a display of the case's own:
// an offline account added in the account sheet, Play, the game files fetched from the fake
// mirror, the fake game started; the launcher's window goes once the game's window is up and
// comes back when the game ends.
TEST_F(Launcher, AnOfflinePlayerStartsTheGameAndTheWindowMakesWayForIt) {
    if (!zorv::testing::can_start_displays()) GTEST_SKIP() << "needs Xvfb";
    zorv::testing::PrivateDisplay display(1280, 800);
    auto started = fakes::FakeServices::start(fakes::FakeOptions{.https = false, .ipv6 = false, .modules = {}});
    ASSERT_TRUE(started) << started.error();
    const std::unique_ptr<fakes::FakeServices> mirror = std::move(*started);
    const auto release = fakes::generate_release(folder_ / "release", fakes::ReleaseOptions{});
    ASSERT_TRUE(release) << release.error();
    httplib::Client control("127.0.0.1", mirror->http_port());
    const json load = {{"name", "tiny"}, {"dir", (folder_ / "release").string()}};
    ASSERT_EQ(control.Post("/_control/game/load", load.dump(), "application/json")->status, 200);
    ASSERT_EQ(control.Post("/_control/game/select", R"({"stable":"tiny"})", "application/json")->status, 200);
    write_file(folder_ / "data" / "config" / "Config.json", R"({"language":"en_us"})");

    WebDriverClient& client =
        start({{"DISPLAY", display.name()},
               {"ZORV_GAME_MANIFEST_URL", mirror->http_origin() + "/game/linux-x64/stable-runtime/manifest.json"},
               {"ZORV_NO_KEYRING", "1"},
               {"FAKEGAME_WINDOW_DELAY", "1"},
               {"FAKEGAME_RUN", "4"}});
    ASSERT_TRUE(zorv::testing::wait_page_booted(client));
    ASSERT_TRUE(wait_until([&] { return display.shown_windows("Zorv Launcher").size() == 1; }, 10s));

    // The account sheet, as the player fills it in.
    const json added = poll(client, R"(
        const current = (document.getElementById('accToggle') || {}).innerText || '';
        if (current.includes('Alex')) return current;
        const name = document.getElementById('addName');
        if (name && !name.closest('[hidden]')) {
          if (name.value !== 'Alex') {
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(name, 'Alex');
            name.dispatchEvent(new Event('input', { bubbles: true }));
            return 'typed';
          }
          if (!window.__sent) { window.__sent = true; document.getElementById('addLogin').click(); }
          return 'sent';
        }
        if (!window.__opened) {
          window.__opened = true;
          document.getElementById('accToggle').click();
          document.getElementById('accAdd').click();
        }
        return 'opening';)",
                            [](const json& value) { return value.is_string() && value.get<std::string>().find("Alex") != std::string::npos; });
    ASSERT_NE(added.get<std::string>().find("Alex"), std::string::npos) << added.dump();
    ASSERT_TRUE(client.execute("document.getElementById('launchBtn').click(); return true;"));

    // The game's window line takes the launcher's window away; the game's end brings it back.
    const std::filesystem::path log = folder_ / "data" / "logs" / "launch.log";
    EXPECT_TRUE(wait_until([&] { return display.shown_windows("Zorv Launcher").empty(); }, 90s))
        << zorv::testing::read_file(log);
    EXPECT_NE(zorv::testing::read_file(log).find("INFO Game process started"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return display.shown_windows("Zorv Launcher").size() == 1; }, 30s))
        << zorv::testing::read_file(log);
    const std::string lines = zorv::testing::read_file(log);
    EXPECT_NE(lines.find("OUT [12:00:00] [Client thread/INFO]: Setting user: Alex"), std::string::npos) << lines;
    EXPECT_NE(lines.find("INFO Game process exited with code 0"), std::string::npos) << lines;
    const std::string accounts = zorv::testing::read_file(folder_ / "data" / "config" / "Account.json");
    EXPECT_NE(accounts.find("\"Alex\""), std::string::npos) << accounts;

    // What a first start, a sign-in, an install and a game made in the two folders is what the
    // README tells a player the launcher keeps there.
    const std::string readme = zorv::testing::read_file(zorv::testing::source_dir() / "README.md");
    const std::size_t from = readme.find("## Where it keeps its files");
    ASSERT_NE(from, std::string::npos);
    const std::string listed = readme.substr(from, readme.find("\n## ", from + 1) - from);
    for (const std::filesystem::path& root : {folder_ / "data", folder_ / "game"})
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string name = entry.path().filename().string() + (entry.is_directory() ? "/" : "");
            EXPECT_NE(listed.find("`" + name), std::string::npos) << entry.path() << " is not in README.md's list";
        }
}

}  // namespace
}  // namespace zorv
