// Takes an update the way the updater does: asks the endpoint KOVEL_UPDATE_ENDPOINT for the update
// manifest, downloads the release it offers for this platform, verifies it with the public key file
// KOVEL_UPDATE_PUBKEY, and installs it in passive mode, which ends this program with exit code 0 once the
// installer has been started (a Windows Installer package goes to the msiexec of KOVEL_UPDATE_SYSTEMROOT).
// When the update stops short it writes why to the file KOVEL_UPDATE_FAILURE and exits with 1.
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "services/updater/check.hpp"
#include "services/updater/download.hpp"
#include "services/updater/install.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/test_files.hpp"

#include <cstdlib>
#include <fstream>

namespace {

using namespace kovel;
using namespace kovel::services::updater;

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Result<void> take_update() {
    const nlohmann::json configured = {
        {"pubkey", testing::encode_text(testing::read_file(setting("KOVEL_UPDATE_PUBKEY")))},
        {"endpoints", {setting("KOVEL_UPDATE_ENDPOINT")}},
        {"dangerousInsecureTransportProtocol", true}, // the loopback server speaks plain http
    };
    const auto settings = TRY(parse_settings(&configured));
    const auto offer =
        TRY(check_for_update({}, settings, testing::make_test_context(), platform::process_arguments(), {}));
    if (!offer)
        return make_error("the check offered no update");
    const UpdateResource& update = *offer->update;

    DownloadOptions options;
    options.timeout = std::chrono::seconds(30);
    options.allow_insecure_transport = true;
    options.temporary_folder = platform::temporary_folder();
    auto installer = TRY(download_installer(update, options, settings.pubkey, [](const nlohmann::json&) {}));
    // A system folder of the test's, set only now: Wine itself needs the real one to start this program.
    if (const auto system_root = setting("KOVEL_UPDATE_SYSTEMROOT"); !system_root.empty())
        _putenv_s("SYSTEMROOT", system_root.c_str()); // <windows.h> would rename UpdateResource
    return install_update(update, *installer, InstallMode::Passive, {},
                          {.before_exit = [] {}, .restart = [] {}});
}

} // namespace

int main() {
    auto taken = take_update();
    std::ofstream(setting("KOVEL_UPDATE_FAILURE"), std::ios::binary)
        << (taken ? "the installer was not started" : taken.error().message);
    return 1;
}
