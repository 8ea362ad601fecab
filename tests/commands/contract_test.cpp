// The command table and the event names against the contract the page is tested with too, so
// neither end can drift from the other.

#include <gtest/gtest.h>

#include <set>

#include "commands/commands.hpp"
#include "core/host.hpp"
#include "testing/testing.hpp"

namespace zorv::commands {
namespace {

using nlohmann::json;

// Parses with exceptions turned off, so broken JSON comes back as a discarded value and is
// reported as a test failure. ADD_FAILURE is used because the ASSERT macros can't stand in a
// function that returns a value; the caller therefore still gets the value.
json read_contract() {
    const auto text = zorv::testing::read_file(zorv::testing::source_dir() / "contract" / "commands.json");
    auto contract = json::parse(text, nullptr, false);
    if (contract.is_discarded()) ADD_FAILURE() << "contract/commands.json is not JSON";
    return contract;
}

// Spells a type as the contract does. An enumerator with no case falls through to "?", which then
// shows up as a mismatch in the comparison of the rows.
std::string type_name(app::ArgType type) {
    switch (type) {
    case app::ArgType::text: return "text";
    case app::ArgType::boolean: return "bool";
    case app::ArgType::u32: return "u32";
    case app::ArgType::i64: return "i64";
    case app::ArgType::u8: return "u8";
    case app::ArgType::text_list: return "text-list";
    case app::ArgType::u32_list: return "u32-list";
    case app::ArgType::config: return "Config";
    case app::ArgType::page_info: return "PageInfo";
    }
    return "?";
}

// A table row in the contract's own form, with the fields the back end decides.
json as_contract(const app::Command& command) {
    json args = json::array();
    for (const auto& arg : command.args)
        args.push_back({{"key", arg.key}, {"type", type_name(arg.type)}, {"optional", arg.optional}});
    json row = {{"name", command.name},
                {"runs", command.runs == app::Runs::sync ? "sync" : "async"},
                {"body", command.raw ? "raw" : "json"},
                {"args", args},
                {"reply", command.reply == app::ReplyKind::bytes ? "bytes" : "json"}};
    // Rows are compared as whole objects, so these keys may appear only for commands with a raw
    // body; an extra key fails just like a missing one.
    if (command.raw) {
        row["rawLimit"] = command.raw->limit;
        row["tooLargeKey"] = command.raw->too_large_key;
        row["notRawKey"] = command.raw->not_raw_key;
        row["nameHeader"] = "x-name";  // the dispatcher reads the file name from this header
    }
    return row;
}

// Works on its own copy, so the loaded contract stays whole. Erasing a key that a row lacks does
// nothing, so optional ones need no check.
json back_end_fields(json row) {
    for (const char* page_only : {"method", "owner", "when"}) row.erase(page_only);
    return row;
}

TEST(Contract, CommandTableMatchesTheContract) {
    const json contract = read_contract();
    const auto table = command_table();
    const json& commands = contract["commands"];
    // Fatal on purpose: the loop indexes both lists with the same i. Rows are matched by position,
    // so their order is part of the contract.
    ASSERT_EQ(table.size(), commands.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(commands[i].value("name", "?"));
        EXPECT_EQ(as_contract(table[i]), back_end_fields(commands[i]));
        // The contract can't describe the handler, so the test checks separately that there is one
        // to call.
        EXPECT_TRUE(static_cast<bool>(table[i].body));
    }
    std::set<std::string_view> names;
    for (const auto& command : table) EXPECT_TRUE(names.insert(command.name).second) << command.name;
}

TEST(Contract, EventNamesMatchTheContract) {
    const json contract = read_contract();
    std::vector<std::string> ours, theirs;
    for (const Event event : all_events) ours.emplace_back(event_name(event));
    for (const auto& event : contract["events"]) theirs.push_back(event["name"]);
    // Compares whole vectors, so order and count must agree too.
    EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace zorv::commands
