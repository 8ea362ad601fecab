/*
 * Turns a page's call into a checked run of one command and a single kind of answer. The call's
 * name picks an entry of the command table, a JSON or raw body that does not match the entry is
 * turned away, and the arguments are converted to the types it declares. The body then runs at
 * once or on the blocking pool, with exceptions turned into errors, and its result goes back
 * through one shared function. Bodies fetch arguments by key from the converted set. The table is
 * kept by pointer and by view, so it has to stay in place while calls are running.
 */
#include "app/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

#include "base/try.hpp"
#include "core/host.hpp"
#include "os/environment.hpp"
#include "text/json_reader.hpp"
#include "text/percent.hpp"

namespace zorv::app {
namespace {

using json = nlohmann::json;

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::string refusal(const Command& command, std::string_view why) {
    return "invalid arguments for " + std::string(command.name) + ": " + std::string(why);
}

std::string_view type_expectation(ArgType type) {
    switch (type) {
    case ArgType::text: return "a text";
    case ArgType::boolean: return "true or false";
    case ArgType::u32: return "a whole number from 0 to 4294967295";
    case ArgType::i64: return "a whole number from -9223372036854775808 to 9223372036854775807";
    case ArgType::u8: return "a whole number from 0 to 255";
    case ArgType::text_list: return "a list of texts";
    case ArgType::u32_list: return "a list of whole numbers from 0 to 4294967295";
    case ArgType::config: return "a settings record";
    case ArgType::page_info: return "a JSON value";
    }
    return "another value";
}

// With the choices "stable" and "beta" this gives: one of "stable", "beta". Without choices the
// type alone supplies the wording.
std::string expectation(const ArgSpec& spec) {
    if (spec.choices.empty()) return std::string(type_expectation(spec.type));
    std::string out = "one of";
    for (std::size_t i = 0; i < spec.choices.size(); ++i) out += (i == 0 ? " " : ", ") + quoted(spec.choices[i]);
    return out;
}

// Whole JSON numbers only: a page that sends 2.5 (or 2.0, which JavaScript never writes) for a
// count has a fault the command must not paper over.
std::optional<std::uint64_t> whole_unsigned(const json& value, std::uint64_t max) {
    // The unsigned test comes first because is_number_integer also holds for unsigned numbers, and
    // reading a huge one as int64 would change its value. With a max of 255, 256 fails the range
    // test, -1 fails the sign test in the second branch, and a float enters neither branch.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= max) return number;
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && static_cast<std::uint64_t>(number) <= max) return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

// An error wins over everything, then bytes, then ready-made text; the plain value is used only
// when neither of the others is set, so a default Reply is answered as null.
void answer(const std::shared_ptr<shell::Call>& call, Result<Reply> result) {
    if (!result) {
        call->reject(result.error().to_json());
    } else if (result->bytes) {
        call->reply_bytes(std::move(*result->bytes));
    } else if (result->json_text) {
        call->reply_serialized(std::move(*result->json_text));
    } else {
        // Invalid UTF-8 in a string is written as the replacement character. The default handler
        // would throw, and run calls this function outside its try block.
        call->reply_serialized(result->value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

// Runs the body and answers the call; nothing thrown gets past here.
void run(const CommandContext& context, const Command& command, const Args& args,
         const std::shared_ptr<shell::Call>& call) {
    Result<Reply> result = fail(unknown_failure("the command did not run"));
    try {
        result = command.body(context, args);
        // A deferred reply is not answered here. Its starter gets an Answer that holds the call by
        // shared pointer, so the call stays alive until the work finishes, and the early return
        // keeps the answer below from being sent as well.
        if (result && result->later) {
            const auto later = std::move(result->later);
            later([call](Result<Reply> outcome) { answer(call, std::move(outcome)); });
            return;
        }
    } catch (const std::exception& error) {
        result = fail(unknown_failure(error.what()));
    } catch (...) {
        result = fail(unknown_failure("unknown failure"));
    }
    answer(call, std::move(result));
}

}  // namespace

class ArgsReader {
public:
    // The value of one argument, or none when it does not have the declared type.
    static std::optional<Args::Value> convert(const ArgSpec& spec, const json& value, std::string& why) {
        // A case that breaks out of the switch ends in nullopt, which read turns into a refusal.
        // Only the config case fills `why`, because its failure can lie in a single field that the
        // general wording would not name.
        switch (spec.type) {
        case ArgType::text:
            if (!spec.choices.empty()) return choice(spec.choices, value);
            if (value.is_string()) return value.get<std::string>();
            break;
        case ArgType::boolean:
            if (value.is_boolean()) return value.get<bool>();
            break;
        case ArgType::u32:
            if (auto number = whole_unsigned(value, u32_max)) return static_cast<std::uint32_t>(*number);
            break;
        case ArgType::i64:
            // The range is checked before the conversion, since get would silently wrap an
            // unsigned number above the signed maximum.
            if (text::is_json_i64(value)) return value.get<std::int64_t>();
            break;
        case ArgType::u8:
            if (auto number = whole_unsigned(value, 255)) return static_cast<std::uint8_t>(*number);
            break;
        case ArgType::text_list:
            if (value.is_array()) {
                std::vector<std::string> texts;
                // One item of the wrong type fails the whole list, so a body never sees a
                // shortened one. An empty array is accepted and gives an empty list.
                for (const json& item : value) {
                    if (!item.is_string()) return std::nullopt;
                    texts.push_back(item.get<std::string>());
                }
                return texts;
            }
            break;
        case ArgType::u32_list:
            if (value.is_array()) {
                std::vector<std::uint32_t> numbers;
                for (const json& item : value) {
                    const auto number = whole_unsigned(item, u32_max);
                    if (!number) return std::nullopt;
                    numbers.push_back(static_cast<std::uint32_t>(*number));
                }
                return numbers;
            }
            break;
        case ArgType::config: {
            auto config = config::read_config(value);
            if (config) return std::move(*config);
            why = config.error().description;
            return std::nullopt;
        }
        case ArgType::page_info: return value;  // only an object's entries are used
        }
        return std::nullopt;
    }

    // One of the names, as itself or as {"name": null}.
    static std::optional<Args::Value> choice(std::span<const std::string_view> choices, const json& value) {
        std::string name;
        // Both forms end up as the same plain string, so a body need not know which one was sent.
        // The size test also makes begin() valid to read; an empty object, a second key or a value
        // other than null is refused.
        if (value.is_string()) {
            name = value.get<std::string>();
        } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
            name = value.begin().key();
        } else {
            return std::nullopt;
        }
        if (std::find(choices.begin(), choices.end(), name) == choices.end()) return std::nullopt;
        return name;
    }

    // Walks the declaration rather than the JSON, so keys the command does not declare are
    // ignored, and the first argument that does not fit ends the reading.
    static std::expected<Args, std::string> read(const Command& command, const json& args) {
        if (!args.is_object()) return std::unexpected(refusal(command, "the arguments are not a JSON object"));
        Args out;
        for (const ArgSpec& spec : command.args) {
            const auto found = args.find(std::string(spec.key));
            // Null is a page value like any other; for the other types it means none.
            const bool none = found == args.end() || (found->is_null() && spec.type != ArgType::page_info);
            if (none) {
                if (!spec.optional) return std::unexpected(refusal(command, "missing key " + quoted(spec.key)));
                // An absent optional argument still gets an entry. That is how Args::value tells
                // "declared but not sent" from a key that was never declared, which throws.
                out.values_.emplace_back(spec.key, std::monostate{});
                continue;
            }
            std::string why;
            auto value = convert(spec, *found, why);
            if (!value) {
                // For an optional u8 called "level" the text becomes: "level" must be a whole
                // number from 0 to 255 or null. The command name is put in front by refusal.
                std::string text = quoted(spec.key) + " must be " + expectation(spec);
                if (spec.optional) text += " or null";
                if (!why.empty()) text += " (" + why + ")";
                return std::unexpected(refusal(command, text));
            }
            // The stored key is a view of the table's text, not of the JSON, so the arguments may
            // outlive the call's JSON but not the table's strings.
            out.values_.emplace_back(spec.key, std::move(*value));
        }
        return out;
    }

    static void attach(Args& args, RawUpload upload) { args.raw_ = std::move(upload); }
};

// An empty chunk marks the end of the body, so it is never passed to the sink. An error from the
// sink stops the reading at once and is returned unchanged.
Status RawUpload::read(const std::function<Status(std::string_view chunk)>& sink) const {
    for (;;) {
        auto chunk = stream->read();
        if (!chunk) {
            if (chunk.error().too_large) return fail(app_error(spec.too_large_key));
            return fail(unknown_failure(chunk.error().text));
        }
        if (chunk->empty()) return {};
        ZORV_TRY_VOID(sink(*chunk));
    }
}

const Args::Value& Args::value(std::string_view key) const {
    for (const auto& [name, value] : values_)
        if (name == key) return value;
    throw std::logic_error("the command does not declare the argument \"" + std::string(key) + "\"");
}

template <typename T>
const T& Args::get(std::string_view key) const {
    // get_if gives null both for another type and for the monostate of an absent argument. An
    // optional argument therefore has to be read through get_optional, or leaving it out becomes
    // an error.
    const T* held = std::get_if<T>(&value(key));
    if (held == nullptr)
        throw std::logic_error("the argument \"" + std::string(key) + "\" is absent or declared with another type");
    return *held;
}

template <typename T>
std::optional<T> Args::get_optional(std::string_view key) const {
    // Only absence gives nullopt; a value held with another type still throws through get.
    const Value& held = value(key);
    if (std::holds_alternative<std::monostate>(held)) return std::nullopt;
    return get<T>(key);
}

// Each getter names the exact type that convert stores for its ArgType, and no widening takes
// place: a u8 argument read with u32() throws. Those returning references point into this Args and
// are valid only as long as it is.
const std::string& Args::text(std::string_view key) const { return get<std::string>(key); }
std::optional<std::string> Args::optional_text(std::string_view key) const { return get_optional<std::string>(key); }
bool Args::boolean(std::string_view key) const { return get<bool>(key); }
std::optional<bool> Args::optional_boolean(std::string_view key) const { return get_optional<bool>(key); }
std::uint32_t Args::u32(std::string_view key) const { return get<std::uint32_t>(key); }
std::int64_t Args::i64(std::string_view key) const { return get<std::int64_t>(key); }
std::optional<std::uint8_t> Args::optional_u8(std::string_view key) const { return get_optional<std::uint8_t>(key); }
const std::vector<std::string>& Args::text_list(std::string_view key) const {
    return get<std::vector<std::string>>(key);
}
const std::vector<std::uint32_t>& Args::u32_list(std::string_view key) const {
    return get<std::vector<std::uint32_t>>(key);
}
const config::Config& Args::config(std::string_view key) const { return get<config::Config>(key); }
const json& Args::record(std::string_view key) const { return get<json>(key); }

const RawUpload& Args::raw() const {
    if (!raw_) throw std::logic_error("the command takes no raw body");
    return *raw_;
}

Reply Reply::raw_bytes(std::string data) {
    Reply reply;
    reply.bytes = std::move(data);
    return reply;
}

Reply Reply::serialized(std::string text) {
    Reply reply;
    reply.json_text = std::move(text);
    return reply;
}

Reply Reply::deferred(std::function<void(Answer answer)> start) {
    Reply reply;
    reply.later = std::move(start);
    return reply;
}

std::expected<Args, std::string> read_args(const Command& command, const json& args) {
    return ArgsReader::read(command, args);
}

// The bytes are compared as unsigned because char may be signed, which would make bytes from 0x80
// up negative. A name outside ASCII has to arrive percent-encoded: "a%20b" becomes "a b", while a
// single raw byte above 0x7E empties the whole name.
std::string name_from_header(const std::optional<std::string>& header) {
    if (!header) return {};
    for (const char c : *header) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return {};
    }
    return text::percent_decode(*header);
}

AppError unknown_failure(std::string_view text) { return app_error_from_shell("unknown", text); }

Dispatcher::Dispatcher(std::span<const Command> table, CommandContext context) : context_(std::move(context)) {
    // The map holds views and pointers into the table instead of copies. If two entries share a
    // name, emplace keeps the first.
    for (const Command& command : table) by_name_.emplace(command.name, &command);
}

bool Dispatcher::invoke_handler(const std::shared_ptr<shell::Call>& call) const {
    const auto found = by_name_.find(call->command());
    if (found == by_name_.end()) return false;
    const Command& command = *found->second;

    // A JSON call to a raw command is rejected with that command's own AppError key, which the
    // page can handle like any other failure. The mismatches below are refused with plain text
    // instead.
    if (command.raw && !call->has_raw_body()) {
        call->reject(app_error(command.raw->not_raw_key).to_json());
        return true;
    }
    if (!command.raw && call->has_raw_body()) {
        call->refuse("the command " + std::string(command.name) + " takes no raw body");
        return true;
    }
    auto args = read_args(command, call->args());
    if (!args) {
        call->refuse(std::move(args.error()));
        return true;
    }
    // The upload has to be attached before the arguments are moved into the pool's closure.
    // Nothing of the body is read here; that happens when the command calls RawUpload::read.
    if (command.raw) ArgsReader::attach(*args, {name_from_header(call->header("x-name")), call->body(), *command.raw});

    if (command.runs == Runs::sync) {
        run(context_, command, *args, call);
        return true;
    }
    // The job owns its context, arguments and call, as this function returns before it runs; only
    // the command is held by reference, into the table. The second callback answers only when it
    // is given a failure, since otherwise run takes care of the answer.
    context_.host->spawn_blocking(
        [context = context_, &command, args = std::move(*args), call] { run(context, command, args, call); },
        [call](std::optional<std::string> failure) {
            if (failure) call->reject(unknown_failure(*failure).to_json());
        });
    return true;
}

std::vector<std::pair<std::string, std::uint64_t>> Dispatcher::raw_body_limits() const {
    // The map is unordered, so the entries come in no particular order. Commands without a raw
    // body are left out.
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [name, command] : by_name_)
        if (command->raw) out.emplace_back(std::string(name), os::test_build_size_limit(command->raw->limit));
    return out;
}

}  // namespace zorv::app
