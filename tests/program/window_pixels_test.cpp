// The real window painted without GL compositing, as on a machine without a graphics card, judged
// by the X server's own pixels rather than by the page's state: a page can believe it is shown
// while the window is black.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "launcher_session.hpp"
#include "pictures.hpp"
#include "shell/gui_support.hpp"
#include "testing/testing.hpp"
#include "x_display.hpp"

namespace zorv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using shell::testing_gui::Child;
using shell::testing_gui::PrivateBus;
using zorv::testing::PrivateDisplay;
using zorv::testing::TempDir;
using zorv::testing::wait_until;
using zorv::testing::WebDriverClient;
using zorv::testing::write_file;
using zorv::testing::xdotool_program;

// WebDriver's key code for Escape (U+E000 + 0x0C) in UTF-8.
constexpr const char* escape_key = "\xEE\x80\x8C";

// A part of a capture on a coarse grid: the share of its points that are black or nearly, and how
// many colours it holds.
struct Look {
    double black = 1;
    std::size_t colours = 0;
};

Look look_at(const PrivateDisplay::Picture& picture) {
    std::size_t points = 0, black = 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < picture.height; y += 6)
        for (int x = 0; x < picture.width; x += 6) {
            const std::uint8_t* p = picture.at(x, y);
            ++points;
            if (p[0] <= 12 && p[1] <= 12 && p[2] <= 12) ++black;
            colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    return {points == 0 ? 1.0 : static_cast<double>(black) / static_cast<double>(points), colours.size()};
}

// The window shows a page: not mostly black, and more than a flat fill.
bool drawn(const Look& look) { return look.black < 0.5 && look.colours >= 16; }

std::string describe(const Look& look) {
    return std::to_string(static_cast<int>(look.black * 100)) + "% black, " + std::to_string(look.colours) + " colours";
}

// A picture as the game saves one: a gradient, so no two of them look alike.
std::string screenshot_png(int seed) {
    const int width = 640, height = 360;
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            p[0] = static_cast<guchar>(x * 255 / width);
            p[1] = static_cast<guchar>(y * 255 / height);
            p[2] = static_cast<guchar>(60 + seed * 50);
        }
    return zorv::testing::png_of(picture);
}

// The page's own application value (what its components get from `useApp`), found through React's
// fiber of the frame: the sheets that only outside events open are opened through it.
constexpr const char* app_value = R"(
    const node = document.getElementById('app');
    const key = node && Object.keys(node).find((name) => name.startsWith('__reactFiber$'));
    let app = null;
    for (let fiber = key ? node[key] : null; fiber && !app; fiber = fiber.return) {
      const value = fiber.memoizedProps && fiber.memoizedProps.value;
      if (value && typeof value.openSheet === 'function' && value.layout) app = value;
    })";

class WindowPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell::testing_gui::has_display()) GTEST_SKIP() << "needs a display; scripts/test starts one";
        if (!zorv::testing::can_start_displays()) GTEST_SKIP() << "needs Xvfb";
    }

    // A welcomed player with an offline account (so the home page offers the wardrobe) and `shots`
    // screenshots in the game folder.
    void seed_player(int shots) {
        const auto game = folder_ / "game" / "game";
        for (int i = 0; i < shots; ++i)
            write_file(game / "screenshots" / ("2026-12-0" + std::to_string(i + 1) + "_10.11.12.png"), screenshot_png(i));
        write_file(folder_ / "data" / "config" / "Config.json", R"({"language":"en_us","welcomed":true})");
        write_file(folder_ / "data" / "config" / "Account.json",
                   R"({"Accounts":[{"Name":"Alex","UUID":"5627dd98-e6be-3c21-b8a8-e92344183641","Account Type":"offline"}],"Current Account":"Alex"})");
    }

    TempDir folder_;
    PrivateBus bus_;
};

