/*
 * Checks that events leave the queue in the order they were pushed, even from several threads,
 * that push asks for a drain only when none is pending, and what script text a batch turns into.
 * The threaded case plays the main loop with a polling thread, while the others run on one thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/event_queue.hpp"

namespace zorv::shell {
namespace {

TEST(EventQueue, BurstsFromManyThreadsKeepEmissionOrder) {
    EventQueue queue;
    std::mutex emission;  // makes seq the order of emission across threads
    int seq = 0;
    std::atomic<int> drains_asked = 0;
    std::vector<QueuedEvent> delivered;
    std::atomic<bool> done = false;
    // The "main thread": drains whenever asked, like the posted drain would.
    std::thread main_thread([&] {
        while (!done) {
            auto batch = queue.take_all();
            delivered.insert(delivered.end(), batch.begin(), batch.end());
            std::this_thread::yield();
        }
        // Events may arrive between the last take_all and the moment done is seen. The emitters
        // are joined before done is set, so one more take collects everything left.
        auto rest = queue.take_all();
        delivered.insert(delivered.end(), rest.begin(), rest.end());
    });
    constexpr int threads = 4, per = 2500;
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t)
        emitters.emplace_back([&, t] {
            for (int i = 0; i < per; ++i) {
                // The lock covers both the numbering and the push. If it were released in between,
                // a thread with number 6 could push before the one with number 5.
                std::lock_guard lock(emission);
                const nlohmann::json payload = {{"thread", t}, {"index", i}, {"seq", seq++}};
                if (queue.push("tick", payload.dump())) ++drains_asked;
            }
        });
    for (auto& emitter : emitters) emitter.join();
    done = true;
    main_thread.join();

    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(threads * per));
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const auto payload = nlohmann::json::parse(delivered[i].payload_json);
        // Positions must match the numbers 0 to 9999 one by one, which rules out loss, duplication
        // and reordering together.
        ASSERT_EQ(payload["seq"], i);
    }
    // The count depends on timing, but the first push meets an empty queue and so has to ask.
    EXPECT_GE(drains_asked.load(), 1);
}

TEST(EventQueue, AskForADrainOnlyWhenIdle) {
    EventQueue queue;
    EXPECT_TRUE(queue.push("a", "1"));
    EXPECT_FALSE(queue.push("b", "2"));
    EXPECT_EQ(queue.take_all().size(), 2u);
    // Taking the batch makes the queue idle again, so the next push asks anew.
    EXPECT_TRUE(queue.push("c", "3"));
}

TEST(EventQueue, DeliveryScriptCarriesNamesAndPayloadsSafely) {
    EXPECT_EQ(event_delivery_script({}), "");
    const std::string script =
        event_delivery_script({{"launch-event", R"({"type":"log"})"}, {"it's \"odd\"</script>", ""}});
    // The name is written as a JSON string with its quotes escaped, the payload is pasted in as
    // JSON, and an empty payload becomes null.
    EXPECT_EQ(script,
              "window.__zorvShellDeliver&&window.__zorvShellDeliver([[\"launch-event\",{\"type\":\"log\"}],"
              "[\"it's \\\"odd\\\"</script>\",null]]);");
}

}  // namespace
}  // namespace zorv::shell
