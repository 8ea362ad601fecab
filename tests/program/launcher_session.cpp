/*
 * Sets up an isolated launcher for a test case and watches its page. The case's folders and bus go
 * into an environment given to the WebDriver process; the launcher is then started through that
 * driver, and the returned session holds both the driver process and its client. Page checks work
 * by running a script repeatedly through that client until a predicate accepts the value or time
 * runs out.
 */
#include "launcher_session.hpp"

#include <gtest/gtest.h>

#include "testing/testing.hpp"

namespace zorv::testing {

using namespace std::chrono_literals;
using nlohmann::json;

LauncherSession start_launcher_session(const std::filesystem::path& folder, const std::string& bus_address,
                                       const std::map<std::string, std::string>& extra) {
    for (const char* name : {"home", "xdg-data", "cache", "config", "runtime", "data"})
        std::filesystem::create_directories(folder / name);
    // XDG_RUNTIME_DIR has to be accessible to its owner alone (mode 0700), which default creation
    // modes don't give.
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> environment = {
        {"HOME", (folder / "home").string()},
        {"XDG_DATA_HOME", (folder / "xdg-data").string()},
        {"XDG_CACHE_HOME", (folder / "cache").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus_address},
        {"NO_AT_BRIDGE", "1"},
        // An empty address keeps the web process off the accessibility bus, whose registry can stall a page.
        {"WEBKIT_A11Y_BUS_ADDRESS", ""},
        {"ZORV_DATA_ROOT", (folder / "data").string()},
    };
    // Assignment rather than insert, so a caller's value replaces a default of the same name:
    // {"ZORV_GAME_ROOT", ""} ends up as an empty variable.
    for (const auto& [name, value] : extra) environment[name] = value;

    LauncherSession session;
    const int port = free_local_port();
    session.driver = std::make_unique<shell::testing_gui::Child>(
        std::vector<std::string>{ZORV_WEBDRIVER_PROGRAM, "--port=" + std::to_string(port)}, environment);
    session.client = std::make_unique<WebDriverClient>(port);
    // The session request below needs a driver that already answers. EXPECT, since ASSERT can't be
    // used in a function that returns a value; the session is returned even after a failure.
    EXPECT_TRUE(wait_until([&] { return session.client->ready(); }, 10s)) << "WebKitWebDriver did not come up";
    const auto started = session.client->start_session(ZORV_LAUNCHER_PROGRAM, json::array({"--automation"}));
    EXPECT_TRUE(started.has_value()) << started.error();
    return session;
}

json poll_page(WebDriverClient& client, const std::string& script, const std::function<bool(const json&)>& done,
               std::chrono::milliseconds deadline) {
    // Stays null if no run of the script succeeds, so callers check the type before reading
    // fields.
    json last;
    wait_until(
        [&] {
            auto value = client.execute(script);
            if (value) last = *value;
            // A failed run counts as not done yet: it is retried and leaves the previous value in
            // `last`. After a timeout the caller therefore gets the latest value `done` turned
            // down.
            return value && done(*value);
        },
        deadline);
    return last;
}

bool wait_page_booted(WebDriverClient& client) {
    const json page = poll_page(
        client, "return {shown: document.visibilityState, text: document.body.innerText}", [](const json& value) {
            // The type check comes first because a null or other non-object value can't be indexed
            // by key.
            return value.is_object() && value["shown"] == "visible" &&
                   value["text"].get<std::string>().find("2.0.9") != std::string::npos;
        });
    return page.is_object() && page["shown"] == "visible";
}

}  // namespace zorv::testing
