/*
 * Drives the path and image services through their command interface, with named JSON arguments
 * going in and a JSON answer coming out, and checks the real system lookups for user folders and
 * the program file. Path commands run against a made-up set of places, so their answers do not
 * depend on the machine's folders. Image commands that succeed answer with a resource id, which
 * further calls turn into a size and pixels for comparison. Failures are ordinary answers with an
 * `error` member, and most are compared by their full text. The lookup test changes environment
 * variables of the whole process and must do so before the first lookup.
 */
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "services/image/image.hpp"
#include "services/path/path.hpp"
#include "shell/app.hpp"
#include "tests/shared/pictures.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/services/service_harness.hpp"
#include "tests/unit/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kovel::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::kHugePng;
using testing::kHugeSvg;
using testing::kRgbaPixels;
using testing::kRgbaPng;
using testing::kRgbPixels;
using testing::kRgbPng;
using testing::TempFolder;

// Binary mode keeps the bytes from being translated as text. The stream closes when the function
// returns, so callers can read or resize the file straight away.
void write_file(const fs::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The inner pair of a string and a value makes this a JSON object with one member, the shape in
// which the services report failure.
json error(const std::string& message) {
    return {{"error", message}};
}

// A system with a home folder, a configuration folder and nothing else.
services::path::Places fake_places() {
    // The functions capture nothing, so the returned value can outlive this call. An empty
    // optional means the system has no such place, which is what the Runtime case below relies on.
    return {
        .folder = [](services::path::Place place) -> std::optional<std::string> {
            if (place == services::path::Place::Home)
                return "/home/u";
            if (place == services::path::Place::Config)
                return "/home/u/cfg";
            return std::nullopt;
        },
        .user_folder = [](platform::UserFolder) -> std::optional<std::string> { return std::nullopt; },
        .executable = []() -> std::optional<std::string> { return std::nullopt; },
    };
}

TEST(PathService, CommandsTakeTheirNamedArguments) {
    Builtin path(services::path::make_service(fake_places()));
    // `resolve` starts from the process's current directory when no segment is absolute, so the
    // expected answer has to be built at run time: `x` then `../y` leaves `y` directly inside it.
    const std::string cwd = fs::current_path().string();
    // An optional argument given as null counts as left out: `ext` null keeps `b.txt` whole, and
    // `path` null gives the bare folder. Code 13 is the configuration folder with the
    // application's identifier appended, while code 21 is the home folder itself.
    const struct {
        std::string command;
        json args, answer;
    } cases[] = {
        {"normalize", {{"path", "/a/./b/../c//"}}, {{"ok", "/a/c/"}}},
        {"join", {{"paths", {"a", "", "../b", "c/"}}}, {{"ok", "b/c/"}}},
        {"resolve", {{"paths", {"x", "../y"}}}, {{"ok", cwd + "/y"}}},
        {"resolve", {{"paths", {"/x", "../y"}}}, {{"ok", "/y"}}},
        {"dirname", {{"path", "/a/b.txt"}}, {{"ok", "/a"}}},
        {"extname", {{"path", "/a/b.txt"}}, {{"ok", ".txt"}}},
        {"basename", {{"path", "/a/b.txt"}}, {{"ok", "b.txt"}}},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, {{"ok", "b"}}},
        {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, {{"ok", "b.txt"}}},
        {"is_absolute", {{"path", "/a"}}, {{"ok", true}}},
        {"is_absolute", {{"path", "a"}}, {{"ok", false}}},
        {"resolve_directory", {{"directory", 13}}, {{"ok", "/home/u/cfg/com.kovelconnect.desktop-app"}}},
        {"resolve_directory",
         {{"directory", 13}, {"path", "state/window.json"}},
         {{"ok", "/home/u/cfg/com.kovelconnect.desktop-app/state/window.json"}}},
        {"resolve_directory", {{"directory", 21}, {"path", nullptr}}, {{"ok", "/home/u"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path.call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
    // This goes through `run_command` rather than `call` because the point is that the service
    // gives no answer at all, not that it answers with an error.
    bridge::Invoke unknown;
    unknown.command_name = "sep";
    EXPECT_FALSE(testing::run_command(path.service(), unknown)); // left to the bridge's "not found" answer
}

TEST(PathService, BadArgumentsAreErrorValues) {
    Builtin path(services::path::make_service(fake_places()));
    // The codes 0 and 24 lie just outside 1 to 23 and get the message that states that range,
    // while -3 is refused as a number that does not fit an unsigned integer. Code 22 is valid but
    // fails because the made-up system has no such place. For lists the message describes the
    // wrong element, such as the `1` in `paths`, and not the list.
    const struct {
        std::string command;
        json args;
        std::string message;
    } cases[] = {
        {"normalize",
         {{"path", 5}},
         "invalid args `path` for command `normalize`: invalid type: integer `5`, expected a string"},
        {"dirname", json::object(), "command dirname missing required key path"},
        {"join",
         {{"paths", "a/b"}},
         "invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a sequence"},
        {"resolve",
         {{"paths", {"a", 1}}},
         "invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a string"},
        {"basename",
         {{"path", "a"}, {"ext", false}},
         "invalid args `ext` for command `basename`: invalid type: boolean `false`, expected a string"},
        {"resolve_directory", json::object(), "command resolve_directory missing required key directory"},
        {"resolve_directory",
         {{"directory", 0}},
         "invalid args `directory` for command `resolve_directory`: unknown base directory 0, expected a "
         "code "
         "from 1 to 23"},
        {"resolve_directory",
         {{"directory", 24}},
         "invalid args `directory` for command `resolve_directory`: unknown base directory 24, expected a "
         "code "
         "from 1 to 23"},
        {"resolve_directory",
         {{"directory", -3}},
         "invalid args `directory` for command `resolve_directory`: integer `-3` is out of range"},
        {"resolve_directory",
         {{"directory", "AppConfig"}},
         "invalid args `directory` for command `resolve_directory`: invalid type: string \"AppConfig\", "
         "expected an unsigned integer"},
        {"resolve_directory",
         {{"directory", 3}, {"path", 7}},
         "invalid args `path` for command `resolve_directory`: invalid type: integer `7`, expected a string"},
        {"resolve_directory", {{"directory", 22}}, "there is no Runtime directory on this system"},
        {"resolve_directory",
         {{"directory", 3}, {"path", "a/../../.ssh"}},
         "the path `a/../../.ssh` contains `..`; give a path inside the Config directory"},
        {"resolve_directory",
         {{"directory", 3}, {"path", "/etc"}},
         "the path `/etc` is absolute; give a path inside the Config directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path.call(c.command, c.args), error(c.message)) << c.command << " " << c.args.dump();
}

// The desktop's user folders come from the user-dirs file in the configuration folder. GLib reads that file
// once per process, so nothing else in this test program asks for them.
TEST(SystemPlaces, UserFoldersAndTheProgram) {
    // Acts as the home folder; it has to stay in scope until the lookups are done.
    TempFolder home;
    fs::create_directories(home.path() / "config");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before GLib reads it.
    std::ofstream(home.path() / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                                                "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                                "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\n"
                                                                "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                                "XDG_PICTURES_DIR=\"$HOME/Pics\"\n"
                                                                "XDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\n"
                                                                "XDG_TEMPLATES_DIR=\"$HOME/Tmpl\"\n"
                                                                "XDG_VIDEOS_DIR=\"/media/videos\"\n";
    // Both variables must be set before the first folder lookup, since the file is found through
    // the configuration folder and its `$HOME` entries are expanded from the home folder. The last
    // argument, 1, replaces values the process already has.
    ASSERT_EQ(setenv("HOME", home.path().c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1), 0);

    const std::string h = home.path().string();
    using platform::UserFolder;
    // Videos is given as an absolute path outside the home folder, so it shows that an entry need
    // not start with `$HOME`.
    const std::pair<UserFolder, std::string> cases[] = {
        {UserFolder::Desktop, h + "/Desk"},   {UserFolder::Documents, h + "/Docs"},
        {UserFolder::Download, h + "/Down"},  {UserFolder::Music, h + "/Music"},
        {UserFolder::Pictures, h + "/Pics"},  {UserFolder::PublicShare, h + "/Pub"},
        {UserFolder::Templates, h + "/Tmpl"}, {UserFolder::Videos, "/media/videos"},
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(platform::user_folder(folder).value_or("none"), expected) << static_cast<int>(folder);
    auto program = platform::executable_file();
    ASSERT_TRUE(program);
    // Tied to the name under which this test program is built; renaming the program means changing
    // this line.
    EXPECT_EQ(program->filename(), "page_services_tests");
}

// The size and pixels of the image that `made` (an answer holding a resource id) stands for.
json size_and_pixels(Builtin& image, const json& made) {
    // A failed creation is handed back as it is, so the comparison in the test prints the
    // service's error message instead of a complaint about a missing id.
    if (!made.contains("ok"))
        return made;
    json rid = {{"rid", made["ok"]}};
    // The two answers become a JSON array in this order, size first, which `expected` has to
    // match.
    return {image.call("size", rid), image.call("rgba", rid)};
}

// The size arrives under `ok` as an object, but the pixels arrive under `bytes`, so the two halves
// have different shapes.
json expected(std::uint32_t width, std::uint32_t height, const bridge::Bytes& rgba) {
    return {{{"ok", {{"width", width}, {"height", height}}}}, {{"bytes", rgba}}};
}

TEST(ImageService, ImagesFromPixelsBytesAndFiles) {
    Builtin image(services::image::make_service());
    TempFolder folder;
    write_file(folder.path() / "rgb.png", kRgbPng);

    // The same pixel data serves for both shapes because 2 x 2 x 4 and 4 x 1 x 4 are both 16
    // bytes; only the stated width and height tell the images apart.
    EXPECT_EQ(size_and_pixels(image, image.call("new", {{"rgba", kRgbaPixels}, {"width", 2}, {"height", 2}})),
              expected(2, 2, kRgbaPixels));
    EXPECT_EQ(size_and_pixels(image, image.call("new", {{"rgba", kRgbaPixels}, {"width", 4}, {"height", 1}})),
              expected(4, 1, kRgbaPixels));
    EXPECT_EQ(size_and_pixels(
                  image, image.call("from_bytes",
                                    {{"bytes", bridge::Bytes(std::begin(kRgbaPng), std::end(kRgbaPng))}})),
              expected(2, 2, kRgbaPixels));
    // This picture is 3 x 2, so swapping width and height anywhere on the way would show, which a
    // square picture would hide.
    EXPECT_EQ(size_and_pixels(image, image.call("from_bytes", {{"bytes", bridge::Bytes(std::begin(kRgbPng),
                                                                                       std::end(kRgbPng))}})),
              expected(3, 2, kRgbPixels));
    // Reads the file written at the top of the test and must agree with the same picture decoded
    // from memory just above.
    EXPECT_EQ(
        size_and_pixels(image, image.call("from_path", {{"path", (folder.path() / "rgb.png").string()}})),
        expected(3, 2, kRgbPixels));
}

TEST(ImageService, BadInputIsAnErrorValue) {
    Builtin image(services::image::make_service());
    TempFolder folder;
    const std::string missing = (folder.path() / "missing.png").string();
    const std::string truncated = (folder.path() / "truncated.png").string();
    // A PNG signature takes 8 bytes and its header chunk 25, so 40 bytes keep the size of the
    // picture but cut it off inside the next chunk. The file can be read, yet decoding it has to
    // fail.
    write_file(truncated, std::span(kRgbaPng).first(40));
    // Sparse: 64 MiB and one byte that take no room on disk.
    const std::string oversized = (folder.path() / "oversized.png").string();
    // The file starts as a complete picture, so it is the length that gets it refused and not its
    // content.
    write_file(oversized, kRgbaPng);
    fs::resize_file(oversized, 64 * 1024 * 1024 + 1);
    // 30000 x 30000 is 900,000,000 pixels, against a limit of 67,108,864, which is 8192 x 8192.
    // The same message is expected for a PNG file, PNG bytes and SVG bytes, so the limit holds
    // whichever way the picture comes in.
    const std::string huge_png = (folder.path() / "huge.png").string();
    write_file(huge_png, kHugePng);
    const std::string too_many_pixels =
        "could not decode the image: it is 30000 x 30000 pixels, more than the 67108864 pixels an image may "
        "have";
    // Seven bytes fall one short of the 2 x 1 x 4 = 8 needed. A 0 x 3 image needs 0 bytes, so
    // empty data would match its size; the rule of at least 1 x 1 has to catch it. `/dev/zero`
    // never ends, so it must be turned away for what it is rather than read up to a limit.
    const struct {
        std::string command;
        json args;
        // Compared in full. The NUL case builds its text with `std::string(1, '\0')` because a
        // literal would end at that character; a C file call would likewise stop there and open
        // `truncated.png` instead of the path that was given.
        std::string message;
    } cases[] = {
        {"new",
         {{"rgba", bridge::Bytes(7)}, {"width", 2}, {"height", 1}},
         "the RGBA data has 7 bytes, but a 2 x 1 image needs 8"},
        // 65536 x 16384 x 4 is 2^32: the size must not wrap around to match empty data.
        {"new",
         {{"rgba", bridge::Bytes()}, {"width", 65536}, {"height", 16384}},
         "the RGBA data has 0 bytes, but a 65536 x 16384 image needs 4294967296"},
        {"new",
         {{"rgba", bridge::Bytes()}, {"width", 0}, {"height", 3}},
         "an image must be at least 1 x 1 pixels, not 0 x 3"},
        {"new",
         {{"rgba", {0, 256, 0, 0}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: integer `256` is out of range"},
        {"new",
         {{"rgba", bridge::Bytes(4)}, {"width", -1}, {"height", 1}},
         "invalid args `width` for command `new`: integer `-1` is out of range"},
        {"new", {{"rgba", bridge::Bytes(4)}, {"width", 1}}, "command new missing required key height"},
        {"from_bytes", {{"bytes", bridge::Bytes()}}, "could not decode the image: there are no bytes"},
        {"from_bytes",
         {{"bytes", "iVBORw0KGgo="}},
         "invalid args `bytes` for command `from_bytes`: invalid type: string \"iVBORw0KGgo=\", expected a "
         "sequence"},
        {"from_path",
         {{"path", missing}},
         "could not read the image file `" + missing + "`: No such file or directory"},
        {"from_path",
         {{"path", folder.path().string()}},
         "could not read the image file `" + folder.path().string() + "`: it is not a regular file"},
        {"from_path",
         {{"path", "/dev/zero"}},
         "could not read the image file `/dev/zero`: it is not a regular file"},
        {"from_path",
         {{"path", oversized}},
         "could not read the image file `" + oversized + "`: it is larger than 64 MiB"},
        {"from_path", {{"path", huge_png}}, too_many_pixels},
        {"from_bytes", {{"bytes", bridge::Bytes(std::begin(kHugePng), std::end(kHugePng))}}, too_many_pixels},
        {"from_bytes", {{"bytes", bridge::Bytes(kHugeSvg.begin(), kHugeSvg.end())}}, too_many_pixels},
        // A BMP header whose header size field says 4 GB: its loader would allocate that much.
        {"from_bytes",
         {{"bytes",
           bridge::Bytes{'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0xff, 0xc0, 0,
                         1,   0,   0,    0, 1, 0, 0, 0, 1, 0, 0x18, 0, 0, 0, 0,    0, 4, 0,    0,    0}}},
         "could not decode the image: it is not a PNG, JPEG, GIF, WebP, ICO or SVG picture"},
        {"from_path",
         {{"path", truncated + std::string(1, '\0') + ".txt"}},
         "could not read the image file `" + truncated + std::string(1, '\0') +
             ".txt`: the path contains a NUL character"},
        {"size", {{"rid", 4242}}, "The resource id 4242 is invalid."},
    };
    // One service instance answers every case in turn, so a refused call must not spoil the ones
    // after it.
    for (const auto& c : cases)
        EXPECT_EQ(image.call(c.command, c.args), error(c.message)) << c.command << " " << c.args.dump();

    // What GdkPixbuf says about bytes it cannot read is its own; the message says which step failed.
    for (const auto& bad :
         {json{{"bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9}}},
          json{{"bytes", bridge::Bytes(std::begin(kRgbaPng), std::begin(kRgbaPng) + 40)}}}) {
        auto answer = image.call("from_bytes", bad);
        // Has to stop the test on failure: reading a missing member as a string on the next line
        // would throw.
        ASSERT_TRUE(answer.contains("error")) << answer;
        EXPECT_TRUE(answer["error"].get<std::string>().starts_with("could not decode the image: ")) << answer;
    }
    // The wording shows that the file was read and that decoding failed. `value` falls back to an
    // empty string, so a wrongly successful answer fails the check below instead of throwing.
    auto answer = image.call("from_path", {{"path", truncated}});
    EXPECT_TRUE(answer.value("error", "").starts_with("could not decode the image: ")) << answer;
}

} // namespace
} // namespace kovel::shell
