/*
 * Lets page script build menus as trees of shared nodes, change them, and show them as menu bars,
 * popups or the tray's menu. Page input is first decoded into an ItemSpec, then built into
 * MenuNodes under MenuState's lock, and each node enters the calling web view's resource table,
 * whose number names it afterwards. The platform gets MenuEntry copies, not nodes, so every change
 * queues a fresh copy for the UI thread. An activation returns as a node's number, is looked up in
 * the table, and goes out as an event and on the node's channel.
 */
#include "shell/menu.hpp"

#include "bridge/command_table.hpp"
#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"
#include "shell/image.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace kovel::shell::builtin {
namespace {

using Kind = MenuEntry::Kind;

// Ties a kind to its page-side name and to its wording in errors. Lookups in both directions
// search these rows, so a new kind needs a row here and its name in the message of `kind_named`.
struct KindName {
    std::string_view page_name; // as `new` takes it
    Kind kind;
    std::string_view described; // in error messages
};

constexpr std::array kKinds = {
    KindName{"Menu", Kind::Menu, "a menu"},
    KindName{"Submenu", Kind::Submenu, "a submenu"},
    KindName{"MenuItem", Kind::Normal, "a normal item"},
    KindName{"Check", Kind::Check, "a check item"},
    KindName{"Icon", Kind::Icon, "an icon item"},
    KindName{"Predefined", Kind::Predefined, "a predefined item"},
};

// Dereferences the result without a test for the end, so a kind without a row in `kKinds` must not
// reach this.
const KindName& kind_name(Kind kind) {
    return *std::ranges::find(kKinds, kind, &KindName::kind);
}

// The match is exact and case-sensitive: "Submenu" is found, "submenu" gets the error.
Result<Kind> kind_named(std::string_view name) {
    const auto* found = std::ranges::find(kKinds, name, &KindName::page_name);
    if (found == kKinds.end())
        return make_error("unknown menu item kind \"" + std::string(name) +
                          "\"; expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
    return found->kind;
}

// These are the two kinds that accept `items` in a description and that the list commands, such as
// append and remove, work on.
bool holds_items(Kind kind) {
    return kind == Kind::Menu || kind == Kind::Submenu;
}

// A menu or menu item that page script holds. Its members are guarded by the menu service's lock.
struct MenuNode final : bridge::Resource {
    // Set in `build` before the node enters a table and not changed afterwards, which is why the
    // commands test it before they take the lock.
    Kind kind = Kind::Normal;
    // The node's number in its web view's resource table; 0 until `build` has added it. It is also
    // the key that an activation brings back.
    std::uint32_t rid = 0;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    // Shared with the copies made for drawing. The pixels are const, so a new icon replaces the
    // pointer and leaves copies already handed out as they were.
    std::shared_ptr<const MenuIcon> icon;
    // Has a meaning only when `kind` is Predefined; other nodes keep the default.
    PredefinedItem predefined = PredefinedItem::Separator;
    // One node may stand in several submenus, or twice in the same one, so a change to it shows in
    // each place and no node can name a single parent.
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
            // A node met again is not opened again. If each of 20 submenus listed the next one
            // twice, there would be 2^20 paths, over a million, to the last node, but only 21
            // nodes to open.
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
            // All direct items are compared before any of them is opened. With items [A, x] where
            // A also holds an item called x, the direct x is found, not the one inside A. The
            // starting node's own id is not compared.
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
    MenuEntry entry() const {
        // One budget serves the whole tree: it is passed by reference, so what one submenu uses is
        // gone for those after it.
        std::size_t budget = kMaxShownItems;
        return entry(kMaxShownLevels, budget);
    }

    // The form in which page script receives a node: the number to use in later commands, the kind
    // as `new` takes it, and the id.
    nlohmann::json reference() const {
        return {{"rid", rid}, {"kind", kind_name(kind).page_name}, {"id", id}};
    }

    static constexpr std::size_t kMaxShownLevels = 16;
    static constexpr std::size_t kMaxShownItems = 10000;

private:
    // Call with the service's lock held, since it reads the fields of every node it copies. The
    // recursion ends because `levels` falls by one at each step, even if the same nodes come round
    // again.
    MenuEntry entry(std::size_t levels, std::size_t& budget) const {
        MenuEntry out{kind, rid, text, enabled, checked, accelerator, icon, predefined, {}};
        // The root starts with 16 levels, its items get 15, and so on. A node reached with 0 is
        // still drawn, but without its items, so 16 levels show below the root.
        if (levels == 0)
            return out;
        for (const auto& item : items) {
            if (budget == 0)
                break;
            // Paid before the item's own items are copied, so a submenu counts as one beside its
            // contents. If the first submenu uses up all 10000, the items after it are left out.
            --budget;
            out.items.push_back(item->entry(levels - 1, budget));
        }
        return out;
    }
};

// What `new` and nested item descriptions ask for, checked before anything is made, so that a bad
// description leaves nothing behind.
struct ItemSpec {
    // The fields mirror those of MenuNode, but `id` and `text` are optional here, so that `build`
    // can tell one not given, which gets a default, from an empty one, which is kept.
    Kind kind = Kind::Normal;
    std::optional<std::string> id;
    std::optional<std::string> text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const MenuIcon> icon;
    PredefinedItem predefined = PredefinedItem::Separator;
    // Items already made (by resource id) or described here.
    std::vector<std::variant<std::shared_ptr<MenuNode>, ItemSpec>> items;
};
using ItemSource = std::variant<std::shared_ptr<MenuNode>, ItemSpec>;

// Reads one optional field with three outcomes: an empty optional when the key is missing or null,
// the value when it decodes, and otherwise an error that begins with the key, so that the page
// learns which field was wrong.
template <class T> Result<std::optional<T>> member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<T>();
    auto value = bridge::ArgDecoder<T>::decode(*found);
    if (!value)
        return make_error("`" + std::string(key) + "`: " + value.error().message);
    return std::optional<T>(std::move(*value));
}

// Also the check for a number that names some other resource, such as an image: the table is asked
// for a MenuNode, and its error gets a sentence saying what was expected.
Result<std::shared_ptr<MenuNode>> node_for(const bridge::ResourceTable& table, std::uint32_t rid) {
    auto node = table.get<MenuNode>(rid);
    if (!node)
        return make_error(node.error().message + " It is not a menu or menu item.");
    return *node;
}

// Declared early because `decode_item` and `decode_spec` call each other for nested descriptions.
Result<ItemSpec> decode_spec(const bridge::ResourceTable& table, Kind kind, const nlohmann::json& options,
                             std::size_t depth);

// How deep descriptions may nest in one call; decoding them recurses.
constexpr std::size_t kMaxDescribedLevels = 16;

// Used for menus already made and for described ones alike. Both are refused, so a Menu can only
// be the top of a tree.
constexpr const char* kMenuInMenu = "a menu cannot be an item of another menu; use a submenu";

// One entry of `items`: a resource id of an item already made, or a description {kind, …} of a new one.
Result<ItemSource> decode_item(const bridge::ResourceTable& table, const nlohmann::json& item,
                               std::size_t depth) {
    // An item already made is taken by reference, not copied: the new container will share the
    // node with every other place that holds it.
    if (item.is_number()) {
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
    // The item object serves as its own options, so `text`, `enabled` and the rest stand beside
    // `kind` in the same object.
    return ItemSource(TRY(decode_spec(table, item_kind, item, depth)));
}

// Turns the page's options into a checked ItemSpec without making any node. A field that does not
// fit the kind is an error, not ignored; keys not read here are passed over.
Result<ItemSpec> decode_spec(const bridge::ResourceTable& table, Kind kind, const nlohmann::json& options,
                             std::size_t depth) {
    // `create` starts at 0 and each nested list adds one, so with a limit of 16 a description at
    // depth 16 is accepted and one at 17 refused. The same limit bounds the recursion of `build`,
    // which follows the decoded tree.
    if (depth > kMaxDescribedLevels)
        return make_error("item descriptions nest more than " + std::to_string(kMaxDescribedLevels) +
                          " levels deep");
    if (!options.is_null() && !options.is_object())
        return make_error("the options must be an object, not " + bridge::describe_json(options));
    // Stands in for options that are null. It is static so that the reference `given` has
    // something lasting to refer to.
    static const nlohmann::json kNone = nlohmann::json::object();
    const nlohmann::json& given = options.is_null() ? kNone : options;
    // Completes messages such as "a submenu has no check mark".
    auto refuse = [kind](const char* what) {
        return make_error(std::string(kind_name(kind).described) + " has no " + what);
    };
    ItemSpec spec;
    spec.kind = kind;
    spec.id = TRY(member<std::string>(given, "id"));
    spec.text = TRY(member<std::string>(given, "text"));
    spec.enabled = TRY(member<bool>(given, "enabled")).value_or(true);
    // The test is whether the value was given, not whether it is true: even `checked: false` is
    // refused on a normal item.
    if (auto checked = TRY(member<bool>(given, "checked"))) {
        if (kind != Kind::Check)
            return refuse("check mark");
        spec.checked = *checked;
    }
    // A predefined item may not bring its own, because `build` takes the one that belongs to the
    // predefined action.
    if (auto accelerator = TRY(member<std::string>(given, "accelerator"))) {
        if (holds_items(kind) || kind == Kind::Predefined)
            return refuse("accelerator of its own");
        spec.accelerator = TRY(parse_accelerator(*accelerator));
    }
    // Looked up directly rather than through `member`, since `icon_from` decodes the resource
    // number itself. Null counts as not given.
    if (auto icon = given.find("icon"); icon != given.end() && !icon->is_null()) {
        if (kind != Kind::Icon)
            return refuse("icon");
        spec.icon = TRY(icon_from(table, *icon));
    }
    // Only here is `item` read, and here it is required; without this check the item would
    // silently become the default, a separator.
    if (kind == Kind::Predefined) {
        auto item = TRY(member<std::string>(given, "item"));
        if (!item)
            return make_error("a predefined item needs an `item`, such as \"copy\" or \"quit\"");
        spec.predefined = TRY(predefined_item_named(*item));
    }
    if (auto items = TRY(member<std::vector<nlohmann::json>>(given, "items"))) {
        if (!holds_items(kind))
            return refuse("items");
        // The first bad item ends the decoding of the whole description. The depth grows by one
        // for this list, however many items it has.
        for (const auto& item : *items)
            spec.items.push_back(TRY(decode_item(table, item, depth + 1)));
    }
    return spec;
}

// Page-facing errors about what a command may do with an item.
Error wrong_kind(const MenuNode& node, std::string_view command_needs) {
    // Reads, for example, "the menu item 7 is a check item, but this command needs a menu or a
    // submenu".
    return make_error("the menu item " + std::to_string(node.rid) + " is " +
                      std::string(kind_name(node.kind).described) + ", but this command needs " +
                      std::string(command_needs));
}

// Menus and their items, and which window shows which menu.
class MenuState final {
public:
    // Shared between the service, the tray and work queued for the UI thread. Those others hold it
    // weakly, because it owns an AppHandle that a waiting callback should not keep alive.
    explicit MenuState(AppHandle handle) : app(std::move(handle)) {}

    const AppHandle app;
    std::mutex mutex; // guards every MenuNode and the members below
    // Keyed by window label. An entry is given a menu under the same lock that creates it, so
    // readers may use the pointer without a null test. The map owns its menus: closing the page's
    // resource does not take a shown menu away.
    std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
    // The number in the next generated id, starting with "menu-item-1"; one counter serves all web
    // views.
    std::atomic<std::uint64_t> next_id{1};
};

// The `menu` service: menus and items as resources of the caller's web view; a menu bar per window;
// popup menus. Activating an item sends the page event "kovel://menu-event" with the item's id.
class MenuService final : public AppAwareService {
public:
    std::string_view name() const override { return "menu"; }

    Result<void> init(AppHandle app, const nlohmann::json* settings) override {
        // The state must exist before it is handed to `manage`, and `app` is moved from only in
        // the last call, after both uses of it here.
        state_ = std::make_shared<MenuState>(app);
        // The tray shows the page's menus too (page_menu); the first menu service's state serves it.
        app.manage(state_);
        return AppAwareService::init(std::move(app), settings);
    }

    bool handle(const bridge::Invoke& invoke) override {
        // Each row lists the argument names in the order of the function's parameters after the
        // invoke; swapping two names would feed values to the wrong parameters. The table is built
        // once and shared, so the service itself is passed to `dispatch`.
        static const bridge::CommandTable<MenuService> commands = {
            {"new", {"kind", "options", "handler"}, &MenuService::create},
            {"create_default", {"handler"}, &MenuService::create_default},
            {"append", {"rid", "items"}, &MenuService::append},
            {"prepend", {"rid", "items"}, &MenuService::prepend},
            {"insert", {"rid", "items", "position"}, &MenuService::insert},
            {"remove", {"rid", "item"}, &MenuService::remove},
            {"remove_at", {"rid", "position"}, &MenuService::remove_at},
            {"items", {"rid"}, &MenuService::items},
            {"get", {"rid", "id"}, &MenuService::get},
            {"text", {"rid"}, &MenuService::text},
            {"set_text", {"rid", "text"}, &MenuService::set_text},
            {"is_enabled", {"rid"}, &MenuService::is_enabled},
            {"set_enabled", {"rid", "enabled"}, &MenuService::set_enabled},
            {"is_checked", {"rid"}, &MenuService::is_checked},
            {"set_checked", {"rid", "checked"}, &MenuService::set_checked},
            {"set_accelerator", {"rid", "accelerator"}, &MenuService::set_accelerator},
            {"set_icon", {"rid", "icon"}, &MenuService::set_icon},
            {"set_as_window_menu", {"rid", "window"}, &MenuService::set_as_window_menu},
            {"set_as_app_menu", {"rid"}, &MenuService::set_as_app_menu},
            {"popup", {"rid", "window", "at"}, &MenuService::popup},
            // macOS places these menus itself; elsewhere they are accepted and change nothing.
            {"set_as_help_menu_for_nsapp", {"rid"}, [](MenuService&, std::uint32_t) {}},
            {"set_as_windows_menu_for_nsapp", {"rid"}, [](MenuService&, std::uint32_t) {}},
        };
        return commands.dispatch(*this, invoke);
    }

    // What happens when the user activates an item of a menu of this web view: a check item flips, the
    // quit item ends the program, and the page hears of every item that is not predefined.
    static MenuActivation activation(std::weak_ptr<MenuState> weak, std::string webview_label) {
        return [weak = std::move(weak), webview_label = std::move(webview_label)](std::uint32_t key) {
            // The menu on screen can outlive the service; an activation then does nothing.
            auto state = weak.lock();
            if (!state)
                return;
            // An item that page script has closed since the menu was shown is gone: nothing happens.
            auto node = state->app.resources(webview_label)->get<MenuNode>(key);
            if (!node)
                return;
            // Copies taken under the lock, so that the event and the channel message go out after
            // it is released and do not hold up menu commands.
            std::string id;
            std::optional<bridge::Channel> handler;
            {
                std::lock_guard lock(state->mutex);
                // A predefined item ends here with no event. Of these only quit has an effect in
                // this callback.
                if ((*node)->kind == Kind::Predefined) {
                    if ((*node)->predefined == PredefinedItem::Quit)
                        state->app.exit(0);
                    return;
                }
                // Flipped before the event goes out, so a page that asks `is_checked` on hearing
                // it gets the new state.
                if ((*node)->kind == Kind::Check)
                    (*node)->checked = !(*node)->checked;
                id = (*node)->id;
                handler = (*node)->handler;
            }
            (void)state->app.events().emit(kMenuEvent, id,
                                           [&webview_label](const bridge::EventTarget& target) {
                                               return target.has_label() && target.label == webview_label;
                                           });
            // The channel gets the same id as the event, so a page using both hears of one
            // activation twice.
            if (handler)
                handler->send(id);
        };
    }

private:
    using Handler = std::optional<bridge::ChannelId>;

    // The table is chosen by the label of the calling web view, so a number is looked up only
    // among that web view's own resources.
    std::shared_ptr<bridge::ResourceTable> table(const bridge::Invoke& invoke) const {
        return app().resources(invoke.webview_label);
    }

    Result<std::shared_ptr<MenuNode>> find(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return node_for(*table(invoke), rid);
    }

    // The lookup for commands that work on a list of items; a plain item is answered with
    // `wrong_kind`.
    Result<std::shared_ptr<MenuNode>> find_container(const bridge::Invoke& invoke, std::uint32_t rid) const {
        auto node = TRY(find(invoke, rid));
        if (!holds_items(node->kind))
            return wrong_kind(*node, "a menu or a submenu");
        return node;
    }

    // Makes the nodes `spec` describes and puts each in the caller's table. Cannot fail: the description was
    // checked when it was decoded. Call with the lock held.
    std::shared_ptr<MenuNode> build(const bridge::Invoke& invoke, ItemSpec spec,
                                    const std::optional<bridge::Channel>& handler) {
        // The node is filled in completely, its items included, before it is added to the table,
        // so an activation cannot look up a half-made one.
        auto node = std::make_shared<MenuNode>();
        node->kind = spec.kind;
        // The number is drawn before the node's items are built: a first menu without an id
        // becomes "menu-item-1" and its first unnamed item "menu-item-2".
        node->id = spec.id ? std::move(*spec.id) : "menu-item-" + std::to_string(state_->next_id++);
        node->text =
            spec.text
                ? std::move(*spec.text)
                : std::string(spec.kind == Kind::Predefined ? predefined_item_text(spec.predefined) : "");
        node->enabled = spec.enabled;
        node->checked = spec.checked;
        // For a predefined item the description holds no accelerator, since `decode_spec` refused
        // one, so it comes from the action.
        node->accelerator = spec.kind == Kind::Predefined ? predefined_item_accelerator(spec.predefined)
                                                          : std::move(spec.accelerator);
        node->icon = std::move(spec.icon);
        node->predefined = spec.predefined;
        node->handler = handler;
        // Items already made keep the handler they were created with; only nodes made by this call
        // get the given one.
        for (auto& item : spec.items) {
            if (auto* made = std::get_if<std::shared_ptr<MenuNode>>(&item))
                node->items.push_back(*made);
            else
                node->items.push_back(build(invoke, std::move(std::get<ItemSpec>(item)), handler));
        }
        // Added after its items, so the items have the earlier places in the table. The number is
        // known only now, hence the separate assignment.
        node->rid = table(invoke)->add(node);
        return node;
    }

    // Decoding comes first and without the lock; the lock is taken only once nothing can be
    // refused any more. Missing options count as null and give a node with the defaults, except
    // that a predefined item still needs its `item`.
    Result<nlohmann::json> create(const bridge::Invoke& invoke, const std::string& kind,
                                  const std::optional<nlohmann::json>& options, Handler handler) {
        auto item_kind = kind_named(kind);
        if (!item_kind)
            return invoke.invalid_arg("kind", item_kind.error().message);
        auto spec = decode_spec(*table(invoke), *item_kind, options.value_or(nullptr), 0);
        if (!spec)
            return invoke.invalid_arg("options", spec.error().message);
        std::lock_guard lock(state_->mutex);
        return build(invoke, std::move(*spec), channel(invoke, handler))->reference();
    }

    // A menu bar with the menus a desktop program has, made of predefined items.
    Result<nlohmann::json> create_default(const bridge::Invoke& invoke, Handler handler) {
        // The default menu is written as the same JSON a page could send and goes through
        // `create`, so its nodes get the same checks, resource numbers and handler as the page's
        // own.
        auto predefined = [](const char* item) {
            return nlohmann::json{{"kind", "Predefined"}, {"item", item}};
        };
        auto submenu = [](const char* text, nlohmann::json items) {
            return nlohmann::json{{"kind", "Submenu"}, {"text", text}, {"items", std::move(items)}};
        };
        const nlohmann::json options = {
            {"items",
             {submenu("&File", {predefined("close_window"), predefined("separator"), predefined("quit")}),
              submenu("&Edit",
                      {predefined("undo"), predefined("redo"), predefined("separator"), predefined("cut"),
                       predefined("copy"), predefined("paste"), predefined("select_all")}),
              submenu("&View", {predefined("fullscreen")}),
              submenu("&Window", {predefined("minimize"), predefined("maximize")}),
              submenu("&Help", {predefined("about")})}}};
        return create(invoke, "Menu", options, handler);
    }

    // Turns the page's channel number into a channel of the calling web view; without a handler,
    // activations are reported by the event alone.
    std::optional<bridge::Channel> channel(const bridge::Invoke& invoke, Handler handler) const {
        if (!handler)
            return std::nullopt;
        return app().channel(invoke.webview_label, *handler);
    }

    // The common path of append, prepend and insert: decode every item, check for loops and the
    // position, then build and insert. New nodes are made only after all of these checks, so an
    // error leaves the container as it was and adds nothing to the table.
    Result<void> add_items(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& items,
                           std::optional<std::size_t> position) {
        auto container = TRY(find_container(invoke, rid));
        // One item alone may be given without a list.
        const nlohmann::json list = items.is_array() ? items : nlohmann::json::array({items});
        std::vector<ItemSource> decoded;
        for (const auto& item : list) {
            // Depth starts at 1, as for the items of a menu in `create`, so descriptions may nest
            // equally deep in both commands.
            auto one = decode_item(*table(invoke), item, 1);
            if (!one)
                return invoke.invalid_arg("items", one.error().message);
            decoded.push_back(std::move(*one));
        }
        {
            // Loop check, position check and insertion share one hold of the lock; otherwise
            // another command could change the tree between a check and the insertion that relies
            // on it. `contains` also matches the node itself, so a submenu cannot be appended to
            // itself.
            std::lock_guard lock(state_->mutex);
            // A submenu that holds the container would make the menu endless.
            for (const auto& item : decoded)
                if (const auto* made = std::get_if<std::shared_ptr<MenuNode>>(&item);
                    made && (*made)->contains(*container))
                    return make_error("the submenu " + std::to_string((*made)->rid) + " cannot hold itself");
            // The default end is worked out under the lock, from the current length. With 3 items,
            // position 3 appends and 4 is an error.
            const std::size_t at = position.value_or(container->items.size());
            if (at > container->items.size())
                return make_error("position " + std::to_string(at) + " is past the end of the menu's " +
                                  std::to_string(container->items.size()) + " items");
            // Gathered first and inserted in one go, so the new items stand together at `at` in
            // the order given; inserting them singly at the same place would reverse them.
            std::vector<std::shared_ptr<MenuNode>> made;
            for (auto& item : decoded) {
                if (auto* node = std::get_if<std::shared_ptr<MenuNode>>(&item))
                    made.push_back(*node);
                else
                    made.push_back(build(invoke, std::move(std::get<ItemSpec>(item)), container->handler));
            }
            container->items.insert(container->items.begin() + static_cast<std::ptrdiff_t>(at), made.begin(),
                                    made.end());
        }
        show_window_menus();
        return {};
    }

    // No position means the end, whatever the length is by the time the lock is held.
    Result<void> append(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& items) {
        return add_items(invoke, rid, items, std::nullopt);
    }
    Result<void> prepend(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& items) {
        return add_items(invoke, rid, items, 0);
    }
    Result<void> insert(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& items,
                        std::uint32_t position) {
        return add_items(invoke, rid, items, position);
    }

    Result<void> remove(const bridge::Invoke& invoke, std::uint32_t rid, std::uint32_t item) {
        auto container = TRY(find_container(invoke, rid));
        {
            std::lock_guard lock(state_->mutex);
            // An item can be listed more than once; only the first entry with this number is taken
            // out. Only direct items are searched, not those inside submenus.
            auto found = std::ranges::find(container->items, item, &MenuNode::rid);
            if (found == container->items.end())
                return make_error("the menu item " + std::to_string(item) + " is not in the menu " +
                                  std::to_string(rid));
            container->items.erase(found);
        }
        show_window_menus();
        return {};
    }

    // The removed item, or null when there is none at that position.
    Result<nlohmann::json> remove_at(const bridge::Invoke& invoke, std::uint32_t rid,
                                     std::uint32_t position) {
        auto container = TRY(find_container(invoke, rid));
        nlohmann::json removed;
        {
            std::lock_guard lock(state_->mutex);
            // Nothing was changed, so this returns without a redraw.
            if (position >= container->items.size())
                return nlohmann::json();
            auto at = container->items.begin() + position;
            // Taken before the erase, which makes the iterator invalid and may drop the last
            // pointer to the node.
            removed = (*at)->reference();
            container->items.erase(at);
        }
        show_window_menus();
        return removed;
    }

    Result<nlohmann::json> items(const bridge::Invoke& invoke, std::uint32_t rid) const {
        // Lists direct items only; a submenu appears as one reference, whose number the page can
        // ask about in turn.
        auto container = TRY(find_container(invoke, rid));
        std::lock_guard lock(state_->mutex);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : container->items)
            list.push_back(item->reference());
        return list;
    }

    // The first item with this id, searched depth first; null when there is none.
    Result<nlohmann::json> get(const bridge::Invoke& invoke, std::uint32_t rid, const std::string& id) const {
        auto container = TRY(find_container(invoke, rid));
        std::lock_guard lock(state_->mutex);
        auto found = container->find(id);
        // The container's own id does not count as a match, since `find` compares only what lies
        // below it.
        return found ? found->reference() : nlohmann::json();
    }

    // Reads or changes one field of an item of the kinds `allowed` names; changes show at once.
    template <class Read>
    Result<std::invoke_result_t<Read, MenuNode&>> read(const bridge::Invoke& invoke, std::uint32_t rid,
                                                       bool (*allowed)(Kind), std::string_view needs,
                                                       Read reader) const {
        // The kind is tested before the lock, as it does not change; the field itself is read
        // under the lock, and the reader returns it by value so that nothing refers to the node
        // afterwards.
        auto node = TRY(find(invoke, rid));
        if (!allowed(node->kind))
            return wrong_kind(*node, needs);
        std::lock_guard lock(state_->mutex);
        return reader(*node);
    }
    template <class Change>
    Result<void> change(const bridge::Invoke& invoke, std::uint32_t rid, bool (*allowed)(Kind),
                        std::string_view needs, Change changer) {
        // Runs the change through `read` for its lookup, kind check and lock. The `true` is only
        // there to give `read` a value to return. The lock is released when `read` returns, before
        // the redraw is asked for, whose work takes the same lock.
        TRY(read(invoke, rid, allowed, needs, [&changer](MenuNode& node) {
            changer(node);
            return true;
        }));
        show_window_menus();
        return {};
    }

    // Also decides which nodes can be enabled or disabled: everything except the top-level Menu.
    static bool has_text(Kind kind) { return kind != Kind::Menu; }
    static bool is_check(Kind kind) { return kind == Kind::Check; }
    static bool is_icon(Kind kind) { return kind == Kind::Icon; }
    // The same kinds for which `decode_spec` accepts an accelerator; the two must agree, or a
    // description and `set_accelerator` would differ.
    static bool takes_accelerator(Kind kind) {
        return kind == Kind::Normal || kind == Kind::Check || kind == Kind::Icon;
    }
    static constexpr std::string_view kNeedsItem = "an item or a submenu";

    Result<std::string> text(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return read(invoke, rid, has_text, kNeedsItem, [](MenuNode& node) { return node.text; });
    }
    Result<void> set_text(const bridge::Invoke& invoke, std::uint32_t rid, std::string text) {
        return change(invoke, rid, has_text, kNeedsItem,
                      [&text](MenuNode& node) { node.text = std::move(text); });
    }
    Result<bool> is_enabled(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return read(invoke, rid, has_text, kNeedsItem, [](MenuNode& node) { return node.enabled; });
    }
    Result<void> set_enabled(const bridge::Invoke& invoke, std::uint32_t rid, bool enabled) {
        return change(invoke, rid, has_text, kNeedsItem,
                      [enabled](MenuNode& node) { node.enabled = enabled; });
    }
    Result<bool> is_checked(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return read(invoke, rid, is_check, "a check item", [](MenuNode& node) { return node.checked; });
    }
    // Sets the given state whatever it was before, unlike an activation, which flips it. No event
    // is sent.
    Result<void> set_checked(const bridge::Invoke& invoke, std::uint32_t rid, bool checked) {
        return change(invoke, rid, is_check, "a check item",
                      [checked](MenuNode& node) { node.checked = checked; });
    }
    Result<void> set_accelerator(const bridge::Invoke& invoke, std::uint32_t rid,
                                 const std::optional<std::string>& text) {
        // Stays empty when no text is given, and setting the empty value removes the item's
        // accelerator. Text that cannot be parsed is reported before the item is looked up, and
        // the old accelerator stays.
        std::optional<Accelerator> accelerator;
        if (text) {
            auto parsed = parse_accelerator(*text);
            if (!parsed)
                return invoke.invalid_arg("accelerator", parsed.error().message);
            accelerator = std::move(*parsed);
        }
        return change(invoke, rid, takes_accelerator, "a normal, check or icon item",
                      [&accelerator](MenuNode& node) { node.accelerator = std::move(accelerator); });
    }
    Result<void> set_icon(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& icon) {
        // Null from the page leaves this empty and so removes the icon. Otherwise the pixels are
        // copied before the lock is taken.
        std::shared_ptr<const MenuIcon> pixels;
        if (!icon.is_null()) {
            auto found = icon_from(*table(invoke), icon);
            if (!found)
                return invoke.invalid_arg("icon", found.error().message);
            pixels = std::move(*found);
        }
        return change(invoke, rid, is_icon, "an icon item",
                      [&pixels](MenuNode& node) { node.icon = pixels; });
    }

    // Stricter than `find_container`: a submenu can hold items but cannot be a menu bar.
    Result<std::shared_ptr<MenuNode>> find_menu(const bridge::Invoke& invoke, std::uint32_t rid) const {
        auto node = TRY(find(invoke, rid));
        if (node->kind != Kind::Menu)
            return wrong_kind(*node, "a menu");
        return node;
    }

    // Shows the menu above the window's web view; answers the menu it replaces, or null.
    Result<nlohmann::json> set_as_window_menu(const bridge::Invoke& invoke, std::uint32_t rid,
                                              const std::optional<std::string>& window) {
        auto menu = TRY(find_menu(invoke, rid));
        const std::string label = window.value_or(invoke.window_label);
        // Checked before the map is touched, so a wrong label leaves no entry behind.
        if (!app().window(label))
            return make_error("window not found");
        nlohmann::json previous;
        {
            std::lock_guard lock(state_->mutex);
            // The lookup creates an empty entry for a window that had no menu; it is filled before
            // the lock is released, which keeps null pointers out of the map. `previous` then
            // stays null.
            auto& shown = state_->window_menus[label];
            if (shown)
                previous = shown->reference();
            shown = menu;
        }
        show_window_menus();
        return previous;
    }

    // On this desktop an application menu is the menu bar of each of its windows.
    Result<void> set_as_app_menu(const bridge::Invoke& invoke, std::uint32_t rid) {
        auto menu = TRY(find_menu(invoke, rid));
        {
            std::lock_guard lock(state_->mutex);
            // Every window open now gets the same node, not a copy, so a later change to the menu
            // shows in all of them. Menus these windows had before are replaced.
            for (const auto& window : app().windows())
                state_->window_menus[window->label()] = menu;
        }
        show_window_menus();
        return {};
    }

    // Where a popup menu opens: {x, y} in the web view, or at the pointer when absent.
    static Result<std::optional<PhysicalPosition>> popup_position(const std::optional<nlohmann::json>& at) {
        if (!at)
            return std::optional<PhysicalPosition>();
        if (at->is_object()) {
            auto x = member<std::int32_t>(*at, "x");
            auto y = member<std::int32_t>(*at, "y");
            // Four conditions: both values decode, and both are present. {x: 10} alone fails the
            // last one and gets the error below; a position is not completed with a default.
            if (x && y && *x && *y)
                return std::optional<PhysicalPosition>(PhysicalPosition{**x, **y});
        }
        return make_error("expected an object {x, y} of whole pixels, not " + bridge::describe_json(*at));
    }

    // Returns nothing and answers the invoke itself, because whether the window exists is found
    // out later, on the UI thread. Each path answers once. A submenu can be opened this way as
    // well as a menu.
    void popup(const bridge::Invoke& invoke, std::uint32_t rid, const std::optional<std::string>& window,
               const std::optional<nlohmann::json>& at) {
        auto container = find_container(invoke, rid);
        if (!container)
            return invoke.reject(container.error().message);
        auto position = popup_position(at);
        if (!position)
            return invoke.reject(invoke.invalid_arg("at", position.error().message).message);
        MenuEntry entry;
        {
            // Copied before the work is queued, so the popup shows the menu as it was at the call,
            // even if the page changes it meanwhile.
            std::lock_guard lock(state_->mutex);
            entry = (*container)->entry();
        }
        std::weak_ptr<MenuState> weak = state_;
        // The invoke is captured by value because the answer is given after this function has
        // returned. If the service is gone by then, the page gets "window not found", as for an
        // unknown label.
        app().run_on_ui_thread([weak, invoke, label = window.value_or(invoke.window_label),
                                entry = std::move(entry), position = *position]() mutable {
            auto state = weak.lock();
            auto shown = state ? state->app.window(label) : nullptr;
            if (!shown)
                return invoke.reject("window not found");
            shown->popup_menu(std::move(entry), position, activation(weak, invoke.webview_label));
            invoke.resolve(nullptr);
        });
    }

    // Puts each window's menu bar in step with the menus; the window redraws it from a fresh copy.
    void show_window_menus() const {
        // The menus are copied when the queued work runs, not here, so it draws the state of that
        // moment, including changes made since. Every window with a menu is refreshed, whether or
        // not the change touched its menu. Call without the lock, which the work takes itself.
        std::weak_ptr<MenuState> weak = state_;
        app().run_on_ui_thread([weak] {
            auto state = weak.lock();
            if (!state)
                return;
            std::vector<std::pair<std::shared_ptr<Window>, MenuEntry>> shown;
            {
                std::lock_guard lock(state->mutex);
                // Labels of windows that have closed stay in the map and are skipped.
                for (const auto& [label, menu] : state->window_menus)
                    if (auto window = state->app.window(label))
                        shown.emplace_back(window, menu->entry());
            }
            // Done after the lock is released, so that a window which activates an item or draws
            // while taking its menu does not wait for a lock this thread holds.
            for (auto& [window, entry] : shown)
                window->set_menu(std::move(entry), activation(weak, window->label()));
        });
    }

    static constexpr const char* kMenuEvent = "kovel://menu-event";

    std::shared_ptr<MenuState> state_;
};

} // namespace

