#include "text/redact.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "text/utf8.hpp"

namespace zorv::text {
namespace {

struct Rule {
    std::string_view pattern;
    int kept_groups;  // the groups put back before "***": 1, or 2 for the key and its separator
};

// PCRE2 in UTF mode with Unicode properties, so "\b", "\s" and "\S" follow Unicode: a key word glued
// to a letter like "é" is part of a longer word, and every Unicode space ends a value.
//
// Key and value: the compound keys also in their snake_case and kebab-case spellings
// ("access_token", "refresh-token"), longest first, so "session_token" is never cut at "session".
// Command-line option and argument. Bearer credential.
constexpr std::array<Rule, 3> rules = {{
    {R"((?i)\b(access[_-]?token|refresh[_-]?token|session[_-]?token|client[_-]?token|session|token)(\s*[:=]\s*)([^\s,;\]})]+))",
     2},
    {R"((?i)(--(?:accessToken|refreshToken|sessionToken|clientToken)\s+)("[^"]+"|\S+))", 1},
    {R"((?i)\b(Bearer\s+)([A-Za-z0-9._~+\-/=]+))", 1},
}};

pcre2_code* compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code == nullptr) std::abort();  // fixed patterns: a failure is a build mistake
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter still matches
    return code;
}

// Every match of the rule replaced by its kept groups and "***", left to right.
void replace_all(std::string& text, const pcre2_code* code, int kept_groups, pcre2_match_data* match) {
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    while (from < text.size()) {
        // The text was checked once before the first rule; "***" keeps it valid.
        const int found = pcre2_match(code, subject, text.size(), from, PCRE2_NO_UTF_CHECK, match, nullptr);
        if (found < 0) break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
        out.append(text, copied, ovector[0] - copied);
        for (int group = 1; group <= kept_groups; ++group)
            out.append(text, ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
        out += "***";
        copied = from = ovector[1];  // every match takes at least the value's one character
    }
    if (copied == 0) return;
    out.append(text, copied);
    text = std::move(out);
}

}  // namespace

void redact_secrets_in_place(std::string& text) {
    // Compiled once and shared by every thread; never freed, as a job thread may still mask a line
    // while the process exits.
    static const std::array<const pcre2_code*, 3> compiled = [] {
        std::array<const pcre2_code*, 3> out{};
        for (std::size_t i = 0; i < rules.size(); ++i) out[i] = compile(rules[i].pattern);
        return out;
    }();
    thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create(8, nullptr), &pcre2_match_data_free);

    if (!is_valid_utf8(text)) text = decode_utf8_lossy(text);
    for (std::size_t i = 0; i < rules.size(); ++i) replace_all(text, compiled[i], rules[i].kept_groups, match.get());
}

std::string redact_secrets(std::string_view text) {
    std::string out(text);
    redact_secrets_in_place(out);
    return out;
}

}  // namespace zorv::text
