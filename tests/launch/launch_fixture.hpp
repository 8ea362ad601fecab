#pragma once

// Launches as the page starts them, in-process, against the fake files mirror whose releases carry
// the fake game: a Core with an offline account "Alex" whose game root is the fixture's root, the
// "launch-event" records the launch sends, and what the fake game wrote about itself.

#include <signal.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/signin_services.hpp"
#include "core/core.hpp"
#include "game/sync_fixture.hpp"
#include "launch/launch.hpp"
#include "testing/test_host.hpp"
#include "text/hash.hpp"

namespace zorv::launch {

using nlohmann::json;
using Line = std::pair<std::string, std::string>;  // class, text

inline const accounts::Account alex{"Alex", "0", "0", "0", accounts::AccountKind::offline,
                                    accounts::AccountState::signedOut};

class LaunchTest : public game::SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (HasFatalFailure()) return;
        env("ZORV_DATA_ROOT", (folder / "data").string());
        env("ZORV_GAME_ROOT", std::nullopt);
        env("FAKEGAME_ARGV_FILE", (folder / "argv").string());
        env("FAKEGAME_PID_FILE", (folder / "pid").string());
        env("FAKEGAME_WINDOW_DELAY", "0");
        config.gameRoot = root().string();
        store.accounts = {alex};
        store.current_name = "Alex";
        launch_seams.sync = seams;
        // No sign-in service answers unless a test serves one: port 1 refuses.
        launch_seams.sign_in = std::make_shared<accounts::microsoft::Services>(
            accounts::sign_in_services_at("https://127.0.0.1:1", ""));
    }

    // A fake sign-in service for the renewal before the game; its profile is this one.
    void serve_sign_in(const std::string& name, const std::string& compact_uuid) {
        auto started = fakes::FakeServices::start(fakes::FakeOptions{.ipv6 = false, .modules = {"signin"}});
        ASSERT_TRUE(started) << started.error();
        sign_in_fake = std::move(*started);
        launch_seams.sign_in = std::make_shared<accounts::microsoft::Services>(accounts::sign_in_services_of(*sign_in_fake));
        sign_in_control({{"profile", {{"id", compact_uuid}, {"name", name}}}});
    }
    json sign_in_control(const json& body, const std::string& path = "/_control/signin") {
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(sign_in_fake->https_origin() + path);
        request.body = net::json_body(body);
        const auto answer = launch_seams.sign_in->client->send(request);
        EXPECT_TRUE(answer) << answer.error().text;
        return answer ? json::parse(answer->body, nullptr, false) : json();
    }
    // A Minecraft token the fake sign-in takes, valid for a day.
    std::string minted_minecraft_token() { return sign_in_control(json::object(), "/_control/signin/token")["minecraftToken"]; }

    void TearDown() override {
        // A game that still runs goes now (only a process in the game root: a pid may be reused);
        // the watchers end with the jobs.
        const std::string pid = testing::read_file(folder / "pid");
        std::error_code ignored;
        if (!pid.empty() && std::filesystem::read_symlink("/proc/" + std::to_string(std::stoi(pid)) + "/cwd", ignored) == root())
            ::kill(std::stoi(pid), SIGKILL);
        if (core_) core_->jobs.stop();
    }

    void env(const std::string& name, std::optional<std::string> value) {
        envs_.push_back(std::make_unique<testing::ScopedEnv>(name, std::move(value)));
    }

    // The Core, made from `config` and `store` on first use.
    std::shared_ptr<Core> core() {
        if (!core_) core_ = std::make_shared<Core>(config, store);
        return core_;
    }

    Status start(std::optional<std::string> server = std::nullopt, std::optional<std::string> language = std::nullopt) {
        return start_launch(core(), host, std::move(server), std::move(language), launch_seams);
    }

    // Serves a release that also holds a 4 MiB library, long enough to download for a cancel to
    // meet it half-way (progress comes every 256 KiB).
    void serve_big_release() {
        fakes::ReleaseOptions options;
        options.version = "big";
        const std::string bytes = fakes::release_file_bytes(3, "big", 4 << 20);
        options.contents["libraries/big/big.jar"] = bytes;
        ASSERT_NO_FATAL_FAILURE(load_release("big", options));
        select("big");
        const std::string sha = text::sha256_hex(bytes);
        big_object = "/objects/" + sha.substr(0, 2) + "/" + sha;
    }
    std::string big_object;  // where the mirror serves the big library

    // Every "launch-event" but the log lines, in order.
    [[nodiscard]] std::vector<json> events() const {
        std::vector<json> out;
        for (const auto& [name, payload] : host->events()) {
            if (name != "launch-event") continue;
            json event = json::parse(payload);
            if (event["type"] != "log") out.push_back(std::move(event));
        }
        return out;
    }

    // Their types, without repeats in a row.
    [[nodiscard]] std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const json& event : events())
            if (out.empty() || out.back() != event["type"]) out.push_back(event["type"]);
        return out;
    }

    // Waits for the first event of one of the types.
    json wait_for(std::initializer_list<std::string_view> types, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        json found;
        const bool seen = testing::wait_until(
            [&] {
                for (const json& event : events())
                    for (std::string_view type : types)
                        if (event["type"] == type) {
                            found = event;
                            return true;
                        }
                return false;
            },
            deadline);
        EXPECT_TRUE(seen) << "no " << *types.begin() << " event; steps so far: " << json(steps()).dump();
        return found;
    }

    // The end of a launch: "failed", or "exited" once the game has run.
    json finished() { return wait_for({"failed", "exited"}); }

    // The launch log as the launch state keeps it.
    [[nodiscard]] std::vector<Line> log() {
        std::vector<Line> out;
        for (const auto& line : core()->launch.lock()->lines) out.emplace_back(line.cls, line.text);
        return out;
    }

    [[nodiscard]] std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (const auto& [cls, text] : log()) out.push_back(text);
        return out;
    }

    [[nodiscard]] bool logged(std::string_view text) {
        for (const auto& line : log_texts())
            if (line == text) return true;
        return false;
    }

    [[nodiscard]] std::string log_file() const { return testing::read_file(folder / "data" / "logs" / "launch.log"); }

    // The arguments the fake game was started with.
    [[nodiscard]] std::vector<std::string> game_args() const {
        std::vector<std::string> out;
        const std::string bytes = testing::read_file(folder / "argv");
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(bytes.substr(start, end - start));
        return out;
    }

    // The flags as a text, "launching session" and so on.
    [[nodiscard]] std::string busy_flags() {
        static constexpr std::pair<BusyFlag, const char*> names[] = {
            {BusyFlag::launching, "launching"}, {BusyFlag::preparing, "preparing"}, {BusyFlag::session, "session"},
            {BusyFlag::repair, "repair"},       {BusyFlag::directory, "directory"}, {BusyFlag::login, "login"},
            {BusyFlag::update, "update"}};
        std::string out;
        auto held = core()->busy.hold();
        for (const auto& [flag, name] : names)
            if (held.is_set(flag)) out += (out.empty() ? "" : " ") + std::string(name);
        return out;
    }

    config::Config config;
    accounts::AccountStore store;
    std::shared_ptr<testing::TestHost> host = std::make_shared<testing::TestHost>();
    LaunchSeams launch_seams;
    std::unique_ptr<fakes::FakeServices> sign_in_fake;

private:
    std::vector<std::unique_ptr<testing::ScopedEnv>> envs_;
    std::shared_ptr<Core> core_;
};

}  // namespace zorv::launch
