#include "text/hash.hpp"

#include <array>
#include <cstdlib>

#include <openssl/evp.h>

namespace zorv::text {

std::string to_hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The one-shot digest only fails when the library cannot allocate; that is not recoverable here.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        std::abort();
    return to_hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

}  // namespace zorv::text
