#include "shell/gtk/renderer.hpp"

#include "platform/linux/glib_ptr.hpp"

#include <cstdio>
#include <glib.h>
#include <string>
#include <unistd.h>

namespace kovel::shell::gtk {
namespace {

constexpr const char* kDisableDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* kDriFolder = "/dev/dri";

// The first render node this process may open, or empty.
std::string usable_render_node() {
    GlibPtr<GDir, g_dir_close> folder(g_dir_open(kDriFolder, 0, nullptr));
    if (!folder)
        return {};
    while (const char* name = g_dir_read_name(folder.get())) {
        if (!g_str_has_prefix(name, "renderD"))
            continue;
        std::string node = std::string(kDriFolder) + "/" + name;
        if (access(node.c_str(), R_OK | W_OK) == 0)
            return node;
    }
    return {};
}

} // namespace

void choose_renderer() {
    const bool tell = g_getenv("KOVEL_DEBUG_RENDERER") != nullptr;
    std::string choice;
    if (g_getenv(kDisableDmabuf) || g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) {
        choice = "as the environment sets it";
    } else if (std::string node = usable_render_node(); !node.empty()) {
        choice = "DMABUF, on " + node;
    } else {
        // Read by WebKit when it makes its first web view; the page processes inherit it.
        g_setenv(kDisableDmabuf, "1", FALSE);
        choice = "shared memory: no usable GPU render node";
    }
    if (tell)
        std::fprintf(stderr, "Kovel Connect: renderer: %s\n", choice.c_str());
}

} // namespace kovel::shell::gtk
