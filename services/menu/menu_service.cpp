/*
 * Lets page script build menus and show them as window bars, popups or, through page_menu,
 * elsewhere. A command finds its node by resource id in the calling web view's table, checks the
 * node's kind, reads or edits the shared node tree, and after an edit hands fresh copies to the
 * windows. User activations come back the other way: the callback looks the item up in that table
 * and reports its id to the page. MenuState is what the service, the app and the callbacks share,
 * and init must create it before a command runs. The callbacks hold it weakly, so a menu left on
 * screen does not keep it alive.
 */
#include "services/menu/menu_service.hpp"

#include "bridge/command_table.hpp"
#include "services/image/image.hpp"
#include "services/menu/menu_model.hpp"

#include <algorithm>
#include <map>

namespace kovel::services::menu {
namespace {

// Menus and their items, and which window shows which menu.
// Its commands run on the UI thread, as do the menus' activations and copies: nothing of it is shared with
// another thread.
class MenuState final {
public:
    explicit MenuState(shell::AppHandle handle) : app(std::move(handle)) {}

    const shell::AppHandle app;
    // Keyed by window label. The map shares ownership of each menu, so a bar keeps its nodes even
    // after the page has closed the resource. No null value may stay here, because
    // show_window_menus dereferences each one whose window exists.
    std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
    // Number for the next generated item id. Only nodes made without an id of their own use it up,
    // and it is unrelated to resource ids, which the table hands out.
    std::uint64_t next_id = 1;
};

// The `menu` service: menus and items as resources of the caller's web view; a menu bar per window;
// popup menus. Activating an item sends the page event "kovel://menu-event" with the item's id.
class MenuService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "menu"; }

    Result<void> init(shell::AppHandle app, const nlohmann::json* settings) override {
        // The state must be made and managed before the return below, which moves the handle away.
        // It keeps its own copy of the handle, because the callbacks reach the app through the
        // state and not through the service.
        state_ = std::make_shared<MenuState>(app);
        // The tray shows the page's menus too (page_menu); the first menu service's state serves it.
        app.manage(state_);
        return AppAwareService::init(std::move(app), settings);
    }

    std::vector<bridge::Command> commands() override {
        // Built once and shared by all instances; bind ties the entries to this one. The names in
        // braces are the call's arguments, in the order of the method's parameters after the
        // invoke, so a parameter and its name must move together.
        static const bridge::CommandTable<MenuService> commands(
            bridge::RunsOn::UiThread,
            {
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
            });
        return commands.bind(*this);
    }

    // What happens when the user activates an item of a menu of this web view: a check item flips, the
    // quit item ends the program, and the page hears of every item that is not predefined.
    static shell::MenuActivation activation(std::weak_ptr<MenuState> weak, std::string webview_label) {
        // The key is a resource id and means something only in the table of the web view named
        // here, so the label has to be that of the view that owns the menu. Locking the weak
        // pointer keeps the state alive until the callback returns.
        return [weak = std::move(weak), webview_label = std::move(webview_label)](std::uint32_t key) {
            auto state = weak.lock();
            if (!state)
                return;
            // An item that page script has closed since the menu was shown is gone: nothing happens.
            auto node = state->app.resources(webview_label)->get<MenuNode>(key);
            if (!node)
                return;
            MenuNode& item = **node;
            // Quit is the one predefined item acted on here. The others return without an event, a
            // channel message or a change to the node.
            if (item.kind == Kind::Predefined) {
                if (item.predefined == shell::PredefinedItem::Quit)
                    state->app.exit(0);
                return;
            }
            // The flip comes before the event, so a page that asks is_checked in answer to the
            // event reads the new value.
            if (item.kind == Kind::Check)
                item.checked = !item.checked;
            // Copied out before the event is sent, so the channel message below carries the same
            // id and goes to the same handler whatever happens to the node in between.
            const std::string id = item.id;
            const auto handler = item.handler;
            (void)state->app.events().emit(kMenuEvent, id,
                                           [&webview_label](const bridge::EventTarget& target) {
                                               return target.has_label() && target.label == webview_label;
                                           });
            // The channel is an addition to the page event, not a replacement: an item with a
            // handler reports its id both ways.
            if (handler)
                handler->send(id);
        };
    }

private:
    using Handler = std::optional<bridge::ChannelId>;

