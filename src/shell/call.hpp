#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/body_stream.hpp"

namespace zorv::shell {

// What goes back to the page for one call.
struct Reply {
    enum class Kind {
        Value,    // JSON: the promise resolves with it
        Error,    // JSON error object: the promise rejects with it
        Refusal,  // plain text: the shell refused the call before it ran; the promise rejects with the text
        Bytes,    // raw bytes: the promise of invokeBytes resolves with them
    };
    Kind kind = Kind::Value;
    std::string body;
    std::string content_type;
};

// One command call from the page. It is answered exactly once, from any thread; later answers
// are ignored (and say so by giving false). A call dropped without an answer answers itself with
// a refusal, so no promise in the page is ever left unsettled.
class Call {
public:
    using Finish = std::function<void(Reply)>;

    Call(std::string window_label, std::string command, nlohmann::json args, Finish finish);
    // A raw-body call: the body arrives through the stream, with the request's headers
    // (names in lower case).
    Call(std::string window_label, std::string command, std::shared_ptr<BodyStream> body,
         std::map<std::string, std::string> headers, Finish finish);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    [[nodiscard]] const std::string& window_label() const { return window_label_; }
    [[nodiscard]] const std::string& command() const { return command_; }
    [[nodiscard]] const nlohmann::json& args() const { return args_; }
    [[nodiscard]] bool has_raw_body() const { return body_ != nullptr; }
    [[nodiscard]] const std::shared_ptr<BodyStream>& body() const { return body_; }
    [[nodiscard]] std::optional<std::string> header(const std::string& lower_case_name) const;

    bool reply(const nlohmann::json& value);
    bool reject(const nlohmann::json& error);
    bool refuse(std::string text);
    bool reply_bytes(std::string bytes, std::string content_type = "application/octet-stream");
    // The same two with the JSON text already written, so a record keeps its own key order.
    bool reply_serialized(std::string json_text);
    bool reject_serialized(std::string json_text);
    [[nodiscard]] bool answered() const { return answered_.load(); }

private:
    bool answer(Reply reply);

    std::string window_label_;
    std::string command_;
    nlohmann::json args_;
    std::shared_ptr<BodyStream> body_;
    std::map<std::string, std::string> headers_;
    Finish finish_;
    std::atomic<bool> answered_{false};
};

// A call's arguments as the page sent them: one JSON object, read as strictly as the application
// reads its own files (a repeated key, a number out of range and trailing bytes are refused). The
// empty text is no arguments. The refusal text names the command and, where it can, the key.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_call_arguments(std::string_view command,
                                                                            std::string_view text);

// Compact JSON that never throws: invalid UTF-8 in texts (file names) is replaced.
[[nodiscard]] std::string dump_json(const nlohmann::json& value);

}  // namespace zorv::shell
