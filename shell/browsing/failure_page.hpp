#pragma once

#include <string>
#include <string_view>

namespace kovel::shell::browsing {

// Why the window shows the program's own page instead of the one it was asked to load.
enum class LoadFailure {
    Unreachable, // no answer from the server: offline, DNS, refused, timed out
    Insecure,    // the server's certificate did not pass the check
    Crashed,     // the page's process ended again and again
};

// What the failure page shows and where its "Try again" button leads.
struct FailurePage {
    LoadFailure failure = LoadFailure::Unreachable;
    std::string_view address;    // the address that failed; the button loads it again
    std::string_view detail;     // the web view's own words about the failure, shown small
    std::string_view product;    // "Kovel Connect"
    std::string_view symbol_svg; // the product's symbol, shown as on the splash page
};

// The page as one HTML document that fetches nothing. Its one script, allowed by its hash alone, gives the
// button the keyboard focus (autofocus works on form controls only), so that Enter tries again.
std::string failure_page_html(const FailurePage& page);

// That script, and its hash as the page's content security policy names it.
inline constexpr std::string_view kFailurePageScript = "document.querySelector('a.again').focus();";
inline constexpr std::string_view kFailurePageScriptHash =
    "sha256-gurTB5yjtSDAQ64KSoFCPGLoxUUsa6W9+L+FANDm4H0=";

} // namespace kovel::shell::browsing