    // Resource ids are looked up only among the caller's own resources, so an id that belongs to
    // another web view does not reach that view's node.
    std::shared_ptr<bridge::ResourceTable> table(const bridge::Invoke& invoke) const {
        return app().resources(invoke.webview_label);
    }

    Result<std::shared_ptr<MenuNode>> find(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return node_for(*table(invoke), rid);
    }

    // Entry check for commands that work on a list of children. An existing node of another kind
    // gives a wrong_kind error, separate from the error for an unknown id.
    Result<std::shared_ptr<MenuNode>> find_container(const bridge::Invoke& invoke, std::uint32_t rid) const {
        auto node = TRY(find(invoke, rid));
        if (!holds_items(node->kind))
            return wrong_kind(*node, "a menu or a submenu");
        return node;
    }

    // Makes the nodes `spec` describes and puts each in the caller's table. Cannot fail: the description was
    // checked when it was decoded.
    std::shared_ptr<MenuNode> build(const bridge::Invoke& invoke, ItemSpec spec,
                                    const std::optional<bridge::Channel>& handler) {
        auto node = std::make_shared<MenuNode>();
        node->kind = spec.kind;
        // A node takes its id before its children are built but its resource id after them. On a
        // fresh state, an unnamed submenu with two unnamed items becomes "menu-item-1" and the
        // items "menu-item-2" and "menu-item-3", while the items enter the table first.
        node->id = spec.id ? std::move(*spec.id) : "menu-item-" + std::to_string(state_->next_id++);
        // A text that was given wins, even an empty one. The standard text of a predefined item is
        // used only when the description has none.
        node->text = spec.text ? std::move(*spec.text)
                               : std::string(spec.kind == Kind::Predefined
                                                 ? shell::predefined_item_text(spec.predefined)
                                                 : "");
        node->enabled = spec.enabled;
        node->checked = spec.checked;
        // A predefined item takes its standard accelerator; one in the description is ignored.
        node->accelerator = spec.kind == Kind::Predefined
                                ? shell::predefined_item_accelerator(spec.predefined)
                                : std::move(spec.accelerator);
        node->icon = std::move(spec.icon);
        node->predefined = spec.predefined;
        node->handler = handler;
        for (auto& item : spec.items) {
            // An item that already exists is shared, not copied: it keeps its id, state and
            // handler, and a later change to it shows in every menu that holds it. Only described
            // items are built anew, and those take the handler passed down.
            if (auto* made = std::get_if<std::shared_ptr<MenuNode>>(&item))
                node->items.push_back(*made);
            else
                node->items.push_back(build(invoke, std::move(std::get<ItemSpec>(item)), handler));
        }
        // The table assigns the id, so the node learns it only after being added. Callers may use
        // reference() or rid only on a node that has come this far.
        node->rid = table(invoke)->add(node);
        return node;
    }

    Result<nlohmann::json> create(const bridge::Invoke& invoke, const std::string& kind,
                                  const std::optional<nlohmann::json>& options, Handler handler) {
        auto item_kind = kind_named(kind);
        if (!item_kind)
            return invoke.invalid_arg("kind", item_kind.error().message);
        // Missing options are decoded as JSON null. The whole description is decoded before build
        // runs, so an error here returns before build has put a node in the table.
        auto spec = decode_spec(*table(invoke), *item_kind, options.value_or(nullptr), 0);
        if (!spec)
            return invoke.invalid_arg("options", spec.error().message);
        return build(invoke, std::move(*spec), channel(invoke, handler))->reference();
    }

