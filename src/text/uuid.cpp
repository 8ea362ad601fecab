/*
 * Brings UUIDs into one dashed lower-case form, tests for that form and derives an offline
 * player's UUID from the name. Normalizing and deriving both end in the same grouping helper,
 * which needs exactly 32 digits.
 */
#include "text/uuid.hpp"

#include <array>
#include <cstdlib>

#include <openssl/evp.h>

#include "text/ascii.hpp"
#include "text/hash.hpp"

namespace zorv::text {

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string dashed(std::string_view digits) {
    std::string out;
    out.reserve(36);
    out.append(digits.substr(0, 8)).append("-");
    out.append(digits.substr(8, 4)).append("-");
    out.append(digits.substr(12, 4)).append("-");
    out.append(digits.substr(16, 4)).append("-");
    out.append(digits.substr(20, 12));
    return out;
}

}  // namespace

std::optional<std::string> normalize_uuid(std::string_view text) {
    std::string digits;
    digits.reserve(32);
    for (char c : text) {
        if (c == '-') continue;
        c = ascii_lower(c);
        // The size is tested before adding, so a 33rd digit is refused at once.
        if (!is_lower_hex(c) || digits.size() == 32) return std::nullopt;
        digits += c;
    }
    if (digits.size() != 32) return std::nullopt;
    return dashed(digits);
}

bool is_dashed_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        // Upper-case digits fail here, though normalizing accepts them.
        if (dash_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
    }
    return true;
}

std::string offline_uuid(std::string_view player_name) {
    // The name's bytes are hashed as given, so "Steve" and "steve" get different UUIDs.
    const std::string input = "OfflinePlayer:" + std::string(player_name);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Fails only when the library cannot allocate; nothing sensible is left to do then.
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 || length != 16)
        std::abort();
    // The high half of byte 6 becomes the version, 3; the top two bits of byte 8 become the
    // variant, binary 10, so 0xC5 there turns into 0x85.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x30);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    return dashed(to_hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 16)));
}

}  // namespace zorv::text
