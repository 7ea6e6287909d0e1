/*
 * Lets page script put icons in the desktop's tray and change them, each icon being held by a
 * resource in the calling web view's table. Commands that take a rid find the resource and pass
 * the change on to the TrayIcon in its slot. TrayState holds the app handle, the factory and the
 * map from page ids to resources; it and the resources point at each other weakly, so neither
 * keeps the other alive. Clicks go the other way, through a callback made in create, to a page
 * event and an optional channel. init must run before the commands, since it makes the state they
 * use.
 */
#include "services/tray/tray.hpp"

#include "bridge/command_table.hpp"
#include "services/image/image.hpp"
#include "services/menu/menu_service.hpp"

#include <map>

namespace kovel::services::tray {
namespace {

// The platform's icon, made and changed by the commands on the UI thread. The page may close its resource
// on any thread: the icon is then dropped by a task posted to the UI thread.
using IconSlot = std::shared_ptr<std::unique_ptr<TrayIcon>>;

// Declared ahead because the resource and the state refer to each other.
struct TrayState;

// A tray icon that page script holds. Closing it takes the icon out of the tray.
struct TrayResource final : bridge::Resource {
    TrayResource(std::string icon_id, std::weak_ptr<TrayState> owner)
        : id(std::move(icon_id)), state(std::move(owner)) {}
    // Defined below TrayState, since it needs that type complete.
    ~TrayResource() override;
    TrayResource(const TrayResource&) = delete;
    TrayResource& operator=(const TrayResource&) = delete;

    const std::string id;
    const std::weak_ptr<TrayState> state;
    // Shared so that the destructor can hand the slot to a task that outlives the resource; a bare
    // unique_ptr would also make that task's lambda impossible to copy. The slot holds no icon
    // until create fills it.
    IconSlot icon = std::make_shared<std::unique_ptr<TrayIcon>>();
};

// Used by the commands, on the UI thread.
struct TrayState {
    TrayState(shell::AppHandle handle, TrayIconFactory factory)
        : app(std::move(handle)), icons(std::move(factory)) {}

    struct Entry {
        std::string webview_label;
        std::uint32_t rid = 0;
        // Weak because a strong pointer here would keep the icon in the tray after the page closed
        // its resource.
        std::weak_ptr<TrayResource> resource;
    };

    const shell::AppHandle app;
    const TrayIconFactory icons;
    // Icons by the page's id; an entry whose resource is gone is free for another icon.
    std::map<std::string, Entry> by_id;
    // Numbers the icons made without an id: "tray-1", then "tray-2". Icons that bring their own id
    // do not advance it.
    std::uint64_t next_id = 1;
};

TrayResource::~TrayResource() {
    // Moving the slot into the task makes the task its holder, so reset destroys the icon on the
    // UI thread whichever thread dropped the resource. The lock keeps the app handle alive during
    // the call.
    if (auto owner = state.lock())
        owner->app.run_on_ui_thread([slot = std::move(icon)] { slot->reset(); });
}

nlohmann::json click_json(const std::string& id, const TrayClick& click) {
    // Indexed by the value of TrayClick::Button, so the order must stay that of the enum: Left 0,
    // Middle 1, Right 2. at() throws for a value beyond the table instead of reading past it.
    static constexpr std::array kButtons = {"left", "middle", "right"};
    // A left double click at 10, 20 on "tray-1" has the kind "double_click", the button "left" and
    // the position {"x": 10, "y": 20}.
    return {{"id", id},
            {"kind", click.kind == TrayClick::Kind::DoubleClick ? "double_click" : "click"},
            {"button", kButtons.at(static_cast<std::size_t>(click.button))},
            {"position", {{"x", click.position.x}, {"y", click.position.y}}}};
}

// What `new` takes besides the id, checked before anything is made.
struct TraySpec {
    // Empty when the page named none; create then makes up a numbered id.
    std::optional<std::string> id;
    std::shared_ptr<const MenuIcon> icon;
    std::optional<shell::LiveMenu> menu;
    std::string tooltip;
    std::string title;
    bool menu_on_left_click = true;
};

// The `tray` service: icons in the desktop's tray as resources of the caller's web view. A click on an
// icon sends the page event "kovel://tray-event" with {id, kind, button, position}; activating an item of
// its menu sends the menu's own event, "kovel://menu-event".
class TrayService final : public shell::AppAwareService {
public:
    explicit TrayService(TrayIconFactory icons) : icons_(std::move(icons)) {}

