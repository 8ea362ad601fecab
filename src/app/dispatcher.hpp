#pragma once

// The one entry for the page's commands: a table of every command (name, where it runs, its
// arguments, its body) and the dispatcher that selects a call's command by exact name, reads its
// arguments by their declared types, runs the body on the main thread or the blocking pool and
// answers the call with the reply or the AppError.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "config/config.hpp"
#include "shell/call.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::app {

// Sync: the body runs on the main thread and must answer at once. Async: on the blocking pool.
enum class Runs { sync, async };

enum class ArgType {
    text,       // a string
    boolean,    // true or false
    u32,        // a whole number 0 to 4294967295
    i64,        // a whole number that fits a signed 64-bit integer
    u8,         // a whole number 0 to 255
    text_list,  // an array of strings
    u32_list,   // an array of u32
    config,     // the settings record, read like Config.json
    page_info,  // the page values sent with a diagnostics export: any JSON value
};

struct ArgSpec {
    std::string_view key;  // camelCase, as the page sends it
    ArgType type;
    bool optional = false;  // "or null": a missing key and null both mean none
    // Text arguments only: when given, the names the value must be one of, sent as the name or
    // as an object with the name as its one key and null as its value.
    std::span<const std::string_view> choices = {};
};

// A command whose request body is a file's bytes instead of a JSON object.
struct RawBodySpec {
    std::uint64_t limit;            // the largest body accepted
    std::string_view too_large_key;  // the refusal of a body over the limit
    std::string_view not_raw_key;    // the refusal of a JSON call
};

// The raw body of a call, read as it streams in.
struct RawUpload {
    std::string name;  // the "x-name" header, percent-decoded; empty when absent or unusable
    std::shared_ptr<shell::BodyStream> stream;
    RawBodySpec spec;

    // Hands every chunk to the sink until the body ends. A body over its limit gives the command's
    // too-large key as soon as the limit is passed; a broken transfer gives "unknown".
    [[nodiscard]] Status read(const std::function<Status(std::string_view chunk)>& sink) const;
};

// The arguments of one call, read and checked against the command's declaration before its body
// runs. Asking for a key the command does not declare, or with another type, is a programming
// error and throws std::logic_error (the dispatcher answers it as "unknown").
class Args {
public:
    using Value = std::variant<std::monostate, std::string, bool, std::uint32_t, std::int64_t, std::uint8_t,
                               std::vector<std::string>, std::vector<std::uint32_t>, config::Config, nlohmann::json>;

    [[nodiscard]] const std::string& text(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;
    [[nodiscard]] std::optional<bool> optional_boolean(std::string_view key) const;
    [[nodiscard]] std::uint32_t u32(std::string_view key) const;
    [[nodiscard]] std::int64_t i64(std::string_view key) const;
    [[nodiscard]] std::optional<std::uint8_t> optional_u8(std::string_view key) const;
    [[nodiscard]] const std::vector<std::string>& text_list(std::string_view key) const;
    [[nodiscard]] const std::vector<std::uint32_t>& u32_list(std::string_view key) const;
    [[nodiscard]] const config::Config& config(std::string_view key) const;
    [[nodiscard]] const nlohmann::json& record(std::string_view key) const;
    // Raw-body commands only.
    [[nodiscard]] bool has_raw() const { return raw_.has_value(); }
    [[nodiscard]] const RawUpload& raw() const;

private:
    friend class ArgsReader;
    [[nodiscard]] const Value& value(std::string_view key) const;
    template <typename T>
    [[nodiscard]] const T& get(std::string_view key) const;
    template <typename T>
    [[nodiscard]] std::optional<T> get_optional(std::string_view key) const;

    std::vector<std::pair<std::string_view, Value>> values_;
    std::optional<RawUpload> raw_;
};

struct Reply;
// Answers a call whose body handed its work on (Reply::deferred); callable once, from any thread.
using Answer = std::function<void(Result<Reply> result)>;

// What a body answers: a JSON value (keys kept in their order), JSON text already written, raw
// bytes, or work that answers later from another thread.
struct Reply {
    nlohmann::ordered_json value;
    std::optional<std::string> json_text;
    std::optional<std::string> bytes;
    std::function<void(Answer answer)> later;

    Reply() = default;
    // Implicit, so a body can return its JSON value as it is.
    Reply(nlohmann::ordered_json json) : value(std::move(json)) {}
    [[nodiscard]] static Reply raw_bytes(std::string data);
    // A reply of tens of megabytes written straight into its final text; the page gets it as it
    // gets any JSON value. The text must be one valid JSON value.
    [[nodiscard]] static Reply serialized(std::string text);
    // For a body on the main thread whose work must not hold it up (a file write): `start` runs
    // at once and hands the work on; the call is answered when the work calls its Answer.
    [[nodiscard]] static Reply deferred(std::function<void(Answer answer)> start);
};

// What every body gets besides its arguments: the shared state and the application around it.
struct CommandContext {
    std::shared_ptr<Core> core;
    std::shared_ptr<Host> host;
};

using Body = std::function<Result<Reply>(const CommandContext& context, const Args& args)>;

enum class ReplyKind { json, bytes };

struct Command {
    std::string_view name;
    Runs runs;
    std::vector<ArgSpec> args;
    Body body;
    std::optional<RawBodySpec> raw = std::nullopt;
    ReplyKind reply = ReplyKind::json;
};

// Reads the call's JSON arguments by the command's declaration; the refusal text names the
// command and the key.
[[nodiscard]] std::expected<Args, std::string> read_args(const Command& command, const nlohmann::json& args);

// The "x-name" header as a file name: used only when every byte is visible ASCII or a tab,
// then percent-decoded; anything else is the empty name.
[[nodiscard]] std::string name_from_header(const std::optional<std::string>& header);

class Dispatcher {
public:
    Dispatcher(std::span<const Command> table, CommandContext context);

    // The shell's invoke handler, on the main thread: false when no command has the call's name
    // (the call is left to the shell). Otherwise the call is answered (at once for sync commands,
    // later from the pool for async ones) or refused when its arguments do not fit. The table must
    // outlive every call it started.
    bool invoke_handler(const std::shared_ptr<shell::Call>& call) const;

    // Each raw-body command with its body limit (as a test build may shrink it), for the shell.
    [[nodiscard]] std::vector<std::pair<std::string, std::uint64_t>> raw_body_limits() const;

private:
    std::unordered_map<std::string_view, const Command*> by_name_;
    CommandContext context_;
};

// The AppError text of a body that failed in an unexpected way.
[[nodiscard]] AppError unknown_failure(std::string_view text);

}  // namespace zorv::app
