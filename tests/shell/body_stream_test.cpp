/*
 * Tests a queue that carries a request body from a producer to a reader in chunks. The producer
 * pushes and then ends with finish or fail, while the reader takes chunks until an empty one or an
 * error. Two limits are tried apart: the total size, which fails the body for good, and the room
 * in the queue, which merely asks the producer to wait for a callback. Either side can end the
 * transfer, and the other must notice.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/body_stream.hpp"
#include "testing/testing.hpp"

namespace zorv::shell {
namespace {

// Pushes the chunks as a producer would and reads the whole body back.
struct Transfer {
    std::uint64_t read = 0;
    std::optional<BodyFailure> failure;
    bool last_push_accepted = true;
};

// Pushes everything before reading, on one thread, which works because push does not wait for the
// reader. finish is left out after a refused push, as the body has then already failed. With no
// chunks the flag stays true and the body ends empty.
Transfer transfer(std::uint64_t limit, const std::vector<std::size_t>& chunks) {
    BodyStream body(limit);
    Transfer result;
    for (const auto size : chunks) result.last_push_accepted = body.push(std::string(size, 'x'));
    if (result.last_push_accepted) body.finish();
    for (;;) {
        auto chunk = body.read();
        if (!chunk) {
            result.failure = chunk.error();
            break;
        }
        if (chunk->empty()) break;
        result.read += chunk->size();
    }
    return result;
}

TEST(BodyStream, CountsAgainstTheLimitWhileStreaming) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::vector<std::size_t> chunks;
        bool too_large;
    } cases[] = {
        {"exactly the limit", 10, {4, 6}, false},
        {"one byte over", 10, {4, 7}, true},
        {"over in the first chunk", 10, {11}, true},
        {"empty body", 10, {}, false},
        {"zero limit, empty body", 0, {}, false},
        {"zero limit, one byte", 0, {1}, true},
    };
    for (const auto& c : cases) {
        // The limit itself is allowed: 4 + 6 = 10 passes, while 4 + 7 = 11 fails at the second
        // push.
        SCOPED_TRACE(c.name);
        const auto result = transfer(c.limit, c.chunks);
        EXPECT_EQ(result.failure.has_value(), c.too_large);
        EXPECT_EQ(result.last_push_accepted, !c.too_large);
        if (c.too_large) {
            EXPECT_TRUE(result.failure->too_large);
            EXPECT_EQ(result.failure->text, "the body is larger than " + std::to_string(c.limit) + " bytes");
            // Whatever was queued before the limit broke is dropped, not handed on.
            EXPECT_EQ(result.read, 0u);
        } else {
            std::uint64_t sent = 0;
            for (const auto size : c.chunks) sent += size;
            EXPECT_EQ(result.read, sent);
        }
    }
}

TEST(BodyStream, ProducerWaitsForRoomAndIsWokenByTheReader) {
    BodyStream body(1000, 8);
    EXPECT_FALSE(body.wait_for_room([] {}));  // empty: go on
    // Eight bytes fill the room of 8 exactly, which is enough for the next wait_for_room to return
    // true and keep its callback.
    ASSERT_TRUE(body.push(std::string(8, 'a')));
    std::atomic<int> woken = 0;
    EXPECT_TRUE(body.wait_for_room([&] { ++woken; }));
    EXPECT_EQ(woken.load(), 0);
    // Taking the chunk frees the room and runs the callback. The join ensures that this has
    // happened before the count is checked.
    std::thread reader([&] { EXPECT_EQ(body.read().value(), std::string(8, 'a')); });
    reader.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(BodyStream, ReaderGivingUpWakesAndStopsTheProducer) {
    BodyStream body(1000, 4);
    ASSERT_TRUE(body.push("abcd"));
    std::atomic<int> woken = 0;
    ASSERT_TRUE(body.wait_for_room([&] { ++woken; }));
    // Cancelling has to run the stored callback, or a producer waiting for room would never learn
    // that nobody reads any more. After it, both push and read fail.
    body.cancel();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(body.push("more"));
    EXPECT_FALSE(body.read().has_value());
}

TEST(BodyStream, ReaderBlocksUntilDataOrFailureArrives) {
    BodyStream body(1000);
    std::atomic<bool> first_read = false, failed = false;
    std::thread reader([&] {
        // Compares the whole result with the text, so a failed read counts as unequal instead of
        // throwing.
        first_read = body.read() == std::string("first");
        const auto next = body.read();
        failed = !next.has_value() && !next.error().too_large && next.error().text == "connection lost";
    });
    body.push("first");
    // Waits until the first chunk has been taken, so the failure arrives at the second read and
    // not ahead of the data.
    ASSERT_TRUE(testing::wait_until([&] { return first_read.load(); }));
    body.fail("connection lost");
    reader.join();
    EXPECT_TRUE(failed.load());
    // The count of bytes received survives the failure: "first" has 5.
    EXPECT_EQ(body.received(), 5u);
}

}  // namespace
}  // namespace zorv::shell
