/*
 * Writes and reads %XX escapes one byte at a time, with no regard to character boundaries. Both
 * decoders go through the text once and never look at their own output again, so "%2541" becomes
 * "%41" and not "A". They differ in how they treat a broken escape, a "+" and invalid UTF-8.
 */
#include "text/percent.hpp"

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::text {
namespace {

int hex_value(char c) { return hex_digit_value(static_cast<unsigned char>(c)); }

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A space becomes "%20" and "+" becomes "%2B", so either decoder restores both.
        if (is_unreserved(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape cut off by the end of the text, as in "50%" or "%4", falls through and is kept
        // as it stands.
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            bytes += ' ';
        } else {
            bytes += c;
        }
    }
    // Repair waits until all bytes are joined, since one character can span several escapes:
    // "%C3%A9" is a single letter.
    return decode_utf8_lossy(bytes);
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace zorv::text
