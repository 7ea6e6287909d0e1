/*
 * Turns the name suggested for a download into a real, empty file on disk. The two functions are
 * steps in order: the first reduces the text to one plain file name, the second claims a free path
 * by creating the file. The second does no cleaning of its own, so its name must already have been
 * through the first.
 */
#include "shell/browsing/downloads.hpp"

#include "common/text.hpp"
#include "platform/files.hpp"

namespace kovel::shell::browsing {
namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxExtensionBytes = 16;
constexpr int kMaxNumberedNames = 9999;

// The longest prefix of `text` of at most `limit` bytes that ends between two code points.
std::string_view whole_code_points(std::string_view text, std::size_t limit) {
    // `end` advances by whole code points only: with a limit of 4, two three-byte characters are
    // cut to 3 bytes.
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + decode_utf8(text.substr(end)).length;
        if (next > limit)
            break;
        end = next;
    }
    return text.substr(0, end);
}

// "report.pdf" → {"report", ".pdf"}; a name without a short extension is all stem.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    auto dot = name.rfind('.');
    // The dot counts towards the 16 bytes. "a.tar.gz" splits into "a.tar" and ".gz".
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

std::string safe_download_name(std::string_view suggested) {
    std::string name = to_valid_utf8(suggested);
    // Both separators count on every platform, so "a/b\c.txt" becomes "c.txt".
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    auto first = name.find_first_not_of(". ");
    name.erase(0, first == std::string::npos ? name.size() : first);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() > kMaxNameBytes) {
        auto [stem, extension] = split_extension(name);
        // Only the stem is shortened, so the file keeps its type. An extension has at most 16
        // bytes, which leaves the stem at least 184 and keeps the subtraction from wrapping.
        name =
            std::string(whole_code_points(stem, kMaxNameBytes - extension.size())) + std::string(extension);
    }
    return name.empty() ? "download" : name;
}

Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                    std::string_view name) {
    auto [stem, extension] = split_extension(name);
    for (int number = 0; number <= kMaxNumberedNames; ++number) {
        std::string candidate =
            number == 0 ? std::string(name)
                        : std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
        // The name is UTF-8 text on every platform.
        std::filesystem::path path = folder / std::u8string(candidate.begin(), candidate.end());
        // Creating the file is itself the test for a free name, so no other program can take it
        // between a check and the creation. An error ends the search at once; only a taken name
        // moves on to the next number.
        if (TRY(platform::create_new_file(path)))
            return path;
    }
    const auto folder_text = folder.u8string();
    return make_error("no free name for " + std::string(name) + " in " +
                      std::string(folder_text.begin(), folder_text.end()));
}

} // namespace kovel::shell::browsing
