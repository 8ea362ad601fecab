#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_fixture.hpp"

namespace zorv::net {
namespace {

using namespace std::chrono_literals;
using fakes::FaultRule;

using FakeFaultTest = FakeServicesTest;

// The faults later tests lean on do what they promise, seen through the client.
TEST_F(FakeFaultTest, FaultsShapeTheAnswersTheyMatch) {
    const std::string text(fakes::basic_text);
    const struct {
        const char* name;
        FaultRule rule;
        std::vector<int> statuses;  // of three requests to /text in a row
        std::string third_body;
    } rows[] = {
        {"status with a body, once", FaultRule::on("/text").only(1).with_status(503, "busy"), {503, 200, 200}, text},
        {"skip one, then two", FaultRule::on("/text").after_passing(1).only(2).with_status(429), {200, 429, 429}, ""},
        {"always", FaultRule::on("/text").with_status(500, "down"), {500, 500, 500}, "down"},
        {"extra bytes are announced", FaultRule::on("/text").with_extra_bytes(3), {200, 200, 200}, text + "+++"},
        {"another path is untouched", FaultRule::on("/other").with_status(500), {200, 200, 200}, text},
        {"redirect instead of the route", FaultRule::on("/text").only(2).redirected("/empty", 307), {204, 204, 200}, text},
        {"delayed head", FaultRule::on("/text").only(1).delayed(300ms), {200, 200, 200}, text},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        fake->add_fault(row.rule);
        std::vector<int> statuses;
        std::string last_body;
        for (int i = 0; i < 3; ++i) {
            auto response = client->send(get("{http}/text"));
            ASSERT_TRUE(response) << response.error().text;
            statuses.push_back(response->status);
            last_body = response->body;
        }
        EXPECT_EQ(statuses, row.statuses);
        EXPECT_EQ(last_body, row.third_body);
    }
}

TEST_F(FakeFaultTest, ControlRulesReadFromJson) {
    const struct {
        const char* json;
        bool valid;
    } rows[] = {
        {R"({"match":{"path":"/text"},"times":1,"action":{"status":503}})", true},
        {R"({"action":{"redirect":{"to":"/x","code":301},"delayHeadersMs":5}})", true},
        {R"({"action":{"stallAfter":10,"stallMs":100,"truncateAfter":20,"rateBytesPerSec":5,"reset":true}})", true},
        {R"({"action":{"longHeaders":{"bytes":204800,"count":2}}})", true},
        {R"({"action":{"raw":"HTTP/1.1 200 OK\r\nNo colon\r\n\r\n"}})", true},
        {R"({"match":{"path":"/text"}})", false},
        {R"({"action":{"longHeaders":{"count":2}}})", false},
        {R"({"action":{"status":42}})", false},
        {R"({"action":{"redirect":{"code":301}}})", false},
        {R"([1])", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(fakes::fault_rule_from_json(nlohmann::json::parse(row.json)).has_value(), row.valid);
    }
}

}  // namespace
}  // namespace zorv::net
