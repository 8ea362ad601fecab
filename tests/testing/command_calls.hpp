#pragma once

// Calls the page's commands through a dispatcher as the page does, and reads their answers. For
// tests that link the dispatcher (zorv_app).

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "testing/test_host.hpp"

namespace zorv::testing {

// Waits for the answer; a refusal "no answer" when none came in time.
inline shell::Reply invoke_command(const app::Dispatcher& dispatcher, const std::string& name,
                                   nlohmann::json args = nlohmann::json::object()) {
    auto [call, answer] = make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher.invoke_handler(call));
    call.reset();
    return answer->wait().value_or(shell::Reply{shell::Reply::Kind::Refusal, "no answer", {}});
}

// The JSON of a value answer (an ordered_json keeps the keys in the order written); a test
// failure when the answer is of another kind.
template <typename Json = nlohmann::json>
Json answer_value(const shell::Reply& reply) {
    EXPECT_EQ(reply.kind, shell::Reply::Kind::Value) << reply.body;
    return Json::parse(reply.body, nullptr, false);
}

// The {"code", "detail"} of an error answer.
inline nlohmann::json answer_error(const shell::Reply& reply) {
    EXPECT_EQ(reply.kind, shell::Reply::Kind::Error) << reply.body;
    return nlohmann::json::parse(reply.body, nullptr, false);
}

}  // namespace zorv::testing