// One start walks it all: the home scene from the moment the window shows, the screenshot viewer and
// the backdrop sheet it leads to, every page, the wardrobe and every sheet, each before and after
// Escape.
TEST_F(WindowPixels, TheWindowStaysDrawnFromItsFirstShowingThroughEveryPageSheetAndTheViewer) {
    PrivateDisplay display(1600, 1000);
    seed_player(4);
    const std::map<std::string, std::string> environment = {{"DISPLAY", display.name()},
                                                            {"ZORV_GAME_ROOT", (folder_ / "game").string()},
                                                            {"ZORV_NO_KEYRING", "1"},
                                                            // GL on the processor: the page is painted without compositing
                                                            {"LIBGL_ALWAYS_SOFTWARE", "1"}};

    // The launcher starts on another thread, which then asks the page until its scene has drawn a
    // few frames past its first ones (the page may hold a script while it is busy); this one
    // watches the display meanwhile.
    std::atomic<bool> scene_drawn = false;
    auto starting = std::async(std::launch::async, [&] {
        auto started = zorv::testing::start_launcher_session(folder_.path(), bus_.address(), environment);
        if (started.client)
            scene_drawn = wait_until(
                [&] {
                    const auto frames = started.client->execute("return window.__stageFrames?.().scene ?? 0;");
                    return frames && frames->is_number() && frames->get<int>() >= 6;
                },
                90s);
        return started;
    });
    PrivateDisplay::WindowId window = 0;
    const bool shown = wait_until(
        [&] {
            const auto windows = display.shown_windows(zorv::testing::launcher_title);
            if (!windows.empty()) window = windows.front();
            return window != 0;
        },
        60s);
    std::vector<std::string> faults;
    // The home scene's area from the moment X shows the window until the scene has drawn frames of
    // its own: the photo shows all along, never a black window or a black canvas.
    const auto since = std::chrono::steady_clock::now();
    const auto after = [&] {
        return std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count()) +
               " ms after the window showed";
    };
    std::size_t captures = 0;
    bool black_scene = false;
    const auto size = shown ? display.geometry(window) : std::nullopt;
    // At least one capture, should the scene have drawn its frames before the window went on screen.
    while (size && (starting.wait_for(0s) != std::future_status::ready ||
                    (captures == 0 && std::chrono::steady_clock::now() - since < 10s))) {
        // The scene alone, right of the sidebar between the greeting and the launch controls: a
        // small part, so the captures come faster than the scene's frames.
        const auto scene = display.capture(window, {size->width * 45 / 100, size->height * 25 / 100, size->width * 20 / 100,
                                                    size->height * 35 / 100});
        if (!scene) {
            // Not mapped yet or just resized: no spinning beside the launcher under test.
            std::this_thread::sleep_for(2ms);
            continue;
        }
        ++captures;
        const Look look = look_at(*scene);
        if (look.black >= 0.5 && !black_scene) {
            black_scene = true;
            faults.push_back("the scene's area " + after() + ": " + describe(look));
        }
    }
    auto session = starting.get();
    ASSERT_TRUE(shown) << "the launcher's window never showed";
    ASSERT_TRUE(session.client);
    EXPECT_TRUE(scene_drawn) << "the scene drew no frames";
    EXPECT_GE(captures, 1u) << "no capture of the window before the scene drew";
    WebDriverClient& client = *session.client;
    ASSERT_TRUE(zorv::testing::wait_page_booted(client));

    // Waits until the script gives true, then for two frames of the page, so what it changed is painted.
    const auto settle = [&](const std::string& step, const std::string& condition) {
        const json done = zorv::testing::poll_page(
            client,
            "if (!(() => {" + condition + R"(})()) return false;
             if (window.__painted === undefined) {
               window.__painted = false;
               requestAnimationFrame(() => requestAnimationFrame(() => (window.__painted = true)));
             }
             if (!window.__painted) return false;
             window.__painted = undefined;
             return true;)",
            [](const json& value) { return value == true; });
        if (done != true) faults.push_back(step + ": never came (" + done.dump() + ")");
        return done == true;
    };
    // The window as X shows it.
    const auto check = [&](const std::string& step) {
        const auto picture = display.capture(window);
        if (!picture) {
            faults.push_back(step + ": the window is not shown");
            return;
        }
        const Look look = look_at(*picture);
        if (!drawn(look)) faults.push_back(step + ": " + describe(look));
    };
    const auto escape = [&](const std::string& step) {
        const auto pressed = client.press(escape_key);
        if (!pressed) faults.push_back(step + ": Escape was not pressed: " + pressed.error());
    };
    check("home");

    // The screenshot viewer, opened by a click on a tile, watched until the picture has settled in it.
    ASSERT_TRUE(client.execute(R"(document.querySelector('.item[data-go="shots"]').click(); return true;)"));
    settle("shots", "const tile = document.querySelector('.shot[data-index=\"0\"] img');"
                    "return !!tile && tile.complete && tile.naturalWidth > 0;");
    check("shots");
    const auto clicked = client.click(R"(.shot[data-index="0"])");
    ASSERT_TRUE(clicked) << clicked.error();
    settle("viewer", "const picture = document.querySelector('.viewer .viewer-pic');"
                     "return !!picture && picture.complete && !document.documentElement.hasAttribute('data-move');");
    const auto viewed = std::chrono::steady_clock::now();
    const std::size_t before_viewer = faults.size();
    while (std::chrono::steady_clock::now() - viewed < zorv::testing::scaled(2s) && faults.size() == before_viewer) {
        check("viewer");
        std::this_thread::sleep_for(100ms);
    }
    escape("viewer");
    settle("viewer closed", "return !document.querySelector('.viewer');");
    check("viewer closed with Escape");
    // The picture for the home page: the backdrop sheet places it.
    const auto again = client.click(R"(.shot[data-index="1"])");
    ASSERT_TRUE(again) << again.error();
    settle("viewer again", "return !!document.querySelector('.viewer .viewer-pic');");
    ASSERT_TRUE(client.execute("document.querySelector('.viewer-bar > button:nth-of-type(3)').click(); return true;"));
    settle("backdrop", "const sheet = document.querySelector('.sheet[data-m=\"backdrop\"]');"
                       "return !!sheet && !sheet.hidden;");
    check("backdrop sheet");
    escape("backdrop sheet");
    settle("backdrop closed", "return document.querySelector('.sheet[data-m=\"backdrop\"]').hidden;");
    check("backdrop sheet closed with Escape");

    // Every page of the sidebar.
    const json pages = client.execute("return [...document.querySelectorAll('.item[data-go]')].map((item) => item.dataset.go);")
                           .value_or(json());
    ASSERT_TRUE(pages.is_array() && pages.size() >= 10) << pages.dump();
    for (const auto& page : pages) {
        const std::string id = page.get<std::string>();
        ASSERT_TRUE(client.execute("document.querySelector('.item[data-go=\"" + id + "\"]').click(); return true;"));
        settle(id, "const view = document.querySelector('#app > .view[data-v=\"" + id + "\"]');"
                   "return !!view && !view.hidden;");
        check("page " + id);
    }

    // Words selected in a field: the window paints them on the ground the page gives selections.
    // WebKit paints an opaque selection colour as the translucent one that matches it over white,
    // which over a dark field is a darker colour than the page chose, under the same ink.
    ASSERT_TRUE(client.execute(R"(document.querySelector('.item[data-go="logs"]').click(); return true;)"));
    // The page comes in moving: where the field stands is read once it has come to rest.
    settle("logs again", R"(return !document.querySelector('#app > .view[data-v="logs"]').hidden &&
                             document.getAnimations().every((motion) => motion.playState !== 'running' ||
                                                            motion.effect.getComputedTiming().iterations === Infinity);)");
    const json selected = client
                              .execute(R"(
        const field = document.getElementById('logSearch');
        field.value = 'redstone';
        field.focus();
        field.select();
        const style = getComputedStyle(field);
        const pen = document.createElement('canvas').getContext('2d');
        pen.font = style.font;
        const box = field.getBoundingClientRect();
        const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
        const ground = getComputedStyle(field, '::selection').backgroundColor.match(/[\d.]+/g).map(Number);
        // A strip through the middle of the selected words, clear of their ends.
        return { x: Math.ceil(left) + 2, y: Math.round(box.top + box.height / 2) - 3,
                 width: Math.floor(pen.measureText(field.value).width) - 4, height: 6, ground };)")
                              .value_or(json());
    ASSERT_TRUE(selected.is_object() && selected["ground"].size() >= 3 && selected["width"].get<int>() > 10) << selected.dump();
    settle("words selected", "return document.activeElement === document.getElementById('logSearch');");
    const auto strip = display.capture(window, {selected["x"].get<int>(), selected["y"].get<int>(), selected["width"].get<int>(),
                                                selected["height"].get<int>()});
    ASSERT_TRUE(strip);
    // Between and around the glyphs the ground is the colour met most often.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < strip->height; ++y)
        for (int x = 0; x < strip->width; ++x) {
            const std::uint8_t* p = strip->at(x, y);
            ++counts[static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2])];
        }
    const std::uint32_t painted = std::ranges::max_element(counts, {}, &std::pair<const std::uint32_t, int>::second)->first;
    const json ground = {painted >> 16 & 0xff, painted >> 8 & 0xff, painted & 0xff};
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(ground[channel].get<int>(), selected["ground"][channel].get<int>(), 8)
            << "selected words' ground: painted " << ground.dump() << ", the page asked for " << selected["ground"].dump();
    ASSERT_TRUE(client.execute("document.getElementById('logSearch').blur(); return true;"));

    // The wardrobe, from the home page.
    ASSERT_TRUE(client.execute(R"(document.querySelector('.item[data-go="home"]').click(); return true;)"));
    settle("home again", R"(return !document.querySelector('#app > .view[data-v="home"]').hidden;)");
    ASSERT_TRUE(client.execute("document.getElementById('wardrobeEntry').click(); return true;"));
    settle("wardrobe", "return document.documentElement.dataset.studio === '1';");
    check("wardrobe");
    escape("wardrobe");
    settle("wardrobe closed", "return document.documentElement.dataset.studio === '0';");
    check("wardrobe closed with Escape");

    // Every sheet, including those only outside events open.
    const json sheets = client.execute(std::string(app_value) + " return app ? app.layout.sheets : null;").value_or(json());
    ASSERT_TRUE(sheets.is_array() && sheets.size() >= 10) << sheets.dump();
    for (const auto& sheet : sheets) {
        const std::string id = sheet.get<std::string>();
        const std::string element = "document.querySelector('.sheet[data-m=\"" + id + "\"]')";
        ASSERT_TRUE(client.execute(std::string(app_value) + " app.openSheet('" + id + "'); return true;"));
        settle("sheet " + id, "const sheet = " + element + "; return !!sheet && !sheet.hidden;");
        check("sheet " + id);
        escape("sheet " + id);
        if (settle("sheet " + id + " closed", "return " + element + ".hidden;")) check("sheet " + id + " closed with Escape");
    }
    check("the end");
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string all;
        for (const auto& fault : faults) all += "\n  " + fault;
        return all;
    }();
}

