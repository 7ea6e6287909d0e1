#pragma once

// create_new_file's cases that hold on both sides: a new name gets a new empty file (and is taken from
// then on), a name that is taken is refused with its file left as it was, and a folder that does not
// exist is the system's error, naming the file.

#include "platform/files.hpp"
#include "tests/unit/temp_folder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace kovel::platform {
namespace {

namespace create_new_file_cases {

// A path's text as the platform layer's messages give it: UTF-8 on both sides.
inline std::string utf8_of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path from_utf8(std::string_view text) {
    return std::u8string(text.begin(), text.end());
}

inline std::string contents_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

enum class Outcome {
    Created, // true, and an empty file of that name
    Taken,   // false, and the file that was there untouched
    Failed,  // the system's error, "<file>: <message>", and nothing made
};

struct Case {
    const char* what;
    const char* folder; // below a new scratch folder, UTF-8; not made when `missing`
    bool missing;
    const char* name;                    // UTF-8
    std::optional<std::string> existing; // the content of a file of that name already there
    Outcome outcome;
};

const Case kCases[] = {
    {"a new file", "", false, "report.pdf", std::nullopt, Outcome::Created},
    {"a new file named in any script", "d\u00e9p\u00f4t \u0436", false, "r\u00e9sum\u00e9 \u4e2d.txt",
     std::nullopt, Outcome::Created},
    {"an existing file", "", false, "report.pdf", "precious", Outcome::Taken},
    {"an existing empty file", "", false, "report.pdf", "", Outcome::Taken},
    {"a folder that does not exist", "missing", true, "report.pdf", std::nullopt, Outcome::Failed},
};

} // namespace create_new_file_cases

TEST(CreateNewFile, MakesANewEmptyFileRefusesATakenNameAndReportsAMissingFolder) {
    using namespace create_new_file_cases;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder scratch("kovel-create-new");
        const std::filesystem::path folder = scratch.path() / from_utf8(c.folder);
        const std::filesystem::path file = folder / from_utf8(c.name);
        if (!c.missing)
            std::filesystem::create_directories(folder);
        if (c.existing)
            std::ofstream(file, std::ios::binary) << *c.existing;

        const Result<bool> created = create_new_file(file);
        switch (c.outcome) {
        case Outcome::Created: {
            ASSERT_TRUE(created) << created.error().message;
            EXPECT_TRUE(*created);
            EXPECT_TRUE(std::filesystem::is_regular_file(file));
            EXPECT_EQ(std::filesystem::file_size(file), 0u);
            // The name is taken from now on: a second writer is refused.
            const Result<bool> again = create_new_file(file);
            ASSERT_TRUE(again) << again.error().message;
            EXPECT_FALSE(*again);
            break;
        }
        case Outcome::Taken:
            ASSERT_TRUE(created) << created.error().message;
            EXPECT_FALSE(*created);
            EXPECT_EQ(contents_of(file), *c.existing);
            break;
        case Outcome::Failed:
            ASSERT_FALSE(created);
            EXPECT_TRUE(created.error().message.starts_with(utf8_of(file) + ": ")) << created.error().message;
            EXPECT_FALSE(std::filesystem::exists(folder));
            break;
        }
        // Nothing else was made, and the file is not held open: it goes at once.
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(scratch.path()),
                                std::filesystem::recursive_directory_iterator()),
                  c.outcome == Outcome::Failed ? 0 : (*c.folder ? 2 : 1));
        std::error_code removed;
        std::filesystem::remove(file, removed);
        EXPECT_FALSE(removed) << removed.message();
    }
}

} // namespace
} // namespace kovel::platform
