/*
 * Turns the change feed into a list of typed entries and back into JSON. The fetch takes the
 * address from the environment or a built-in default, downloads the body with retries and hands it
 * to the parser, which filters it element by element. A broken document fails the whole call,
 * while a broken element only drops out. No state is kept between calls.
 */
#include "support/changelog.hpp"

#include "base/try.hpp"
#include "net/net.hpp"
#include "os/environment.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::support {

std::string changelog_url() {
    if (auto url = os::env_string("ZORV_CHANGELOG_URL")) return *url;
    return "https://files.zorvclient.net/changelog-next.json";
}

std::optional<ChangelogEntry> parse_changelog_entry(const nlohmann::json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto text = element.find("text");
    if (text == element.end() || !text->is_string()) return std::nullopt;
    const std::string trimmed(text::trim_whitespace(text->get_ref<const std::string&>()));
    if (trimmed.empty()) return std::nullopt;
    // Stays "fix" for a missing type, a string such as "add", or any whole number but 0 and 2.
    std::string type = "fix";
    if (const auto kind = element.find("type"); kind != element.end() && (kind->is_number_unsigned() || kind->is_number_integer())) {
        // Whole numbers only: 0.0 and 2.0 are floats and count as "fix".
        if (*kind == 0) type = "add";
        else if (*kind == 2) type = "remove";
    }
    return ChangelogEntry{std::move(type), trimmed};
}

Result<std::vector<ChangelogEntry>> parse_changelog(const std::optional<std::string>& body) {
    std::vector<ChangelogEntry> entries;
    // No body is a success with an empty list, not a failure.
    if (!body) return entries;
    auto document = text::parse_json_strict(*body);
    if (!document || !document->is_object()) return fail(app_error("changelog.failed"));
    const auto list = document->find("changelogs");
    if (list == document->end() || !list->is_array()) return fail(app_error("changelog.failed"));
    // Feed order is kept: [{"type":0,"text":" A "}, 5, {"text":"B"}] gives add "A", then fix "B".
    for (const nlohmann::json& element : *list)
        if (auto entry = parse_changelog_entry(element)) entries.push_back(std::move(*entry));
    return entries;
}

Result<std::vector<ChangelogEntry>> fetch_changelog(const net::HttpClient& client, std::string_view url) {
    auto body = ZORV_TRY(net::get_text_with_retry(client, url, "changelog.failed"));
    return parse_changelog(body);
}

Result<std::vector<ChangelogEntry>> fetch_changelog() { return fetch_changelog(net::http_client(), changelog_url()); }

nlohmann::ordered_json changelog_json(const std::vector<ChangelogEntry>& entries) {
    // Starting from an explicit array makes an empty list come out as [] instead of null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const ChangelogEntry& entry : entries) out.push_back({{"type", entry.type}, {"text", entry.text}});
    return out;
}

}  // namespace zorv::support
