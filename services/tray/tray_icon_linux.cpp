// Tray icons as StatusNotifierItems on the session bus, with their menus exported as
// com.canonical.dbusmenu, written against GIO directly. The desktop's appindicator library was the other
// choice; it reports no clicks on the icon itself (only menu activations), and a page needs those.
//
// Where no StatusNotifierWatcher runs, an icon is made all the same: it watches for the watcher's name
// and registers whenever one appears, including again after a watcher restarts.
#include "platform/linux/glib_ptr.hpp"
#include "services/tray/dbusmenu_layout_linux.hpp"
#include "services/tray/tray_icon.hpp"

#include <gio/gio.h>
#include <string>
#include <unistd.h>

namespace kovel::services::tray {
namespace {

// The same two paths are used for each icon. on_get compares against kItemPath to tell which of
// the two objects is being read.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// The watcher's bus name and its interface name are the same string, and register_with_watcher
// uses this constant for both.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// GIO checks incoming calls against this description and turns away unknown members and wrong
// argument types before on_call or on_get runs. The handlers rely on that when they unpack
// parameters, so a signature changed here needs the matching format string changed below, and a
// property's type must match what its getter returns.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* interfaces() {
    // Parsed once, on first use, and kept until the process ends, because the interface
    // descriptions looked up in it belong to it.
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    return info;
}

// Two activations this close together (GTK's default double-click time) are a double click.
constexpr gint64 kDoubleClickMicroseconds = 400'000;

// A StatusNotifierItem. Lives on the UI thread, whose main context runs its D-Bus callbacks.
class StatusNotifierIcon final : public TrayIcon {
public:
    // The constructor returns before the icon is on the bus: the connection is opened in the
    // background and on_bus carries on from there. Setters called in between store their values,
    // and the tray reads them as properties once it knows the item.
    StatusNotifierIcon(std::string id, TrayClickSink on_click)
        : id_(std::move(id)), on_click_(std::move(on_click)), cancellable_(g_cancellable_new()) {
        // The process id keeps the names of different processes apart and the counter those of
        // icons within one: process 4242 uses org.kde.StatusNotifierItem-4242-1, then
        // org.kde.StatusNotifierItem-4242-2. The counter needs no lock because icons are made on
        // the UI thread.
        static int next_number = 1;
        bus_name_ =
            "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next_number++);
        // A connection of its own, so that each icon has the object paths the protocol fixes.
        GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // Without an address bus_ stays null for good. The icon can still be used: the setters
        // store their values and emit sends nothing.
        if (!address) {
            g_warning("tray icon: no session bus");
            return;
        }
        // The message bus flag makes GIO greet the bus and receive a unique name, without which no
        // well-known name can be owned. `this` is passed as a plain pointer, so the destructor has
        // to cancel an attempt that is still under way.
        g_dbus_connection_new_for_address(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable_.get(), &StatusNotifierIcon::on_bus, this);
    }

    ~StatusNotifierIcon() override {
        // Must come first: when the connection is still being opened, on_bus runs after this
        // object is gone, and the cancelled result is what makes it return without touching its
        // data pointer.
        g_cancellable_cancel(cancellable_.get());
        // An id of 0 means start never got that far. The watch and the name are given up while the
        // connection still exists, so that neither callback can reach a destroyed object.
        if (watch_ != 0)
            g_bus_unwatch_name(watch_);
        if (owner_ != 0)
            g_bus_unown_name(owner_);
        for (guint registration : registrations_)
            g_dbus_connection_unregister_object(bus_.get(), registration);
        // Closing takes the item's name off the bus even if something else still holds a reference
        // to the connection.
        if (bus_)
            g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
    }
    StatusNotifierIcon(const StatusNotifierIcon&) = delete;
    StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;

