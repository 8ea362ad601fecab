// The real program under a real window manager (openbox) on a display of the case's own: the
// window controls, the title bar's drag and the resize borders act on the window as the user sees
// it, the page sees the window's state, the folder dialog answers "pick_directory", the save
// dialog of the diagnostics export opens in the player's documents folder, and each dialog's
// window carries the title the page gave it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "launcher_session.hpp"
#include "shell/gui_support.hpp"
#include "testing/testing.hpp"
#include "x_display.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::testing_gui::Child;
using shell::testing_gui::PrivateBus;
using zorv::testing::PrivateDisplay;
using zorv::testing::TempDir;
using zorv::testing::wait_until;
using zorv::testing::WebDriverClient;
using Rectangle = PrivateDisplay::Rectangle;
using zorv::testing::launcher_title;

constexpr const char* openbox = "/usr/bin/openbox";
using zorv::testing::xdotool_program;
constexpr long normal_state = 1;
constexpr long iconic_state = 3;

class UnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zorv::testing::can_start_displays()) GTEST_SKIP() << "needs Xvfb";
        if (::access(openbox, X_OK) != 0 || ::access(xdotool_program, X_OK) != 0)
            GTEST_SKIP() << "needs openbox and xdotool (scripts/install-deps installs them)";
        display_ = std::make_unique<PrivateDisplay>(1280, 800);
        window_manager_ = std::make_unique<Child>(
            std::vector<std::string>{openbox, "--sm-disable"},
            std::map<std::string, std::string>{{"DISPLAY", display_->name()}, {"HOME", (folder_ / "wm").string()}});
        ASSERT_TRUE(wait_until([&] { return display_->has_window_manager(); }, 20s)) << "openbox did not start";
    }

    // The launcher on the case's display, its window shown by its page; gives the page's client.
    // The page runs "still": nothing moves by itself and no sheet opens over it, so what is
    // measured stays where it was.
    WebDriverClient& start(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> environment = {{"DISPLAY", display_->name()},
                                                          {"ZORV_TEST_WINDOW_URL", "index.html?still"},
                                                          {"ZORV_GAME_ROOT", (folder_ / "game").string()}};
        environment.insert(extra.begin(), extra.end());
        session_ = zorv::testing::start_launcher_session(folder_.path(), bus_.address(), environment);
        EXPECT_TRUE(zorv::testing::wait_page_booted(*session_.client));
        wait_until([&] { return display_->managed_windows(launcher_title).size() == 1; }, 20s);
        const auto windows = display_->managed_windows(launcher_title);
        EXPECT_EQ(windows.size(), 1u) << "the window manager does not manage one launcher window";
        if (!windows.empty()) window_ = windows.front();
        // As a user would have it: the launcher in front with the keyboard.
        if (window_ != 0) xdo({"windowactivate", "--sync", std::to_string(window_)});
        return *session_.client;
    }

    // Runs xdotool with its commands on the case's display; gives whether it succeeded.
    bool xdo(const std::vector<std::string>& commands) {
        std::vector<std::string> argv{xdotool_program};
        argv.insert(argv.end(), commands.begin(), commands.end());
        Child run(argv, {{"DISPLAY", display_->name()}});
        return run.wait_exit(30s) == 0;
    }

    // Where on the screen the centre of a page element is: the window's place plus the element's.
    std::optional<std::pair<int, int>> screen_point(const std::string& selector) {
        const auto box = session_.client->execute("const r = document.querySelector('" + selector +
                                                  "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
        const auto frame = display_->geometry(window_);
        if (!box || !box->is_array() || !frame) return std::nullopt;
        return std::pair{frame->x + static_cast<int>((*box)[0].get<double>()),
                         frame->y + static_cast<int>((*box)[1].get<double>())};
    }

    // The page's own click on a control: what the button does from there (the shell, the toolkit,
    // the window manager) is what is observed. Pointer gestures the page cannot make itself (a
    // drag, a border) go through xdotool. The click runs after the script has answered: closing
    // ends the program, which may otherwise take the answer with it.
    bool click(const std::string& selector) {
        return session_.client
                   ->execute("const e = document.querySelector('" + selector +
                             "'); if (!e) return false; setTimeout(() => e.click(), 0); return true;")
                   .value_or(json()) == true;
    }

    // Presses the first button at one point and lets it go at another, moving there in steps as a
    // hand would, after the press has had time to start the window manager's move or resize.
    // With a selector, the press waits until the page sees the pointer over that element.
    bool drag(std::pair<int, int> from, std::pair<int, int> to, const std::string& selector = {}) {
        if (!xdo({"mousemove", "--sync", std::to_string(from.first), std::to_string(from.second)})) return false;
        const std::string hovered = "return document.querySelector('" + selector + "').matches(':hover');";
        if (!selector.empty() &&
            !wait_until([&] { return session_.client->execute(hovered).value_or(json()) == true; }, 5s))
            return false;
        std::vector<std::string> commands{"mousedown", "1", "sleep", "0.5"};
        for (int step = 1; step <= 5; ++step) {
            const int x = from.first + (to.first - from.first) * step / 5;
            const int y = from.second + (to.second - from.second) * step / 5;
            commands.insert(commands.end(), {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1"});
        }
        commands.insert(commands.end(), {"sleep", "0.3", "mouseup", "1"});
        return xdo(commands);
    }

    std::optional<Rectangle> frame() { return display_->geometry(window_); }

    bool maximized() {
        const auto states = display_->net_wm_state(window_);
        const auto has = [&](const char* name) { return std::ranges::find(states, name) != states.end(); };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // What the page knows of the window: its maximised mark, the maximise button's label and its
    // own inner size.
    json page_state() {
        return session_.client
            ->execute("return {max: document.documentElement.hasAttribute('data-max'),"
                      " label: document.querySelector('#winMax').getAttribute('aria-label'),"
                      " width: window.innerWidth, height: window.innerHeight, shown: document.visibilityState};")
            .value_or(json());
    }

    TempDir folder_;
    PrivateBus bus_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<Child> window_manager_;
    zorv::testing::LauncherSession session_;
    PrivateDisplay::WindowId window_ = 0;
};

TEST_F(UnderAWindowManager, WindowControlsDragAndBordersActOnTheWindowAndThePageSeesIt) {
    // A remembered place with room around it to move and grow.
    zorv::testing::write_file(folder_ / "data" / "config" / "LauncherWindow.json",
                              R"({"x":100,"y":80,"width":1000.0,"height":600.0,"maximized":false})");
    start();
    ASSERT_NE(window_, 0u);
    const Rectangle placed{100, 80, 1000, 600};
    ASSERT_TRUE(wait_until([&] { return frame() == placed; }, 10s)) << "restored at " << frame().value_or(Rectangle{}).x;
    const json normal = page_state();
    EXPECT_EQ(normal["max"], false);
    EXPECT_EQ(normal["width"], 1000);

    SCOPED_TRACE("maximise and restore with the button");
    ASSERT_TRUE(click("#winMax"));
    EXPECT_TRUE(wait_until([&] { return maximized() && frame() == Rectangle{0, 0, 1280, 800}; }, 10s));
    EXPECT_TRUE(wait_until([&] { return page_state()["max"] == true; }, 5s));
    EXPECT_NE(page_state()["label"], normal["label"]) << "the button offers to restore";
    ASSERT_TRUE(click("#winMax"));
    EXPECT_TRUE(wait_until([&] { return !maximized() && frame() == placed; }, 10s));
    EXPECT_TRUE(wait_until([&] { return page_state()["max"] == false; }, 5s));
    EXPECT_EQ(page_state()["label"], normal["label"]);

    SCOPED_TRACE("drag by the title bar");
    const auto grip = screen_point("#titlebar");
    ASSERT_TRUE(grip.has_value());
    ASSERT_TRUE(drag(*grip, {grip->first + 60, grip->second + 40}, "#titlebar"));
    const Rectangle moved{160, 120, 1000, 600};
    EXPECT_TRUE(wait_until([&] { return frame() == moved; }, 10s))
        << "at " << frame().value_or(Rectangle{}).x << "," << frame().value_or(Rectangle{}).y;

    SCOPED_TRACE("resize by the bottom right corner");
    const std::pair corner{moved.x + moved.width - 2, moved.y + moved.height - 2};
    ASSERT_TRUE(drag(corner, {corner.first + 120, corner.second + 80}));
    const Rectangle grown{160, 120, 1120, 680};
    EXPECT_TRUE(wait_until([&] { return frame() == grown; }, 10s))
        << "sized " << frame().value_or(Rectangle{}).width << "x" << frame().value_or(Rectangle{}).height;
    EXPECT_TRUE(wait_until([&] { return page_state()["width"] == 1120 && page_state()["height"] == 680; }, 5s));

    SCOPED_TRACE("minimise, and back through the window manager");
    ASSERT_TRUE(click("#winMin"));
    EXPECT_TRUE(wait_until([&] { return display_->wm_state(window_) == iconic_state; }, 10s));
    ASSERT_TRUE(xdo({"windowactivate", "--sync", std::to_string(window_)}));
    EXPECT_TRUE(wait_until([&] { return display_->wm_state(window_) == normal_state && frame() == grown; }, 10s));

    SCOPED_TRACE("close with the button: the last place is saved");
    ASSERT_TRUE(click("#winClose"));
    EXPECT_TRUE(wait_until([&] {
        return zorv::testing::read_file(folder_ / "data" / "config" / "LauncherWindow.json") ==
               R"({"x":160,"y":120,"width":1120.0,"height":680.0,"maximized":false})";
    }, 10s)) << zorv::testing::read_file(folder_ / "data" / "config" / "LauncherWindow.json");
}

TEST_F(UnderAWindowManager, FileDialogsAnswerPickDirectoryAndTheDiagnosticsExport) {
    std::filesystem::create_directories(folder_ / "picked");
    zorv::testing::write_file(folder_ / "full" / "notes.txt", "the user's");
    // The toolkit's own setting, as a user may have it: the dialog opens in a folder rather than
    // in its recent files, where a typed location cannot be chosen.
    zorv::testing::write_file(folder_ / "config" / "glib-2.0" / "settings" / "keyfile",
                              "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
    // The desktop's documents folder, under a name of the player's language.
    zorv::testing::write_file(folder_ / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    std::filesystem::create_directories(folder_ / "home" / "Dokumente");
    WebDriverClient& client = start({{"GSETTINGS_BACKEND", "keyfile"}});
    ASSERT_NE(window_, 0u);

    // Invokes the command with its arguments, waits for its dialog, notes its window title, types
    // the text (when there is one) and presses Return until the page has the command's answer.
    std::vector<std::string> titles;
    const auto through_dialog = [&](const std::string& command, const json& args, const std::string& typed) -> json {
        const auto asked = client.execute(
            "window.__picked = undefined; window.__zorvShell.invoke('" + command + "', " + args.dump() + ")"
            ".then((value) => (window.__picked = {value}), (error) => (window.__picked = {error}));");
        if (!asked) return asked.error();
        // The dialog is the window manager's second window; it has the keyboard.
        std::optional<PrivateDisplay::WindowId> dialog;
        wait_until(
            [&] {
                for (const auto window : display_->managed_windows())
                    if (window != window_ && display_->wm_state(window) == normal_state) dialog = window;
                return dialog.has_value();
            },
            20s);
        if (!dialog) return "no dialog";
        titles.push_back(display_->title_of(*dialog));
        // The Return is pressed again until the page has its answer, in case a folder was still
        // opening.
        const std::string id = std::to_string(*dialog);
        if (!typed.empty() && !xdo({"windowactivate", "--sync", id, "key", "--clearmodifiers", "ctrl+l", "type",
                                    "--delay", "20", typed}))
            return "the location was not typed";
        const std::string answered = "return window.__picked === undefined ? null : window.__picked;";
        json picked;
        for (int tries = 0; tries < 10 && !picked.is_object(); ++tries) {
            if (display_->wm_state(*dialog) == normal_state) xdo({"windowactivate", "--sync", id, "key", "Return"});
            picked = zorv::testing::poll_page(client, answered, [](const json& value) { return value.is_object(); }, 2s);
        }
        return picked;
    };

    // Typed as a location, the folder dialog opens that folder; Return there chooses it.
    const auto pick = [&](const std::filesystem::path& folder) {
        return through_dialog("pick_directory", {{"dialogTitle", "Choose the game folder"}}, folder.string() + "/\n");
    };
    EXPECT_EQ(pick(folder_ / "picked"), (json{{"value", (folder_ / "picked").string()}}));
    EXPECT_EQ(pick(folder_ / "full"), (json{{"value", (folder_ / "full" / "ZorvClient").string()}}))
        << "a folder with the user's files gets a folder of its own inside";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "full" / "ZorvClient")) << "picking makes nothing";

    // Return in the save dialog takes the suggested name in the folder the dialog opened in.
    const json saved = through_dialog("export_diagnostics", {{"page", json::object()}, {"dialogTitle", "Export diagnostics"}}, "");
    const std::string documents = (folder_ / "home" / "Dokumente" / "ZorvLauncher-diagnostics-").string();
    ASSERT_TRUE(saved.contains("value") && saved["value"].is_string()) << saved.dump();
    EXPECT_TRUE(saved["value"].get<std::string>().starts_with(documents)) << saved.dump();
    EXPECT_TRUE(std::filesystem::is_regular_file(saved["value"].get<std::string>()));
    // Each dialog's window says what it is for, in the words the page sent.
    EXPECT_EQ(titles, (std::vector<std::string>{"Choose the game folder", "Choose the game folder", "Export diagnostics"}));
}

}  // namespace
}  // namespace zorv
