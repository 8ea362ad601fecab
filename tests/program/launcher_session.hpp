#pragma once

// The launcher (test build) started by WebKit's WebDriver with a case's own folders, bus and
// display, so a case can both run scripts in its page and look at its window from outside.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/gui_support.hpp"
#include "webdriver.hpp"

namespace zorv::testing {

struct LauncherSession {
    std::unique_ptr<shell::testing_gui::Child> driver;
    std::unique_ptr<WebDriverClient> client;
};

// Makes the folders the launcher keeps its files in under `folder` (home, XDG folders, "data" as
// ZORV_DATA_ROOT) and starts the driver and the launcher with them and the bus; `extra` adds to or
// overrides that environment (DISPLAY, ZORV_GAME_ROOT …). Test failures say what did not start.
[[nodiscard]] LauncherSession start_launcher_session(const std::filesystem::path& folder,
                                                     const std::string& bus_address,
                                                     const std::map<std::string, std::string>& extra = {});

// Runs the script again until its value satisfies `done`; gives the last value seen.
nlohmann::json poll_page(WebDriverClient& client, const std::string& script,
                         const std::function<bool(const nlohmann::json&)>& done,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Waits until the page has booted from the back end (it shows the build's version) and its document
// is visible; gives whether it did. Where the page is painted without compositing the document is
// visible a moment before the window is on screen: the view paints offscreen first.
bool wait_page_booted(WebDriverClient& client);

}  // namespace zorv::testing
