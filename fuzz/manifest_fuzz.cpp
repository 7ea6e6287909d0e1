// libFuzzer target for the update manifest reader: the body an update endpoint answers, parsed as JSON and
// read as a manifest, as a check does it.
//
// Besides not crashing, a manifest that reads must hold together: its version written out parses to the
// same version, its publication date written out (when it can be) parses to the same date, and every
// installer it offers can be looked up, with an address that parses to itself.

#include "common/json.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/updater.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kovel::services::updater {
namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
    std::fprintf(stderr, "%s\n  input:  %.*s\n  detail: %.*s\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_package(std::string_view input, const Manifest& manifest, const std::string& key) {
    auto package = manifest.package_for(key);
    if (!package)
        fail("an installer the manifest offers cannot be looked up", input, key);
    auto reparsed = Url::parse(package->url.href());
    if (!reparsed || reparsed->href() != package->url.href())
        fail("an installer's address does not parse to itself", input, package->url.href());
}

void check_manifest(std::string_view input) {
    // A check reads no more than this of a body.
    if (input.size() > kMaxManifestBytes)
        return;
    auto raw = parse_json<nlohmann::ordered_json>(input);
    if (!raw)
        return;
    auto manifest = read_manifest(nlohmann::json(*raw));
    if (!manifest)
        return;

    const std::string version = manifest->version.to_string();
    auto reparsed = SemVer::parse(version);
    if (!reparsed || !(*reparsed == manifest->version) || reparsed->to_string() != version)
        fail("a manifest's version, written out, parses to another version", input, version);
    if (manifest->pub_date) {
        if (auto text = manifest->pub_date->to_rfc3339()) {
            auto date = DateTime::parse_rfc3339(*text);
            if (!date || !(*date == *manifest->pub_date))
                fail("a manifest's date, written out, parses to another date", input, *text);
        }
    }
    if (manifest->platforms) {
        for (const auto& [key, entry] : *manifest->platforms)
            check_package(input, *manifest, key);
    } else {
        check_package(input, *manifest, "linux-x86_64");
    }
}

} // namespace
} // namespace kovel::services::updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kovel::services::updater::check_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
