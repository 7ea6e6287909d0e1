#include "platform/linux/glib_ptr.hpp"
#include "services/image/image_decoder.hpp"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>
#include <optional>
#include <string_view>

namespace kovel::services::image {
namespace {

Error decode_failure(const GErrorPtr& error) {
    std::string message = "could not decode the image";
    if (error)
        message += ": " + std::string(error->message);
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

    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    auto out = rgba.begin();
    for (std::size_t y = 0; y < height; ++y) {
        const guint8* in = pixels + y * stride;
        for (std::size_t x = 0; x < width; ++x, in += channels) {
            out = std::copy(in, in + 3, out);
            *out++ = has_alpha ? in[3] : 0xff;
        }
    }
    return ImageResource(width, height, std::move(rgba));
}

// The size a picture declares in its header, and whether it was refused as too large.
struct DeclaredSize {
    int width = 0;
    int height = 0;
    bool too_large = false;
};

// Called by the loader once the header is read, before any pixel memory is taken. Asking for a size of
// 0 x 0 makes the loader stop without decoding.
void check_declared_size(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* declared = static_cast<DeclaredSize*>(data);
    declared->width = width;
    declared->height = height;
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) * std::max(height, 0);
    if (pixels > kMaxImagePixels) {
        declared->too_large = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

} // namespace

Result<ImageResource> decode_image(std::span<const std::uint8_t> encoded) {
    auto format = picture_format(encoded);
    if (!format)
        return format.error();
    GError* error = nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new_with_mime_type(std::string(*format).c_str(), &error));
    if (!loader)
        return decode_failure(GErrorPtr(error));
    DeclaredSize declared;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(check_declared_size), &declared);
    const bool written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &error);
    // A loader must be closed even after a failed write; its second error would only repeat the first.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    GErrorPtr failure(error);
    if (declared.too_large)
        return too_many_pixels(static_cast<std::uint64_t>(declared.width),
                               static_cast<std::uint64_t>(declared.height));
    if (!written || !closed)
        return decode_failure(failure);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf)
        return decode_failure(nullptr);
    return to_rgba(pixbuf);
}

} // namespace kovel::services::image
