/*
 * Checks the JSON form of an application error and the detail text made from a system error.
 * Numbers become decimal strings in the detail, and a missing detail is written as null, not left
 * out.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv {
namespace {

struct ErrorRow {
    const char* name;
    AppError error;
    const char* json;
};

TEST(AppError, SerialisesCodeAndDetail) {
    const ErrorRow rows[] = {
        {"no detail is null", app_error("unknown"), R"({"code":"unknown","detail":null})"},
        {"empty detail stays a string", app_error_with_detail("open.failed", ""),
         R"({"code":"open.failed","detail":""})"},
        {"zero", app_error_with_number("cape.rateLimited", 0), R"({"code":"cape.rateLimited","detail":"0"})"},
        {"largest u64", app_error_with_number("cape.rateLimited", UINT64_MAX),
         R"({"code":"cape.rateLimited","detail":"18446744073709551615"})"},
        {"escaping and UTF-8", app_error_with_string("x.y", "a \"q\" \\ é 日本"),
         R"({"code":"x.y","detail":"a \"q\" \\ é 日本"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.to_json().dump(), row.json);
        // Parsing the text back must give an equal value, which covers the escapes as well.
        EXPECT_EQ(nlohmann::json::parse(row.error.to_json().dump()), row.error.to_json());
    }
}

TEST(AppError, IoErrorNamesMessageAndNumber) {
    const auto error = app_error_from_io("config.saveFailed", std::make_error_code(std::errc::no_space_on_device));
    ASSERT_TRUE(error.detail.has_value());
    EXPECT_NE(error.detail->find("No space left on device"), std::string::npos);
    // 28 is ENOSPC on Linux, so the detail keeps the number beside the message, whose wording
    // comes from the system.
    EXPECT_NE(error.detail->find("(os error 28)"), std::string::npos);
}

}  // namespace
}  // namespace zorv
