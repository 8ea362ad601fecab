/*
 * Judges, decodes, trims and cuts text held as UTF-8 bytes. One routine decides whether the bytes
 * at an offset form a whole sequence; validation, lossy decoding and the scalar walk all rest on
 * it, so they agree on what is well formed. The walk takes an offset by reference and leaves it
 * past what it read, which is how the trimming, counting and filtering loops move on. Functions
 * that return views point into the caller's bytes, so those bytes must outlive the result.
 */
#include "text/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace zorv::text {
namespace {

// U+FFFD as its three UTF-8 bytes, so one bad byte makes the decoded text two bytes longer.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or 0 with `ill_formed` set to the length of
// the maximal prefix to replace (the rules of the Unicode Standard's table of well-formed bytes).
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& ill_formed) {
    // Where plain char is signed, bytes from 0x80 up are negative and would pass the ASCII test
    // below without this cast.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    // At least one byte is reported even for a bad lead, so a caller that steps by it gets to the
    // end.
    ill_formed = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // 0x80..0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms of
    // ASCII; all of them fall through to the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be overlong: E0 9F BF spells U+07FF, which fits in two
        // bytes.
        if (lead == 0xE0) low = 0xA0;
        // ED followed by more than 9F would spell the surrogates U+D800..U+DFFF, which are no
        // scalar values.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same overlong guard for four bytes: F0 8F BF BF would be U+FFFF.
        if (lead == 0xF0) low = 0x90;
        // Keeps the value at or below U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Text cut off inside a sequence: E2 82 at the very end returns 0 with `ill_formed` 2.
        if (at + i >= bytes.size()) return 0;
        const std::uint8_t next = byte(at + i);
        const std::uint8_t lower = i == 1 ? low : 0x80;
        const std::uint8_t upper = i == 1 ? high : 0xBF;
        if (next < lower || next > upper) return 0;
        // For E2 82 41 this is 2 when 41 fails, so E2 82 becomes one replacement and the "A" is
        // read next as itself.
        ill_formed = i + 1;
    }
    return length;
}

}  // namespace

// Decodes one scalar from valid UTF-8 and advances `at`.
char32_t next_scalar(std::string_view text, std::size_t& at) {
    // `at` must be below the text's size; there is no end-of-text result.
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t ill_formed = 0;
    std::size_t length = sequence_length(text, at, ill_formed);
    if (length == 0) {  // callers pass valid text; step over damage defensively
        at += ill_formed;
        return 0xFFFD;
    }
    // Strips the length bits from the lead. For E2 82 AC the mask is 0xFF >> 4 = 0x0F, leaving 2;
    // the two rounds below give 0x82 and then 0x20AC.
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
    at += length;
    return value;
}

// `end` must not be 0, or the subtraction below wraps round.
char32_t previous_scalar(std::string_view text, std::size_t end) {
    // A sequence is at most four bytes: its lead lies at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    const char32_t c = next_scalar(text, at);
    // For "a" and a stray 0x80 with `end` 2, the step back lands on "a", whose decoding stops at
    // 1, not 2, so the stray byte gives U+FFFD.
    return at == end ? c : 0xFFFD;
}

// U+FFFD is not in the table, so damaged bytes count as content and trimming keeps them.
bool is_whitespace(char32_t c) {
    constexpr std::array<char32_t, 25> white_space = {
        0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t w : white_space)
        if (c == w) return true;
    return false;
}

// `run` marks the first byte not yet copied. For "ab", 0xFF, "cd" the bad byte at 2 flushes "ab"
// and adds the replacement, `run` becomes 3, and the last append brings "cd".
std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid runs go over whole: logs are megabytes of mostly ASCII.
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (std::uint64_t word = 0; at + sizeof word <= bytes.size()) {
            // Copied rather than read through a cast pointer, as `at` may stand at an address not
            // aligned for eight bytes.
            std::memcpy(&word, bytes.data() + at, sizeof word);
            // Tests the top bit of all eight bytes at once; the mask is the same in each byte, so
            // byte order does not matter.
            if ((word & 0x8080808080808080u) == 0) {
                at += sizeof word;
                continue;
            }
        }
        std::size_t ill_formed = 0;
        const std::size_t length = sequence_length(bytes, at, ill_formed);
        if (length == 0) {
            out.append(bytes.substr(run, at - run));
            out += replacement_character;
            at += ill_formed;
            run = at;
        } else {
            at += length;
        }
    }
    // Also the only copy when nothing was damaged.
    out.append(bytes.substr(run));
    return out;
}

// Stops at the first ill-formed sequence; empty text is valid.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Most text is ASCII: step over eight such bytes at a time.
        if (std::uint64_t word = 0; at + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + at, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                at += sizeof word;
                continue;
            }
        }
        std::size_t ill_formed = 0;
        const std::size_t length = sequence_length(bytes, at, ill_formed);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Both passes go forward. `end` moves only past scalars that are not blank, so spaces inside the
// text stay; for blank text it stays at `begin` and the result is empty.
std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t at = begin;
        if (!is_whitespace(next_scalar(text, at))) break;
        begin = at;
    }
    std::size_t end = begin;
    std::size_t at = begin;
    while (at < text.size()) {
        const char32_t c = next_scalar(text, at);
        if (!is_whitespace(c)) end = at;
    }
    return text.substr(begin, end - begin);
}

// `separator` is searched as one byte and must be ASCII: no byte of a longer UTF-8 sequence equals
// an ASCII one, so no character is split.
std::vector<std::string_view> split_trimmed(std::string_view text, char separator) {
    std::vector<std::string_view> items;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        if (const auto item = trim_whitespace(text.substr(at, end - at)); !item.empty()) items.push_back(item);
        // Steps over the separator, or past the size after the last item, which ends the loop.
        // With "a,b" the items start at 0 and 2, and `at` then becomes 4.
        at = end + 1;
    }
    return items;
}

// A count beyond the end gives the whole text. A letter and its combining accent count as two.
std::string_view take_scalars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) next_scalar(text, at);
    return text.substr(0, at);
}

std::string_view take_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // `text[cut]` exists, as the text is longer than `max_bytes`. For the two bytes of "é" and a
    // limit of 1, the cut moves back to 0 and the result is empty.
    std::size_t cut = max_bytes;
    // A continuation byte at the cut belongs to the character that began before it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string remove_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = next_scalar(text, at);
        // Tested on scalars, not bytes: U+0080..U+009F take two bytes, and a lone 0x80..0x9F byte
        // may belong to an ordinary letter. Tabs and line breaks go too.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        out.append(text.substr(start, at - start));
    }
    return out;
}

// `c` must be a scalar value, as the range is not checked. U+20AC takes the three-byte branch and
// gives E2, 82, AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace zorv::text
