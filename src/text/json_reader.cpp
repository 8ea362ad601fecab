#include "text/json_reader.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "text/utf8.hpp"

namespace zorv::text {
namespace {

using json = nlohmann::json;

// Nesting beyond this is refused; no file or message of ours comes close.
constexpr std::size_t max_depth = 512;

// The keys one open object has shown so far: a short list while it is small, a hash set once it
// grows, so a repeated key is found without building the object.
class SeenKeys {
public:
    // False when the object already had this key.
    bool add(const std::string& name) {
        if (!many_.empty()) return many_.insert(name).second;
        for (const auto& seen : few_)
            if (seen == name) return false;
        few_.push_back(name);
        if (few_.size() > few_limit) {
            many_.insert(std::make_move_iterator(few_.begin()), std::make_move_iterator(few_.end()));
            few_.clear();
        }
        return true;
    }

    void clear() {
        few_.clear();
        many_.clear();
    }

private:
    static constexpr std::size_t few_limit = 16;
    std::vector<std::string> few_;
    std::unordered_set<std::string> many_;
};

// Refuses what nlohmann's parser lets through (repeated keys, absurd nesting) and hands every other
// event on.
class StrictSax {
public:
    explicit StrictSax(JsonEvents& events) : events_(events) {}

    std::optional<JsonError> error;

    bool null() { return pass([&] { events_.null(); }); }
    bool boolean(bool value) { return pass([&] { events_.boolean(value); }); }
    bool number_integer(json::number_integer_t value) { return pass([&] { events_.signed_integer(value); }); }
    bool number_unsigned(json::number_unsigned_t value) { return pass([&] { events_.unsigned_integer(value); }); }
    bool number_float(json::number_float_t value, const json::string_t&) {
        return pass([&] { events_.floating(value); });
    }
    bool string(json::string_t& value) { return pass([&] { events_.string(value); }); }
    bool binary(json::binary_t&) { return fail(JsonErrorKind::invalid, "binary values are not JSON"); }

    bool start_object(std::size_t) {
        if (!enter()) return false;
        keys_[depth_ - 1].clear();
        return pass([&] { events_.start_object(); });
    }
    bool key(json::string_t& name) {
        last_key_ = name;
        if (!keys_[depth_ - 1].add(name)) return fail(JsonErrorKind::duplicate_key, "repeated key \"" + name + "\"");
        return pass([&] { events_.key(name); });
    }
    bool end_object() {
        --depth_;
        return pass([&] { events_.end_object(); });
    }
    bool start_array(std::size_t) {
        if (!enter()) return false;
        return pass([&] { events_.start_array(); });
    }
    bool end_array() {
        --depth_;
        return pass([&] { events_.end_array(); });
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
    JsonEvents& events_;
    std::vector<SeenKeys> keys_;  // one per open container, by depth
    std::size_t depth_ = 0;
    std::string last_key_;

    template <typename Event>
    static bool pass(Event event) {
        event();
        return true;
    }

    bool fail(JsonErrorKind kind, std::string description) {
        error = JsonError{kind, std::move(description), last_key_};
        return false;
    }

    bool enter() {
        if (depth_ >= max_depth) return fail(JsonErrorKind::invalid, "nesting too deep");
        ++depth_;
        if (keys_.size() < depth_) keys_.resize(depth_);
        return true;
    }
};

// Builds the value like nlohmann's own DOM parser.
class DocumentBuilder final : public JsonEvents {
public:
    json root;

    void null() override { place(nullptr); }
    void boolean(bool value) override { place(value); }
    void signed_integer(std::int64_t value) override { place(value); }
    void unsigned_integer(std::uint64_t value) override { place(value); }
    void floating(double value) override { place(value); }
    void string(std::string& value) override { place(std::move(value)); }
    void start_object() override { stack_.push_back(place(json::object())); }
    void key(std::string& name) override { slot_ = &(*stack_.back())[std::move(name)]; }
    void end_object() override { stack_.pop_back(); }
    void start_array() override { stack_.push_back(place(json::array())); }
    void end_array() override { stack_.pop_back(); }

private:
    std::vector<json*> stack_;
    json* slot_ = nullptr;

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
};

}  // namespace

std::optional<JsonError> read_json_strict(std::string_view bytes, JsonEvents& events) {
    // Almost every text is valid UTF-8 and is read where it lies; only damaged text is copied.
    std::string repaired;
    if (!is_valid_utf8(bytes)) {
        repaired = decode_utf8_lossy(bytes);
        bytes = repaired;
    }
    // nlohmann skips a leading byte order mark; JSON text does not begin with one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return JsonError{JsonErrorKind::invalid, "byte order mark before the value", {}};
    // nlohmann's lexer takes a NUL byte for the end of the input and would ignore what follows;
    // JSON text has no place for one (inside a string it must be escaped).
    if (bytes.find('\0') != std::string_view::npos) return JsonError{JsonErrorKind::invalid, "a NUL byte in the text", {}};
    StrictSax sax(events);
    bool complete = false;
    try {
        complete = json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
    } catch (const std::exception& failure) {  // only memory exhaustion can get here
        return JsonError{JsonErrorKind::invalid, failure.what(), {}};
    }
    if (!complete) {
        if (sax.error) return std::move(*sax.error);
        return JsonError{JsonErrorKind::invalid, "incomplete JSON text", {}};
    }
    return std::nullopt;
}

std::expected<json, JsonError> parse_json_strict(std::string_view bytes) {
    DocumentBuilder builder;
    if (auto error = read_json_strict(bytes, builder)) return std::unexpected(std::move(*error));
    return std::move(builder.root);
}

bool is_json_i64(const json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

}  // namespace zorv::text
