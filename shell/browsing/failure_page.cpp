/*
 * Builds the page a window shows when loading fails, as one self-contained string. The failure
 * kind selects fixed wording, and the caller's product, detail and address are escaped as they are
 * added. The content security policy, the inline style and the inline script depend on each other,
 * so a change to one may need a change to another.
 */
#include "shell/browsing/failure_page.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

namespace kovel::shell::browsing {
namespace {

struct Wording {
    std::string_view heading;
    std::string_view advice;
};

Wording wording_for(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::Insecure:
        return {"The connection is not secure",
                "The server could not prove its identity, so nothing was sent to it. This can happen on "
                "networks that intercept traffic, such as some public Wi-Fi. Try again on another network."};
    case LoadFailure::Crashed:
        return {"Something went wrong", "The page stopped working several times in a row."};
    // Leaves the switch for the general wording below, which also serves any value outside the
    // enumerators.
    case LoadFailure::Unreachable:
        break;
    }
    return {"Cannot connect", "Check that you are connected to the internet, then try again."};
}

// The look of the splash page: its colours in light and dark, its font, the symbol on top.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --page: #ffffff; --text: #475569; --strong: #1f2937; }
@media (prefers-color-scheme: dark) { :root { --page: #1d232a; --text: #a6adbb; --strong: #e5e7eb; } }
html { font-family: ui-sans-serif, system-ui, sans-serif; line-height: 1.5; background: var(--page);
  color: var(--text); }
body { margin: 0; min-height: 100vh; display: flex; flex-direction: column; align-items: center;
  justify-content: center; gap: 1.25rem; padding: 2rem; box-sizing: border-box; text-align: center; }
img { width: 8rem; height: 8rem; }
h1 { font-size: 1.5rem; font-weight: 600; margin: 0; color: var(--strong); }
p { margin: 0; max-width: 32rem; }
.detail { font-size: 0.8rem; opacity: 0.75; }
a.again { display: inline-block; padding: 0.6rem 1.6rem; border-radius: 0.5rem; background: #2f88ff;
  color: #ffffff; font-weight: 600; text-decoration: none; }
a.again:focus { outline: 3px solid #93c0ff; outline-offset: 2px; }
)";

} // namespace

std::string failure_page_html(const FailurePage& page) {
    const Wording words = wording_for(page.failure);
    const std::string symbol(page.symbol_svg);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"
                       // Nothing fetched and no script but its own: the page stands on its own, whatever the
                       // network does.
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "img-src data:; style-src 'unsafe-inline'; script-src '";
    // The browser runs the inline script only if its text hashes to this value, so any edit to
    // `kFailurePageScript`, even a space, needs a new hash or the button loses its focus.
    html += kFailurePageScriptHash;
    html += "'\"><title>";
    html += escape_markup(page.product);
    html += "</title><style>";
    // Added unescaped because it is a constant of this program; the policy's 'unsafe-inline' for
    // styles lets it apply.
    html += kStyle;
    html += "</style></head><body>";
    if (!symbol.empty()) {
        // Base64 keeps the symbol's own quotes and angle brackets out of the attribute, and
        // `img-src data:` in the policy admits it. Without a symbol the element is left out, so no
        // broken image appears.
        html += "<img alt=\"\" src=\"data:image/svg+xml;base64,";
        html += base64_encode({reinterpret_cast<const std::uint8_t*>(symbol.data()), symbol.size()});
        html += "\">";
    }
    html += "<h1>" + escape_markup(words.heading) + "</h1>";
    html += "<p>" + escape_markup(words.advice) + "</p>";
    if (!page.detail.empty())
        html += "<p class=\"detail\">" + escape_markup(page.detail) + "</p>";
    // Escaping keeps a quote in the address from ending the attribute. Following a link is
    // navigation, which `default-src 'none'` does not block.
    html += "<a class=\"again\" href=\"" + escape_markup(page.address) + "\">Try again</a>";
    // Comes after the link because it runs as soon as it is parsed and must find `a.again` already
    // there. Nothing may be added between the tags and the script text, since the hash covers
    // everything between them.
    html += "<script>";
    html += kFailurePageScript;
    html += "</script></body></html>\n";
    return html;
}

} // namespace kovel::shell::browsing
