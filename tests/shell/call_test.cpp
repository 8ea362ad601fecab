/*
 * Checks that a Call sends one reply however it is answered, raced or dropped, and that call
 * arguments parse as one strict JSON object. The Call cases hand the call a finish callback from
 * Answers, which gathers what was sent so it can be counted once the call is gone. The argument
 * cases compare the parsed JSON or the refusal text from parse_call_arguments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/call.hpp"

namespace zorv::shell {
namespace {

// The callback captures this, so an Answers has to be declared before the call that holds the
// callback and outlive it. The mutex is for the racing case, where any of eight threads may
// deliver the reply.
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
    // Byte bodies are built with an explicit length of 3, because the leading NUL would otherwise
    // end the string at once and leave it empty.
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
            // The inner scope destroys the call before the replies are counted, so an extra reply
            // sent on destruction would show up as a size of 2.
            Call call("main", "cmd", nlohmann::json::object(), answers.finish());
            EXPECT_TRUE(c.answer(call));
            EXPECT_TRUE(call.answered());
            // Later answers, of the same kind or another, report false and must leave the first
            // reply as the only one.
            EXPECT_FALSE(call.reply(1));
            EXPECT_FALSE(call.refuse("again"));
        }
        // Asserted rather than expected, since indexing an empty vector below would be undefined.
        ASSERT_EQ(answers.replies.size(), 1u);
        EXPECT_EQ(answers.replies[0].kind, c.expected.kind);
        EXPECT_EQ(answers.replies[0].body, c.expected.body);
        EXPECT_EQ(answers.replies[0].content_type, c.expected.content_type);
    }
}

TEST(Call, ADroppedCallIsRefusedNotLeftOpen) {
    Answers answers;
    { auto call = std::make_shared<Call>("main", "forgotten", nlohmann::json::object(), answers.finish()); }
    // The only reference went at the closing brace above, so the refusal has to be sent while the
    // call is being destroyed.
    ASSERT_EQ(answers.replies.size(), 1u);
    EXPECT_EQ(answers.replies[0].kind, Reply::Kind::Refusal);
    EXPECT_EQ(answers.replies[0].body, "the command \"forgotten\" ended without a reply");
}

TEST(Call, RacingAnswersFromManyThreadsSendExactlyOne) {
    Answers answers;
    std::atomic<int> winners = 0;
    {
        // The threads capture this pointer by reference and own no share of the call, so they must
        // be joined before the scope ends.
        auto call = std::make_shared<Call>("main", "race", nlohmann::json::object(), answers.finish());
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                if (call->reply(i)) ++winners;
            });
        for (auto& thread : threads) thread.join();
    }
    // The callers' view and the sent replies must agree: one reply() returned true, and one reply
    // arrived, counted after the call was destroyed.
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(answers.replies.size(), 1u);
}

TEST(Call, AnsweringAbandonsTheRestOfTheBody) {
    Answers answers;
    auto body = std::make_shared<BodyStream>(100);
    Call call("main", "upload", body, {{"x-name", "a%20b"}}, answers.finish());
    // Header values come back as they were given, with %20 still encoded; an absent header is
    // nullopt, not an empty string.
    EXPECT_EQ(call.header("x-name"), "a%20b");
    EXPECT_EQ(call.header("x-other"), std::nullopt);
    // The stream still accepts data here, which shows that the refusal below comes from the answer
    // and not from the stream itself.
    EXPECT_TRUE(body->push("abc"));
    call.reject({{"code", "early"}, {"detail", nullptr}});
    EXPECT_FALSE(body->push("def"));  // the producer learns to stop
}

// Arguments are read as strictly as the application's own files, and a refusal says which
// command and, where there is one, which key.
TEST(CallArguments, AreOneStrictJsonObject) {
    struct Row {
        const char* name;
        std::string text;
        std::expected<nlohmann::json, std::string> expected;
    };
    // Gives the error side of the expected value, so a row compares the full text, with the
    // command name in front.
    const auto refused = [](const char* why) {
        return std::unexpected(std::string("invalid arguments for save_config: ") + why);
    };
    // The length 8 covers the NUL and the seven letters of garbage. Without it the text would stop
    // at the NUL and be a valid object. Empty text counts as an empty object, not as broken JSON.
    const Row rows[] = {
        {"an object", R"({"config":{"memoryGb":5}})", nlohmann::json{{"config", {{"memoryGb", 5}}}}},
        {"no arguments at all", "", nlohmann::json::object()},
        {"a repeated key", R"({"config":{"memoryGb":5,"memoryGb":6}})", refused(R"(repeated key "memoryGb")")},
        {"a number out of range", R"({"config":{"memoryGb":1e400}})",
         refused(R"("memoryGb" holds a number out of range (1e400))")},
        {"NUL and garbage after the object", std::string(R"({"config":{}})") + std::string("\0garbage", 8),
         refused("the arguments are not JSON (a NUL byte in the text)")},
        {"an array", "[]", refused("the arguments are not a JSON object")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_call_arguments("save_config", row.text), row.expected);
    }
    const auto broken = parse_call_arguments("save_config", "{");
    ASSERT_FALSE(broken.has_value());
    // Only the opening of the text is compared, which leaves the reason inside the brackets free
    // to change.
    EXPECT_TRUE(broken.error().starts_with("invalid arguments for save_config: the arguments are not JSON (")) << broken.error();
}

}  // namespace
}  // namespace zorv::shell
