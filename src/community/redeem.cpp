// Redemption codes: the preview of what a code grants, and the redemption itself.

#include "community/client.hpp"
#include "community/community.hpp"
#include "text/utf8.hpp"

namespace zorv::community {

namespace {

// Counts only non-blank characters. The loop stops after the 64th, so a longer input is cut
// instead of refused and the rest is never checked.
constexpr std::size_t code_characters = 64;

nlohmann::json code_body(const std::string& code) { return nlohmann::json{{"code", code}}; }

}  // namespace

// Drops whitespace wherever it stands and raises ASCII letters to upper case, so " ab-1 2" becomes
// "AB-12". The first other character refuses the whole input.
Result<std::string> normalize_redeem_code(std::string_view typed) {
    const std::string text = text::decode_utf8_lossy(typed);
    std::string code;
    std::size_t kept = 0;
    // next_scalar moves `at` past the character it reads, which is why the loop has no step of its
    // own.
    for (std::size_t at = 0; at < text.size() && kept < code_characters;) {
        const char32_t c = text::next_scalar(text, at);
        if (text::is_whitespace(c)) continue;
        ++kept;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return fail(app_error("redeem.invalid"));
        code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
    }
    // Input that is empty or all whitespace passes the loop without an error and is refused here.
    if (code.empty()) return fail(app_error("redeem.invalid"));
    return code;
}

Result<nlohmann::json> redeem_preview(Core& core, std::string_view typed) {
    // Normalising comes first, so a malformed code returns its error before any request is made.
    const auto code = ZORV_TRY(normalize_redeem_code(typed));
    const auto answer = ZORV_TRY(authorized_request(core, "redemption_v1", Method::post,
                                                    "/v1/community/redemption/preview", code_body(code),
                                                    session_answer_limit));
    return read_json_answer(answer);
}

Result<nlohmann::json> redeem_code(Core& core, std::string_view typed, std::optional<std::uint8_t> slot) {
    const auto code = ZORV_TRY(normalize_redeem_code(typed));
    nlohmann::json body = code_body(code);
    // The key is sent either way: slots 1 to 3 as a number, an absent slot or one such as 0 or 4
    // as null.
    body["slot"] = slot && *slot >= 1 && *slot <= 3 ? nlohmann::json(*slot) : nlohmann::json(nullptr);
    const auto answer = ZORV_TRY(authorized_request(core, "redemption_v1", Method::post,
                                                    "/v1/community/redemption/redeem", body, session_answer_limit));
    return read_json_answer(answer);
}

}  // namespace zorv::community
