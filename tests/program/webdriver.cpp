/*
 * Each public call becomes one HTTP request to a WebDriver server on the loopback address, and its
 * JSON reply comes back as a value or as an error text. All requests pass through send(), which
 * strips the protocol's "value" envelope, so callers see just its content. The session id from
 * start_session() goes into the path of each later command, so that call must succeed first. An
 * empty id means there is no session to end.
 */
#include "webdriver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::testing {

using nlohmann::json;

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning so that the driver can bind the number itself. Gives 0 when
// any step fails.
int free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

struct WebDriverClient::Connection {
    explicit Connection(int port) : client("127.0.0.1", port) {
        client.set_connection_timeout(5);
        // starting the program and running scripts take their time
        client.set_read_timeout(zorv::testing::scaled(std::chrono::seconds(60)));
    }
    httplib::Client client;
};

WebDriverClient::WebDriverClient(int port) : connection_(std::make_unique<Connection>(port)) {}

// The body runs before the members are destroyed, so the connection still exists for the DELETE
// request.
WebDriverClient::~WebDriverClient() { end_session(); }

std::expected<json, std::string> WebDriverClient::send(const std::string& method, const std::string& path,
                                                       const json& body) {
    // Any method other than GET and DELETE is posted, and the body is used only then.
    httplib::Result result = method == "GET"      ? connection_->client.Get(path)
                             : method == "DELETE" ? connection_->client.Delete(path)
                                                  : connection_->client.Post(path, body.dump(), "application/json");
    if (!result) return std::unexpected("no answer from the driver: " + httplib::to_string(result.error()));
    // With exceptions off, malformed JSON gives a discarded value, which fails the object test
    // below.
    auto answer = json::parse(result->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("value"))
        return std::unexpected("the driver answered " + std::to_string(result->status) + ": " + result->body);
    // On failure the error is the envelope's content as JSON text: {"value":{"error":"x"}} gives
    // {"error":"x"}.
    if (result->status != 200) return std::unexpected(answer["value"].dump());
    return answer["value"];
}

bool WebDriverClient::ready() {
    const auto status = send("GET", "/status", nullptr);
    return status && status->value("ready", false);
}

std::expected<void, std::string> WebDriverClient::start_session(const std::string& binary, const json& args) {
    const json capabilities = {
        {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
    auto session = send("POST", "/session", capabilities);
    if (!session) return std::unexpected(session.error());
    // A missing id becomes an empty string, which leaves the client without a session.
    session_ = session->value("sessionId", std::string());
    if (session_.empty()) return std::unexpected("no session id in " + session->dump());
    return {};
}

std::expected<json, std::string> WebDriverClient::execute(const std::string& script) {
    return send("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", json::array()}});
}

std::expected<void, std::string> WebDriverClient::click(const std::string& selector) {
    auto element = send("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", selector}});
    if (!element) return std::unexpected(element.error());
    if (!element->is_object() || element->empty()) return std::unexpected("no element in " + element->dump());
    // The reference is an object that maps an identifier key to the element's id. Taking the first
    // member avoids naming the key: {"k":"e7"} gives "e7".
    const std::string id = element->begin().value().get<std::string>();
    auto clicked = send("POST", "/session/" + session_ + "/element/" + id + "/click", json::object());
    if (!clicked) return std::unexpected(clicked.error());
    return {};
}

std::expected<void, std::string> WebDriverClient::press(const std::string& key) {
    const json keys = {{"type", "key"},
                       {"id", "keyboard"},
                       {"actions", json::array({{{"type", "keyDown"}, {"value", key}}, {{"type", "keyUp"}, {"value", key}}})}};
    // The explicit array keeps the single input source inside a list; plain braces around one JSON
    // value may just copy it.
    auto pressed = send("POST", "/session/" + session_ + "/actions", {{"actions", json::array({keys})}});
    if (!pressed) return std::unexpected(pressed.error());
    return {};
}

std::expected<std::string, std::string> WebDriverClient::screenshot() {
    auto picture = send("GET", "/session/" + session_ + "/screenshot", nullptr);
    if (!picture) return std::unexpected(picture.error());
    if (!picture->is_string()) return std::unexpected("no picture in " + picture->dump());
    auto png = text::base64_decode_strict(picture->get<std::string>());
    if (!png) return std::unexpected(std::string("the picture is not Base64"));
    return *png;
}

// A second call sends nothing, because the id is cleared even when the driver no longer answers.
void WebDriverClient::end_session() {
    if (session_.empty()) return;
    (void)send("DELETE", "/session/" + session_, nullptr);
    session_.clear();
}

}  // namespace zorv::testing