    void set_icon(std::shared_ptr<const MenuIcon> icon) override {
        // The value is stored before the signal goes out, because NewIcon carries no data: the
        // tray reacts by reading IconPixmap, which pixmaps builds from icon_. The tooltip and the
        // title follow the same order.
        icon_ = std::move(icon);
        emit_item_signal("NewIcon", nullptr);
    }
    void set_tooltip(const std::string& tooltip) override {
        tooltip_ = tooltip;
        emit_item_signal("NewToolTip", nullptr);
    }
    void set_title(const std::string& title) override {
        title_ = title;
        emit_item_signal("NewTitle", nullptr);
    }
    void set_visible(bool visible) override {
        visible_ = visible;
        // Unlike the other item signals sent here, NewStatus carries its new value, "Active" or
        // "Passive".
        emit_item_signal("NewStatus", g_variant_new("(s)", status()));
    }
    void set_menu(std::optional<LiveMenu> menu) override {
        menu_ = std::move(menu);
        // With true a new revision is announced even when the new menu reads the same as the old
        // one. An empty optional leaves a layout of just the root.
        refresh_layout(true);
    }
    void set_menu_on_left_click(bool menu_on_left_click) override {
        menu_on_left_click_ = menu_on_left_click;
    }

private:
    // The hidden icon stays registered; the tray may leave a passive item out.
    const char* status() const { return visible_ ? "Active" : "Passive"; }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GError* failure = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &failure);
        GErrorPtr error(failure);
        // The data pointer may be used only after success. A cancelled attempt means the icon was
        // destroyed meanwhile, so it ends quietly, while other failures are logged and leave bus_
        // null.
        if (!bus) {
            if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                g_warning("tray icon: no session bus: %s", error->message);
            return;
        }
        static_cast<StatusNotifierIcon*>(data)->start(bus);
    }

    void start(GDBusConnection* bus) {
        // Takes over the reference that the finish call returned.
        bus_.reset(bus);
        // Both objects share one table. It has no function for setting properties because the XML
        // declares them all as read-only.
        static const GDBusInterfaceVTable vtable = {
            &StatusNotifierIcon::on_call, &StatusNotifierIcon::on_get, nullptr, {}};
        // The objects are registered before the name is requested, since a tray may call as soon
        // as it sees the name and would otherwise find nothing at the paths.
        for (const auto& [path, name] : {std::pair{kItemPath, "org.kde.StatusNotifierItem"},
                                         std::pair{kMenuPath, "com.canonical.dbusmenu"}}) {
            GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(interfaces(), name);
            guint registration =
                g_dbus_connection_register_object(bus, path, info, &vtable, this, nullptr, nullptr);
            // 0 is a failed registration and is not kept, as the destructor unregisters each
            // number in the list.
            if (registration != 0)
                registrations_.push_back(registration);
        }
        // The callbacks for the name and for the watcher arrive later from the main loop, in
        // either order. Each sets its flag and calls register_with_watcher, which acts once both
        // are set.
        owner_ = g_bus_own_name_on_connection(bus, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &StatusNotifierIcon::on_name_acquired, nullptr, this, nullptr);
        watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &StatusNotifierIcon::on_watcher, nullptr, this, nullptr);
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierIcon*>(data);
        self->name_owned_ = true;
        self->register_with_watcher();
    }
    static void on_watcher(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierIcon*>(data);
        self->watcher_present_ = true;
        self->register_with_watcher();
    }

    // Once the name is ours and a watcher runs; each new watcher is told again.
    void register_with_watcher() const {
        if (!name_owned_ || !watcher_present_)
            return;
        // The watcher gets only the bus name; the item is then expected at the fixed path
        // kItemPath. No callback is given, so a failed call goes unnoticed and the next watcher to
        // appear brings another attempt.
        g_dbus_connection_call(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void emit_item_signal(const char* signal, GVariant* parameters) const {
        emit(kItemPath, "org.kde.StatusNotifierItem", signal, parameters);
    }
    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) const {
        // Setters may run before the connection is up or when there is none. The parameters are
        // floating at this point and would be taken over by the call below; when that call is
        // skipped, sinking and releasing them frees them.
        if (!bus_) {
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        // The null destination sends the signal to whoever listens, not to one named receiver.
        g_dbus_connection_emit_signal(bus_.get(), nullptr, path, interface, signal, parameters, nullptr);
    }

    // Takes a fresh copy of the menu; when it changed (or `always`), a new revision is announced.
    bool refresh_layout(bool always) {
        // Without a menu this stays an entry of kind Menu with no items, so id 0 exists in any
        // case and a tray that asks for the root gets an empty menu.
        MenuEntry shown;
        shown.kind = MenuEntry::Kind::Menu;
        if (menu_)
            shown = menu_->copy();
        DbusMenuLayout fresh = dbusmenu_layout(shown);
        // The layouts are compared in the form a tray receives, so a changed label, check mark,
        // icon or order counts. On the first call there is no root yet: before stays null, which
        // counts as changed.
        GVariantPtr before(layout_.has(0) ? g_variant_ref_sink(layout_.subtree(0, -1)) : nullptr);
        GVariantPtr after(g_variant_ref_sink(fresh.subtree(0, -1)));
        const bool changed = !before || !g_variant_equal(before.get(), after.get());
        // Stored even when the comparison found no change: the entry keys are not part of the
        // compared variants, and menu_event has to pass on the keys of the latest copy.
        layout_ = std::move(fresh);
        if (!changed && !always)
            return false;
        // Starts from 0, so the first layout announced is revision 1. The parent 0 in the signal
        // tells the tray that the whole tree is to be fetched again.
        ++revision_;
        emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
        return true;
    }

    GVariant* pixmaps() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        // No icon, or one whose bytes do not match its width and height, gives an empty array,
        // which means no picture.
        if (icon_ && icon_->rgba.size() == std::size_t{icon_->width} * icon_->height * 4) {
            // ARGB32 in network byte order: A, R, G, B for each pixel.
            std::vector<std::uint8_t> argb(icon_->rgba.size());
            // A pixel stored as 10, 20, 30, 255 goes out as 255, 10, 20, 30. Moving single bytes
            // gives this order whatever the machine's own byte order is.
            for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
                argb[i] = icon_->rgba[i + 3];
                argb[i + 1] = icon_->rgba[i];
                argb[i + 2] = icon_->rgba[i + 1];
                argb[i + 3] = icon_->rgba[i + 2];
            }
            // The bytes are copied into the variant, so argb may go out of scope right after.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon_->width),
                                  static_cast<gint32>(icon_->height), bytes);
        }
        return g_variant_builder_end(&list);
    }

    // Each answer must have the type the XML declares. The last return covers the remaining
    // properties, all of them strings; a new property of another type needs a branch of its own.
    GVariant* item_property(const std::string& name) const {
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(id_.c_str());
        if (name == "Title")
            return g_variant_new_string(title_.c_str());
        if (name == "Status")
            return g_variant_new_string(status());
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconPixmap")
            return pixmaps();
        // The element type is spelled out because an empty array has no child to take it from.
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        // The four fields are an icon name, icon pixels, a title and a text. The first two stay
        // empty, and the icon's own title heads the tooltip.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "",
                                 g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title_.c_str(),
                                 tooltip_.c_str());
        // Tells the tray to open the menu on a left click instead of calling Activate. It is false
        // without a menu, so an icon that has none still gets its clicks although the setting
        // starts out true.
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(menu_ && menu_on_left_click_);
        if (name == "Menu")
            return g_variant_new_object_path(kMenuPath);
        return g_variant_new_string(""); // the icon names and the movie: none, the pixels say it all
    }

    static GVariant* menu_property(const std::string& name) {
        if (name == "Version")
            return g_variant_new_uint32(3);
        if (name == "TextDirection")
            return g_variant_new_string("ltr");
        if (name == "Status")
            return g_variant_new_string("normal");
        // The one property left is IconThemePath, which is an array of strings in this interface,
        // hence an empty list and not an empty text.
        return g_variant_new_strv(nullptr, 0);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                            const gchar* name, GError**, gpointer data) {
        const auto* self = static_cast<StatusNotifierIcon*>(data);
        // The path has to decide, not the property name: both interfaces have a Status and an
        // IconThemePath, and the latter even differs in type.
        return std::string(path) == kItemPath ? self->item_property(name) : menu_property(name);
    }

    void click(TrayClick::Button button, gint32 x, gint32 y) {
        // A click is reported at once, without waiting to see whether a second follows. A double
        // click therefore arrives as Click, Click, DoubleClick.
        on_click_({TrayClick::Kind::Click, button, {x, y}});
        if (button != TrayClick::Button::Left)
            return;
        // Monotonic time, so that a change of the system clock between two clicks cannot make or
        // break a pair.
        const gint64 now = g_get_monotonic_time();
        if (last_left_click_ != 0 && now - last_left_click_ <= kDoubleClickMicroseconds) {
            // Starts over, so that a third quick click is not paired with the second. Clicks at 0,
            // 300 and 500 ms give one double click, at 300; the one at 500 begins a new pair.
            last_left_click_ = 0;
            on_click_({TrayClick::Kind::DoubleClick, button, {x, y}});
        } else {
            last_left_click_ = now;
        }
    }

    // A "clicked" event on an item activates it; other events (hovered, opened, closed) change nothing.
    bool menu_event(gint32 id, const char* event) const {
        // False tells the caller that the id is not in the current layout, which it reports to the
        // tray as an error.
        if (!layout_.has(id))
            return false;
        // An id is a position in this layout and means nothing to the live menu, so the entry's
        // key is passed on. Without a menu the event is ignored but still counts as handled.
        if (std::string(event) == "clicked" && menu_)
            menu_->activate(layout_.items[static_cast<std::size_t>(id)].key);
        return true;
    }

    // The properties of the items `ids` names (of every item when it names none), as
    // GetGroupProperties answers; ids of no item are left out.
    GVariant* group_properties(GVariant* ids) const {
        std::vector<gint32> wanted;
        GVariantIter iter;
        // The ids are copied out in the order given, so the reply keeps that order and an id asked
        // for twice is answered twice.
        g_variant_iter_init(&iter, ids);
        gint32 id = 0;
        while (g_variant_iter_next(&iter, "i", &id))
            wanted.push_back(id);
        if (wanted.empty())
            for (std::size_t each = 0; each < layout_.items.size(); ++each)
                wanted.push_back(static_cast<gint32>(each));
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        for (gint32 each : wanted)
            if (layout_.has(each))
                g_variant_builder_add(&out, "(i@a{sv})", each,
                                      layout_.items[static_cast<std::size_t>(each)].properties.get());
        return g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out));
    }

    // Serves both objects and goes by the method name alone, which works because the two
    // interfaces have no method name in common. Each branch answers the invocation exactly once
    // and then returns, since answering gives the invocation away. A branch that did not answer
    // would leave the tray waiting until its call timed out.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierIcon*>(data);
        const std::string name = method;
        // Also receives the item id in the menu methods below.
        gint32 x = 0;
        gint32 y = 0;
        if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
            g_variant_get(parameters, "(ii)", &x, &y);
            // The tray's three ways to activate an item map to the three buttons: Activate left,
            // SecondaryActivate middle, ContextMenu right. The position goes on as the tray gave
            // it.
            self->click(name == "Activate"            ? TrayClick::Button::Left
                        : name == "SecondaryActivate" ? TrayClick::Button::Middle
                                                      : TrayClick::Button::Right,
                        x, y);
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        // Answered with success so that the tray sees no error; scrolling is not passed on to the
        // page.
        if (name == "Scroll")
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "GetLayout") {
            gint32 depth = 0;
            // Here x is the id of the item whose subtree is wanted. The null skips the list of
            // names, so no reference to it has to be released.
            g_variant_get(parameters, "(ii@as)", &x, &depth, nullptr);
            GVariant* layout = self->layout_.subtree(x, depth);
            if (!layout)
                return g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
            // The layout is still floating and is taken over by the reply. The revision beside it
            // is the number last announced with LayoutUpdated, so a tray can match the two.
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, layout));
        }
        if (name == "GetGroupProperties") {
            // The child comes with a reference of its own, which the pointer holds until the reply
            // is built.
            GVariantPtr ids(g_variant_get_child_value(parameters, 0));
            return g_dbus_method_invocation_return_value(invocation, self->group_properties(ids.get()));
        }
        if (name == "GetProperty") {
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &x, &property);
            // The pointer releases a reference at the end of the block, so one is added here; the
            // layout keeps its own.
            GVariantPtr properties(
                self->layout_.has(x)
                    ? g_variant_ref(self->layout_.items[static_cast<std::size_t>(x)].properties.get())
                    : nullptr);
            GVariant* value =
                properties ? g_variant_lookup_value(properties.get(), property, nullptr) : nullptr;
            if (!value)
                return g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        }
        if (name == "Event") {
            const gchar* event = nullptr;
            // &s borrows the text from the parameters, which stay alive during the call. The
            // event's data and timestamp are skipped.
            g_variant_get(parameters, "(i&svu)", &x, &event, nullptr, nullptr);
            if (!self->menu_event(x, event))
                return g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            const gchar* event = nullptr;
            // An unknown id does not stop the rest: its number is collected and the loop goes on.
            // With five items in the layout, events for 2 and 99 handle 2 and answer [99]. The
            // loop reads each event into the same variables and must run to its end before the
            // iterator is freed.
            while (g_variant_iter_loop(events, "(i&svu)", &x, &event, nullptr, nullptr))
                if (!self->menu_event(x, event))
                    g_variant_builder_add(&errors, "i", x);
            g_variant_iter_free(events);
            // Passing the builder itself ends it and makes its array the reply's one member, so it
            // needs no separate end call.
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        }
        if (name == "AboutToShow") {
            g_variant_get(parameters, "(i)", &x);
            // Showing the top of the menu is the moment to pick up changes made to it since the
            // last copy, such as an item that is now checked. True asks the tray to fetch the
            // layout again before showing it, and LayoutUpdated has been sent by then too. For
            // another id the refresh is skipped and the answer is false.
            const bool changed = x == 0 && self->refresh_layout(false);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
        }
        // AboutToShowGroup: the menu is copied afresh when its top is about to show, not per submenu.
        return g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    }

    const std::string id_;
    const TrayClickSink on_click_;
    std::string bus_name_;
    GObjectPtr<GCancellable> cancellable_;
    // Null until on_bus succeeds, and for good when there is no session bus; emit tests it before
    // sending.
    GObjectPtr<GDBusConnection> bus_;
    std::vector<guint> registrations_;
    guint owner_ = 0;
    guint watch_ = 0;
    // Both this and watcher_present_ must be true before the item is registered.
    bool name_owned_ = false;
    bool watcher_present_ = false;

    std::shared_ptr<const MenuIcon> icon_;
    std::string tooltip_;
    std::string title_;
    bool visible_ = true;
    // Counts only together with a menu; see ItemIsMenu in item_property.
    bool menu_on_left_click_ = true;
    std::optional<LiveMenu> menu_;
    // The menu as last copied. The ids a tray sends refer to this copy and not to menu_, so they
    // are looked up here. It has no items until the first refresh_layout.
    DbusMenuLayout layout_;
    guint32 revision_ = 0;
    // Time of a left click that may still become a double click; 0 when there is none.
    gint64 last_left_click_ = 0;
};

} // namespace

// The factory is never empty here, so create gets past its test even where no tray is running. A
// missing session bus or watcher shows up later, inside the icon, which then simply stays out of
// sight.
TrayIconFactory desktop_tray_icons() {
    return [](const std::string& id, TrayClickSink on_click) -> std::unique_ptr<TrayIcon> {
        return std::make_unique<StatusNotifierIcon>(id, std::move(on_click));
    };
}

} // namespace kovel::services::tray
