#pragma once

#include "bridge/channel.hpp"
#include "bridge/invoke.hpp"
#include "bridge/resources.hpp"
#include "common/result.hpp"
#include "shell/menu.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The menus that page script builds: their items as resources, and the descriptions it gives of them.
namespace kovel::services::menu {

using Kind = shell::MenuEntry::Kind;

struct KindName {
    std::string_view page_name; // as `new` takes it
    Kind kind;
    std::string_view described; // in error messages
};

const KindName& kind_name(Kind kind);
Result<Kind> kind_named(std::string_view name);
bool holds_items(Kind kind);

// A menu or menu item that page script holds. Its menus are changed and drawn on the UI thread only.
struct MenuNode final : bridge::Resource {
    Kind kind = Kind::Normal;
    std::uint32_t rid = 0;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<shell::Accelerator> accelerator;
    std::shared_ptr<const shell::MenuIcon> icon;
    shell::PredefinedItem predefined = shell::PredefinedItem::Separator;
    std::vector<std::shared_ptr<MenuNode>> items;
    std::optional<bridge::Channel> handler; // where activations go beside the event

    // Whether `node` is this one or lies somewhere below it. Each node is looked at once, however often
    // it is shared, and without recursion, however deep the page nested its submenus.
    bool contains(const MenuNode& node) const {
        std::set<const MenuNode*> seen;
        std::vector<const MenuNode*> pending{this};
        while (!pending.empty()) {
            const MenuNode* next = pending.back();
            pending.pop_back();
            if (next == &node)
                return true;
            if (seen.insert(next).second)
                for (const auto& item : next->items)
                    pending.push_back(item.get());
        }
        return false;
    }

    // The first item below with this id, depth first, looked for the same way.
    std::shared_ptr<MenuNode> find(const std::string& wanted) const {
        std::set<const MenuNode*> seen;
        std::vector<const MenuNode*> pending{this};
        while (!pending.empty()) {
            const MenuNode* next = pending.back();
            pending.pop_back();
            if (!seen.insert(next).second)
                continue;
            for (const auto& item : next->items)
                if (item->id == wanted)
                    return item;
            // Pushed last to first, so that the first item is looked into first.
            for (auto item = next->items.rbegin(); item != next->items.rend(); ++item)
                pending.push_back(item->get());
        }
        return nullptr;
    }

    // What the platform draws. Items shared by several submenus appear in each, so the copy is cut short
    // at kMaxShownLevels levels and kMaxShownItems items: a page cannot make the window draw without end.
    shell::MenuEntry entry() const {
        std::size_t budget = kMaxShownItems;
        return entry(kMaxShownLevels, budget);
    }

    nlohmann::json reference() const {
        return {{"rid", rid}, {"kind", kind_name(kind).page_name}, {"id", id}};
    }

    static constexpr std::size_t kMaxShownLevels = 16;
    static constexpr std::size_t kMaxShownItems = 10000;

private:
    shell::MenuEntry entry(std::size_t levels, std::size_t& budget) const {
        shell::MenuEntry out{kind, rid, text, enabled, checked, accelerator, icon, predefined, {}};
        if (levels == 0)
            return out;
        for (const auto& item : items) {
            if (budget == 0)
                break;
            --budget;
            out.items.push_back(item->entry(levels - 1, budget));
        }
        return out;
    }
};

// What `new` and nested item descriptions ask for, checked before anything is made, so that a bad
// description leaves nothing behind.
struct ItemSpec {
    Kind kind = Kind::Normal;
    std::optional<std::string> id;
    std::optional<std::string> text;
    bool enabled = true;
    bool checked = false;
    std::optional<shell::Accelerator> accelerator;
    std::shared_ptr<const shell::MenuIcon> icon;
    shell::PredefinedItem predefined = shell::PredefinedItem::Separator;
    // Items already made (by resource id) or described here.
    std::vector<std::variant<std::shared_ptr<MenuNode>, ItemSpec>> items;
};
using ItemSource = std::variant<std::shared_ptr<MenuNode>, ItemSpec>;

// The member `key` of a page's object, decoded; absent and null are none.
template <class T> Result<std::optional<T>> member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<T>();
    auto value = bridge::ArgDecoder<T>::decode(*found);
    if (!value)
        return make_error("`" + std::string(key) + "`: " + value.error().message);
    return std::optional<T>(std::move(*value));
}

// The menu or menu item `rid` of this table.
Result<std::shared_ptr<MenuNode>> node_for(const bridge::ResourceTable& table, std::uint32_t rid);

// What a description {kind, …} of kind `kind` asks for; `depth` is how deep it lies in the call.
Result<ItemSpec> decode_spec(const bridge::ResourceTable& table, Kind kind, const nlohmann::json& options,
                             std::size_t depth);

// One entry of `items`: a resource id of an item already made, or a description {kind, …} of a new one.
Result<ItemSource> decode_item(const bridge::ResourceTable& table, const nlohmann::json& item,
                               std::size_t depth);

// Page-facing errors about what a command may do with an item.
Error wrong_kind(const MenuNode& node, std::string_view command_needs);

} // namespace kovel::services::menu
