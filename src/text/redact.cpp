#include "text/redact.hpp"

#include <array>

#include <re2/re2.h>

namespace zorv::text {
namespace {

// RE2's \s and \S are ASCII only; these add the Unicode separators.
#define ZORV_SPACE R"([\t\n\v\f\r \x{85}\p{Z}])"
#define ZORV_NOT_SPACE R"([^\t\n\v\f\r \x{85}\p{Z}])"

struct Rule {
    const char* pattern;
    const char* rewrite;
};

constexpr std::array<Rule, 3> rules = {{
    {R"((?i)\b(accessToken|refreshToken|sessionToken|clientToken|session|token)()" ZORV_SPACE R"(*[:=])" ZORV_SPACE
     R"(*)([^\t\n\v\f\r \x{85}\p{Z},;\]})]+))",
     R"(\1\2***)"},
    {R"((?i)(--(?:accessToken|refreshToken|sessionToken|clientToken))" ZORV_SPACE R"(+)("[^"]+"|)" ZORV_NOT_SPACE
     R"(+))",
     R"(\1***)"},
    {R"((?i)\b(Bearer)" ZORV_SPACE R"(+)([A-Za-z0-9._~+\-/=]+))", R"(\1***)"},
}};

#undef ZORV_SPACE
#undef ZORV_NOT_SPACE

}  // namespace

std::string redact_secrets(std::string_view text) {
    // Compiled once and shared by every thread; never freed, as a job thread may still mask a line
    // while the process exits.
    static const std::array<const RE2*, 3> compiled = [] {
        std::array<const RE2*, 3> out{};
        for (std::size_t i = 0; i < rules.size(); ++i) out[i] = new RE2(rules[i].pattern);
        return out;
    }();
    std::string out(text);
    for (std::size_t i = 0; i < rules.size(); ++i) RE2::GlobalReplace(&out, *compiled[i], rules[i].rewrite);
    return out;
}

}  // namespace zorv::text
