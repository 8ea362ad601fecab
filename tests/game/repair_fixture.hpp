#pragma once

// The check and repair jobs as the page starts them, against the fake files mirror: a Core whose
// game root is the fixture's root, and the "repair-event" records the jobs send.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/accounts.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "game/repair/repair.hpp"
#include "sync_fixture.hpp"
#include "testing/test_host.hpp"

namespace zorv::game {

class RepairJobTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (HasFatalFailure()) return;
        config::Config config;
        config.gameRoot = root().string();
        core = std::make_shared<Core>(config, accounts::AccountStore{});
        repair_seams.download.pause = [](std::chrono::milliseconds) {};
    }

    // Every "repair-event" payload so far, in order.
    [[nodiscard]] std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        for (const auto& [name, payload] : host->events())
            if (name == "repair-event") out.push_back(nlohmann::json::parse(payload));
        return out;
    }

    // The types of the events from index `from` on.
    [[nodiscard]] std::vector<std::string> types_since(std::size_t from) const {
        std::vector<std::string> out;
        const auto all = events();
        for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i]["type"]);
        return out;
    }

    // Waits for the first event of one of the types from index `from` on.
    nlohmann::json wait_for(std::initializer_list<std::string_view> types, std::size_t from) {
        nlohmann::json found;
        const bool seen = testing::wait_until(
            [&] {
                const auto all = events();
                for (std::size_t i = from; i < all.size(); ++i)
                    for (std::string_view type : types)
                        if (all[i]["type"] == type) {
                            found = all[i];
                            return true;
                        }
                return false;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(seen) << "no end event";
        return found;
    }

    // A check that must start; its last event.
    nlohmann::json check() {
        const std::size_t from = events().size();
        const auto started = start_check(core, host);
        EXPECT_TRUE(started) << started.error().code;
        return wait_for({"checked", "checkFailed", "checkCancelled"}, from);
    }

    // A repair that must start; the result of its "finished" event.
    nlohmann::json repair() {
        const std::size_t from = events().size();
        const auto started = start_repair(core, host, repair_seams);
        EXPECT_TRUE(started) << started.error().code;
        return wait_for({"finished"}, from)["result"];
    }

    // The stages of the "progress" events from index `from` on, without repeats in a row.
    [[nodiscard]] std::vector<std::string> stages_since(std::size_t from) const {
        std::vector<std::string> out;
        const auto all = events();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i]["type"] != "progress") continue;
            const std::string stage = all[i]["progress"]["stage"];
            if (out.empty() || out.back() != stage) out.push_back(stage);
        }
        return out;
    }

    testing::ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
    testing::ScopedEnv game_root_override{"ZORV_GAME_ROOT", std::nullopt};
    std::shared_ptr<testing::TestHost> host = std::make_shared<testing::TestHost>();
    std::shared_ptr<Core> core;
    RepairSeams repair_seams;
};

}  // namespace zorv::game
