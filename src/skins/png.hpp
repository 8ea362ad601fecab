#pragma once

// PNG decoding for the skin pictures: libpng's low-level reader, so pixel values arrive exactly as
// stored (no gamma or colour-space conversion; 16-bit channels keep their high byte) and skin ids
// stay stable whatever encoder wrote the file.

#include <cstdint>
#include <optional>
#include <string_view>

#include "skins/skins.hpp"

namespace zorv::skins {

// The size a skin may have: 64 wide, 64 or 32 high.
[[nodiscard]] bool is_skin_size(std::uint32_t width, std::uint32_t height);

// The picture as 8-bit RGBA, or none for anything that is not a sound PNG of a skin's size. The
// size is read from the header before any picture data is inflated.
[[nodiscard]] std::optional<Picture> decode_skin_png(std::string_view bytes);

}  // namespace zorv::skins
