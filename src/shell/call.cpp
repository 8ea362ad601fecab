/*
 * Turns one command request from the page into a Call and lets a single Reply out of it.
 * parse_call_arguments checks the JSON text before a Call is built from it. The public answer
 * methods only pack a Reply and hand it to answer, where the atomic answered_ lets the first
 * caller through. The destructor takes the same road, so a dropped call still reports back.
 */
#include "shell/call.hpp"

#include <utility>

#include "text/json_reader.hpp"

namespace zorv::shell {

std::expected<nlohmann::json, std::string> parse_call_arguments(std::string_view command, std::string_view text) {
    const auto refusal = [&](std::string_view why) {
        return std::unexpected("invalid arguments for " + std::string(command) + ": " + std::string(why));
    };
    // Handled before the parser sees it, so a call sent without arguments gives the command an
    // empty object and not null.
    if (text.empty()) return nlohmann::json::object();
    auto parsed = text::parse_json_strict(text);
    if (!parsed) {
        // Only malformed text gets this prefix; the description of the other kinds stands by
        // itself.
        if (parsed.error().kind == text::JsonErrorKind::invalid)
            return refusal("the arguments are not JSON (" + parsed.error().description + ")");
        return refusal(parsed.error().description);
    }
    if (!parsed->is_object()) return refusal("the arguments are not a JSON object");
    return std::move(*parsed);
}

std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Call::Call(std::string window_label, std::string command, nlohmann::json args, Finish finish)
    : window_label_(std::move(window_label)), command_(std::move(command)), args_(std::move(args)),
      finish_(std::move(finish)) {}

Call::Call(std::string window_label, std::string command, std::shared_ptr<BodyStream> body,
           std::map<std::string, std::string> headers, Finish finish)
    : window_label_(std::move(window_label)), command_(std::move(command)), args_(nlohmann::json::object()),
      body_(std::move(body)), headers_(std::move(headers)), finish_(std::move(finish)) {}

Call::~Call() {
    refuse("the command \"" + command_ + "\" ended without a reply");
}

std::optional<std::string> Call::header(const std::string& lower_case_name) const {
    const auto found = headers_.find(lower_case_name);
    if (found == headers_.end()) return std::nullopt;
    return found->second;
}

bool Call::reply(const nlohmann::json& value) { return answer({Reply::Kind::Value, dump_json(value), {}}); }

bool Call::reject(const nlohmann::json& error) { return answer({Reply::Kind::Error, dump_json(error), {}}); }

bool Call::refuse(std::string text) { return answer({Reply::Kind::Refusal, std::move(text), {}}); }

bool Call::reply_bytes(std::string bytes, std::string content_type) {
    return answer({Reply::Kind::Bytes, std::move(bytes), std::move(content_type)});
}

bool Call::reply_serialized(std::string json_text) { return answer({Reply::Kind::Value, std::move(json_text), {}}); }

bool Call::reject_serialized(std::string json_text) { return answer({Reply::Kind::Error, std::move(json_text), {}}); }

bool Call::answer(Reply reply) {
    // The test and the claim are one atomic step: of two threads answering together, one gets
    // false and never touches finish_, which therefore needs no lock.
    if (answered_.exchange(true)) return false;
    // Whatever of the body is still unread is not wanted any more.
    if (body_) body_->cancel();
    // finish_ is emptied as it is called, so what it captured is released now and not when the
    // last holder drops the Call.
    if (finish_) std::exchange(finish_, nullptr)(std::move(reply));
    return true;
}

}  // namespace zorv::shell