    std::string_view name() const override { return "tray"; }

    Result<void> init(shell::AppHandle app, const nlohmann::json* settings) override {
        // Made with a copy of the handle, because the next line moves the handle into the base
        // class.
        state_ = std::make_shared<TrayState>(app, icons_);
        return AppAwareService::init(std::move(app), settings);
    }

    std::vector<bridge::Command> commands() override {
        // The table is static and so shared by all instances; bind ties it to this one. The names
        // in the inner braces stand in the order of the method's parameters after invoke, so the
        // two must be changed together. UiThread applies to the whole table, which is what lets
        // the handlers use state_ and the icons without locks.
        static const bridge::CommandTable<TrayService> commands(
            bridge::RunsOn::UiThread,
            {
                {"new", {"options", "handler"}, &TrayService::create},
                {"get_by_id", {"id"}, &TrayService::get_by_id},
                {"remove_by_id", {"id"}, &TrayService::remove_by_id},
                {"set_icon", {"rid", "icon"}, &TrayService::set_icon},
                {"set_menu", {"rid", "menu"}, &TrayService::set_menu},
                {"set_tooltip", {"rid", "tooltip"}, &TrayService::set_tooltip},
                {"set_title", {"rid", "title"}, &TrayService::set_title},
                {"set_visible", {"rid", "visible"}, &TrayService::set_visible},
                {"set_show_menu_on_left_click", {"rid", "onLeft"}, &TrayService::set_show_menu_on_left_click},
                // Template icons (drawn in the menu bar's colour) and a folder for icon files belong to other
                // desktops; here the icon goes over D-Bus as pixels. Accepted, and they change nothing.
                {"set_icon_as_template", {"rid", "asTemplate"}, &TrayService::accept<bool>},
                {"set_temp_dir_path", {"rid", "path"}, &TrayService::accept<std::optional<std::string>>},
            });
        return commands.bind(*this);
    }

private:
    // Goes by the label of the calling web view, so a rid is resolved among that web view's own
    // resources.
    std::shared_ptr<bridge::ResourceTable> table(const bridge::Invoke& invoke) const {
        return app().resources(invoke.webview_label);
    }

    Result<std::shared_ptr<TrayResource>> find(const bridge::Invoke& invoke, std::uint32_t rid) const {
        auto tray = table(invoke)->get<TrayResource>(rid);
        if (!tray)
            return make_error(tray.error().message + " It is not a tray icon.");
        return *tray;
    }

    // The rid is still looked up, so a wrong one gives the same error as in the commands that do
    // something; the value is left unused.
    template <class T> Result<void> accept(const bridge::Invoke& invoke, std::uint32_t rid, const T&) {
        TRY(find(invoke, rid));
        return {};
    }

    Result<std::shared_ptr<const MenuIcon>> decode_icon(const bridge::Invoke& invoke,
                                                        const nlohmann::json& icon) const {
        // Null is a success with an empty pointer, which TrayIcon::set_icon takes as no picture.
        // This is how a page removes the picture.
        if (icon.is_null())
            return std::shared_ptr<const MenuIcon>();
        auto found = image::icon_from(*table(invoke), icon);
        if (!found)
            return invoke.invalid_arg("icon", found.error().message);
        return found;
    }

    Result<std::optional<shell::LiveMenu>> decode_menu(const bridge::Invoke& invoke,
                                                       const nlohmann::json& menu) const {
        // Null gives an empty optional, which takes the menu away. Otherwise the page passes the
        // rid of a menu, looked up under the calling web view's label.
        if (menu.is_null())
            return std::optional<shell::LiveMenu>();
        auto rid = bridge::ArgDecoder<std::uint32_t>::decode(menu);
        if (!rid)
            return invoke.invalid_arg("menu", rid.error().message);
        auto found = menu::page_menu(app(), invoke.webview_label, *rid);
        if (!found)
            return invoke.invalid_arg("menu", found.error().message);
        return std::optional<shell::LiveMenu>(std::move(*found));
    }

