#pragma once

#include "bridge/resources.hpp"
#include "common/result.hpp"
#include "shell/menu.hpp"
#include "shell/service.hpp"

#include <memory>
#include <nlohmann/json.hpp>

namespace kovel::services::image {

// Images that page script makes from pixels, encoded pictures and picture files, held as resources.
std::unique_ptr<shell::Service> make_service();

// The icon of the `image` resource `rid`, copied so that closing the image leaves its users as they are.
Result<std::shared_ptr<const shell::MenuIcon>> icon_from(const bridge::ResourceTable& table,
                                                         const nlohmann::json& rid);

} // namespace kovel::services::image
