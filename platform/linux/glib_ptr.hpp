#pragma once

// Ownership of GLib and GObject pointers, for the Linux sides of the platform layer, the services and the
// GTK backend.

#include <glib-object.h>
#include <memory>

namespace kovel {

// Releases a GLib-owned pointer with the function that owns it; null is left alone.
template <auto Release> struct ReleaseWith {
    template <class T> void operator()(T* pointer) const {
        if (pointer)
            Release(pointer);
    }
};

// Sole owner of a GLib pointer that `Release` frees or unrefs.
template <class T, auto Release> using GlibPtr = std::unique_ptr<T, ReleaseWith<Release>>;

// One reference to a GObject (or any type released with g_object_unref).
template <class T> using GObjectPtr = GlibPtr<T, g_object_unref>;
using GCharPtr = GlibPtr<gchar, g_free>;
using GStrvPtr = GlibPtr<gchar*, g_strfreev>;
using GErrorPtr = GlibPtr<GError, g_error_free>;
using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GVariantPtr = GlibPtr<GVariant, g_variant_unref>;

// Takes ownership of a pointer that a GLib function returned "transfer full".
template <class T> GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

} // namespace kovel