    Result<TraySpec> decode_spec(const bridge::Invoke& invoke, const nlohmann::json& options) const {
        if (!options.is_null() && !options.is_object())
            return invoke.invalid_arg("options", "expected an object, not " + bridge::describe_json(options));
        TraySpec spec;
        // A missing key and an explicit null both give an empty optional, and a value that does
        // not decode as a string is reported under its key. Calling find on a null value is
        // allowed and gives end().
        auto text = [&](const char* key) -> Result<std::optional<std::string>> {
            auto found = options.find(key);
            if (options.is_null() || found == options.end() || found->is_null())
                return std::optional<std::string>();
            auto value = bridge::ArgDecoder<std::string>::decode(*found);
            if (!value)
                return invoke.invalid_arg(key, value.error().message);
            return std::optional<std::string>(std::move(*value));
        };
        // value() throws on anything but an object, hence the test first. It gives a copy, or null
        // for a missing key, so the callers treat missing and null alike.
        auto member = [&](const char* key) {
            return options.is_object() ? options.value(key, nlohmann::json()) : nlohmann::json();
        };
        spec.id = TRY(text("id"));
        spec.tooltip = TRY(text("tooltip")).value_or("");
        spec.title = TRY(text("title")).value_or("");
        spec.icon = TRY(decode_icon(invoke, member("icon")));
        spec.menu = TRY(decode_menu(invoke, member("menu")));
        // The default of true stands unless the page gives a real boolean; a 0 or "false" is
        // refused, not converted.
        if (auto on_left = member("menuOnLeftClick"); !on_left.is_null()) {
            if (!on_left.is_boolean())
                return invoke.invalid_arg("menuOnLeftClick",
                                          "expected a boolean, not " + bridge::describe_json(on_left));
            spec.menu_on_left_click = on_left.get<bool>();
        }
        return spec;
    }

    // Makes the icon; answers {rid, id}. An id already held by a living icon is refused.
    Result<nlohmann::json> create(const bridge::Invoke& invoke, const std::optional<nlohmann::json>& options,
                                  std::optional<bridge::ChannelId> handler) {
        if (!icons_)
            return make_error("tray icons are not available on this desktop");
        // Decoding comes before an id is claimed, so a bad icon or menu uses up no number and
        // leaves no entry in the map.
        auto spec = TRY(decode_spec(invoke, options.value_or(nullptr)));
        std::optional<bridge::Channel> channel;
        if (handler)
            channel = app().channel(invoke.webview_label, *handler);
        const std::string id = spec.id ? *spec.id : "tray-" + std::to_string(state_->next_id++);
        // The map is keyed by id alone, so an id is unique across web views. For a new id
        // operator[] adds an empty entry, whose weak pointer counts as expired just as that of a
        // closed icon does, and both pass the test. The reference stays valid because map nodes do
        // not move.
        auto& entry = state_->by_id[id];
        if (!entry.resource.expired())
            return make_error("a tray icon with the id \"" + id + "\" already exists");
        auto tray = std::make_shared<TrayResource>(id, state_);
        // From here the table holds the resource for the page, while the local pointer keeps it
        // alive for the rest of this function.
        const std::uint32_t rid = table(invoke)->add(tray);
        entry = {invoke.webview_label, rid, tray};

        // The icon keeps this callback and may outlive the service, so the callback holds the
        // state weakly and has its own copies of the id, label and channel. A click that comes
        // after the state is gone is dropped.
        std::weak_ptr<TrayState> weak = state_;
        auto on_click = [weak, id, label = invoke.webview_label, channel](const TrayClick& click) {
            auto held = weak.lock();
            if (!held)
                return;
            // One payload serves both ways out. The filter limits the event to the web view that
            // made the icon; a failed emit is ignored, as no caller is waiting for it.
            const auto payload = click_json(id, click);
            (void)held->app.events().emit(kTrayEvent, payload, [&label](const bridge::EventTarget& target) {
                return target.has_label() && target.label == label;
            });
            if (channel)
                channel->send(payload);
        };
        *tray->icon = state_->icons(id, on_click);
        TrayIcon& icon = **tray->icon;
        icon.set_icon(spec.icon);
        icon.set_tooltip(spec.tooltip);
        icon.set_title(spec.title);
        icon.set_menu_on_left_click(spec.menu_on_left_click);
        // Called even when the page gave no menu: the Linux icon builds its menu layout in this
        // call and has no root item to answer with before it.
        icon.set_menu(std::move(spec.menu));
        return nlohmann::json{{"rid", rid}, {"id", id}};
    }

