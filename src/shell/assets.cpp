/*
 * Looks up files embedded in the program, unpacks their brotli data and names their content types.
 * The cache gives each asset an entry of its own, found by the asset's position in the table. The
 * first get for an entry runs the decoder and stores the bytes or the error text; later calls copy
 * that result, which shares the decoded string. decode_all sends the whole table through the same
 * get, so it can run alongside single requests.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>

namespace zorv::shell {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
    // Paths are compared byte for byte, so case and the leading slash count. The result points
    // into the caller's table, which entry_of relies on.
    for (const auto& asset : assets)
        if (asset.path == path) return &asset;
    return nullptr;
}

std::expected<std::string, std::string> decode_brotli(std::span<const unsigned char> compressed,
                                                      std::size_t output_limit) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) return std::unexpected(std::string("cannot create the brotli decoder"));
    std::string output;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    // This value only starts the loop. All the input is offered at once, so a later request for
    // more input means the data was cut short.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::string error;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        const std::size_t produced = buffer.size() - available_out;
        // Checked before the append, so output never passes the limit: with a limit of 100000, a
        // first 65536 bytes fit, while a second 65536 would make 131072 and end the loop.
        if (output.size() + produced > output_limit) {
            error = "decoded data exceeds " + std::to_string(output_limit) + " bytes";
            break;
        }
        output.append(reinterpret_cast<const char*>(buffer.data()), produced);
    }
    if (error.empty()) {
        if (result == BROTLI_DECODER_RESULT_ERROR)
            error = std::string("corrupt brotli data: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder));
        else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            error = "truncated brotli data";
        else if (available_in != 0)
            error = "trailing bytes after the brotli data";
    }
    BrotliDecoderDestroyInstance(decoder);
    if (!error.empty()) return std::unexpected(std::move(error));
    return output;
}

// The span is only a view, so the table must outlive the cache. Entries sit in a fixed array
// because a once_flag and a mutex cannot be moved.
AssetCache::AssetCache(std::span<const EmbeddedAsset> assets)
    : assets_(assets), entries_(std::make_unique<Entry[]>(assets.size())) {}

const EmbeddedAsset* AssetCache::find(std::string_view path) const { return find_asset(assets_, path); }

AssetCache::Entry& AssetCache::entry_of(const EmbeddedAsset& asset) const {
    // The index comes from the address, so the asset must be an element of the cache's own table
    // and not a copy; the third element gives 2.
    return entries_[static_cast<std::size_t>(&asset - assets_.data())];
}

std::optional<AssetCache::Decoded> AssetCache::ready(const EmbeddedAsset& asset) const {
    const Entry& entry = entry_of(asset);
    std::lock_guard lock(entry.mutex);
    return entry.value;
}

AssetCache::Decoded AssetCache::get(const EmbeddedAsset& asset) {
    Entry& entry = entry_of(asset);
    // A failed decoding is stored like a good one and not tried again; only an exception leaving
    // the lambda lets the next caller decode. Decoding runs outside the entry's mutex, so ready is
    // not held up by it.
    std::call_once(entry.once, [&] {
        auto decoded = decode_brotli({asset.data, asset.size});
        Decoded value = decoded ? Decoded(std::make_shared<const std::string>(std::move(*decoded)))
                                : Decoded(std::unexpected(std::move(decoded.error())));
        std::lock_guard lock(entry.mutex);
        entry.value = std::move(value);
    });
    std::lock_guard lock(entry.mutex);
    return *entry.value;
}

void AssetCache::decode_all() {
    // What the first paint waits for comes first.
    const auto order = [](const EmbeddedAsset& asset) {
        const std::string_view type = content_type_for(asset.path);
        if (type.starts_with("text/html")) return 0;
        if (type.starts_with("text/javascript") || type.starts_with("text/css")) return 1;
        if (type.starts_with("font/")) return 2;
        return 3;
    };
    std::vector<const EmbeddedAsset*> queue;
    for (const auto& asset : assets_) queue.push_back(&asset);
    std::ranges::stable_sort(queue, {}, [&](const EmbeddedAsset* asset) { return order(*asset); });
    for (const EmbeddedAsset* asset : queue) (void)get(*asset);
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html; charset=utf-8"},   {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},     {"json", "application/json"},
        {"map", "application/json"},            {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},               {"png", "image/png"},
        {"jpg", "image/jpeg"},                  {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},                   {"webp", "image/webp"},
        {"ico", "image/x-icon"},                {"woff", "font/woff"},
        {"woff2", "font/woff2"},                {"ttf", "font/ttf"},
        {"otf", "font/otf"},                    {"wasm", "application/wasm"},
        {"mp3", "audio/mpeg"},                  {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},
    };
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in /v1.2/readme the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension(path.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [name, type] : types)
        if (name == extension) return type;
    return "application/octet-stream";
}

}  // namespace zorv::shell
