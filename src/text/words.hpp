#pragma once

// What words are made of, in every script.

namespace zorv::text {

// Letters, combining marks and decimal digits of any script, and "_". Punctuation, symbols, spaces
// and controls of any script (U+FFFD too) are not.
[[nodiscard]] bool is_word_character(char32_t c);

}  // namespace zorv::text
