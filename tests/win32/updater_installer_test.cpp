// The installer's placement on Windows: update folders, new files, archives extracted by libarchive's
// Windows writer, and the listing that picks the installer.
#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "tests/win32/test_support.hpp"

#include <atomic>
#include <string_view>

namespace kovel::services::updater {
namespace {

// A folder of its own for each, under a name with a space and a non-ASCII letter.
class ScratchFolder : public win32::testing::ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix = "test")
        : win32::testing::ScratchFolder(platform::win32::to_utf16(prefix) + L" " + std::to_wstring(++made_)) {
    }

private:
    static inline std::atomic<int> made_ = 0;
};

Error missing_folder_error() {
    return platform::os_error(ERROR_PATH_NOT_FOUND);
}

} // namespace
} // namespace kovel::services::updater

// The cases that hold on both sides.
#include "tests/shared/updater_installer_cases.hpp"
