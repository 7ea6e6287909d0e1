#pragma once

#include <string>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// What the failure page shows of the product.
struct FailurePageLook {
    std::string product;    // "Kovel Connect"
    std::string symbol_svg; // the product's symbol
};

// Keeps a window usable when its page cannot be shown: a failed load of the page is replaced with the
// program's failure page and its "Try again" button (never retried by itself), an ended page process is
// followed by a reload (a few times, then the failure page), and F5 or Ctrl+R reload the page, unless
// the page takes those keys for itself. Lives as long as `web_view`.
void recover_failed_pages(WebKitWebView* web_view, GtkWidget* window, const FailurePageLook& look);

} // namespace kovel::shell::gtk
