#include <gtest/gtest.h>

#include "text/redact.hpp"

namespace zorv::text {
namespace {

TEST(RedactSecrets, MasksTokenValuesAndLeavesEverythingElse) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        // Key and value: the value runs to white space or , ; ] } ) and the key and separator stay.
        {"accessToken=abc123 next", "accessToken=*** next"},
        {"refreshToken : 'x.y', other", "refreshToken : ***, other"},
        {"{token=value}", "{token=***}"},
        {"(session= s1;rest)", "(session= ***;rest)"},
        {"[clientToken:a]b", "[clientToken:***]b"},
        {"TOKEN=Mixed tail", "TOKEN=*** tail"},
        {"sessionToken=a=b=c", "sessionToken=***"},
        // snake_case and kebab-case keys are token keys too.
        {"access_token=eyJhbGci.x_y end", "access_token=*** end"},
        {"refresh-token: r-1 end", "refresh-token: *** end"},
        {"GET /cb?session_token=s1&x=1 HTTP/1.1", "GET /cb?session_token=*** HTTP/1.1"},
        {"client_TOKEN = c1", "client_TOKEN = ***"},
        // A key word that only ends a longer word is not a key, in the Unicode sense too.
        {"mytoken=abc", "mytoken=abc"},
        {"\xC3\xA9token=abc", "\xC3\xA9token=abc"},
        {"_token=abc", "_token=abc"},
        {"-token=abc", "-token=***"},
        {"\xE2\x80\x94token=abc", "\xE2\x80\x94token=***"},  // an em dash is no letter
        // Unicode white space ends a value and may stand around the separator.
        {"token=abc\xE2\x80\x83rest", "token=***\xE2\x80\x83rest"},
        {"token\xC2\xA0=\xC2\xA0v", "token\xC2\xA0=\xC2\xA0***"},
        {"token = ", "token = "},
        // The command-line options: a quoted argument masked with its quotes, the next option kept.
        {"--accessToken \"a b c\" --version 1.8.9", "--accessToken *** --version 1.8.9"},
        {"--clientToken abc --x", "--clientToken *** --x"},
        {"--ACCESSTOKEN x", "--ACCESSTOKEN ***"},
        {"--accessToken", "--accessToken"},
        // Bearer credentials.
        {"Authorization: bearer eyJ.a-b_c~d+e/f= tail", "Authorization: bearer *** tail"},
        {"Authorization: Bearer", "Authorization: Bearer"},
        {"Bearer ", "Bearer "},
        {"xBearer abc", "xBearer abc"},
        {"nothing to hide", "nothing to hide"},
        {"", ""},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(redact_secrets(text), expected);
    }
}

TEST(RedactSecrets, InvalidUtf8ComesBackReplacedAndStillMasked) {
    EXPECT_EQ(redact_secrets("\xFF token=abc"), "\xEF\xBF\xBD token=***");
}

}  // namespace
}  // namespace zorv::text
