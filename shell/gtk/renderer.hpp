#pragma once

namespace kovel::shell::gtk {

// Picks how WebKit draws pages; call it before any other thread starts: its DMABUF renderer where the machine
// has a usable GPU render node, and its shared-memory path where it has none (virtual machines, remote
// desktops), where the DMABUF renderer costs memory and start-up time for nothing. The user's own
// WEBKIT_DISABLE_DMABUF_RENDERER or WEBKIT_DISABLE_COMPOSITING_MODE always wins. With
// KOVEL_DEBUG_RENDERER set, says on standard error what was chosen.
void choose_renderer();

} // namespace kovel::shell::gtk
