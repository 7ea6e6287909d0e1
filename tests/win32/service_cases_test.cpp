// The services' cases that hold on both sides, run on Windows, and what only Windows adds to them.
#include "test_support.hpp"
#include "tests/shared/process_cases.hpp"
#include "tests/shared/window_state_cases.hpp"

namespace kovel::services::window_state {
namespace {

// Users' folders often have letters beyond ASCII in their names, which the system's code page may lack.
TEST(StateFileOnWindows, IsWrittenAndReadBackUnderAFolderNamedInAnyScript) {
    win32::testing::ScratchFolder folder(L"\u0436\u4e2d state");
    const auto file = folder.path() / L"com.kovelconnect.desktop-app" / L".window-state.json";
    const WindowStates states{{"main", kSaved}, {"\u00e9diteur", WindowState{.width = 300, .height = 200}}};
    ASSERT_TRUE(write_state_file(file, states));
    EXPECT_EQ(read_state_file(file), states);
    ASSERT_TRUE(write_state_file(file, {{"main", kSavedMaximised}}));
    EXPECT_EQ(read_state_file(file), (WindowStates{{"main", kSavedMaximised}}));
    // Replaced whole each time: nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace kovel::services::window_state
