/*
 * Turns bytes into base64 text and back, three bytes to four characters, through a 24-bit group
 * held in a std::uint32_t. base64_encode is base64_append on an empty string, so both write the
 * same form. The decoder maps characters back with sextet and gives up at the first one that
 * breaks that form, dropping what it has decoded so far.
 */
#include "text/base64.hpp"

#include <cstdint>

namespace zorv::text {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// `bytes` must not point into `out`, because growing `out` can move its storage while `bytes` is
// still to be read.
void base64_append(std::string& out, std::string_view bytes) {
    // Each started group of three takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    const std::size_t start = out.size();
    // The size handed to the writer can be the grown capacity rather than the size asked for
    // (GCC 12's library), so the length kept is what was written.
    out.resize_and_overwrite(start + (bytes.size() + 2) / 3 * 4, [&](char* buffer, std::size_t) {
        char* to = buffer + start;
        std::size_t i = 0;
        for (; i + 3 <= bytes.size(); i += 3) {
            // The casts to std::uint8_t stop a negative char from spreading its sign bits over the
            // rest of the group.
            const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                        static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                        static_cast<std::uint8_t>(bytes[i + 2]);
            *to++ = alphabet[group >> 18];
            *to++ = alphabet[(group >> 12) & 63];
            *to++ = alphabet[(group >> 6) & 63];
            *to++ = alphabet[group & 63];
        }
        const std::size_t rest = bytes.size() - i;
        if (rest > 0) {
            // One or two bytes are left, and the absent ones count as zero bits: "M" (0x4D) gives
            // 0x4D0000, written as "TQ==".
            std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
            if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
            *to++ = alphabet[group >> 18];
            *to++ = alphabet[(group >> 12) & 63];
            *to++ = rest == 2 ? alphabet[(group >> 6) & 63] : '=';
            *to++ = '=';
        }
        return static_cast<std::size_t>(to - buffer);
    });
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
    // Empty text passes and decodes to an empty string, not to none.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // "=" counts as padding only in the last two places of the final group; anywhere else
            // it reaches sextet, which refuses it.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after "="
            values[k] = sextet(c);
            if (values[k] < 0) return std::nullopt;
        }
        const std::uint32_t group = static_cast<std::uint32_t>(values[0]) << 18 |
                                    static_cast<std::uint32_t>(values[1]) << 12 |
                                    static_cast<std::uint32_t>(values[2]) << 6 |
                                    static_cast<std::uint32_t>(values[3]);
        out += static_cast<char>(group >> 16);
        if (padding == 2) {
            // "TQ==" gives 0x4D0000 and passes; "TR==" gives 0x4D1000 and is refused, though both
            // begin with the byte 0x4D.
            if ((group & 0xFFFF) != 0) return std::nullopt;  // spare bits set
        } else {
            out += static_cast<char>((group >> 8) & 0xFF);
            if (padding == 1) {
                if ((group & 0xFF) != 0) return std::nullopt;
            } else {
                out += static_cast<char>(group & 0xFF);
            }
        }
    }
    return out;
}

}  // namespace zorv::text
