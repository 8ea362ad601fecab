#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/call.hpp"

namespace zorv::shell {
namespace {

struct Answers {
    std::mutex mutex;
    std::vector<Reply> replies;
    Call::Finish finish() {
        return [this](Reply reply) {
            std::lock_guard lock(mutex);
            replies.push_back(std::move(reply));
        };
    }
};

TEST(Call, EachReplyKindIsSentOnceAsItsWireForm) {
    struct Case {
        const char* name;
        std::function<bool(Call&)> answer;
        Reply expected;
    } cases[] = {
        {"value", [](Call& c) { return c.reply({{"a", 1}}); }, {Reply::Kind::Value, R"({"a":1})", ""}},
        {"null", [](Call& c) { return c.reply(nullptr); }, {Reply::Kind::Value, "null", ""}},
        {"error", [](Call& c) { return c.reject({{"code", "x.y"}, {"detail", nullptr}}); },
         {Reply::Kind::Error, R"({"code":"x.y","detail":null})", ""}},
        {"refusal", [](Call& c) { return c.refuse("missing argument: name"); },
         {Reply::Kind::Refusal, "missing argument: name", ""}},
        {"bytes", [](Call& c) { return c.reply_bytes(std::string("\0\1\2", 3), "audio/wav"); },
         {Reply::Kind::Bytes, std::string("\0\1\2", 3), "audio/wav"}},
        // A file name that is not UTF-8 must not throw on its way out.
        {"invalid UTF-8", [](Call& c) { return c.reply(std::string("a\xff")); },
         {Reply::Kind::Value, "\"a\xef\xbf\xbd\"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        {
            Call call("main", "cmd", nlohmann::json::object(), answers.finish());
            EXPECT_TRUE(c.answer(call));
            EXPECT_TRUE(call.answered());
            EXPECT_FALSE(call.reply(1));
            EXPECT_FALSE(call.refuse("again"));
        }
        ASSERT_EQ(answers.replies.size(), 1u);
        EXPECT_EQ(answers.replies[0].kind, c.expected.kind);
        EXPECT_EQ(answers.replies[0].body, c.expected.body);
        EXPECT_EQ(answers.replies[0].content_type, c.expected.content_type);
    }
}

TEST(Call, ADroppedCallIsRefusedNotLeftOpen) {
    Answers answers;
    { auto call = std::make_shared<Call>("main", "forgotten", nlohmann::json::object(), answers.finish()); }
    ASSERT_EQ(answers.replies.size(), 1u);
    EXPECT_EQ(answers.replies[0].kind, Reply::Kind::Refusal);
    EXPECT_EQ(answers.replies[0].body, "the command \"forgotten\" ended without a reply");
}

TEST(Call, RacingAnswersFromManyThreadsSendExactlyOne) {
    Answers answers;
    std::atomic<int> winners = 0;
    {
        auto call = std::make_shared<Call>("main", "race", nlohmann::json::object(), answers.finish());
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                if (call->reply(i)) ++winners;
            });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(answers.replies.size(), 1u);
}

TEST(Call, AnsweringAbandonsTheRestOfTheBody) {
    Answers answers;
    auto body = std::make_shared<BodyStream>(100);
    Call call("main", "upload", body, {{"x-name", "a%20b"}}, answers.finish());
    EXPECT_EQ(call.header("x-name"), "a%20b");
    EXPECT_EQ(call.header("x-other"), std::nullopt);
    EXPECT_TRUE(body->push("abc"));
    call.reject({{"code", "early"}, {"detail", nullptr}});
    EXPECT_FALSE(body->push("def"));  // the producer learns to stop
}

}  // namespace
}  // namespace zorv::shell
