#include "services/image/image.hpp"

#include "bridge/command_table.hpp"
#include "services/image/image_decoder.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <fstream>

namespace kovel::services::image {
namespace {

Result<ImageResource> image_from_rgba(std::uint32_t width, std::uint32_t height, bridge::Bytes rgba) {
    if (width == 0 || height == 0)
        return make_error("an image must be at least 1 x 1 pixels, not " + std::to_string(width) + " x " +
                          std::to_string(height));
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected)
        return make_error("the RGBA data has " + std::to_string(rgba.size()) + " bytes, but a " +
                          std::to_string(width) + " x " + std::to_string(height) + " image needs " +
                          std::to_string(expected));
    return ImageResource(width, height, std::move(rgba));
}

// Picture files larger than this are refused before anything is read: no picture a page could want
// as an image is that large, and the whole file is held in memory while it is decoded.
constexpr std::uintmax_t kMaxImageFileSize = std::uintmax_t{64} * 1024 * 1024;

Result<bridge::Bytes> read_file(const std::string& path) {
    auto failure = [&path](const std::string& why) {
        return make_error("could not read the image file `" + path + "`: " + why);
    };
    // A NUL would cut the name short, and another file would be read.
    if (path.find('\0') != std::string::npos)
        return failure("the path contains a NUL character");
    // Devices, pipes and folders are refused: reading them may never end or never fail.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return failure(error.message());
    if (!std::filesystem::is_regular_file(status))
        return failure("it is not a regular file");
    const std::string too_large =
        "it is larger than " + std::to_string(kMaxImageFileSize / (std::uintmax_t{1024} * 1024)) + " MiB";
    if (std::filesystem::file_size(path, error) > kMaxImageFileSize && !error)
        return failure(too_large);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure("it cannot be opened");
    // Read in pieces up to one byte past the limit, so that a file growing after the check is caught too.
    bridge::Bytes bytes;
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + in.gcount());
        if (bytes.size() > kMaxImageFileSize)
            return failure(too_large);
    }
    if (in.bad())
        return failure("reading failed");
    return bytes;
}

// Makes images from pixels, encoded pictures and picture files, and reads their size and pixels.
class ImageService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "image"; }

    // Decoding and reading files take their time: off the UI thread.
    std::vector<bridge::Command> commands() override {
        static const bridge::CommandTable<ImageService> commands(
            bridge::RunsOn::Workers, {
                                         {"new", {"rgba", "width", "height"}, &ImageService::from_rgba},
                                         {"from_bytes", {"bytes"}, &ImageService::from_bytes},
                                         {"from_path", {"path"}, &ImageService::from_path},
                                         {"size", {"rid"}, &ImageService::size},
                                         {"rgba", {"rid"}, &ImageService::rgba},
                                     });
        return commands.bind(*this);
    }

private:
    Result<std::uint32_t> from_rgba(const bridge::Invoke& invoke, bridge::Bytes rgba, std::uint32_t width,
                                    std::uint32_t height) const {
        return add(invoke, TRY(image_from_rgba(width, height, std::move(rgba))));
    }

    Result<std::uint32_t> from_bytes(const bridge::Invoke& invoke, const bridge::Bytes& bytes) const {
        return add(invoke, TRY(decode_image(bytes)));
    }

    Result<std::uint32_t> from_path(const bridge::Invoke& invoke, const std::string& path) const {
        return add(invoke, TRY(decode_image(TRY(read_file(path)))));
    }

    // Puts the image in the caller's resource table; answers its resource id.
    std::uint32_t add(const bridge::Invoke& invoke, ImageResource image) const {
        return app().resources(invoke.webview_label)->add(std::make_shared<ImageResource>(std::move(image)));
    }

    Result<nlohmann::json> size(const bridge::Invoke& invoke, std::uint32_t rid) const {
        auto image = TRY(app().resources(invoke.webview_label)->get<ImageResource>(rid));
        return nlohmann::json{{"width", image->width()}, {"height", image->height()}};
    }

    Result<bridge::Bytes> rgba(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return TRY(app().resources(invoke.webview_label)->get<ImageResource>(rid))->rgba();
    }
};

} // namespace

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<ImageService>();
}

Result<std::shared_ptr<const shell::MenuIcon>> icon_from(const bridge::ResourceTable& table,
                                                         const nlohmann::json& rid) {
    auto number = TRY(bridge::ArgDecoder<std::uint32_t>::decode(rid));
    auto image = table.get<ImageResource>(number);
    if (!image)
        return make_error(image.error().message + " An icon must be an image resource.");
    return std::make_shared<const shell::MenuIcon>(
        shell::MenuIcon{(*image)->width(), (*image)->height(), (*image)->rgba()});
}

} // namespace kovel::services::image
