// The program file's own resources, as Explorer and the taskbar read them: the version and the icon.
#include "platform/win32/strings.hpp"
#include "test_support.hpp"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kovel {
namespace {

using win32::testing::beside_this_program;

// Gives the raw version resource, or an empty vector when the file has none or it cannot be read;
// a size of 0 covers the first case. The other version queries return pointers into this block, so
// it must outlive them.
std::vector<std::uint8_t> version_block(const std::filesystem::path& program) {
    DWORD ignored = 0;
    std::vector<std::uint8_t> block(::GetFileVersionInfoSizeW(program.c_str(), &ignored));
    if (block.empty() ||
        !::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
        return {};
    return block;
}

std::string version_string(std::vector<std::uint8_t>& block, const std::wstring& name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The eight hex digits name the language and code page of the string table. They must match
    // those the resource was built with, or every lookup gives "<missing>".
    const std::wstring path = L"\\StringFileInfo\\000004b0\\" + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return "<missing>";
    // The length counts the terminating null, which is cut off here. The test for 0 keeps the
    // unsigned subtraction from wrapping around.
    return platform::win32::to_utf8(std::wstring(value, length ? length - 1 : 0));
}

TEST(ProgramResources, VersionGivesTheNumbersAndNamesExplorerShows) {
    auto block = version_block(beside_this_program(L"..\\..\\kovel-connect.exe"));
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each field packs two 16-bit numbers, the first in the high half: 1 and 0 here, 4 and 0 in
    // the next, which together read 1.0.4.0.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (4u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const std::pair<const wchar_t*, const char*> strings[] = {{L"CompanyName", "kovelconnect"},
                                                              {L"ProductName", "Kovel Connect"},
                                                              {L"FileDescription", "Kovel Connect"},
                                                              {L"FileVersion", "0.1.0"},
                                                              {L"ProductVersion", "0.1.0"}};
    for (const auto& [name, expected] : strings)
        EXPECT_EQ(version_string(block, name), expected) << platform::win32::to_utf8(name);
}

// The icon group as it is stored: a header, then one 14-byte entry per image.
#pragma pack(push, 2)
struct GroupIconEntry {
    // A side of 256 does not fit in a byte and is stored as 0.
    BYTE width, height, colors, reserved;
    WORD planes, bits;
    DWORD size;
    // Number of the separate icon resource that holds this image's data. The packing matters after
    // this field: with default alignment the struct would be padded to 16 bytes and every entry
    // after the first would be read from the wrong place.
    WORD id;
};
#pragma pack(pop)

TEST(ProgramResources, IconGroupHoldsSixPngImagesInOrder) {
    const auto program = beside_this_program(L"..\\..\\kovel-connect.exe");
    // Maps the file for its resources only, without running its code. The pointers from
    // LockResource lead into this mapping and are valid until FreeLibrary.
    HMODULE module =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* data = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, group)));
    ASSERT_NE(data, nullptr);
    WORD count = 0;
    // The header is three 16-bit words with the count last, at offset 4, so the entries begin at
    // offset 6.
    std::memcpy(&count, data + 4, sizeof count);
    ASSERT_EQ(count, 6);
    const int sides[] = {32, 16, 24, 48, 64, 256};
    for (int index = 0; index < count; ++index) {
        GroupIconEntry entry{};
        // Entry 2, for example, is read from offset 6 + 2 * 14 = 34. Copying avoids reading the
        // DWORD through a pointer that may not be aligned for it.
        std::memcpy(&entry, data + 6 + index * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sides[index]) << index;
        EXPECT_EQ(entry.bits, 32) << index;
        HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3)); // RT_ICON
        ASSERT_NE(image, nullptr) << index;
        const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, image)));
        ASSERT_NE(bytes, nullptr);
        // A PNG file starts with one non-text byte before the letters, hence the + 1.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 3), "PNG") << index;
    }
    ::FreeLibrary(module);
}

} // namespace
} // namespace kovel