    // A menu bar with the menus a desktop program has, made of predefined items.
    Result<nlohmann::json> create_default(const bridge::Invoke& invoke, Handler handler) {
        // The menu is written as the same JSON a page would send and goes through create, so
        // decoding, ids and the handler work as for any other menu. It describes 20 nodes: the
        // bar, five submenus and fourteen predefined items.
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

    // Turns the optional channel id from the call into a channel of the calling web view. Without
    // one, activations are reported by the page event alone.
    std::optional<bridge::Channel> channel(const bridge::Invoke& invoke, Handler handler) const {
        if (!handler)
            return std::nullopt;
        return app().channel(invoke.webview_label, *handler);
    }

    // Common body of append, prepend and insert; no position means the end. All decoding and
    // checks come before the first build, so a bad entry anywhere in the list leaves the container
    // unchanged and builds none of the others.
    Result<void> add_items(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& items,
                           std::optional<std::size_t> position) {
        auto container = TRY(find_container(invoke, rid));
        // One item alone may be given without a list.
        const nlohmann::json list = items.is_array() ? items : nlohmann::json::array({items});
        std::vector<ItemSource> decoded;
        for (const auto& item : list) {
            // Yields either a node that already exists or the description of a new one. New ones
            // are only described at this stage and are built once the checks below have passed.
            auto one = decode_item(*table(invoke), item, 1);
            if (!one)
                return invoke.invalid_arg("items", one.error().message);
            decoded.push_back(std::move(*one));
        }
        // A submenu that holds the container would make the menu endless.
        for (const auto& item : decoded)
            if (const auto* made = std::get_if<std::shared_ptr<MenuNode>>(&item);
                made && (*made)->contains(*container))
                return make_error("the submenu " + std::to_string((*made)->rid) + " cannot hold itself");
        // A position equal to the size is allowed and appends: in a menu of three items, 3 puts
        // the new ones last and 4 is an error.
        const std::size_t at = position.value_or(container->items.size());
        if (at > container->items.size())
            return make_error("position " + std::to_string(at) + " is past the end of the menu's " +
                              std::to_string(container->items.size()) + " items");
        // Newly described items inherit the container's handler, while existing nodes keep the one
        // they were made with.
        std::vector<std::shared_ptr<MenuNode>> made;
        for (auto& item : decoded) {
            if (auto* node = std::get_if<std::shared_ptr<MenuNode>>(&item))
                made.push_back(*node);
            else
                made.push_back(build(invoke, std::move(std::get<ItemSpec>(item)), container->handler));
        }
        // Inserted as one range to keep the order of the list: prepending A and B to a menu
        // holding C gives A, B, C. Inserting them one by one at the same position would give B, A,
        // C.
        container->items.insert(container->items.begin() + static_cast<std::ptrdiff_t>(at), made.begin(),
                                made.end());
        // The container may be a submenu deep inside a bar, and nodes do not tell here which bars
        // hold them, so all bars are refreshed.
        show_window_menus();
        return {};
    }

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

    // Here `item` is a resource id and only direct children are searched. If the node is in the
    // menu twice, the first occurrence goes. The node stays in the resource table, so the page can
    // add it to a menu again.
    Result<void> remove(const bridge::Invoke& invoke, std::uint32_t rid, std::uint32_t item) {
        auto container = TRY(find_container(invoke, rid));
        auto found = std::ranges::find(container->items, item, &MenuNode::rid);
        if (found == container->items.end())
            return make_error("the menu item " + std::to_string(item) + " is not in the menu " +
                              std::to_string(rid));
        container->items.erase(found);
        show_window_menus();
        return {};
    }

    // The removed item, or null when there is none at that position.
    Result<nlohmann::json> remove_at(const bridge::Invoke& invoke, std::uint32_t rid,
                                     std::uint32_t position) {
        auto container = TRY(find_container(invoke, rid));
        if (position >= container->items.size())
            return nlohmann::json();
        auto at = container->items.begin() + position;
        // The reference is taken before the erase, which invalidates the iterator and gives up the
        // container's share of the node.
        nlohmann::json removed = (*at)->reference();
        container->items.erase(at);
        show_window_menus();
        return removed;
    }

    Result<nlohmann::json> items(const bridge::Invoke& invoke, std::uint32_t rid) const {
        auto container = TRY(find_container(invoke, rid));
        // Starts as an array so that an empty menu answers an empty list and not null. Only direct
        // children are listed, in the order shown.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : container->items)
            list.push_back(item->reference());
        return list;
    }

    // The first item with this id, searched depth first; null when there is none.
    Result<nlohmann::json> get(const bridge::Invoke& invoke, std::uint32_t rid, const std::string& id) const {
        auto container = TRY(find_container(invoke, rid));
        auto found = container->find(id);
        return found ? found->reference() : nlohmann::json();
    }

    // Reads or changes one field of an item of the kinds `allowed` names; changes show at once.
    template <class Read>
    Result<std::invoke_result_t<Read, MenuNode&>> read(const bridge::Invoke& invoke, std::uint32_t rid,
                                                       bool (*allowed)(Kind), std::string_view needs,
                                                       Read reader) const {
        // The kind is checked before the reader runs, so a reader may rely on it. The method is
        // const, yet the node it hands over is not: change() uses this to edit through the same
        // path.
        auto node = TRY(find(invoke, rid));
        if (!allowed(node->kind))
            return wrong_kind(*node, needs);
        return reader(*node);
    }
    template <class Change>
    Result<void> change(const bridge::Invoke& invoke, std::uint32_t rid, bool (*allowed)(Kind),
                        std::string_view needs, Change changer) {
        // The value true only gives read() a result to carry. On an unknown id or a wrong kind TRY
        // returns here, so the bars are redrawn only after a real change.
        TRY(read(invoke, rid, allowed, needs, [&changer](MenuNode& node) {
            changer(node);
            return true;
        }));
        show_window_menus();
        return {};
    }

    // Also guards the enabled flag: a menu itself has neither text nor an enabled state to change,
    // but its submenus and all kinds of item do.
    static bool has_text(Kind kind) { return kind != Kind::Menu; }
    static bool is_check(Kind kind) { return kind == Kind::Check; }
    static bool is_icon(Kind kind) { return kind == Kind::Icon; }
    // Predefined items are left out, since theirs is set from the standard ones when they are
    // built.
    static bool takes_accelerator(Kind kind) {
        return kind == Kind::Normal || kind == Kind::Check || kind == Kind::Icon;
    }
    static constexpr std::string_view kNeedsItem = "an item or a submenu";

    Result<std::string> text(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return read(invoke, rid, has_text, kNeedsItem, [](MenuNode& node) { return node.text; });
    }
    Result<void> set_text(const bridge::Invoke& invoke, std::uint32_t rid, std::string text) {
        // Moving out of the captured text is fine because change() runs the function at most once.
        // set_accelerator relies on the same.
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
    Result<void> set_checked(const bridge::Invoke& invoke, std::uint32_t rid, bool checked) {
        return change(invoke, rid, is_check, "a check item",
                      [checked](MenuNode& node) { node.checked = checked; });
    }
    Result<void> set_accelerator(const bridge::Invoke& invoke, std::uint32_t rid,
                                 const std::optional<std::string>& text) {
        // Null from the page leaves this empty, which removes the item's accelerator. The text is
        // parsed before the item is looked up, so an unreadable one is reported even when the
        // resource id is wrong too.
        std::optional<shell::Accelerator> accelerator;
        if (text) {
            auto parsed = shell::parse_accelerator(*text);
            if (!parsed)
                return invoke.invalid_arg("accelerator", parsed.error().message);
            accelerator = std::move(*parsed);
        }
        return change(invoke, rid, takes_accelerator, "a normal, check or icon item",
                      [&accelerator](MenuNode& node) { node.accelerator = std::move(accelerator); });
    }
    Result<void> set_icon(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& icon) {
        // Stays null when the page passes null, which takes the icon off the item. An icon given
        // as a resource is sought in the caller's own table.
        std::shared_ptr<const shell::MenuIcon> pixels;
        if (!icon.is_null()) {
            auto found = image::icon_from(*table(invoke), icon);
            if (!found)
                return invoke.invalid_arg("icon", found.error().message);
            pixels = std::move(*found);
        }
        return change(invoke, rid, is_icon, "an icon item",
                      [&pixels](MenuNode& node) { node.icon = pixels; });
    }

    // Stricter than find_container: a submenu can open as a popup but cannot serve as a window's
    // bar.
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
        // This check must come before the map is touched: operator[] below creates an entry for a
        // new label, and a null one left behind would be dereferenced at the next redraw.
        if (!app().window(label))
            return make_error("window not found");
        nlohmann::json previous;
        // A reference into the map, so the old menu has to be read before the assignment
        // overwrites it. A window without a bar gets a fresh null entry here, and the answer is
        // then null.
        auto& shown = state_->window_menus[label];
        if (shown)
            previous = shown->reference();
        shown = menu;
        show_window_menus();
        return previous;
    }

    // On this desktop an application menu is the menu bar of each of its windows.
    Result<void> set_as_app_menu(const bridge::Invoke& invoke, std::uint32_t rid) {
        auto menu = TRY(find_menu(invoke, rid));
        // Covers the windows that exist at this moment and replaces the bars they had, without
        // answering the old ones.
        for (const auto& window : app().windows())
            state_->window_menus[window->label()] = menu;
        show_window_menus();
        return {};
    }

    // Where a popup menu opens: {x, y} in the web view, or at the pointer when absent.
    static Result<std::optional<shell::PhysicalPosition>>
    popup_position(const std::optional<nlohmann::json>& at) {
        if (!at)
            return std::optional<shell::PhysicalPosition>();
        if (at->is_object()) {
            // Two things are tested for each coordinate: that it could be read as a whole number,
            // and that it is there at all. {x: 10, y: 20} gives the position 10, 20, while {x: 10}
            // alone is an error and does not fall back to the pointer.
            auto x = member<std::int32_t>(*at, "x");
            auto y = member<std::int32_t>(*at, "y");
            if (x && y && *x && *y)
                return std::optional<shell::PhysicalPosition>(shell::PhysicalPosition{**x, **y});
        }
        return make_error("expected an object {x, y} of whole pixels, not " + bridge::describe_json(*at));
    }

    // Returns nothing because the answer comes later: each path has to reject or resolve the call
    // itself, and do so once.
    void popup(const bridge::Invoke& invoke, std::uint32_t rid, const std::optional<std::string>& window,
               const std::optional<nlohmann::json>& at) {
        auto container = find_container(invoke, rid);
        if (!container)
            return invoke.reject(container.error().message);
        auto position = popup_position(at);
        if (!position)
            return invoke.reject(invoke.invalid_arg("at", position.error().message).message);
        // Shown from the event loop, after this call: on some desktops a popup menu runs a loop of its own
        // until it closes, which the web view's request handlers must not wait in.
        std::weak_ptr<MenuState> weak = state_;
        // The entry is copied now, so the popup shows the menu as it was when the page asked. The
        // lambda is mutable because that copy is moved out when shown.
        app().run_on_ui_thread([weak, invoke, label = window.value_or(invoke.window_label),
                                entry = (*container)->entry(), position = *position]() mutable {
            auto state = weak.lock();
            // The window is looked up only now because it may have closed since the call. A state
            // that is gone ends in the same rejection.
            auto shown = state ? state->app.window(label) : nullptr;
            if (!shown)
                return invoke.reject("window not found");
            // The activation gets the caller's label, not that of the window shown in, because the
            // item keys belong to the caller's table. The call resolves after popup_menu returns,
            // so on a desktop where that blocks, the page hears back once the menu has closed.
            shown->popup_menu(std::move(entry), position, activation(weak, invoke.webview_label));
            invoke.resolve(nullptr);
        });
    }

    // Puts each window's menu bar in step with the menus; the window redraws it from a fresh copy.
    void show_window_menus() const {
        // A label whose window no longer exists is skipped; its entry stays in the map.
        for (const auto& [label, menu] : state_->window_menus)
            if (auto window = app().window(label))
                window->set_menu(menu->entry(), activation(state_, label));
    }

    static constexpr const char* kMenuEvent = "kovel://menu-event";

    // Null until init has run. The app holds the same state, which is how page_menu reaches it
    // without the service.
    std::shared_ptr<MenuState> state_;
};

} // namespace

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<MenuService>();
}

Result<shell::LiveMenu> page_menu(const shell::AppHandle& app, const std::string& webview_label,
                                  std::uint32_t rid) {
    // Absent until a menu service has been initialised, so a caller that comes earlier gets an
    // error.
    auto state = app.state<MenuState>();
    if (!state)
        return make_error("menus are not available");
    auto node = TRY(node_for(*app.resources(webview_label), rid));
    if (node->kind != Kind::Menu)
        return wrong_kind(*node, "a menu");
    std::weak_ptr<MenuState> weak = state;
    // Run on each call, so the caller sees the menu's present items and not those at the time of
    // page_menu. It owns the node, which therefore outlives its resource; once the state is gone,
    // it gives an empty menu instead.
    auto copy = [weak, node] {
        if (weak.expired()) {
            shell::MenuEntry gone;
            gone.kind = Kind::Menu;
            return gone;
        }
        return node->entry();
    };
    return shell::LiveMenu{copy, MenuService::activation(weak, webview_label)};
}

} // namespace kovel::services::menu
