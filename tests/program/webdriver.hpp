#pragma once

// Just enough of the W3C WebDriver protocol to drive WebKit's driver from a test: one session on
// a program that WebKitWebDriver starts, scripts run in its page, screenshots.

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace zorv::testing {

// A port on 127.0.0.1 that nothing listens on right now.
[[nodiscard]] int free_local_port();

class WebDriverClient {
public:
    explicit WebDriverClient(int port);
    ~WebDriverClient();
    WebDriverClient(const WebDriverClient&) = delete;
    WebDriverClient& operator=(const WebDriverClient&) = delete;

    // Whether the driver answers its status request and is ready for a session.
    [[nodiscard]] bool ready();
    // Starts the program with the arguments as the session's browser.
    [[nodiscard]] std::expected<void, std::string> start_session(const std::string& binary,
                                                                 const nlohmann::json& args);
    // The script's return value (a function body, as WebDriver runs it), or the driver's error.
    [[nodiscard]] std::expected<nlohmann::json, std::string> execute(const std::string& script);
    // A click on the element the CSS selector finds first, as the driver gives it: through the view's
    // own input, at the element's centre.
    [[nodiscard]] std::expected<void, std::string> click(const std::string& selector);
    // Presses and releases one key (a WebDriver key code such as "\uE00C" for Escape) in the view.
    [[nodiscard]] std::expected<void, std::string> press(const std::string& key);
    // The page's picture as PNG bytes.
    [[nodiscard]] std::expected<std::string, std::string> screenshot();
    void end_session();

private:
    std::expected<nlohmann::json, std::string> send(const std::string& method, const std::string& path,
                                                    const nlohmann::json& body);

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::string session_;
};

}  // namespace zorv::testing
