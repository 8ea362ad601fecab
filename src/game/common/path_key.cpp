#include "game/common/path_key.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::game {

std::string fold_case(std::string_view text) {
    const std::string valid = text::decode_utf8_lossy(text);
    if (std::all_of(valid.begin(), valid.end(), [](unsigned char c) { return c < 0x80; })) {
        return text::ascii_lower(valid);
    }
    // Full lower-casing in the root locale: a few letters become two code points (U+0130).
    std::string out;
    icu::UnicodeString::fromUTF8(valid).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string path_key(const std::filesystem::path& path) { return fold_case(path.native()); }

}  // namespace zorv::game
