#pragma once

#include "platform/linux/glib_ptr.hpp"

#include <string>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// Whether WebKit's web process sandbox can run here, found out by a trial run of its launcher in the
// background; started once, early, and read when the first web view is made.
class SandboxProbe {
public:
    SandboxProbe();
    ~SandboxProbe();
    SandboxProbe(const SandboxProbe&) = delete;
    SandboxProbe& operator=(const SandboxProbe&) = delete;

    // Waits for the trial if it still runs. The reason is empty when the sandbox can run.
    bool usable(std::string& reason);

private:
    GPid child_ = 0;
    std::string reason_;
};

// The web views' shared context: website data under `data_folder` in the user's data and cache folders,
// cookies kept there too (so a login survives a restart), the sandbox where it can run, and spell
// checking on.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_folder, SandboxProbe& sandbox);

// Spell checking in the user's languages. Loading dictionaries takes a while, so this waits until the
// first page has loaded.
void use_spell_checking_languages(WebKitWebContext* context);

} // namespace kovel::shell::gtk
