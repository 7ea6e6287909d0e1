// Takes an update the way the updater does once a check has offered it: downloads the release from
// KOVEL_UPDATE_URL, verifies it with the signature and public key files KOVEL_UPDATE_SIGNATURE and
// KOVEL_UPDATE_PUBKEY, and installs it in passive mode, which ends this program with exit code 0 once the
// installer has been started (a Windows Installer package goes to the msiexec of KOVEL_UPDATE_SYSTEMROOT).
// When the update stops short it writes why to the file KOVEL_UPDATE_FAILURE and exits with 1.
#include "common/url.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "services/updater/download.hpp"
#include "services/updater/install.hpp"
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
    UpdateResource update;
    update.download_url = TRY(Url::parse(setting("KOVEL_UPDATE_URL")));
    update.signature = testing::encode_text(testing::read_file(setting("KOVEL_UPDATE_SIGNATURE")));
    update.version = TRY(SemVer::parse("1.0.5"));
    update.product_name = "Kovel Connect";
    update.arguments = platform::process_arguments();
    DownloadOptions options;
    options.timeout = std::chrono::seconds(30);
    options.allow_insecure_transport = true; // the loopback server speaks plain http
    options.temporary_folder = platform::temporary_folder();
    const std::string public_key = testing::encode_text(testing::read_file(setting("KOVEL_UPDATE_PUBKEY")));
    auto installer = TRY(download_installer(update, options, public_key, [](const nlohmann::json&) {}));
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
