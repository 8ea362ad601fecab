/*
 * Folds and compares byte by byte through the header's single-character ascii_lower, so bytes from
 * 0x80 up must match exactly.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace zorv::text {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace zorv::text
