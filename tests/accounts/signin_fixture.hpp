#pragma once

// The Microsoft sign-in against the fake services over TLS: the chain's services pointed at them,
// a control client, and a host whose "window" is a browser that follows the authorize page's
// redirect to the loopback listener.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/microsoft/chain.hpp"
#include "accounts_fixture.hpp"
#include "accounts/keyring.hpp"
#include "accounts/signin_services.hpp"
#include "testing/testing.hpp"
#include "app/startup.hpp"
#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "net/net.hpp"
#include "skins/skins.hpp"
#include "testing/test_host.hpp"

namespace zorv::accounts {

// The signed-in account's id in the sign-in cases.
inline constexpr const char* steve_uuid = "5a9c0e7b-2f1d-4c3e-8b6a-0d9f1e2c3b4a";

// Opens no window: fetches the authorize address and, when it redirects, asks the loopback
// listener for the redirect target, as the browser in the window would.
class BrowserHost : public zorv::testing::TestHost {
public:
    explicit BrowserHost(std::shared_ptr<const net::HttpClient> client) : client_(std::move(client)) {}
    ~BrowserHost() override { join(); }

    std::expected<void, std::string> open_web_window(const WebWindow& window, std::function<void()> on_closed) override {
        std::lock_guard lock(mutex_);
        if (refuse_) return std::unexpected(*refuse_);
        windows_.push_back(window);
        on_closed_ = std::move(on_closed);
        browsers_.emplace_back([this, url = window.url] { browse(url); });
        return {};
    }
    void close_window(const std::string& label) override {
        std::lock_guard lock(mutex_);
        closed_.push_back(label);
    }

    // The player closes the window.
    void close_by_player() {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = on_closed_;
        }
        if (hook) hook();
    }
    void refuse_windows(std::string error) { refuse_ = std::move(error); }
    void join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(browsers_);
        }
        for (auto& thread : threads) thread.join();
    }
    std::vector<WebWindow> windows() const {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::vector<std::string> closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // What the loopback listener answered the browser, whole.
    std::vector<std::string> loopback_answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    void browse(const std::string& address) {
        net::Request request;
        request.url = *net::parse_url(address);
        const auto page = client_->send(request);
        if (!page || page->status != 302) return;
        const auto location = net::find_header(page->headers, "Location");
        if (!location) return;
        std::string answer = raw_get(std::string(*location));
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    static std::string raw_get(const std::string& address);

    std::shared_ptr<const net::HttpClient> client_;
    mutable std::mutex mutex_;
    std::vector<WebWindow> windows_;
    std::vector<std::string> closed_, answers_;
    std::function<void()> on_closed_;
    std::vector<std::thread> browsers_;
    std::optional<std::string> refuse_;
};

// One request over a plain socket, as a browser sends it; the answer's bytes up to the close.
inline std::string BrowserHost::raw_get(const std::string& address) {
    const auto url = net::parse_url(address);
    if (!url || !url->port()) return {};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(*url->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        const std::string request = "GET " + url->path() + (url->query() ? "?" + *url->query() : std::string()) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// Each case has a data root of its own, kept away from any desktop keyring (the account key comes
// from the key file).
class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        forget_keyring_key();
        auto started = fakes::FakeServices::start(fakes::FakeOptions{.ipv6 = false, .modules = {"signin"}});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        services = sign_in_services_of(*fake);
        client = services.client;
        ASSERT_TRUE(client);
        services.pause = [this](std::chrono::milliseconds pause) {
            std::lock_guard lock(pauses_mutex);
            pauses.push_back(pause);
        };
        host = std::make_shared<BrowserHost>(client);
        core = app::load_core();
        // The profile's skin, served by the texture service.
        skins::Picture skin{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0x5a)};
        control("POST", "/_control/signin/texture", *skins::encode_png(skin), "image/png");
    }
    void TearDown() override {
        if (host) host->join();
        forget_keyring_key();
    }

    // Every regular file under the data root, with its bytes.
    std::vector<std::pair<std::filesystem::path, std::string>> data_files() const {
        std::vector<std::pair<std::filesystem::path, std::string>> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
            if (entry.is_regular_file()) out.emplace_back(entry.path(), zorv::testing::read_file(entry.path()));
        return out;
    }

    nlohmann::json control(const char* method, const std::string& path, const std::string& body = {},
                           const std::string& type = "application/json") {
        net::Request request;
        request.method = std::string_view(method) == "POST" ? net::Method::Post : net::Method::Get;
        request.url = *net::parse_url(fake->https_origin() + path);
        if (request.method == net::Method::Post) request.body = net::Body{type, body};
        const auto answer = client->send(request);
        EXPECT_TRUE(answer) << answer.error().text;
        if (!answer) return nullptr;
        return nlohmann::json::parse(answer->body, nullptr, false);
    }
    nlohmann::json set_fake(const nlohmann::json& settings) { return control("POST", "/_control/signin", settings.dump()); }
    // A refresh token the fake takes, and a Minecraft token minted under the current lifetime.
    std::string accepted_refresh_token(const std::string& token = "stored-refresh") {
        set_fake({{"acceptRefreshToken", token}});
        return token;
    }
    std::string minted_minecraft_token(std::optional<std::int64_t> lifetime) {
        set_fake({{"tokenLifetime", lifetime ? nlohmann::json(*lifetime) : nlohmann::json(nullptr)}});
        const std::string token = control("POST", "/_control/signin/token", "{}")["minecraftToken"];
        set_fake({{"tokenLifetime", 86400}});
        return token;
    }
    // The paths the services were asked for, in order.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : fake->requests()) out.push_back(request.path);
        return out;
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : host->events()) out.push_back(name);
        return out;
    }

    zorv::testing::TempDir root;
    zorv::testing::ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
    zorv::testing::ScopedEnv no_keyring{"ZORV_NO_KEYRING", "1"};
    zorv::testing::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    std::filesystem::path file = root / "config" / "Account.json";
    std::unique_ptr<fakes::FakeServices> fake;
    std::shared_ptr<const net::HttpClient> client;
    microsoft::Services services;
    std::shared_ptr<BrowserHost> host;
    std::shared_ptr<Core> core;
    std::mutex pauses_mutex;
    std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace zorv::accounts
