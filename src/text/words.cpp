/*
 * Tells whether a code point belongs to a word: fixed ranges for ASCII, ICU's general categories
 * for the rest.
 */
#include "text/words.hpp"

#include <unicode/uchar.h>

namespace zorv::text {

bool is_word_character(char32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

}  // namespace zorv::text
