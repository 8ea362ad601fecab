/*
 * Calls two command handlers directly on an empty Core, without a dispatcher: one reports the
 * machine's memory, the other clears the stored summary of the last session.
 */
#include <gtest/gtest.h>

#include "app/system_commands.hpp"
#include "support/machine.hpp"
#include "core/core.hpp"
#include "testing/testing.hpp"

namespace zorv::app {
namespace {

using zorv::testing::TempDir;
using zorv::testing::write_file;

TEST(Machine, RepliesTotalAndRecommendationInOrder) {
    Core core({}, {});
    const auto reply = machine(core);
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply.begin().key(), "totalMemory");
    const auto total = support::total_memory_bytes();
    // When the total can't be read, the key stays in the reply with null.
    EXPECT_EQ(reply["totalMemory"], total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr));
    EXPECT_EQ(reply["recommendedGb"], support::recommended_gb(total));
}

TEST(AckSession, ForgetsTheLastSessionSummary) {
    Core core({}, {});
    EXPECT_TRUE(ack_session(core).is_null());
    core.launch.lock()->last_session = nlohmann::json{{"endedAt", 1}, {"code", 0}};
    // The answer is null with or without a summary, so the field itself is checked next.
    EXPECT_TRUE(ack_session(core).is_null());
    EXPECT_FALSE(core.launch.lock()->last_session.has_value());
}

}  // namespace
}  // namespace zorv::app
