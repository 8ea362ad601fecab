// Announcements of the community web API, their pictures, and the players online.

#include <array>

#include "community/client.hpp"
#include "community/community.hpp"
#include "text/base64.hpp"
#include "text/json_reader.hpp"

namespace zorv::community {

namespace {

// Limits the picture's raw bytes. Base64 writes 4 characters for every 3 bytes, so a full 6 MiB
// picture becomes about 8 MiB of text.
constexpr std::size_t picture_limit = std::size_t{6} << 20;
constexpr std::size_t count_limit = std::size_t{4} << 10;
constexpr std::array<std::string_view, 4> picture_types{"image/png", "image/jpeg", "image/gif", "image/webp"};

// Narrows the view without copying, so the result is valid only as long as the text it was taken
// from. A text of blanks alone ends up empty.
std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The caller chooses the separator because only it knows whether the URL already has a query. For
// "ja_jp" and "&" the result is "&lang=ja"; for a language without a code it is empty and the
// parameter is left out.
std::string language_part(std::string_view page_language, std::string_view separator) {
    const auto code = announcement_language(page_language);
    return code ? std::string(separator) + "lang=" + std::string(*code) : std::string();
}

// For answers that don't go through read_json_answer. It looks at the status alone, so any error
// code or message in the body is ignored.
Status require_success(const ApiAnswer& answer) {
    if (answer.status < 200 || answer.status > 299)
        return fail(app_error_with_detail("community.unavailable", "HTTP " + std::to_string(answer.status)));
    return {};
}

}  // namespace

// The match is exact, so "en" or "EN_US" gives none just as an unknown language does.
std::optional<std::string_view> announcement_language(std::string_view page_language) {
    if (page_language == "zh_tw") return "zh-TW";
    if (page_language == "en_us") return "en";
    if (page_language == "ja_jp") return "ja";
    return std::nullopt;
}

Result<nlohmann::json> announcements(std::string_view page_language) {
    return get_json(web_api_base() + "/announcements/popups?pageKey=launcher&page=0" +
                    language_part(page_language, "&"));
}

Result<nlohmann::json> announcement(std::string_view id, std::string_view page_language) {
    // The id becomes part of the path, so it is limited to letters, digits and dashes first; a "/"
    // or "?" in it could otherwise change which address is asked for.
    const auto checked = ZORV_TRY(check_id(id));
    return get_json(web_api_base() + "/announcements/" + checked + language_part(page_language, "?"));
}

Result<std::string> announcement_image(std::string_view id, std::string_view image) {
    const auto checked_id = ZORV_TRY(check_id(id));
    // Both ids are checked before the request, so a bad image id costs no network call.
    const auto checked_image = ZORV_TRY(check_id(image));
    const auto answer = ZORV_TRY(
        http_get(web_api_base() + "/announcements/" + checked_id + "/images/" + checked_image, "image/*", picture_limit));
    ZORV_TRY_VOID(require_success(answer));
    // Parameters after the type are cut off: in "image/png; q=1" the semicolon is at 9, which
    // leaves "image/png". Without a semicolon, find returns npos and the whole text is kept. The
    // view points into answer, which must outlive it.
    const std::string_view type = trim_blanks(std::string_view(answer.content_type).substr(0, answer.content_type.find(';')));
    // An empty type, which is also what http_get leaves for a missing or unclean header, matches
    // nothing and is refused here.
    if (std::ranges::find(picture_types, type) == picture_types.end())
        return fail(app_error_with_detail("community.unavailable", "not a picture"));
    // The type written into the data URL is one of the four listed, never other text from the
    // header.
    return "data:" + std::string(type) + ";base64," + text::base64_encode(answer.body);
}

Result<std::uint64_t> online_count() {
    const auto answer = ZORV_TRY(http_get(online_base() + "/v1/stats/online", "application/json", count_limit));
    ZORV_TRY_VOID(require_success(answer));
    const auto object = json_object(answer.body);
    if (object) {
        const auto count = object->find("count");
        // Zero is a valid count. A missing, negative, fractional or quoted count falls through to
        // the same error as a body that is not a JSON object, so a bad answer is never shown as
        // nobody online.
        if (count != object->end() && count->is_number_unsigned()) return count->template get<std::uint64_t>();
    }
    return fail(app_error_with_detail("community.unavailable", "unreadable count"));
}

}  // namespace zorv::community
