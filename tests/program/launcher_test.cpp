// The real program (test build) under the suite's display and a private session bus, driven by
// WebKit's WebDriver: it loads its embedded page, the page boots from the back end and shows the
// window.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <httplib.h>

#include <set>

#include "fakes/fake_services.hpp"
#include "shell/gui_support.hpp"
#include "testing/testing.hpp"
#include "webdriver.hpp"

namespace zorv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using shell::testing_gui::Child;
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
        for (const char* name : {"home", "xdg-data", "cache", "config", "runtime", "data", "game"})
            std::filesystem::create_directories(folder_ / name);
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    }

    // Starts the driver, and through it the launcher; gives the session's client.
    std::unique_ptr<WebDriverClient> start(std::map<std::string, std::string> environment = {}) {
        const int port = zorv::testing::free_local_port();
        environment.merge(std::map<std::string, std::string>{
                {"HOME", (folder_ / "home").string()},
                {"XDG_DATA_HOME", (folder_ / "xdg-data").string()},
                {"XDG_CACHE_HOME", (folder_ / "cache").string()},
                {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
                {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                {"NO_AT_BRIDGE", "1"},
                {"ZORV_DATA_ROOT", (folder_ / "data").string()},
                {"ZORV_GAME_ROOT", (folder_ / "game").string()},
            });
        driver_ = std::make_unique<Child>(
            std::vector<std::string>{ZORV_WEBDRIVER_PROGRAM, "--port=" + std::to_string(port)}, environment);
        auto client = std::make_unique<WebDriverClient>(port);
        EXPECT_TRUE(wait_until([&] { return client->ready(); }, 10s)) << "WebKitWebDriver did not come up";
        const auto session = client->start_session(ZORV_LAUNCHER_PROGRAM, json::array({"--automation"}));
        EXPECT_TRUE(session.has_value()) << session.error();
        return client;
    }

    // Polls a script until its value satisfies the test; gives the last value seen.
    static json poll(WebDriverClient& client, const std::string& script, const std::function<bool(const json&)>& done,
                     std::chrono::milliseconds deadline = 20s) {
        json last;
        wait_until(
            [&] {
                auto value = client.execute(script);
                if (value) last = *value;
                return value && done(*value);
            },
            deadline);
        return last;
    }

    TempDir folder_;
    PrivateBus bus_;
    std::unique_ptr<Child> driver_;
};

TEST_F(Launcher, PageBootsFromTheBackEndAndShowsTheWindow) {
    // Settings the page can only know from the boot reply, and a backdrop for the picture scheme.
    write_file(folder_ / "data" / "config" / "Config.json", R"({"language":"ja_jp"})");
    std::filesystem::create_directories(folder_ / "data" / "backdrop");
    std::filesystem::copy_file(zorv::testing::source_dir() / "ui/src/widgets/assets/window-icon.png",
                               folder_ / "data" / "backdrop" / "photo.png");
    auto client = start();

    const json page = poll(
        *client,
        "return {lang: document.documentElement.lang, shown: document.visibilityState, text: document.body.innerText}",
        [](const json& value) {
            return value.is_object() && value["shown"] == "visible" &&
                   value["text"].get<std::string>().find("2.0.9") != std::string::npos;
        });
    ASSERT_TRUE(page.is_object()) << page.dump();
    EXPECT_EQ(page["lang"], "ja-jp");          // the stored language, from the boot reply
    EXPECT_EQ(page["shown"], "visible");       // the page showed the hidden window
    EXPECT_NE(page["text"].get<std::string>().find("2.0.9"), std::string::npos);  // the reply's version
    EXPECT_EQ(client->execute("return location.href").value_or(json()), "app://localhost/index.html");

    const auto png = client->screenshot();
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_GE(colours_in(*png), 16u);  // a rendered page, not one flat fill

    // The picture scheme serves the main page: the backdrop loads, an unknown route does not.
    const json pictures = poll(
        *client,
        R"(const load = (src) => { const image = new Image(); image.src = src; return image; };
           window.__pictures = window.__pictures || [load('zorv://localhost/backdrop?v=1'), load('zorv://localhost/nothing')];
           return window.__pictures.map((image) => image.complete ? image.naturalWidth : 'loading');)",
        [](const json& value) { return value.is_array() && value.size() == 2 && value[0] != "loading" && value[1] != "loading"; },
        10s);
    EXPECT_EQ(pictures, json::array({256, 0}));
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
    auto client = start({{"ZORV_TEST_MICROSOFT_URL", origin},
                         {"ZORV_TEST_XBOX_USER_URL", origin},
                         {"ZORV_TEST_XSTS_URL", origin},
                         {"ZORV_TEST_MINECRAFT_SERVICES_URL", origin},
                         {"ZORV_NO_KEYRING", "1"}});
    ASSERT_TRUE(poll(*client, "return typeof window.__zorvShell", [](const json& v) { return v == "object"; }) == "object");
    const auto invoked = client->execute(R"(window.__signin = null;
        window.__zorvShell.invoke('login_microsoft', {}).then((v) => { window.__signin = {ok: v}; },
                                                             (e) => { window.__signin = {error: e}; });
        return true;)");
    ASSERT_TRUE(invoked) << invoked.error();
    const json outcome = poll(*client, "return window.__signin", [](const json& v) { return v.is_object(); }, 60s);
    ASSERT_TRUE(outcome.is_object()) << outcome.dump();
    ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
    EXPECT_EQ(outcome["ok"]["current"], "Steve");

    std::vector<std::string> paths;
    std::string probe;
    for (const auto& request : fake->requests()) {
        if (request.path == "/favicon.ico") continue;
        paths.push_back(request.path);
        if (request.path == "/probe") probe = request.query;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/oauth20_authorize.srf", "/probe", "/oauth20_token.srf",
                                               "/user/authenticate", "/xsts/authorize", "/authentication/login_with_xbox",
                                               "/entitlements/mcstore", "/minecraft/profile"}));
    EXPECT_EQ(probe, "shell=undefined&invoke=refused");
    const auto stored = zorv::testing::read_file(folder_ / "data" / "config" / "Account.json");
    EXPECT_NE(stored.find("keyfile:v1:"), std::string::npos);
}

}  // namespace
}  // namespace zorv
