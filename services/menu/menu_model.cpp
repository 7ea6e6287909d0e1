/*
 * Checks the JSON by which page script describes menu items and turns it into ItemSpec trees, in
 * which items already made appear as shared nodes from the resource table. decode_spec and
 * decode_item call each other, one level deeper for each nested `items` list, and the first error
 * ends the whole call. Nothing is added to the table here.
 */
#include "services/menu/menu_model.hpp"

#include "services/image/image.hpp"

#include <algorithm>
#include <array>

namespace kovel::services::menu {
namespace {

// Read both ways: by kind for error messages and references, by page name for decoding. The
// message in kind_named lists the same names by hand and must be kept in step.
constexpr std::array kKinds = {
    KindName{"Menu", Kind::Menu, "a menu"},
    KindName{"Submenu", Kind::Submenu, "a submenu"},
    KindName{"MenuItem", Kind::Normal, "a normal item"},
    KindName{"Check", Kind::Check, "a check item"},
    KindName{"Icon", Kind::Icon, "an icon item"},
    KindName{"Predefined", Kind::Predefined, "a predefined item"},
};

// How deep descriptions may nest in one call; decoding them recurses.
constexpr std::size_t kMaxDescribedLevels = 16;

constexpr const char* kMenuInMenu = "a menu cannot be an item of another menu; use a submenu";

} // namespace

const KindName& kind_name(Kind kind) {
    // The result is dereferenced without a check for the end, so each Kind must have a row in
    // kKinds.
    return *std::ranges::find(kKinds, kind, &KindName::kind);
}

Result<Kind> kind_named(std::string_view name) {
    const auto* found = std::ranges::find(kKinds, name, &KindName::page_name);
    if (found == kKinds.end())
        return make_error("unknown menu item kind \"" + std::string(name) +
                          "\"; expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
    return found->kind;
}

bool holds_items(Kind kind) {
    return kind == Kind::Menu || kind == Kind::Submenu;
}

Result<std::shared_ptr<MenuNode>> node_for(const bridge::ResourceTable& table, std::uint32_t rid) {
    auto node = table.get<MenuNode>(rid);
    // The table's own message is kept and the expected type added to it.
    if (!node)
        return make_error(node.error().message + " It is not a menu or menu item.");
    return *node;
}

Result<ItemSource> decode_item(const bridge::ResourceTable& table, const nlohmann::json& item,
                               std::size_t depth) {
    if (item.is_number()) {
        // A number links to the existing node and does not copy it, so one item can lie in several
        // menus and a change to it shows in each.
        auto node = TRY(node_for(table, TRY(bridge::ArgDecoder<std::uint32_t>::decode(item))));
        if (node->kind == Kind::Menu)
            return make_error(kMenuInMenu);
        return ItemSource(std::move(node));
    }
    if (!item.is_object())
        return make_error("an item must be a resource id or an object with a `kind`, not " +
                          bridge::describe_json(item));
    auto kind = TRY(member<std::string>(item, "kind"));
    if (!kind)
        return make_error("an item description needs a `kind`");
    const Kind item_kind = TRY(kind_named(*kind));
    if (item_kind == Kind::Menu)
        return make_error(kMenuInMenu);
    return ItemSource(TRY(decode_spec(table, item_kind, item, depth)));
}

Result<ItemSpec> decode_spec(const bridge::ResourceTable& table, Kind kind, const nlohmann::json& options,
                             std::size_t depth) {
    // Checked on entry, before any member is read. Counted from a `depth` of 0, items nested 16
    // levels down are accepted and those at 17 are refused, which bounds the recursion.
    if (depth > kMaxDescribedLevels)
        return make_error("item descriptions nest more than " + std::to_string(kMaxDescribedLevels) +
                          " levels deep");
    if (!options.is_null() && !options.is_object())
        return make_error("the options must be an object, not " + bridge::describe_json(options));
    static const nlohmann::json kNone = nlohmann::json::object();
    // Null options count as an empty object, so the defaults apply; a predefined item still fails,
    // for want of its `item`.
    const nlohmann::json& given = options.is_null() ? kNone : options;
    auto refuse = [kind](const char* what) {
        return make_error(std::string(kind_name(kind).described) + " has no " + what);
    };
    ItemSpec spec;
    spec.kind = kind;
    spec.id = TRY(member<std::string>(given, "id"));
    spec.text = TRY(member<std::string>(given, "text"));
    spec.enabled = TRY(member<bool>(given, "enabled")).value_or(true);
    // The test is whether the member is given, not its value: `checked: false` on a normal item is
    // refused too, while null counts as absent.
    if (auto checked = TRY(member<bool>(given, "checked"))) {
        if (kind != Kind::Check)
            return refuse("check mark");
        spec.checked = *checked;
    }
    if (auto accelerator = TRY(member<std::string>(given, "accelerator"))) {
        if (holds_items(kind) || kind == Kind::Predefined)
            return refuse("accelerator of its own");
        spec.accelerator = TRY(shell::parse_accelerator(*accelerator));
    }
    // Looked up by hand and not through member(), because icon_from needs the resource table as
    // well as the JSON value.
    if (auto icon = given.find("icon"); icon != given.end() && !icon->is_null()) {
        if (kind != Kind::Icon)
            return refuse("icon");
        spec.icon = TRY(image::icon_from(table, *icon));
    }
    if (kind == Kind::Predefined) {
        auto item = TRY(member<std::string>(given, "item"));
        if (!item)
            return make_error("a predefined item needs an `item`, such as \"copy\" or \"quit\"");
        spec.predefined = TRY(shell::predefined_item_named(*item));
    }
    if (auto items = TRY(member<std::vector<nlohmann::json>>(given, "items"))) {
        if (!holds_items(kind))
            return refuse("items");
        // Keeps the page's order. One bad item fails the whole description, and the specs decoded
        // so far are dropped with `spec`.
        for (const auto& item : *items)
            spec.items.push_back(TRY(decode_item(table, item, depth + 1)));
    }
    return spec;
}

Error wrong_kind(const MenuNode& node, std::string_view command_needs) {
    return make_error("the menu item " + std::to_string(node.rid) + " is " +
                      std::string(kind_name(node.kind).described) + ", but this command needs " +
                      std::string(command_needs));
}

} // namespace kovel::services::menu
