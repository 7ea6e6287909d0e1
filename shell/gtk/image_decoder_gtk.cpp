/*
 * Decodes an encoded image held in memory into tightly packed RGBA bytes by means of GdkPixbuf's
 * loader. All the input is written at once and the loader is closed before its picture is read; a
 * failure at any stage becomes an error result.
 */
#include "shell/image_decoder.hpp"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>

namespace kovel::shell {
namespace {

// Lets a unique_ptr drop the loader's reference on every return path.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes ownership of `error` and frees it, so the caller must not touch it afterwards. Null gives
// the general message alone.
Error decode_failure(GError* error) {
    std::string message = "could not decode the image";
    if (error) {
        message += ": " + std::string(error->message);
        g_error_free(error);
    }
    return make_error(std::move(message));
}

// GdkPixbuf keeps straight (not premultiplied) alpha, with rows that may be padded.
ImageResource to_rgba(GdkPixbuf* pixbuf) {
    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

    // Widening first keeps the product out of 32 bits, where 65536 x 16384 x 4 would wrap to 0.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    auto out = rgba.begin();
    for (std::size_t y = 0; y < height; ++y) {
        // Each row starts from the stride, because padding may follow the last pixel: three RGB
        // pixels fill 9 bytes, yet with a stride of 12 the next row begins at byte 12.
        const guint8* in = pixels + y * stride;
        for (std::size_t x = 0; x < width; ++x, in += channels) {
            out = std::copy(in, in + 3, out);
            *out++ = has_alpha ? in[3] : 0xff;
        }
    }
    return ImageResource(width, height, std::move(rgba));
}

} // namespace

Result<ImageResource> decode_image(std::span<const std::uint8_t> encoded) {
    if (encoded.empty())
        return make_error("could not decode the image: there are no bytes");
    std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &error);
    // A loader must be closed even after a failed write; its second error would only repeat the first.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed)
        return decode_failure(error);
    // The pointer is valid only while `loader` lives, which is why the pixels are copied out
    // before returning.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf)
        return decode_failure(nullptr);
    return to_rgba(pixbuf);
}

} // namespace kovel::shell
