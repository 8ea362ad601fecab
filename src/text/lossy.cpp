#include "text/lossy.hpp"

#include "text/utf8.hpp"

namespace zorv::text {

std::string trimmed(std::string_view bytes) { return std::string(trim_whitespace(decode_utf8_lossy(bytes))); }

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

}  // namespace zorv::text
