#include "text/json_reader.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "text/utf8.hpp"

namespace zorv::text {
namespace {

using json = nlohmann::json;

// Nesting beyond this is refused; no file or message of ours comes close.
constexpr std::size_t max_depth = 512;

// Builds the value like nlohmann's own DOM parser, but refuses repeated keys (nlohmann keeps the
// last one silently) and absurd nesting.
class StrictBuilder {
public:
    json root;
    std::optional<JsonError> error;

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t&) { return fail(JsonErrorKind::invalid, "binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        last_key_ = name;
        json& object = *stack_.back();
        if (object.contains(name)) return fail(JsonErrorKind::duplicate_key, "repeated key \"" + name + "\"");
        slot_ = &object[name];
        return true;
    }

    bool parse_error(std::size_t, const std::string& token, const std::exception& failure) {
        if (error) return false;
        // The lexer reads 1e400 as a number and only the parser finds it does not fit.
        if (const auto* range = dynamic_cast<const json::out_of_range*>(&failure); range != nullptr && range->id == 406) {
            const std::string where = last_key_.empty() ? "a number" : "\"" + last_key_ + "\" holds a number";
            return fail(JsonErrorKind::number_out_of_range, where + " out of range (" + token + ")");
        }
        return fail(JsonErrorKind::invalid, failure.what());
    }

private:
    std::vector<json*> stack_;
    json* slot_ = nullptr;
    std::string last_key_;

    bool fail(JsonErrorKind kind, std::string description) {
        error = JsonError{kind, std::move(description), last_key_};
        return false;
    }

    template <typename Value>
    json* place(Value&& value) {
        if (stack_.empty()) {
            root = json(std::forward<Value>(value));
            return &root;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<Value>(value));
            return &parent.back();
        }
        *slot_ = json(std::forward<Value>(value));
        return slot_;
    }

    template <typename Value>
    bool put(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    bool open(json&& container) {
        if (stack_.size() >= max_depth) return fail(JsonErrorKind::invalid, "nesting too deep");
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }
};

}  // namespace

std::expected<json, JsonError> parse_json_strict(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    // nlohmann skips a leading byte order mark; JSON text does not begin with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(JsonError{JsonErrorKind::invalid, "byte order mark before the value", {}});
    // nlohmann's lexer takes a NUL byte for the end of the input and would ignore what follows;
    // JSON text has no place for one (inside a string it must be escaped).
    if (text.find('\0') != std::string::npos)
        return std::unexpected(JsonError{JsonErrorKind::invalid, "a NUL byte in the text", {}});
    StrictBuilder builder;
    bool complete = false;
    try {
        complete = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
    } catch (const std::exception& failure) {  // only memory exhaustion can get here
        return std::unexpected(JsonError{JsonErrorKind::invalid, failure.what(), {}});
    }
    if (!complete) {
        if (builder.error) return std::unexpected(std::move(*builder.error));
        return std::unexpected(JsonError{JsonErrorKind::invalid, "incomplete JSON text", {}});
    }
    return std::move(builder.root);
}

bool is_json_i64(const json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

}  // namespace zorv::text
