#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zorv::shell {

// One file compiled into the program by zorv_embed_assets: its path ("/index.html") and its
// brotli-compressed bytes.
struct EmbeddedAsset {
    std::string_view path;
    const unsigned char* data;
    std::size_t size;
};

// Biggest decoded asset: a damaged or hostile stream cannot make us allocate without bound.
inline constexpr std::size_t asset_output_limit = 256u << 20;

[[nodiscard]] const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// Streams the brotli data through the decoder; refuses output past the limit and truncated or
// trailing input. Brotli has no checksum: this proves only that the stream is well formed.
[[nodiscard]] std::expected<std::string, std::string> decode_brotli(std::span<const unsigned char> compressed,
                                                                    std::size_t output_limit = asset_output_limit);

// Content type by the path's extension (case ignored); application/octet-stream when unknown.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace zorv::shell
