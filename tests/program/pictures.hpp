#pragma once

// Pictures the program tests put in the game folder.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace zorv::testing {

// The picture as PNG bytes, empty if it could not be written; takes the picture over.
inline std::string png_of(GdkPixbuf* picture) {
    gchar* bytes = nullptr;
    gsize size = 0;
    std::string png;
    if (gdk_pixbuf_save_to_buffer(picture, &bytes, &size, "png", nullptr, nullptr)) png.assign(bytes, size);
    g_free(bytes);
    g_object_unref(picture);
    return png;
}

// A picture of one colour (0xRRGGBBAA).
inline std::string filled_png(int width, int height, guint32 colour, bool alpha = false) {
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    gdk_pixbuf_fill(picture, colour);
    return png_of(picture);
}

}  // namespace zorv::testing