Result<std::shared_ptr<const MenuIcon>> icon_from(const bridge::ResourceTable& table,
                                                  const nlohmann::json& rid) {
    // A value that is not a resource number fails here; a number of something other than an image
    // fails at the next step, with its own message.
    auto number = TRY(bridge::ArgDecoder<std::uint32_t>::decode(rid));
    auto image = table.get<ImageResource>(number);
    if (!image)
        return make_error(image.error().message + " An icon must be an image resource.");
    return std::make_shared<const MenuIcon>(
        MenuIcon{(*image)->width(), (*image)->height(), (*image)->rgba()});
}

Result<TrayMenu> page_menu(const AppHandle& app, const std::string& webview_label, std::uint32_t rid) {
    // Found through the app rather than through a service object, so the tray needs no reference
    // to the menu service; without one there is no state, and this is an error.
    auto state = app.state<MenuState>();
    if (!state)
        return make_error("menus are not available");
    auto node = TRY(node_for(*app.resources(webview_label), rid));
    if (node->kind != Kind::Menu)
        return wrong_kind(*node, "a menu");
    std::weak_ptr<MenuState> weak = state;
    // Called for each fresh drawing of the menu, so later changes show up. The node is held
    // strongly and stays drawable after the page closes its resource, though an activation then
    // finds nothing in the table.
    auto copy = [weak, node] {
        auto held = weak.lock();
        if (!held) {
            // Once the service is gone, the tray gets an empty menu instead of an error, since
            // this function has no way to report one.
            MenuEntry gone;
            gone.kind = Kind::Menu;
            return gone;
        }
        std::lock_guard lock(held->mutex);
        return node->entry();
    };
    // Activations go to the web view that made the menu, just as they do for its popups.
    return TrayMenu{copy, MenuService::activation(weak, webview_label)};
}

std::unique_ptr<Service> menu_service() {
    return std::make_unique<MenuService>();
}

} // namespace kovel::shell::builtin
