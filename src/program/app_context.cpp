/*
 * Assembles the shell's context from constants, embedded files and the data folder's path, giving
 * up with an error text at the first embedded part that is missing or cannot be decoded. The icon
 * is unpacked with Brotli, decoded as PNG by GdkPixbuf and copied into tightly packed rows.
 */
#include "program/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "config/roots.hpp"
#include "embedded/page.hpp"
#include "embedded/window_icon.hpp"

namespace zorv::program {
namespace {

// The embedded picture as straight RGBA rows, as the shell takes icons.
std::expected<shell::Icon, std::string> window_icon() {
    const shell::EmbeddedAsset* asset = shell::find_asset(embedded::window_icon(), "/window-icon.png");
    if (asset == nullptr) return std::unexpected(std::string("the window icon is not embedded"));
    auto png = shell::decode_brotli({asset->data, asset->size});
    if (!png) return std::unexpected("the window icon cannot be read: " + png.error());

    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    // Closing the loader finishes the decoding and reports truncated data, so the picture is
    // fetched only after it. The chain stops at the first failure, so error is set at most once.
    const bool loaded = loader != nullptr &&
                        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), &error) &&
                        gdk_pixbuf_loader_close(loader, &error);
    // The loader owns this picture: it gets no unref of its own, and its pixels must be copied
    // before the loader is released.
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // Starts as the failure and is replaced on success. The message is copied here, before the
    // error is freed.
    std::expected<shell::Icon, std::string> icon = std::unexpected(
        std::string("the window icon cannot be decoded: ") + (error != nullptr ? error->message : "no picture"));
    // Only 8-bit RGBA passes. A PNG without an alpha channel decodes to three channels and ends as
    // "no picture".
    if (pixbuf != nullptr && gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4 &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        shell::Icon out{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
        // Rows may be padded, so the stride can exceed width * 4. Copying row by row leaves the
        // padding out: 10 pixels always give 40 bytes.
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        const auto row_bytes = static_cast<std::size_t>(out.width) * 4;
        out.rgba.reserve(row_bytes * static_cast<std::size_t>(out.height));
        for (int y = 0; y < out.height; ++y) {
            const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            out.rgba.insert(out.rgba.end(), row, row + row_bytes);
        }
        icon = std::move(out);
    }
    if (error != nullptr) g_error_free(error);
    if (loader != nullptr) g_object_unref(loader);
    return icon;
}

}  // namespace

std::expected<shell::Context, std::string> build_app_context() {
    shell::Context context;
    context.identifier = std::string(identifier);
    context.desktop_id = std::string(package_name) + ".desktop";
    context.windows.push_back(shell::WindowConfig{
        .label = "main",
        .url = "index.html",
        .title = "Zorv Launcher",
        .width = 1500,
        .height = 900,
        .min_size = std::pair{1000, 600},
        .transparent = true,   // the page paints everything, its rounded corners included
        .visible = false,      // the page shows it after its first paint
        .decorations = false,  // the page draws its own title bar
        .resizable = true,
        .centered = true,
        .file_drop = false,  // dropped files reach the page's own drop handling
    });
    context.content_security_policy = std::string(content_security_policy);
    context.assets = embedded::page();
    // Asset paths start with a slash, unlike the window's url. Checking now turns a missing page
    // into a start error instead of an empty window.
    if (shell::find_asset(context.assets, "/index.html") == nullptr)
        return std::unexpected(std::string("the page is not embedded"));
    auto icon = window_icon();
    if (!icon) return std::unexpected(std::move(icon.error()));
    context.window_icon = std::move(*icon);
    context.storage_folder = config::data_root() / "webview";
    return context;
}

}  // namespace zorv::program
