/*
 * Drives the dispatcher with a table of invented commands, from a call that names a command to the
 * answer it gets. A call is built together with its answer, given to invoke_handler, and the
 * answer is then waited for and compared. The tests cover argument checking, choice by name, the
 * kinds of outcome, the thread a body runs on, and uploads streamed in chunks. The bodies leave
 * traces in the fixture, a run counter and a thread id, which show whether and where they ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/dispatcher.hpp"
#include "core/core.hpp"
#include "testing/test_host.hpp"

namespace zorv::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ShellReply = shell::Reply;
using zorv::testing::make_call;
using zorv::testing::make_raw_call;
using zorv::testing::TestHost;
using enum ArgType;

constexpr std::string_view speeds[] = {"slow", "fastest"};

// A table of made-up commands whose bodies note that they ran.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() {
        table_ = {
            {.name = "probe",
             .runs = Runs::sync,
             .args = {{"name", text},
                      {"skinPath", text, true},
                      {"on", boolean},
                      {"slim", boolean, true},
                      {"page", u32},
                      {"revision", i64},
                      {"slot", u8, true},
                      {"paths", text_list},
                      {"delays", u32_list},
                      {"page_info", page_info, true},
                      {"speed", text, true, speeds}},
             .body = [this](const CommandContext&, const Args& args) -> Result<Reply> {
                 // Counted before anything is read, so a test can tell a call refused beforehand
                 // from one whose body started.
                 ++runs_;
                 // A missing optional argument and an explicit null both come back as null, so the
                 // rows expect the same echo for both.
                 const auto or_null = [](const auto& value) { return value ? ordered_json(*value) : ordered_json(); };
                 // Echoes what the body received, not what was sent, so conversions show.
                 // "page_info" is left out, which is why its rows expect no echo.
                 return ordered_json{{"name", args.text("name")},
                                     {"skinPath", or_null(args.optional_text("skinPath"))},
                                     {"on", args.boolean("on")},
                                     {"slim", or_null(args.optional_boolean("slim"))},
                                     {"page", args.u32("page")},
                                     {"revision", args.i64("revision")},
                                     {"slot", or_null(args.optional_u8("slot"))},
                                     {"paths", args.text_list("paths")},
                                     {"delays", args.u32_list("delays")},
                                     {"speed", or_null(args.optional_text("speed"))}};
             }},
            {.name = "ordered", .runs = Runs::sync, .args = {},
             .body = [](const CommandContext&, const Args&) -> Result<Reply> {
                 // The keys go in against the alphabet, so a reply that passed through a sorting
                 // JSON type would come out with "apple" first and fail.
                 ordered_json out = ordered_json::object();
                 out["zebra"] = 1;
                 out["apple"] = 2;
                 return out;
             }},
            {.name = "refuses", .runs = Runs::sync, .args = {},
             .body = [](const CommandContext&, const Args&) -> Result<Reply> { return fail(app_error("test.refused")); }},
            {.name = "throws_sync", .runs = Runs::sync, .args = {},
             .body = [](const CommandContext&, const Args&) -> Result<Reply> { throw std::runtime_error("sync boom"); }},
            {.name = "throws_async", .runs = Runs::async, .args = {},
             .body = [](const CommandContext&, const Args&) -> Result<Reply> { throw std::runtime_error("async boom"); }},
            {.name = "reads_undeclared", .runs = Runs::sync, .args = {},
             .body = [](const CommandContext&, const Args& args) -> Result<Reply> { return ordered_json(args.text("x")); }},
            {.name = "where", .runs = Runs::async, .args = {{"wait", boolean}},
             .body = [this](const CommandContext&, const Args&) -> Result<Reply> {
                 // Set before the body returns its answer, and read by the test only after waiting
                 // for that answer.
                 body_thread_ = std::this_thread::get_id();
                 return ordered_json("pool");
             }},
            {.name = "written", .runs = Runs::async, .args = {},
             .body = [](const CommandContext&, const Args&) -> Result<Reply> {
                 return Reply::serialized(R"({"b":[1,"\u00e9"],"a":null})");
             }},
            {.name = "bytes", .runs = Runs::async, .args = {},
             .body = [](const CommandContext&, const Args&) -> Result<Reply> {
                 // The length is given because the first byte is zero; without it the string would
                 // end before it began.
                 return Reply::raw_bytes(std::string("\0\x01\xff", 3));
             },
             .reply = ReplyKind::bytes},
            {.name = "upload", .runs = Runs::async, .args = {},
             .body = [](const CommandContext&, const Args& args) -> Result<Reply> {
                 // Adds up the chunks as they arrive, so the size in the answer is what really
                 // came through the stream and not a size announced beforehand.
                 std::uint64_t size = 0;
                 auto read = args.raw().read([&](std::string_view chunk) -> Status {
                     size += chunk.size();
                     return {};
                 });
                 // A failed read becomes the command's own answer, with its code unchanged.
                 if (!read) return fail(std::move(read.error()));
                 return ordered_json{{"name", args.raw().name}, {"size", size}};
             },
             .raw = RawBodySpec{10, "upload.tooLarge", "upload.invalid"}},
        };
        // Comes last because it needs the filled table, and the table is filled in the
        // constructor's body; hence the optional, which lets the dispatcher start out empty.
        dispatcher_.emplace(table_, CommandContext{core_, host_});
    }

    // Sends one JSON call and waits for its answer, for sync and async commands alike. If no
    // answer comes, the test is marked as failed and an empty reply is returned, so callers can go
    // on without a check of their own.
    ShellReply invoke(const std::string& name, json args) {
        auto [call, answer] = make_call(name, std::move(args));
        EXPECT_TRUE(dispatcher_->invoke_handler(call));
        // Lets go of the test's own handle before waiting, so it is not the test that keeps the
        // call alive while the body works.
        call.reset();
        auto reply = answer->wait();
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(ShellReply{});
    }

    // The order of the members matters. They are destroyed from the last to the first, so the
    // dispatcher goes before the table and before the counter and thread id that the bodies reach
    // through "this".
    std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
    std::shared_ptr<Core> core_ = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    std::atomic<int> runs_{0};
    std::thread::id body_thread_;
    std::vector<Command> table_;
    std::optional<Dispatcher> dispatcher_;
};

// Holds the required arguments and none of the optional ones. A row that changes one key therefore
// tests that key alone, and the optional ones start out missing.
json valid_probe() {
    return json::parse(R"({"name":"n","on":true,"page":3,"revision":-7,"paths":["a"],"delays":[1,2]})");
}

TEST_F(DispatcherTest, ArgumentsAreReadByTheirDeclaredTypes) {
    struct Row {
        const char* name;
        const char* key;
        const char* value;  // JSON text; nullptr removes the key
        bool accepted;
        const char* echoed = nullptr;  // the value the body saw, when accepted
    };
    // The number rows sit on the edges of their types: 4294967295 is the largest u32 and
    // 4294967296 is refused, not wrapped to 0. "2.0" is refused although its value is whole,
    // because it is written as a fraction. A choice may be the bare name or an object with that
    // name as its one key and null as its value, so {"slow":null} reaches the body as "slow";
    // names must match in case.
    const Row rows[] = {
        {"all valid", "name", R"("n")", true, R"("n")"},
        {"required text missing", "name", nullptr, false},
        {"required text null", "name", "null", false},
        {"text given a number", "name", "5", false},
        {"optional text missing", "skinPath", nullptr, true, "null"},
        {"optional text null", "skinPath", "null", true, "null"},
        {"optional text given", "skinPath", R"("/s.png")", true, R"("/s.png")"},
        {"optional text given a list", "skinPath", "[]", false},
        {"bool given as text", "on", R"("true")", false},
        {"bool given as number", "on", "1", false},
        {"optional bool null", "slim", "null", true, "null"},
        {"optional bool given as text", "slim", R"("yes")", false},
        {"optional bool given", "slim", "false", true, "false"},
        {"u32 negative", "page", "-1", false},
        {"u32 fraction", "page", "1.5", false},
        {"u32 written as a fraction", "page", "2.0", false},
        {"u32 as text", "page", R"("3")", false},
        {"u32 largest", "page", "4294967295", true, "4294967295"},
        {"u32 one past", "page", "4294967296", false},
        {"i64 smallest", "revision", "-9223372036854775808", true, "-9223372036854775808"},
        {"i64 one past", "revision", "9223372036854775808", false},
        {"i64 fraction", "revision", "0.5", false},
        {"u8 largest", "slot", "255", true, "255"},
        {"u8 one past", "slot", "256", false},
        {"u8 negative", "slot", "-1", false},
        {"u8 null", "slot", "null", true, "null"},
        {"text list with a number", "paths", R"(["a",1])", false},
        {"text list empty", "paths", "[]", true, "[]"},
        {"text list as text", "paths", R"("a")", false},
        {"u32 list with a negative", "delays", "[1,-1]", false},
        {"u32 list with a fraction", "delays", "[1,0.5]", false},
        {"page values as a record", "page_info", R"({"cores":8})", true},
        {"page values as text", "page_info", R"("x")", true},
        {"page values as a list", "page_info", "[]", true},
        {"unknown keys are ignored", "core", R"({"not":"ours"})", true},
        {"choice by name", "speed", R"("fastest")", true, R"("fastest")"},
        {"choice as an object", "speed", R"({"slow":null})", true, R"("slow")"},
        {"choice not among the names", "speed", R"("Slow")", false},
        {"choice object with a value", "speed", R"({"slow":1})", false},
        {"choice object with two names", "speed", R"({"slow":null,"fastest":null})", false},
        {"choice object with another name", "speed", R"({"medium":null})", false},
        {"choice as a list", "speed", R"(["slow"])", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json args = valid_probe();
        // Missing and null are separate cases: the C++ nullptr takes the key away, while the text
        // "null" sets a JSON null. Required text refuses both and optional text accepts both.
        if (row.value == nullptr)
            args.erase(row.key);
        else
            args[row.key] = json::parse(row.value);
        // The counter runs on through all the rows, so each row looks at the difference and not at
        // the total.
        const int runs_before = runs_;
        const ShellReply reply = invoke("probe", args);
        if (row.accepted) {
            // Stops here on a refusal, since its plain text would make the parse below throw and
            // hide the real message.
            ASSERT_EQ(reply.kind, ShellReply::Kind::Value) << reply.body;
            if (row.echoed != nullptr) {
                // Both sides are parsed, so values are compared and not their spelling.
                EXPECT_EQ(json::parse(reply.body)[row.key], json::parse(row.echoed));
            }
            EXPECT_EQ(runs_, runs_before + 1);
        } else {
            // The shell's own plain-text refusal, naming the command and the key; no body ran.
            ASSERT_EQ(reply.kind, ShellReply::Kind::Refusal) << reply.body;
            EXPECT_NE(reply.body.find("probe"), std::string::npos) << reply.body;
            // The quotes are part of the search: a bare "on" would also be found inside a word
            // such as "revision".
            EXPECT_NE(reply.body.find(std::string("\"") + row.key + "\""), std::string::npos) << reply.body;
            EXPECT_EQ(runs_, runs_before);
        }
    }
}

TEST_F(DispatcherTest, SelectsByExactNameAndLeavesOthersToTheShell) {
    // Near misses in case, length and trailing characters: names are neither trimmed nor folded
    // nor completed.
    for (const char* name : {"Probe", "probe ", "prob", "", "ordered\n"}) {
        SCOPED_TRACE(name);
        auto [call, answer] = make_call(name);
        // False means the call is not ours. It must also be left unanswered, because the shell
        // still has to deal with it.
        EXPECT_FALSE(dispatcher_->invoke_handler(call));
        EXPECT_FALSE(answer->answered());
    }
}

TEST_F(DispatcherTest, AnswersWithTheBodysOutcome) {
    struct Row {
        const char* command;
        ShellReply::Kind kind;
        const char* body;
    };
    // An exception ends as the code "unknown" with its message as the detail, whether it was
    // thrown on the calling thread or on the pool. A body that returns an error keeps its own
    // code, and a detail that was not given is written as null.
    const Row rows[] = {
        {"ordered", ShellReply::Kind::Value, R"({"zebra":1,"apple":2})"},  // the record's own key order
        {"refuses", ShellReply::Kind::Error, R"({"code":"test.refused","detail":null})"},
        {"throws_sync", ShellReply::Kind::Error, R"({"code":"unknown","detail":"sync boom"})"},
        {"throws_async", ShellReply::Kind::Error, R"({"code":"unknown","detail":"async boom"})"},
        {"written", ShellReply::Kind::Value, R"({"b":[1,"\u00e9"],"a":null})"},  // passed on as written
        {"bytes", ShellReply::Kind::Bytes, "\0\x01\xff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const ShellReply reply = invoke(row.command, json::object());
        EXPECT_EQ(reply.kind, row.kind);
        // The bytes row starts with a zero byte, so its length of 3 has to be given; building the
        // string from the pointer alone would compare with an empty one.
        EXPECT_EQ(reply.body, row.kind == ShellReply::Kind::Bytes ? std::string(row.body, 3) : std::string(row.body));
    }
    // Asking for an argument the command never declared ends as an error and not as an empty
    // value, so a slip in a table shows at the first call. Only the code is compared, which leaves
    // the wording of the detail free.
    const ShellReply undeclared = invoke("reads_undeclared", json::object());
    EXPECT_EQ(undeclared.kind, ShellReply::Kind::Error);
    EXPECT_NE(undeclared.body.find(R"("code":"unknown")"), std::string::npos);
}

TEST_F(DispatcherTest, SyncBodiesAnswerBeforeReturningAndAsyncOnesRunOnThePool) {
    auto [sync_call, sync_answer] = make_call("ordered");
    ASSERT_TRUE(dispatcher_->invoke_handler(sync_call));
    // Looks without waiting: the answer has to be there by the time invoke_handler returns.
    EXPECT_TRUE(sync_answer->answered());

    // "wait" is passed because it is declared as required; the body never reads it.
    auto [async_call, async_answer] = make_call("where", {{"wait", true}});
    ASSERT_TRUE(dispatcher_->invoke_handler(async_call));
    async_call.reset();
    const auto reply = async_answer->wait();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, R"("pool")");
    // A thread id that was never set would differ too. It is the "pool" reply above that shows the
    // body ran and set it.
    EXPECT_NE(body_thread_, std::this_thread::get_id());
}

// Pushes the body as the shell does: a chunk at a time, never more than the stream wants queued.
void push_body(shell::BodyStream& stream, std::uint64_t size, std::size_t chunk_size = 4) {
    std::uint64_t sent = 0;
    while (sent < size) {
        // A new promise for every round, since one can be set only once. When wait_for_room
        // returns true the callback comes later and is waited for; when false there is room
        // already. The callback holds a reference to this promise, so the wait must end before the
        // round does.
        std::promise<void> room;
        if (stream.wait_for_room([&room] { room.set_value(); })) room.get_future().wait();
        // The last part may be shorter: 10 bytes go as 4, 4 and 2, and 11 as 4, 4 and 3.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size - sent));
        // A refused push means the stream takes no more, so the rest is dropped and finish is not
        // called.
        if (!stream.push(std::string(part, 'x'))) return;
        sent += part;
    }
    // Reached at once for a size of 0, so an empty body still gets its end and the reader does not
    // wait for more.
    stream.finish();
}

TEST_F(DispatcherTest, RawBodiesAreCheckedBeforeTheBodyWorks) {
    struct Row {
        const char* name;
        std::uint64_t size;
        std::optional<std::string> header;
        const char* reply;
    };
    // The name comes percent-decoded from the header: %20 is a blank and %C3%A9 are the two UTF-8
    // bytes of one accented letter. A header with a raw non-ASCII byte or a control character
    // other than a tab gives an empty name, but the upload itself still goes through. The limit is
    // inclusive, so 10 bytes pass and 11 do not.
    const Row rows[] = {
        {"at the limit", 10, "a%20b%C3%A9.zip", R"({"name":"a b\u00e9.zip","size":10})"},
        {"one over", 11, "a.zip", R"({"code":"upload.tooLarge","detail":null})"},
        {"empty body, no header", 0, std::nullopt, R"({"name":"","size":0})"},
        {"a tab and blanks are fine", 1, "a\tb c", R"({"name":"a\tb c","size":1})"},
        {"a raw non-ASCII byte", 1, "caf\xc3\xa9", R"({"name":"","size":1})"},
        {"a control character", 1, "a\x01", R"({"name":"","size":1})"},
        {"plus is a blank", 1, "a+b", R"({"name":"a b","size":1})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto limits = dispatcher_->raw_body_limits();
        // Only "upload" is listed: commands without a raw body have no limit to announce.
        ASSERT_EQ(limits, (std::vector<std::pair<std::string, std::uint64_t>>{{"upload", 10}}));
        // The stream gets the limit the dispatcher announced, so the two cannot drift apart in
        // this test.
        auto stream = std::make_shared<shell::BodyStream>(limits[0].second);
        std::map<std::string, std::string> headers;
        if (row.header) headers["x-name"] = *row.header;
        auto [call, answer] = make_raw_call("upload", stream, headers);
        // The call goes out before any byte is pushed, so the body can read while the chunks
        // arrive. Pushing first could wait for room that no reader is there to make.
        ASSERT_TRUE(dispatcher_->invoke_handler(call));
        call.reset();
        push_body(*stream, row.size);
        const auto reply = answer->wait();
        ASSERT_TRUE(reply.has_value());
        // Compared as JSON, so neither the order of the keys nor the way the accented letter is
        // escaped matters.
        EXPECT_EQ(json::parse(reply->body), json::parse(row.reply));
    }

    // A JSON call to a raw-body command is refused with the command's own key.
    const ShellReply json_call = invoke("upload", json::object());
    // An error and not a refusal: the page gets the code from the command's table entry, which it
    // can handle like any other failure of that command.
    EXPECT_EQ(json_call.kind, ShellReply::Kind::Error);
    EXPECT_EQ(json::parse(json_call.body), json::parse(R"({"code":"upload.invalid","detail":null})"));
    // A raw body for a JSON command is the shell's refusal.
    auto [raw_call, raw_answer] = make_raw_call("ordered", std::make_shared<shell::BodyStream>(10));
    // Still true, because the name is in the table; the refusal is given as the answer to the
    // call. Nothing is ever pushed into this stream or finished, so the answer must not depend on
    // reading it.
    ASSERT_TRUE(dispatcher_->invoke_handler(raw_call));
    EXPECT_EQ(raw_answer->wait()->kind, ShellReply::Kind::Refusal);
}

}  // namespace
}  // namespace zorv::app