    // The caller's icon with this id as {rid, id}, or null.
    nlohmann::json get_by_id(const bridge::Invoke& invoke, const std::string& id) const {
        // An unknown id, another web view's icon and a closed icon all give the same null, so the
        // page cannot tell them apart.
        auto found = state_->by_id.find(id);
        if (found == state_->by_id.end() || found->second.webview_label != invoke.webview_label ||
            found->second.resource.expired())
            return nullptr;
        return {{"rid", found->second.rid}, {"id", id}};
    }

    // Takes the caller's icon with this id out of the tray and out of the resource table.
    Result<void> remove_by_id(const bridge::Invoke& invoke, const std::string& id) {
        // The tests are those of get_by_id, but a miss is an error here. The map entry is left in
        // place and is overwritten when the id is used again.
        auto found = state_->by_id.find(id);
        if (found == state_->by_id.end() || found->second.webview_label != invoke.webview_label ||
            found->second.resource.expired())
            return make_error("no tray icon has the id \"" + id + "\"");
        return table(invoke)->close(found->second.rid);
    }

    // The desktop may have made no icon: the page's changes then go nowhere.
    static void on_icon(const TrayResource& tray, const std::function<void(TrayIcon&)>& change) {
        if (*tray.icon)
            change(**tray.icon);
    }

    // The shared path for commands whose argument needs no more decoding. The changer runs before
    // this returns or not at all, so it may refer to the caller's locals.
    Result<void> change(const bridge::Invoke& invoke, std::uint32_t rid,
                        const std::function<void(TrayIcon&)>& changer) {
        auto tray = TRY(find(invoke, rid));
        on_icon(*tray, changer);
        return {};
    }

    Result<void> set_icon(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& icon) {
        // The rid is checked before the icon, so it is the error reported when both are wrong.
        // on_icon calls the lambda at once, which is why it can take the pixels by reference and
        // move them out.
        auto tray = TRY(find(invoke, rid));
        auto pixels = TRY(decode_icon(invoke, icon));
        on_icon(*tray, [&pixels](TrayIcon& shown) { shown.set_icon(std::move(pixels)); });
        return {};
    }
    Result<void> set_menu(const bridge::Invoke& invoke, std::uint32_t rid, const nlohmann::json& menu) {
        auto tray = TRY(find(invoke, rid));
        // Same order as in set_icon: a menu that cannot be decoded leaves the icon with the menu
        // it had.
        auto shown_menu = TRY(decode_menu(invoke, menu));
        on_icon(*tray, [&shown_menu](TrayIcon& shown) { shown.set_menu(std::move(shown_menu)); });
        return {};
    }
    Result<void> set_tooltip(const bridge::Invoke& invoke, std::uint32_t rid,
                             const std::optional<std::string>& tooltip) {
        // A null tooltip becomes the empty text, which clears it.
        return change(invoke, rid,
                      [text = tooltip.value_or("")](TrayIcon& shown) { shown.set_tooltip(text); });
    }
    Result<void> set_title(const bridge::Invoke& invoke, std::uint32_t rid,
                           const std::optional<std::string>& title) {
        return change(invoke, rid, [text = title.value_or("")](TrayIcon& shown) { shown.set_title(text); });
    }
    Result<void> set_visible(const bridge::Invoke& invoke, std::uint32_t rid, bool visible) {
        return change(invoke, rid, [visible](TrayIcon& shown) { shown.set_visible(visible); });
    }
    Result<void> set_show_menu_on_left_click(const bridge::Invoke& invoke, std::uint32_t rid, bool on_left) {
        return change(invoke, rid, [on_left](TrayIcon& shown) { shown.set_menu_on_left_click(on_left); });
    }

    static constexpr const char* kTrayEvent = "kovel://tray-event";

    // create tests this copy to see whether the desktop has tray icons; the copy in state_ makes
    // them.
    TrayIconFactory icons_;
    // Null until init. The resources and the click callbacks refer to it weakly, so they find it
    // gone once the service is.
    std::shared_ptr<TrayState> state_;
};

} // namespace

std::unique_ptr<shell::Service> make_service(TrayIconFactory icons) {
    return std::make_unique<TrayService>(std::move(icons));
}

// An empty factory is passed on as it is: the service then still exists, and its `new` command
// answers with an error.
std::unique_ptr<shell::Service> make_service() {
    return make_service(desktop_tray_icons());
}

} // namespace kovel::services::tray
