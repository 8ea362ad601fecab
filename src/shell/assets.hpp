#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Every embedded asset decoded at most once, then shared by every request for it. Any thread.
class AssetCache {
public:
    using Decoded = std::expected<std::shared_ptr<const std::string>, std::string>;

    explicit AssetCache(std::span<const EmbeddedAsset> assets);

    [[nodiscard]] const EmbeddedAsset* find(std::string_view path) const;
    // The asset's bytes when they are decoded already (or its decoding failed); never waits.
    [[nodiscard]] std::optional<Decoded> ready(const EmbeddedAsset& asset) const;
    // Decodes the asset the first time; a caller that comes while another decodes it waits for
    // that one decoding.
    [[nodiscard]] Decoded get(const EmbeddedAsset& asset);
    // Decodes every asset not decoded yet, the document first and pictures last.
    void decode_all();

private:
    struct Entry {
        std::once_flag once;
        mutable std::mutex mutex;
        std::optional<Decoded> value;  // under mutex
    };
    std::span<const EmbeddedAsset> assets_;
    std::unique_ptr<Entry[]> entries_;

    Entry& entry_of(const EmbeddedAsset& asset) const;
};

// Content type by the path's extension (case ignored); application/octet-stream when unknown.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace zorv::shell