// The toolkit shows a control's title under the pointer: over the control's own lower line (the
// account's kind, the play button's second line, a screenshot's date) and over what the control
// opened, and over the next row of a list, until the pointer moves. No control carries a title:
// those with more to say carry tips of the page's own, which lie beside them (a sidebar row's after
// its end); the toolkit shows none for them, neither at rest nor after a press, be it the pointer's
// or WebDriver's (which the toolkit does not see).
TEST_F(WindowPixels, TipsLieBesideTheirControlsAndNoToolkitTooltipCoversAControlOrWhatItOpened) {
    if (::access(xdotool_program, X_OK) != 0) GTEST_SKIP() << "needs xdotool (scripts/install-deps installs it)";
    PrivateDisplay display(1600, 1000);
    seed_player(2);
    auto session = zorv::testing::start_launcher_session(folder_.path(), bus_.address(),
                                                         {{"DISPLAY", display.name()},
                                                          {"ZORV_GAME_ROOT", (folder_ / "game").string()},
                                                          {"ZORV_NO_KEYRING", "1"},
                                                          {"ZORV_TEST_WINDOW_URL", "index.html?still"},
                                                          {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_TRUE(session.client);
    WebDriverClient& client = *session.client;
    ASSERT_TRUE(zorv::testing::wait_page_booted(client));
    PrivateDisplay::WindowId window = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto windows = display.shown_windows(zorv::testing::launcher_title);
            if (!windows.empty()) window = windows.front();
            return window != 0;
        },
        60s));

    std::vector<std::string> faults;
    const auto xdo = [&](const std::vector<std::string>& commands) {
        std::vector<std::string> argv{xdotool_program};
        argv.insert(argv.end(), commands.begin(), commands.end());
        Child run(argv, {{"DISPLAY", display.name()}});
        return run.wait_exit(30s) == 0;
    };
    // A toolkit tooltip shows half a second after the pointer came to rest, or after the page's
    // words under it changed: a while to wait for one that must not come.
    const auto no_toolkit_tooltip = [&](const std::string& step) {
        if (wait_until([&] { return !display.shown_tooltips().empty(); }, 1500ms)) {
            const auto tooltip = display.shown_tooltips();
            const auto where = tooltip.empty() ? PrivateDisplay::Rectangle{} : tooltip.front();
            faults.push_back(step + ": a toolkit tooltip at " + std::to_string(where.x) + "," + std::to_string(where.y) + " " +
                             std::to_string(where.width) + "×" + std::to_string(where.height));
        }
    };
    // A tip on screen: its dark ground, inside its rounded corners, with light words on it.
    const auto tip_on_screen = [&](const json& tip) {
        const auto at = tip["at"];
        const auto picture = display.capture(window, {static_cast<int>(at[0].get<double>()) + 3, static_cast<int>(at[1].get<double>()) + 3,
                                                      static_cast<int>(at[2].get<double>()) - 6, static_cast<int>(at[3].get<double>()) - 6});
        if (!picture) return false;
        int dark = 0, light = 0, all = 0;
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x) {
                const auto* pixel = picture->at(x, y);
                ++all;
                if (pixel[0] <= 40 && pixel[1] <= 40 && pixel[2] <= 40) ++dark;
                if (pixel[0] >= 200 && pixel[1] >= 200 && pixel[2] >= 200) ++light;
            }
        return dark * 2 >= all && light > 0;
    };
    // Rests the pointer on a control: the page shows its tip beside it, and the toolkit no tooltip.
    const auto rest_on = [&](const std::string& selector) {
        const json box = client.execute("const r = document.querySelector('" + selector +
                                        "').getBoundingClientRect(); return [r.left, r.top, r.width, r.height];")
                             .value_or(json());
        const auto frame = display.geometry(window);
        if (!box.is_array() || !frame) {
            faults.push_back(selector + ": not found");
            return;
        }
        const int x = frame->x + static_cast<int>(box[0].get<double>() + box[2].get<double>() / 2);
        const int y = frame->y + static_cast<int>(box[1].get<double>() + box[3].get<double>() / 2);
        // Off the control first, so the pointer comes onto it afresh.
        if (!xdo({"mousemove", "--sync", std::to_string(frame->x + 750), std::to_string(frame->y + 12)}) ||
            !xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)})) {
            faults.push_back(selector + ": xdotool failed");
            return;
        }
        const json tip = zorv::testing::poll_page(
            client,
            "const t = document.querySelector('.tip'); if (!t || t.hidden) return null;"
            "const a = t.getBoundingClientRect(), b = document.querySelector('" + selector + "').getBoundingClientRect();"
            "return {onControl: a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom,"
            "        at: [a.left, a.top, a.width, a.height]};",
            [](const json& value) { return value.is_object(); });
        if (!tip.is_object())
            faults.push_back(selector + ": no tip showed");
        else if (tip["onControl"] != false)
            faults.push_back(selector + ": the tip lies on its control");
        else if (!wait_until([&] { return tip_on_screen(tip); }, 10s))
            faults.push_back(selector + ": the tip is in the page but not in the window's pixels");
        no_toolkit_tooltip(selector + " at rest");
    };

    rest_on("#launchBtn");
    // A sidebar row and a window button: the row's tip after its end, the button's under it.
    rest_on(R"(.item[data-go="servers"])");
    rest_on("#winMin");
    rest_on("#accToggle");
    // Pressed, the account list opens under the card; the pointer stirs on the card.
    ASSERT_TRUE(xdo({"click", "1"}));
    ASSERT_TRUE(xdo({"mousemove_relative", "--sync", "2", "1"}));
    if (zorv::testing::poll_page(client, "return document.documentElement.dataset.acc;", [](const json& v) { return v == "1"; }) != "1")
        faults.push_back("the account list did not open");
    no_toolkit_tooltip("the open account list");
    if (client.execute("return document.querySelector('.tip').hidden;").value_or(json()) != true)
        faults.push_back("the open account list: the card's tip shows over it");
    ASSERT_TRUE(client.press(escape_key));

    ASSERT_TRUE(client.execute(R"(document.querySelector('.item[data-go="shots"]').click(); return true;)"));
    zorv::testing::poll_page(client, R"(return !!document.querySelector('.shot[data-index="1"]');)", [](const json& v) { return v == true; });
    rest_on(R"(.shot[data-index="1"])");
    // WebDriver's click, which the toolkit does not see: it hid nothing that showed.
    const auto clicked = client.click(R"(.shot[data-index="1"])");
    ASSERT_TRUE(clicked) << clicked.error();
    if (zorv::testing::poll_page(client, "return !!document.querySelector('.viewer');", [](const json& v) { return v == true; }) != true)
        faults.push_back("the viewer did not open");
    no_toolkit_tooltip("the open viewer");

    EXPECT_TRUE(faults.empty()) << [&] {
        std::string all;
        for (const auto& fault : faults) all += "\n  " + fault;
        return all;
    }();
}

}  // namespace
}  // namespace zorv
